// The recording service's host with the shipped examples and a sample too large for a replay to
// read with its row: it is recorded, then replayed to a plain Cyclone subscriber in another
// process, which checks every value, with the samples beside it and the dispose that follows it.
#include "Process.hpp"
#include "Recorded.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using qel::recording::testing::wait_for_recorded;
using qel::testing::Process;

const std::string HOST = QEL_RECORDING_SERVICE_HOST;
const std::string EXAMPLES = std::string(QEL_SOURCE_DIR) + "/apps/qelrecordingservice";

std::vector<std::string> example(const std::string &role, int base) {
    return {role,        "-cfgFile",      EXAMPLES + "/" + role + ".xml",
            "-cfgName",  "example",       "-verbosity",
            "WARN:WARN", "-domainIdBase", std::to_string(base)};
}

TEST(RecordingServiceLargeSampleTest, AReplayedLargeSampleArrivesValueByValueWithItsDispose) {
    char pattern[] = "/tmp/reclarge_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // 3 MiB of values: well past what a replay reads with the row.
    const std::string values = std::to_string(3 * 1024 * 1024 / 4);
    const int domain = qel::testing::reserveDomainId();
    {
        Process record(HOST, example("record", domain), dir);
        ASSERT_TRUE(record.waitForOutput("running")) << record.output();
        Process publisher(QEL_LARGE_PEER, {"pub", std::to_string(domain), values});
        EXPECT_EQ(publisher.waitForExit(), 0) << publisher.output();
        // The three samples and the dispose.
        EXPECT_TRUE(wait_for_recorded(
            dir + "/recording", "SELECT COUNT(*) FROM \"Large@0\"",
            [](const auto &counts) { return !counts.empty() && std::stoi(counts.front()) >= 4; }))
            << record.output();
        record.signal(SIGINT);
        EXPECT_EQ(record.waitForExit(), 0) << record.output();
    }
    const int replayed = qel::testing::reserveDomainId();
    Process subscriber(QEL_LARGE_PEER, {"sub", std::to_string(replayed), values});
    Process replay(HOST, example("replay", replayed), dir);
    EXPECT_EQ(replay.waitForExit(), 0) << replay.output();
    EXPECT_EQ(subscriber.waitForExit(), 0) << subscriber.output() << replay.output();
    EXPECT_NE(subscriber.output().find("samples=3 bad=0 disposed=1"), std::string::npos)
        << subscriber.output();
    std::filesystem::remove_all(dir);
}

} // namespace
