// Crash test of the persistence service's host: while a PERSISTENT application streams from
// another process, the host is killed with SIGKILL at points where stored data moves (during the
// stream, right after a checkpoint, during the restore at start, during a stop) and started
// again each time. Whatever the writer history had committed at each kill must reach a late
// joiner at the end, once, in each instance's order, and each sample as written; nothing a
// killed restore found stored may leave the database. With the sample log on too, and with the
// reader state written less often than the samples.
//
// The short form below runs in CI. QEL_PERSISTENCE_CRASH_ROUNDS=<n> runs n kills per
// configuration instead, at kill points and moments that vary from round to round, e.g.
//   QEL_PERSISTENCE_CRASH_ROUNDS=200 ./e2e_persistenceservice_tests
//       --gtest_filter='PersistenceServiceCrash.*'
#include "DurableSubscription.hpp"
#include "PersistenceStream.hpp"
#include "dds/Builtin.h"
#include "dds/DomainParticipantFactory.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::testing::Counted;
using qel::testing::Process;
using qel::testing::StreamFixture;
namespace fs = std::filesystem;

using qel::testing::kEndlessStream;

enum class KillPoint { DuringStream, AfterCheckpoint, DuringRestore, DuringStop };

const char *nameOf(KillPoint point) {
    switch (point) {
    case KillPoint::DuringStream:
        return "during the stream";
    case KillPoint::AfterCheckpoint:
        return "after a checkpoint";
    case KillPoint::DuringRestore:
        return "during the restore";
    case KillPoint::DuringStop:
        return "during a stop";
    }
    return "";
}

// Whether `value` is in one of the missing ranges the late joiner printed.
bool isMissing(const Counted &counted, int value) {
    static const std::regex range("([0-9]+)-([0-9]+)");
    const std::string &m = counted.missing;
    for (std::sregex_iterator it(m.begin(), m.end(), range), end; it != end; ++it) {
        if (std::stoi((*it)[1]) <= value && value <= std::stoi((*it)[2])) {
            return true;
        }
    }
    return false;
}

class Crash {
public:
    Crash(StreamFixture &f, unsigned seed) : f_(f), random_(seed) {}

    void start() { host_ = f_.startHost(); }

    // Kills the host at `point` and starts it again; what it had committed then is required of
    // the end.
    void killAt(KillPoint point) {
        SCOPED_TRACE(nameOf(point));
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        const size_t before = f_.committedValues().size();
        switch (point) {
        case KillPoint::DuringStream: {
            const size_t more = 100 + random_() % 2000;
            while (std::chrono::steady_clock::now() < deadline &&
                   f_.committedValues().size() < before + more) {
                std::this_thread::sleep_for(5ms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 50));
            kill();
            break;
        }
        case KillPoint::AfterCheckpoint:
            while (std::chrono::steady_clock::now() < deadline &&
                   f_.committedValues().size() == before) {
                std::this_thread::sleep_for(1ms);
            }
            kill();
            break;
        case KillPoint::DuringRestore: {
            kill();
            const std::set<int> stored = f_.committedValues();
            host_ = f_.startHost({}, false);
            // Some way into the restore, however long it takes.
            std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 400));
            kill();
            const std::set<int> after = f_.committedValues();
            for (int v : stored) {
                if (after.count(v) == 0) {
                    ADD_FAILURE() << "value " << v << " left storage in a killed restore";
                    break;
                }
            }
            break;
        }
        case KillPoint::DuringStop:
            host_->signal(SIGINT);
            host_->waitForOutput("Stopping", 30s);
            std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 100));
            kill();
            break;
        }
        host_ = f_.startHost();
        ASSERT_NE(host_, nullptr);
    }

    // Stops the application and the host cleanly, starts the host again and has a late joiner
    // count.
    void check(Process &publisher) {
        publisher.signal(SIGINT);
        EXPECT_EQ(publisher.waitForExit(60s), 0) << publisher.output();
        host_->signal(SIGINT);
        EXPECT_EQ(host_->waitForExit(60s), 0) << host_->output();
        host_ = f_.startHost();
        const Counted got = f_.count(kEndlessStream, static_cast<int>(required_.size()));
        EXPECT_EQ(got.duplicates, 0);
        EXPECT_EQ(got.bad, 0);
        EXPECT_EQ(got.disorder, 0);
        int lost = 0;
        for (int v : required_) {
            lost += isMissing(got, v) ? 1 : 0;
        }
        EXPECT_EQ(lost, 0) << "of " << required_.size() << " values committed at the kills; "
                           << "missing " << got.missing;
        host_->signal(SIGINT);
        EXPECT_EQ(host_->waitForExit(60s), 0) << host_->output();
    }

private:
    void kill() {
        host_->signal(SIGKILL);
        host_->waitForExit();
        const std::set<int> committed = f_.committedValues();
        required_.insert(committed.begin(), committed.end());
    }

    StreamFixture &f_;
    std::mt19937 random_;
    std::unique_ptr<Process> host_;
    std::set<int> required_;
};

TEST(PersistenceServiceCrash, KilledAnywhereItLosesNothingItHadStored) {
    const char *roundsText = std::getenv("QEL_PERSISTENCE_CRASH_ROUNDS");
    const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 0;
    struct Case {
        const char *name;
        std::string group;
        std::vector<KillPoint> shortForm;
    } cases[] = {
        {"stored",
         "",
         {KillPoint::DuringStream, KillPoint::AfterCheckpoint, KillPoint::DuringRestore,
          KillPoint::DuringStop}},
        {"logged",
         "<sample_logging><enable>true</enable></sample_logging>",
         {KillPoint::DuringStream, KillPoint::DuringStop}},
        // The reader state written once every 50 samples lags what is stored when killed.
        {"state",
         "<reader_checkpoint_frequency>50</reader_checkpoint_frequency>",
         {KillPoint::DuringStream, KillPoint::AfterCheckpoint, KillPoint::DuringStop}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFixture f(std::string("crash_") + c.name);
        f.configFile(qel::testing::streamConfiguration(f.domain(), "", c.group));
        const unsigned seed = static_cast<unsigned>(std::random_device{}());
        SCOPED_TRACE("seed " + std::to_string(seed));
        Crash crash(f, seed);
        crash.start();
        std::unique_ptr<Process> publisher = f.startPublisher(kEndlessStream, 10);
        ASSERT_TRUE(publisher->waitForOutput("acked", 120s)) << publisher->output();
        if (rounds > 0) {
            std::mt19937 pick(seed);
            for (int r = 0; r < rounds && !HasFailure(); ++r) {
                crash.killAt(static_cast<KillPoint>(pick() % 4));
            }
        } else {
            for (KillPoint point : c.shortForm) {
                crash.killAt(point);
            }
        }
        crash.check(*publisher);
    }
}

// A durable subscription's reader in this process acknowledged what an application wrote (ids 0
// and 1, then the dispose of 0); once the host stored that at its <writer_ack_period>, it is
// killed. Started again, it has not forgotten: when the application writes the same again, the
// restored 1:10 goes as an acknowledged sample beyond the depth, and a late joiner gets the new
// samples alone (0:0, which the subscription has not acknowledged, and 1:10).
TEST(PersistenceServiceCrash, KilledAfterAnAckPeriodItKeepsWhatADurableSubscriptionAcknowledged) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_ackperiod_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "storage");
    std::ofstream(dir / "service.xml")
        << "<dds><persistence_service name=\"svc\"><persistent_storage><filesystem><directory>"
        << (dir / "storage").string()
        << "</directory></filesystem><restore>true</restore></persistent_storage>"
           "<participant name=\"p\"><domain_id>"
        << d
        << "</domain_id><persistence_group name=\"all\" filter=\"*\"><writer_ack_period>100"
           "</writer_ack_period></persistence_group></participant></persistence_service></dds>";
    auto host = [&] {
        auto p = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir / "service.xml").string(), "-cfgName", "svc",
                                     "-verbosity", "3"});
        EXPECT_TRUE(p->waitForOutput("running")) << p->output();
        return p;
    };
    auto application = [&] {
        Process app(QEL_PERSIST_PEER, {"persistent", d, "Acked", "1", "1"});
        return app.waitForExit(90s);
    };
    std::unique_ptr<Process> service = host();
    ASSERT_EQ(application(), 0) << service->output();
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
    ASSERT_NE(participant, nullptr);
    DDS_EndpointGroup_t group{};
    group.role_name = const_cast<char *>("ds");
    group.quorum_count = 1;
    ASSERT_EQ(DDS_DomainParticipant_register_durable_subscription(participant, &group, "Acked"),
              DDS_RETCODE_OK);
    EXPECT_TRUE(
        service->waitForOutput("Adding Durable Subscription ds with quorum 1 to Topic: Acked"))
        << service->output();
    DDS_Subscriber *subscriber = DDS_DomainParticipant_create_subscriber(
        participant, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
    ASSERT_NE(subscriber, nullptr);
    ASSERT_NE(qel::persistence::testing::durableReader(participant, subscriber, "Acked", "ds"),
              nullptr);
    // Stored at the period: the application writer's sequence numbers of 1:10 and the dispose of
    // 0 (its 0:0 went when that dispose came).
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (qel::persistence::testing::committedAckRuns((dir / "storage").string()) !=
               std::vector<std::string>{"ds 2..3"} &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(qel::persistence::testing::committedAckRuns((dir / "storage").string()),
              std::vector<std::string>{"ds 2..3"})
        << service->output();
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    service->signal(SIGKILL);
    service->waitForExit();

    service = host();
    ASSERT_EQ(application(), 0) << service->output();
    Process late(QEL_PERSIST_PEER, {"count", d, "Acked", "2"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output();
    service->signal(SIGINT);
    EXPECT_EQ(service->waitForExit(), 0) << service->output();
    fs::remove_all(dir);
}

} // namespace
