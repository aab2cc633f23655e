// Crash test of the persistence service's host: while a PERSISTENT application streams from
// another process, the host is killed with SIGKILL at points where stored data moves (during the
// stream, right after a checkpoint, during the restore at start, during a stop) and started
// again each time. Whatever the writer history had committed at each kill must reach a late
// joiner at the end, once, in each instance's order, and each sample as written; nothing a
// killed restore found stored may leave the database. With the sample log on too.
//
// The short form below runs in CI. QEL_PERSISTENCE_CRASH_ROUNDS=<n> runs n kills per
// configuration instead, at kill points and moments that vary from round to round, e.g.
//   QEL_PERSISTENCE_CRASH_ROUNDS=200 ./e2e_persistenceservice_tests
//       --gtest_filter='PersistenceServiceCrash.*'
#include "PersistenceStream.hpp"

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

} // namespace
