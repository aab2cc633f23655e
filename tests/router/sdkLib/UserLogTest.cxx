/*
 * Checks that a log call prints one line when its level's bit is in the mask and none otherwise,
 * and how long messages are shortened. Output is read back through LogCapture.
 */
#include "router/sdkLib/UserLog.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserLog, LevelWhoseBitIsNotInTheMaskPrintsNothing) {
    qel::testing::LogCapture log;
    ROUTERLog_logFromLevelWithMask(QEL_LOG_BIT_EXCEPTION, 2, "warning %d", 1);
    EXPECT_TRUE(log.lines().empty());

    ROUTERLog_logFromLevelWithMask(QEL_LOG_BIT_EXCEPTION, 1, "error %d", 7);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("error 7\n"), std::string::npos);
}

TEST(UserLog, LongMessagesAreCutAfterFormatting) {
    qel::testing::LogCapture log;
    // The conversion sits across the cut: formatting first keeps the argument with its format.
    const std::string head(500, 'a');
    ROUTERLog_logFromLevelWithMask(0xFFu, 1, "%s%s", head.c_str(), "0123456789");
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    // Of the 510 formatted characters 506 are kept, the 500 of head and "012345". Three dots and
    // the newline bring the message back to 510.
    const std::string expected = head + "012345" + "...\n";
    ASSERT_GE(line.size(), expected.size());
    // Only the end is compared, which leaves room for text printed ahead of the message.
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected);
}

TEST(UserLog, ShortMessagesGetOnlyTheNewline) {
    qel::testing::LogCapture log;
    ROUTERLog_logFromLevelWithMask(0xFFu, 3, "%s=%d", "value", 5);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    EXPECT_EQ(line.substr(line.size() - 8), "value=5\n");
}

} // namespace
