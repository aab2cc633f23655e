// Request-reply across processes on loopback: correlation, concurrent requesters, late replies.

#include "dds/RequestReply.h"
#include "../DdsTestSupport.hpp"
#include "ServiceAdmin.h"
#include "TestDomain.hpp"
#include "dds/DomainParticipantFactory.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so that the peer inherits this process's environment, including any
// settings the middleware reads from it.
extern char **environ;

namespace {

using qel::dds::testing::waitFor;

DDS_REQUEST_REPLY_TYPED(QEL_RoutingServiceAdmin, QEL_Service_Admin_CommandRequest,
                        QEL_Service_Admin_CommandReply)

// The replier process, stopped with a "stop" request or killed when the test ends.
class Peer {
public:
    // Starts the peer in the test's domain. The call returns before the peer has joined the
    // domain, so tests must wait for a match before they send.
    explicit Peer(int domain) {
        std::string d = std::to_string(domain);
        const char *argv[] = {QEL_REQUEST_REPLY_PEER, d.c_str(), nullptr};
        // posix_spawn reports failure through its return value and leaves the pid unspecified
        // then, hence the explicit reset to -1, which the destructor and started() rely on.
        if (posix_spawn(&pid_, QEL_REQUEST_REPLY_PEER, nullptr, nullptr, const_cast<char **>(argv),
                        environ) != 0)
            pid_ = -1;
    }
    ~Peer() {
        if (pid_ > 0) {
            // SIGKILL cannot be blocked, so the wait that follows ends, and it reaps the child so
            // that no zombie is left.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A request with a body, for the typed requester.
struct Request {
    QEL_Service_Admin_CommandRequest sample;
    // The default application name is the one the content filter in the filtered-topic test
    // accepts, so a test has to name another application to be filtered out. The sample owns
    // copies of both strings until the destructor finalizes it.
    explicit Request(const char *body, const char *application = "RoutingService1") {
        QEL_Service_Admin_CommandRequest_initialize(&sample);
        DDS_String_free(sample.string_body);
        sample.string_body = DDS_String_dup(body);
        sample.application_name = DDS_String_dup(application);
    }
    ~Request() { QEL_Service_Admin_CommandRequest_finalize(&sample); }
};

// Each test gets a reserved domain and one participant, so peers of other tests do not match its
// requesters. Requesters added to requesters_ are deleted in TearDown. A Peer is a local of the
// test body, so it is already dead by then.
class RequestReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        domain_ = qel::testing::reserveDomainId();
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain_, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
            DDS_STATUS_MASK_NONE);
        ASSERT_NE(participant_, nullptr);
        params_.participant = participant_;
        params_.request_topic_name = QEL_Service_Admin_COMMAND_REQUEST_TOPIC_NAME;
        params_.reply_topic_name = QEL_Service_Admin_COMMAND_REPLY_TOPIC_NAME;
        params_.request_type = QEL_Service_Admin_CommandRequest_get_typecode();
        params_.reply_type = QEL_Service_Admin_CommandReply_get_typecode();
    }
    // GoogleTest runs this even after a fatal failure in SetUp, so the participant may still be
    // null. Requesters go first because they use entities of the participant.
    void TearDown() override {
        for (DDS_Requester *r : requesters_)
            DDS_Requester_delete(r);
        if (participant_ != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant_);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                            participant_);
        }
    }

    // A requester matched with the peer's replier both ways.
    DDS_Requester *requester() {
        DDS_Requester *r = QEL_RoutingServiceAdminRequester_new(&params_);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer, so the failure is recorded here and callers check for null.
        EXPECT_NE(r, nullptr);
        if (r == nullptr)
            return nullptr;
        // Recorded before the wait, so that it is deleted even when no replier ever matches.
        requesters_.push_back(r);
        // Requests and replies travel on separate topics that are discovered independently.
        // Waiting for only one of them could let a request go out before its reply had a way back.
        bool matched = waitFor(
            [&] {
                DDS_PublicationMatchedStatus pub;
                DDS_SubscriptionMatchedStatus sub;
                return DDS_DataWriter_get_publication_matched_status(
                           DDS_Requester_get_request_datawriter(r), &pub) == DDS_RETCODE_OK &&
                       DDS_DataReader_get_subscription_matched_status(
                           DDS_Requester_get_reply_datareader(r), &sub) == DDS_RETCODE_OK &&
                       pub.current_count > 0 && sub.current_count > 0;
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(matched) << "no replier matched";
        return r;
    }

    // Sends body and returns the body of the reply related to it ("" when none came).
    static std::string ask(DDS_Requester *r, const char *body, DDS_Long waitSec = 60) {
        // The failure texts differ on purpose: "<send failed>" for the send, an empty string for a
        // wait that ended without a reply, "<no reply>" when the take found nothing. None equals a
        // body that the tests send.
        Request request(body);
        DDS_SampleIdentity_t id;
        if (QEL_RoutingServiceAdminRequester_send_request(r, &request.sample, &id) !=
            DDS_RETCODE_OK)
            return "<send failed>";
        DDS_Duration_t limit = {waitSec, 0};
        // Passing the identity makes the wait count only replies to this request, so an older
        // reply still in the reader does not end it.
        if (DDS_Requester_wait_for_replies(r, 1, &limit, &id) != DDS_RETCODE_OK)
            return "";
        return take(r, id);
    }

    // Takes without waiting, and only a reply related to id. The text is copied out before the
    // finalize frees the sample's string.
    static std::string take(DDS_Requester *r, const DDS_SampleIdentity_t &id) {
        QEL_Service_Admin_CommandReply reply;
        QEL_Service_Admin_CommandReply_initialize(&reply);
        std::string text = "<no reply>";
        if (QEL_RoutingServiceAdminRequester_take_reply(r, &reply, &id) == DDS_RETCODE_OK)
            text = reply.string_body;
        QEL_Service_Admin_CommandReply_finalize(&reply);
        return text;
    }

    int domain_ = 0;
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_RequestReplyParams params_ = {};
    std::vector<DDS_Requester *> requesters_;
};

TEST_F(RequestReplyTest, RequestAndReplyCrossProcesses) {
    Peer peer(domain_);
    ASSERT_TRUE(peer.started());
    DDS_Requester *r = requester();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ask(r, "get configuration"), "get configuration");
    // A second exchange on the same requester shows that the first one left nothing behind that
    // could be taken for its answer.
    EXPECT_EQ(ask(r, "again"), "again");
}

TEST_F(RequestReplyTest, ConcurrentRequestersGetOnlyTheirOwnReplies) {
    Peer peer(domain_);
    ASSERT_TRUE(peer.started());
    DDS_Requester *a = requester();
    DDS_Requester *b = requester();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Bodies such as "A-0" to "A-19" name both the requester and the turn, so a reply that went to
    // the wrong requester or answers an earlier turn shows up as a mismatch.
    auto run = [](DDS_Requester *r, const std::string &name, std::vector<std::string> *wrong) {
        for (int i = 0; i < 20; ++i) {
            std::string body = name + "-" + std::to_string(i);
            std::string got = ask(r, body.c_str());
            if (got != body)
                wrong->push_back(body + " got " + got);
        }
    };
    // Each thread writes only to its own vector and both are read after the joins, so no lock is
    // needed.
    std::vector<std::string> wrongA, wrongB;
    std::thread ta(run, a, "A", &wrongA);
    std::thread tb(run, b, "B", &wrongB);
    ta.join();
    tb.join();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(wrongA.empty()) << wrongA.front();
    EXPECT_TRUE(wrongB.empty()) << wrongB.front();
}

TEST_F(RequestReplyTest, ALateReplyDoesNotDisturbTheNextRequest) {
    Peer peer(domain_);
    ASSERT_TRUE(peer.started());
    DDS_Requester *r = requester();
    ASSERT_NE(r, nullptr);
    Request late("late");
    DDS_SampleIdentity_t lateId;
    ASSERT_EQ(QEL_RoutingServiceAdminRequester_send_request(r, &late.sample, &lateId),
              DDS_RETCODE_OK);
    // The wait is 0.3 s. It has to time out, because the peer holds a "late" request until another
    // one comes.
    DDS_Duration_t shortWait = {0, 300000000};
    EXPECT_EQ(DDS_Requester_wait_for_replies(r, 1, &shortWait, &lateId), DDS_RETCODE_TIMEOUT);
    // The replier answers the late request just before this one.
    Request next("next");
    DDS_SampleIdentity_t nextId;
    ASSERT_EQ(QEL_RoutingServiceAdminRequester_send_request(r, &next.sample, &nextId),
              DDS_RETCODE_OK);
    DDS_Duration_t limit = {60, 0};
    // The late reply is sent first, yet this wait must not be satisfied by it, since it asks for
    // nextId.
    ASSERT_EQ(DDS_Requester_wait_for_replies(r, 1, &limit, &nextId), DDS_RETCODE_OK);
    EXPECT_EQ(take(r, nextId), "next");
    // The first take removed the reply. A second one must find nothing, rather than hand out the
    // late reply that is still in the reader.
    EXPECT_EQ(take(r, nextId), "<no reply>");
    // The late reply was kept under its own identity and can still be collected after the newer
    // one.
    EXPECT_EQ(take(r, lateId), "late");
}

// The replier may take a request before it has discovered the requester's reply reader (here
// the requester's own reader is in a partition the replier does not write to, and the reader
// that gets the reply is made only once the request was acknowledged): the reply waits for a
// reader of the requester's participant rather than going out to nobody.
TEST_F(RequestReplyTest, AReplyWaitsForTheRequesterReaderDiscoveredAfterTheRequest) {
    Peer peer(domain_);
    ASSERT_TRUE(peer.started());
    struct DDS_SubscriberQos elsewhere;
    DDS_SubscriberQos_initialize(&elsewhere);
    const char *partition[] = {"elsewhere"};
    DDS_StringSeq_from_array(&elsewhere.partition.name, partition, 1);
    DDS_RequestReplyParams params = params_;
    // Only the requester's reply reader lives in this subscriber. Its request writer is not in the
    // partition, so requests still reach the peer.
    params.subscriber =
        DDS_DomainParticipant_create_subscriber(participant_, &elsewhere, nullptr, 0);
    DDS_SubscriberQos_finalize(&elsewhere);
    ASSERT_NE(params.subscriber, nullptr);
    DDS_Requester *r = QEL_RoutingServiceAdminRequester_new(&params);
    ASSERT_NE(r, nullptr);
    requesters_.push_back(r);
    DDS_DataWriter *requests = DDS_Requester_get_request_datawriter(r);
    // Only the request side can match here, so requester(), which waits for both directions, would
    // time out.
    ASSERT_TRUE(
        waitFor([&] { return qel::dds::testing::matched(requests, 1); }, std::chrono::seconds(60)));

    Request request("before the reader");
    DDS_SampleIdentity_t id;
    ASSERT_EQ(QEL_RoutingServiceAdminRequester_send_request(r, &request.sample, &id),
              DDS_RETCODE_OK);
    const DDS_Duration_t acknowledged = {60, 0};
    // An acknowledgment means that the peer's reader has received the request, so the replier can
    // take it while no matching reply reader exists yet.
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(requests, &acknowledged), DDS_RETCODE_OK);
    // Default QoS puts this subscriber in the default partition, where the replier writes.
    DDS_Subscriber *subscriber =
        DDS_DomainParticipant_create_subscriber(participant_, nullptr, nullptr, 0);
    ASSERT_NE(subscriber, nullptr);
    struct DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_Subscriber_get_default_datareader_qos(subscriber, &q);
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    DDS_DataReader *replies = DDS_Subscriber_create_datareader(
        subscriber,
        DDS_DomainParticipant_lookup_topicdescription(participant_, params_.reply_topic_name), &q,
        nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    ASSERT_NE(replies, nullptr);

    std::vector<std::string> bodies;
    EXPECT_TRUE(waitFor(
        [&] {
            qel::dds::testing::forEachTaken(replies, [&](DDS_DynamicData *reply,
                                                         const DDS_SampleInfo &info) {
                // The reply is read as dynamic data here. Its own fields sit inside the member
                // "data", which has to be bound before string_body can be read and unbound before
                // either object is released.
                DDS_DynamicData *data =
                    DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
                // A null pointer with size 0 asks for the string to be allocated by the call, so
                // the copy is freed below.
                char *body = nullptr;
                DDS_UnsignedLong size = 0;
                if (info.valid_data &&
                    DDS_DynamicData_bind_complex_member(reply, data, "data", 0) == DDS_RETCODE_OK) {
                    if (DDS_DynamicData_get_string(data, &body, &size, "string_body", 0) ==
                        DDS_RETCODE_OK)
                        bodies.push_back(body);
                    DDS_DynamicData_unbind_complex_member(reply, data);
                }
                DDS_String_free(body);
                DDS_DynamicData_delete(data);
            });
            return !bodies.empty();
        },
        std::chrono::seconds(60)))
        << "the reply went out before the replier knew the requester's reader";
    EXPECT_EQ(bodies, std::vector<std::string>{"before the reader"});
}

TEST_F(RequestReplyTest, AReplierOnAFilteredRequestTopicSeesOnlyItsRequests) {
    // The filtered topic needs an existing topic to filter, so the request topic is made before
    // any requester or replier.
    DDS_Topic *topic = DDS_RequestReply_create_request_topic(
        participant_, params_.request_topic_name, params_.request_type);
    ASSERT_NE(topic, nullptr);
    ASSERT_NE(DDS_DomainParticipant_create_contentfilteredtopic(
                  participant_, "RequestTopic_CFT", topic,
                  "data.application_name = NULLOR data.application_name MATCH 'RoutingService1'",
                  nullptr),
              nullptr);
    // Only the replier uses the filtered name. The requester keeps the plain topic, so both
    // requests are really written.
    DDS_RequestReplyParams filtered = params_;
    filtered.request_topic_name = "RequestTopic_CFT";
    QEL_RoutingServiceAdminReplier *replier = QEL_RoutingServiceAdminReplier_new(&filtered);
    ASSERT_NE(replier, nullptr);
    DDS_Requester *r = QEL_RoutingServiceAdminRequester_new(&params_);
    ASSERT_NE(r, nullptr);
    requesters_.push_back(r);
    ASSERT_TRUE(waitFor(
        [&] {
            DDS_SubscriptionMatchedStatus sub;
            return DDS_DataReader_get_subscription_matched_status(
                       DDS_Replier_get_request_datareader(replier), &sub) == DDS_RETCODE_OK &&
                   sub.current_count > 0;
        },
        std::chrono::seconds(60)));

    // The request to be filtered out goes first. If it passed the filter, it would be taken first
    // and the body check below would fail.
    Request other("for another", "Other");
    Request mine("for me");
    DDS_SampleIdentity_t otherId, mineId;
    ASSERT_EQ(QEL_RoutingServiceAdminRequester_send_request(r, &other.sample, &otherId),
              DDS_RETCODE_OK);
    ASSERT_EQ(QEL_RoutingServiceAdminRequester_send_request(r, &mine.sample, &mineId),
              DDS_RETCODE_OK);

    Request request("");
    DDS_SampleIdentity_t id;
    ASSERT_TRUE(waitFor(
        [&] {
            return QEL_RoutingServiceAdminReplier_take_request(replier, &request.sample, &id,
                                                               nullptr) == DDS_RETCODE_OK;
        },
        std::chrono::seconds(60)));
    EXPECT_STREQ(request.sample.string_body, "for me");
    // Both requests come from the same writer, so the sequence number tells them apart.
    EXPECT_EQ(id.sequence_number.low, mineId.sequence_number.low);
    EXPECT_EQ(QEL_RoutingServiceAdminReplier_take_request(replier, &request.sample, &id, nullptr),
              DDS_RETCODE_NO_DATA);
    // TearDown knows only the requesters, so this test deletes its replier while the participant
    // still exists.
    DDS_Replier_delete(replier);
}

TEST_F(RequestReplyTest, BadArgumentsAreRefused) {
    EXPECT_EQ(DDS_Requester_new(nullptr), nullptr);
    // Everything else in the copy is valid, so the refusal can only come from the missing reply
    // type.
    DDS_RequestReplyParams noType = params_;
    noType.reply_type = nullptr;
    EXPECT_EQ(DDS_Replier_new(&noType), nullptr);
    EXPECT_EQ(DDS_Requester_send_request(nullptr, nullptr, nullptr), DDS_RETCODE_BAD_PARAMETER);
}

} // namespace
