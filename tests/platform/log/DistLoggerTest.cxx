// The distributed logger: the log lines a process prints reach a reader of its topic in another
// process, filtered by the options; one logger per process.
#include "DistLogPeer.hpp"
#include "FailingAllocation.hpp"
#include "LogCapture.hpp"
#include "ParticipantHolder.hpp"

#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Qos.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "distlog/DistLogger.h"
#include "log/DistLogOptions.h"
#include "log/Messages.h"
#include "TestDomain.hpp"
#include "xtypes/DynamicData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the distributed logger from both ends. One test starts a publisher process and reads its
// log topic through LogReader, which turns each sample into a plain LogMessage that stays usable
// after the sample is given back. The other two start the logger inside the test process and check
// when a start is refused or fails and that no logger remains. As a process has one logger at a
// time, each of these finalizes the one it started before it ends.
struct LogMessage {
    std::string level;
    std::string applicationKind;
    std::string message;
    DDS_UnsignedLongLong processId = 0;
};

// The null value and zero size let the call allocate the string, which is copied and then released
// with DDS_String_free. A member that cannot be read gives an empty string, so a check for
// expected text fails on it.
std::string getString(DDS_DynamicData *data, const char *member) {
    char *value = nullptr;
    DDS_UnsignedLong size = 0;
    std::string text;
    if (DDS_DynamicData_get_string(data, &value, &size, member, 0) == DDS_RETCODE_OK) {
        text = value;
        DDS_String_free(value);
    }
    return text;
}

// A participant reading the logger's topic.
class LogReader {
public:
    explicit LogReader(int domain) {
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
            DDS_STATUS_MASK_NONE);
        // The type has to be registered under its name before a topic can be created with that
        // name.
        DDS_DomainParticipant_register_type_code(participant_, QEL_DL_TYPE_NAME,
                                                 QEL_DL_LogMessage_get_typecode());
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(
            participant_, QEL_DL_TOPIC_NAME, QEL_DL_TYPE_NAME, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_Subscriber *subscriber = DDS_DomainParticipant_create_subscriber(
            participant_, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
        DDS_DataReaderQos qos;
        DDS_DataReaderQos_initialize(&qos);
        // Reliable delivery with a keep-all history keeps messages from being lost or overwritten
        // while the test sleeps between takes.
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        reader_ = DDS_Subscriber_create_datareader(
            subscriber, DDS_Topic_as_topicdescription(topic), &qos, nullptr, 0);
        // Finalized once the reader exists; the settings are needed no longer than the create
        // call.
        DDS_DataReaderQos_finalize(&qos);
    }
    ~LogReader() {
        // DDS refuses to delete a participant that still has entities, so topic, subscriber and
        // reader go first.
        DDS_DomainParticipant_delete_contained_entities(participant_);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant_);
    }
    // The reader is created last and from the other entities, so it stands for the whole chain.
    bool ready() const { return reader_ != nullptr; }

    // Appends to `out` and keeps what is there. When there is no data or the call fails, `out`
    // stays as it was and there is no loan to return.
    void take(std::vector<LogMessage> &out) {
        void **samples = nullptr;
        DDS_Long count = 0;
        DDS_Boolean loan = 0;
        DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_untypedI(reader_, &loan, &samples, &count, &infos,
                                                 DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                 DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                                 1) != DDS_RETCODE_OK) {
            return;
        }
        for (DDS_Long i = 0; i < count; ++i) {
            auto *data = static_cast<DDS_DynamicData *>(samples[i]);
            // A sample without valid data reports a change of the instance, such as its writer
            // going away, and has no fields to read.
            if (!DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data) {
                continue;
            }
            LogMessage message;
            message.level = getString(data, "level");
            message.applicationKind = getString(data, "application_kind");
            message.message = getString(data, "message");
            DDS_DynamicData_get_ulonglong(data, &message.processId, "process_id", 0);
            out.push_back(message);
        }
        // The samples are on loan from the reader, so they go back after their strings have been
        // copied; the pointers must not be used from here on.
        DDS_DataReader_return_loan_untypedI(reader_, samples, count, &infos);
    }

    // Takes until `done` holds for what was taken, or the deadline passes.
    template <typename Pred>
    std::vector<LogMessage> takeUntil(Pred done) {
        // `done` sees everything taken since the call began, not just the latest batch. At the 30
        // second deadline the messages so far are returned without an error, so the caller has to
        // check them again.
        std::vector<LogMessage> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done(all) && std::chrono::steady_clock::now() < deadline) {
            take(all);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return all;
    }

private:
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataReader *reader_ = nullptr;
};

bool contains(const LogMessage &message, const char *text) {
    return message.message.find(text) != std::string::npos;
}

} // namespace

TEST(DistributedLogger, AnotherProcessReceivesTheMessagesTheFilterLetsThrough) {
    const int domain = qel::testing::reserveDomainId();
    // Created before the peer starts, so that the reader already exists when the first messages
    // are published.
    LogReader reader(domain);
    ASSERT_TRUE(reader.ready());
    qel::testing::DistLogPeer peer(domain);
    ASSERT_TRUE(peer.started());

    // Messages keep coming: wait for several warnings, then check what else came with them.
    std::vector<LogMessage> all = reader.takeUntil([](const std::vector<LogMessage> &taken) {
        int warnings = 0;
        for (const LogMessage &message : taken) {
            warnings += contains(message, "service warning") ? 1 : 0;
        }
        return warnings >= 5;
    });
    // Counted anew because the counter in the lambda starts from zero on each call, and takeUntil
    // may have ended at its deadline.
    int warnings = 0;
    for (const LogMessage &message : all) {
        EXPECT_FALSE(contains(message, "service information")) << "below the filter level";
        // This one is a warning and would pass the level filter; the option for infrastructure
        // messages is what holds it back.
        EXPECT_FALSE(contains(message, "middleware warning")) << "infrastructure messages off";
        if (contains(message, "service warning")) {
            ++warnings;
            EXPECT_EQ(message.level, "WARNING");
            EXPECT_EQ(message.applicationKind, "RoutingService");
            // The id of the child shows that the message came from the other process and not from
            // this one.
            EXPECT_EQ(message.processId, static_cast<DDS_UnsignedLongLong>(peer.pid()));
        }
    }
    EXPECT_GE(warnings, 5);
}

TEST(DistributedLogger, OneLoggerPerProcessAndValidOptionsOnly) {
    const int domain = qel::testing::reserveDomainId();
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
        DDS_STATUS_MASK_NONE);
    ASSERT_NE(participant, nullptr);
    QEL_DL_Options *options = QEL_DL_Options_createDefault();
    ASSERT_NE(options, nullptr);

    // Disabled, or with a filter level nobody knows: refused, nothing runs.
    EXPECT_EQ(QEL_DL_DistLogger_start(participant, options, "RoutingService"), 0);
    options->enabled = 1;
    // Allocated with strdup because the options own the string and it is released with free.
    options->filterLevel = strdup("LOUD");
    EXPECT_EQ(QEL_DL_DistLogger_start(participant, options, "RoutingService"), 0);
    EXPECT_EQ(QEL_DL_DistLogger_getParticipant(), nullptr);

    free(options->filterLevel);
    // Cleared after the free so that the options hold no dangling pointer; a start without a
    // filter level is accepted.
    options->filterLevel = nullptr;
    ASSERT_EQ(QEL_DL_DistLogger_start(participant, options, "RoutingService"), 1);
    EXPECT_EQ(QEL_DL_DistLogger_getParticipant(), participant);
    // Refused although the participant and options are the same: a running logger must be
    // finalized before another start.
    EXPECT_EQ(QEL_DL_DistLogger_start(participant, options, "RoutingService"), 0);
    EXPECT_EQ(QEL_DL_DistLogger_finalizeInstance(), 1);
    EXPECT_EQ(QEL_DL_DistLogger_getParticipant(), nullptr);
    // With no logger left, finalizing again still counts as success.
    EXPECT_EQ(QEL_DL_DistLogger_finalizeInstance(), 1);

    QEL_DL_Options_delete(options);
    // The participant outlives the logger that used it, so the test deletes it itself.
    EXPECT_EQ(DDS_DomainParticipant_delete_contained_entities(participant), DDS_RETCODE_OK);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
}

// Out of memory at any step of a start fails it, says so in the log and leaves no logger. Another
// participant of the domain has the logger's topic first (and no reader, whose listener would
// run on the starting thread), so that Cyclone compares the logger's type with that topic's.
TEST(DistributedLogger, AStartThatFindsNoMemoryFailsLoggedAndLeavesNoLogger) {
    const int domain = qel::testing::reserveDomainId();
    qel::testing::OwnedParticipant other = qel::testing::newParticipant(domain);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(DDS_DomainParticipant_register_type_code(other.get(), QEL_DL_TYPE_NAME,
                                                       QEL_DL_LogMessage_get_typecode()),
              DDS_RETCODE_OK);
    ASSERT_NE(DDS_DomainParticipant_create_topic(other.get(), QEL_DL_TOPIC_NAME, QEL_DL_TYPE_NAME,
                                                 DDS_TOPIC_QOS_DEFAULT, nullptr, 0),
              nullptr);
    qel::testing::OwnedParticipant participant = qel::testing::newParticipant(domain);
    ASSERT_NE(participant, nullptr);
    QEL_DL_Options *options = QEL_DL_Options_createDefault();
    ASSERT_NE(options, nullptr);
    options->enabled = 1;

    qel::testing::LogCapture log;
    const int attempts = qel::router::testing::failEachAllocationInTurn(
        [&] { log.clear(); },
        [&] { return QEL_DL_DistLogger_start(participant.get(), options, "RoutingService") == 1; },
        [&](int nth) {
            // Runs after a failed attempt. A logger left behind here would also make the next
            // start fail for the wrong reason.
            EXPECT_EQ(QEL_DL_DistLogger_getParticipant(), nullptr) << "allocation " << nth;
            EXPECT_FALSE(log.lines().empty()) << "allocation " << nth << " failed without a word";
        });
    // More than one attempt means at least one start really failed before the last one succeeded.
    EXPECT_GT(attempts, 1);
    EXPECT_EQ(QEL_DL_DistLogger_getParticipant(), participant.get());
    // The successful last attempt left a logger on `participant`, so it is finalized before that
    // participant is destroyed at the end of the test.
    EXPECT_EQ(QEL_DL_DistLogger_finalizeInstance(), 1);

    QEL_DL_Options_delete(options);
}
