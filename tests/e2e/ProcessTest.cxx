// The end-to-end tests' child process: a child that writes much more than a pipe holds runs on
// while the test waits for something else, and all it wrote is kept.
#include "Process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

TEST(Process, AVerboseChildIsNotBlockedWhileTheTestWaitsForSomethingElse) {
    const fs::path flag =
        fs::temp_directory_path() / ("qel_e2e_process_" + std::to_string(getpid()));
    fs::remove(flag);
    // 256 KiB, four times what a pipe holds, then a mark outside its output.
    Process verbose("/bin/sh", {"-c", "head -c 262144 /dev/zero | tr '\\0' x; echo; echo done; "
                                      "touch " +
                                          flag.string()});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(flag) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(fs::exists(flag));
    EXPECT_EQ(verbose.waitForExit(), 0);
    EXPECT_EQ(verbose.output(), std::string(262144, 'x') + "\ndone\n");
    EXPECT_TRUE(verbose.waitForOutput("done", 1s));
    fs::remove(flag);
}

} // namespace
