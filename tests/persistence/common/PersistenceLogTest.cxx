// The service's logging conventions: sub-module masks, the unmasked start and stop lines, and
// quiet failures kept to the calling thread.
#include "persistence/common/PersistenceLog.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Saves the module's sub-module mask and puts it back when the scope ends, also when a failed
// assertion leaves the test early, so that one test's mask does not decide what a later one logs.
class SubmoduleMaskGuard {
public:
    SubmoduleMaskGuard() : saved_(QELLog_getSubmoduleMask(PERSISTENCE_LOG_MODULE_ID)) {}
    ~SubmoduleMaskGuard() { QELLog_setSubmoduleMask(PERSISTENCE_LOG_MODULE_ID, saved_); }

private:
    unsigned int saved_;
};

// Each mask is tried alone. 0x2000 enables all three kinds, while 0x1000 and 0x4000 enable just
// configuration or event and leave the service kind off.
TEST(PersistenceLog, SubmoduleBitsSelectWhatIsPrinted) {
    qel::testing::LogCapture capture;
    SubmoduleMaskGuard guard;
    struct Case {
        unsigned int mask;
        bool service, config, event;
    } cases[] = {
        {0x2000u, true, true, true}, // the configuration and event masks share the service bit
        {0x1000u, false, true, false},
        {0x4000u, false, false, true},
        {0x0u, false, false, false},
    };
    for (const Case &c : cases) {
        QELLog_setSubmoduleMask(PERSISTENCE_LOG_MODULE_ID, c.mask);
        EXPECT_EQ(c.service, PERSISTENCELog_isEnabled(PERSISTENCE_SUBMODULE_MASK_SERVICE,
                                                      QEL_LOG_BIT_EXCEPTION) != 0);
        EXPECT_EQ(c.config, PERSISTENCELog_isEnabled(PERSISTENCE_SUBMODULE_MASK_CONFIG,
                                                     QEL_LOG_BIT_EXCEPTION) != 0);
        EXPECT_EQ(c.event, PERSISTENCELog_isEnabled(PERSISTENCE_SUBMODULE_MASK_EVENT,
                                                    QEL_LOG_BIT_EXCEPTION) != 0);
    }
}

TEST(PersistenceLog, StartAndStopLinesIgnoreTheMasks) {
    qel::testing::LogCapture capture;
    QELLog_setVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE, QEL_LOG_VERBOSITY_SILENT);
    SubmoduleMaskGuard guard;
    QELLog_setSubmoduleMask(PERSISTENCE_LOG_MODULE_ID, 0);
    PERSISTENCELog_printUnmasked(__func__, &PERSISTENCE_LOG_STARTING_s, PERSISTENCE_PRODUCT_NAME);
    PERSISTENCELog_printUnmasked(__func__, &PERSISTENCE_LOG_STOPPED_s, PERSISTENCE_PRODUCT_NAME);
    // The counterpart to the two lines above: an ordinary exception must stay out under the same
    // settings, which shows that the masks are really in force.
    PERSISTENCELog_exception(PERSISTENCE_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_s, "hidden");
    EXPECT_TRUE(capture.contains("Starting QEL Persistence Service ..."));
    EXPECT_TRUE(capture.contains("QEL Persistence Service stopped"));
    EXPECT_FALSE(capture.contains("hidden"));
}

TEST(PersistenceLog, QuietFailuresLastUntilTheOutermostScopeEndsOnThatThreadOnly) {
    qel::testing::LogCapture capture;
    PERSISTENCELog_quietFailures(); // outside any scope: no effect
    PERSISTENCELog_exception(PERSISTENCE_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_s, "before");
    {
        PERSISTENCELogQuietScope outer;
        {
            PERSISTENCELogQuietScope inner;
            // Asked for in the inner scope, the quiet state has to outlive it: the next two
            // messages come after the inner scope has closed but inside the outer one.
            PERSISTENCELog_quietFailures();
        }
        PERSISTENCELog_exception(PERSISTENCE_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_s, "quiet");
        PERSISTENCELog_warn(PERSISTENCE_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_s, "quiet warning");
        std::thread other([] {
            PERSISTENCELog_exception(PERSISTENCE_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_s, "other");
        });
        // Joined inside the outer scope, so the other thread logs while this one is still quiet;
        // its message must appear all the same.
        other.join();
        // Logged through the general function under another module, so the quiet state does not
        // hold it back.
        QELLog_exception(QEL_LOG_MODULE_DDS, 0x1u, QEL_LOG_ANY_s, "middleware");
    }
    PERSISTENCELog_exception(PERSISTENCE_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_s, "after");
    EXPECT_TRUE(capture.contains("before"));
    // The text is also part of "quiet warning", so this one check covers the exception and the
    // warning.
    EXPECT_FALSE(capture.contains("quiet"));
    EXPECT_TRUE(capture.contains("other"));
    EXPECT_TRUE(capture.contains("middleware"));
    EXPECT_TRUE(capture.contains("after"));
}

} // namespace
