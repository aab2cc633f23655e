// What a service lost, counted per place and outcome, logged once each, summed up in one line.
#include "recorder/storage/DataLosses.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using qel::recording::storage::DataLosses;

TEST(DataLosses, CountsEachPlaceAndOutcomeOnceLoggedAndSummedUpInOneLine) {
    qel::testing::LogCapture log;
    DataLosses losses;
    EXPECT_TRUE(losses.empty());
    EXPECT_EQ(losses.summary(), "");
    for (int i = 0; i < 3; ++i) {
        losses.add("rows of table [A@0]", 1, "skipped: bad");
    }
    losses.add("rows of table [A@0]", 2, "skipped: worse");
    losses.add("samples of stream B", 40, "not stored");
    // A loss of unknown size stays one of all, whatever is added to it.
    losses.add("table [C@0]", 0, "not read: gone");
    losses.add("table [C@0]", 5, "not read: gone");
    EXPECT_FALSE(losses.empty());
    EXPECT_EQ(losses.summary(), "data lost: 3 rows of table [A@0] skipped: bad; 2 rows of table "
                                "[A@0] skipped: worse; 40 samples of stream B not stored; table "
                                "[C@0] not read: gone");
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.find("data lost: rows of table [A@0] skipped: bad") !=
                                       std::string::npos;
                            }),
              1)
        << log.text();

    // Past four places the line leaves the rest to the log.
    losses.add("samples of stream D", 1, "not published");
    losses.add("samples of stream E", 1, "not published");
    const std::string summary = losses.summary();
    EXPECT_EQ(summary.substr(summary.rfind("; ")), "; and 2 more (see the log)");
    EXPECT_TRUE(log.contains("data lost: samples of stream E not published")) << log.text();
}
