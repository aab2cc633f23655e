/*
 * Captures the log around calls to the Logger singleton to check what it prints and which
 * verbosity it changes. Masks are set and read back through the C logging functions, so the
 * Logger's effect is seen from outside it.
 */
#include "LogCapture.hpp"
#include "qel/recording/Logger.hpp"

#include <gtest/gtest.h>

using qel::recording::Logger;

TEST(Logger, HostTextsArePrintedWholeUnderTheRoutingServiceMask) {
    qel::testing::LogCapture log;
    // The text holds printf conversions on purpose: used as a format, it would read arguments
    // nobody passed.
    Logger::instance().error("100%s done %d");
    EXPECT_TRUE(log.contains("100%s done %d")) << log.text();

    // Only errors in the mask: a warning is dropped.
    QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, 0x03);
    log.clear();
    Logger::instance().warn(std::string("dropped"));
    EXPECT_FALSE(log.contains("dropped"));
}

TEST(Logger, VerbositySetsTheRecordingFacilityOnlyAndWarnsOncePerDirection) {
    qel::testing::LogCapture log;
    const unsigned int routing = QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE);
    Logger::instance().service_verbosity(qel::config::Verbosity(7));
    EXPECT_EQ(Logger::instance().service_verbosity(), qel::config::Verbosity(7));
    EXPECT_EQ(QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE), routing);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Two writes and two reads give four calls but two warnings, one for the setter and one for
    // the getter.
    Logger::instance().verbosity(qel::config::Verbosity(15));
    Logger::instance().verbosity(qel::config::Verbosity(15));
    EXPECT_EQ(Logger::instance().verbosity(), qel::config::Verbosity(15));
    Logger::instance().verbosity();
#pragma GCC diagnostic pop
    size_t warnings = 0;
    for (const std::string &line : log.lines()) {
        // The comparison adds 1 for a matching line and 0 otherwise.
        warnings += line.find("Logger::verbosity: this API is deprecated") != std::string::npos;
    }
    EXPECT_EQ(warnings, 2u) << log.text();
}
