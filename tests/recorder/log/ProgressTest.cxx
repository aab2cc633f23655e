// The progress of long work: what is done of the total and at what rate, at most once an
// interval, and one summary.
#include "recorder/log/Progress.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using qel::recording::log::Progress;

// At the default verbosity, which shows errors only: progress is no error, but is shown.
constexpr unsigned int DEFAULT_VERBOSITY = 0x3u;

TEST(Progress, TellsTheDoneOfTheTotalWithTheRateAndSumsUpOnce) {
    qel::testing::LogCapture log(DEFAULT_VERBOSITY);
    Progress progress("converted", "samples", Progress::Clock::duration::zero());
    progress.add_total(600);
    progress.add_total(400);
    progress.advance(250);
    EXPECT_TRUE(std::regex_search(
        log.text(), std::regex(R"(converted 250 of 1000 samples \(25%\), [0-9]+ samples/s)")))
        << log.text();
    progress.advance(750);
    progress.finish();
    progress.finish();
    EXPECT_TRUE(std::regex_search(
        log.text(), std::regex(R"(converted 1000 samples in [0-9.]+ s \([0-9]+ samples/s\))")))
        << log.text();
    const std::string text = log.text();
    EXPECT_EQ(text.find("samples in"), text.rfind("samples in")) << text;
    // Nothing after the summary.
    log.clear();
    progress.advance(1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(progress.done(), 1001u);
}

TEST(Progress, WithoutATotalTellsTheDoneAndWithinAnIntervalNothing) {
    qel::testing::LogCapture log(DEFAULT_VERBOSITY);
    Progress untold("indexed", "tables", std::chrono::hours(1));
    untold.advance(3);
    EXPECT_EQ(log.text(), "");
    Progress counted("indexed", "tables", Progress::Clock::duration::zero());
    counted.advance(3);
    EXPECT_TRUE(log.contains("indexed 3 tables, ")) << log.text();
}

} // namespace
