/*
 * Checks which log calls reach the output, and in what form. Each test puts a LogCapture in place,
 * logs through the QELLog calls and compares the captured lines; errors are also read back from
 * the separate store of last messages. The sub-module mask, the assert hook, the stored errors and
 * the activity context outlive a single call, so the tests clear them before relying on them or
 * put them back afterwards.
 */
#include "log/Log.h"
#include "log/ActivityContext.h"
#include "log/Messages.h"
#include "log/PrintString.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::router::testing::FailingAllocation;

constexpr int kModule = QEL_LOG_MODULE_ROUTER;

TEST(Log, LevelBitsAndVerbosityMasks) {
    // Level 5 jumps from 0x10 to 0x80, so the bit is not simply 1 << level. Level 6 gives several
    // bits at once: 0x1E0 is 0x100, 0x80, 0x40 and 0x20, which includes the bit of level 5.
    const unsigned int expected[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x80};
    for (int level = 0; level <= 5; ++level) {
        EXPECT_EQ(QELLog_levelToBit(level), expected[level]) << level;
    }
    EXPECT_EQ(QELLog_levelToBit(6), 0x1E0u);

    qel::testing::LogCapture log(QEL_LOG_VERBOSITY_WARNING);
    QELLog_warn(kModule, 0x1000u, QEL_LOG_ANY_s, "shown");
    QELLog_local(kModule, 0x1000u, QEL_LOG_ANY_s, "hidden by the level");
    // A message passes when its sub-module bits and the mask share a bit: 0x1000 & 0x2000 is 0 and
    // hides the line, 0x3000 & 0x2000 is 0x2000 and lets it through.
    QELLog_setSubmoduleMask(kModule, 0x2000u);
    QELLog_warn(kModule, 0x1000u, QEL_LOG_ANY_s, "hidden by the sub-module");
    QELLog_warn(kModule, 0x3000u, QEL_LOG_ANY_s, "either bit enables");
    // Turns every sub-module on again; with the mask left at 0x2000, later messages under 0x1000
    // would be hidden.
    QELLog_setSubmoduleMask(kModule, 0xFFFFFFFFu);

    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("shown"));
    EXPECT_TRUE(log.contains("either bit enables"));
    // Location and function are part of the line.
    EXPECT_TRUE(log.contains("LogTest.cxx"));
}

// At namespace scope because the hook below is a lambda without captures and could not reach a
// local string.
std::string g_hookText;

TEST(Log, PreconditionPrintsTheTestTextRaisesTheFlagAndCallsTheHook) {
    qel::testing::LogCapture log;
    QELLog_clearPreconditionFlag();
    QELLog_setAssertHook([](const char *, int, const char *text) { g_hookText = text; });

    const void *self = nullptr;
    auto check = [&]() -> int {
        // The macro names the condition that is the failure, the reverse of an assert: it fires
        // when self is null and then runs its last argument, here return 0. A result of 1 would
        // mean that it did not fire.
        QELLog_preconditionNull(kModule, 0x1000u, self, return 0);
        return 1;
    };
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(QELLog_getPreconditionFlag());
    EXPECT_EQ(g_hookText, "\"self == ((void *)0)\"");
    EXPECT_TRUE(log.contains("\"self == ((void *)0)\""));

    const int level = 0;
    auto checkLevel = [&]() -> int {
        QELLog_precondition(kModule, 0x1000u, level < 1, return 0);
        return 1;
    };
    EXPECT_EQ(checkLevel(), 0);
    EXPECT_EQ(g_hookText, "\"level < 1\"");
    QELLog_setAssertHook(nullptr);
}

TEST(Log, LastErrorMessagesKeepTheNewestOfTheThread) {
    qel::testing::LogCapture log;
    QELLog_clearLastErrorMessages();
    // Writes three messages more than are kept, so 0, 1 and 2 drop out and 3 is the oldest left.
    // The texts searched for below fit a maximum of 8 or 9: a smaller one never writes "10
    // failure", and a larger one writes "12 failure", in which "2 failure" is found.
    for (int i = 0; i < QEL_LOG_LAST_ERROR_MESSAGES_MAX + 3; ++i) {
        QELLog_exception(kModule, 0x1000u, QEL_LOG_ANY_FAILURE_s, std::to_string(i).c_str());
    }
    QELLog_warn(kModule, 0x1000u, QEL_LOG_ANY_s, "warnings are not errors");
    char buffer[4096];
    QELLog_getLastErrorMessages(buffer, sizeof(buffer));
    const std::string text = buffer;
    EXPECT_EQ(text.find("2 failure"), std::string::npos);
    EXPECT_NE(text.find("3 failure"), std::string::npos);
    EXPECT_NE(text.find("10 failure"), std::string::npos);
    EXPECT_EQ(text.find("warnings"), std::string::npos);
}

// Output a user reads as the program's, such as a conversion's progress: the text alone, and
// no error however high its level.
TEST(Log, PrintedStringsStandAsTheyAreWhenTheirLevelIsOn) {
    qel::testing::LogCapture log(QEL_LOG_VERBOSITY_ERROR);
    QELLog_clearLastErrorMessages();
    QELLog_printString(kModule, 0x1000u, QEL_LOG_BIT_EXCEPTION, "progress 1\n");
    QELLog_printString(kModule, 0x1000u, QEL_LOG_BIT_WARN, "hidden by the level\n");
    // A null text adds no line even though its level is on, hence the single line expected below.
    QELLog_printString(kModule, 0x1000u, QEL_LOG_BIT_EXCEPTION, nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "progress 1\n");
    char buffer[256];
    QELLog_getLastErrorMessages(buffer, sizeof(buffer));
    // The buffer starts uninitialised, so this also requires the call to write an empty string
    // when no error is stored.
    EXPECT_STREQ(buffer, "");
}

TEST(Log, ActivityContextPrefixesMessages) {
    qel::testing::LogCapture log;
    const char *resource = "routing_services/Svc";
    const void *params[QEL_OSAPI_ACTIVITY_CONTEXT_PARAMS_MAX];
    // Goes in as the free slots of params and comes back as those left: the template takes one
    // parameter, so the count drops by one.
    int capacity = QEL_OSAPI_ACTIVITY_CONTEXT_PARAMS_MAX;
    ASSERT_TRUE(QELOsapiActivityContext_getParamList(
        params, &capacity, QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s, resource));
    EXPECT_EQ(capacity, QEL_OSAPI_ACTIVITY_CONTEXT_PARAMS_MAX - 1);
    const QELOsapiActivityContextStackEntry entries[] = {
        {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_RESOURCE, QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s, params},
        {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY, QEL_ADVLOG_CONTEXT_TEMPLATE_START, nullptr}};
    ASSERT_TRUE(QELOsapiContext_enter(&entries[0]));
    ASSERT_TRUE(QELOsapiContext_enter(&entries[1]));
    QELLog_exception(kModule, 0x1000u, QEL_LOG_ANY_FAILURE_s, "start");
    // The count has to match the two enters above; the depth of 0 checked below shows that nothing
    // stays behind to prefix later messages.
    QELOsapiContext_leaveGroup(2);
    QELLog_exception(kModule, 0x1000u, QEL_LOG_ANY_FAILURE_s, "after");

    ASSERT_EQ(log.lines().size(), 2u);
    // rfind with position 0 matches only at the start of the line. The entries stand in the order
    // they were entered, joined by '|'.
    EXPECT_EQ(log.lines()[0].rfind("[routing_services/Svc|START] ", 0), 0u);
    EXPECT_EQ(log.lines()[1].find('['), std::string::npos);
    EXPECT_EQ(QELOsapiContext_getDepth(), 0);

    // With no free slot the one parameter of "%s" does not fit, and the call reports failure.
    int none = 0;
    EXPECT_FALSE(QELOsapiActivityContext_getParamList(params, &none, "%s", resource));
}

// What a failure says must reach the log when memory has run out: a line of usual length is built
// without the heap, a longer one is printed cut (and whole again once memory is back), and
// logging never throws.
TEST(Log, LinesArePrintedWhenMemoryRunsOut) {
    qel::testing::LogCapture log;
    {
        // Set to fail the first allocation, whatever its size, so a count of 0 failures means that
        // logging the line never asked for memory.
        FailingAllocation failing(FailingAllocation::anySize, 1,
                                  FailingAllocation::Counted::everyAllocation);
        QELLog_warn(kModule, 0x1000u, QEL_LOG_ANY_s, "usual");
        EXPECT_EQ(failing.failed(), 0) << "the line allocated";
    }
    const std::string longer(5000, 'x');
    // Fails the first allocation, then the second. Losing the first cuts the line; losing the
    // second leaves the printed line whole. Either way one line comes out, with its level and its
    // closing newline.
    for (int nth = 1; nth <= 2; ++nth) {
        log.clear();
        QELLog_clearLastErrorMessages();
        {
            // Lives in a block of its own so that allocations work again before the checks, which
            // copy strings themselves.
            FailingAllocation failing(FailingAllocation::anySize, nth,
                                      FailingAllocation::Counted::everyAllocation);
            QELLog_exception(kModule, 0x1000u, QEL_LOG_ANY_s, longer.c_str());
        }
        ASSERT_EQ(log.lines().size(), 1u) << nth;
        const std::string line = log.lines()[0];
        EXPECT_EQ(line.back(), '\n') << nth;
        EXPECT_NE(line.find("ERROR"), std::string::npos) << nth;
        EXPECT_EQ(line.find(longer) != std::string::npos, nth == 2) << "cut only without memory";
    }
    log.clear();
    QELLog_exception(kModule, 0x1000u, QEL_LOG_ANY_s, longer.c_str());
    EXPECT_TRUE(log.contains(longer));
    char last[8192];
    ASSERT_GT(QELLog_getLastErrorMessages(last, sizeof(last)), 0);
    EXPECT_NE(std::string(last).find(longer), std::string::npos);
}

} // namespace
