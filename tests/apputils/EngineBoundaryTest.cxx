// The recording side's one exception boundary: whatever a body throws is logged the one way and
// handed to whoever the call names, and nothing goes further.
#include "apputils/EngineBoundary.hpp"
#include "LogCapture.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using qel::apputils::EngineCall;
using qel::apputils::run_at_engine_boundary;

// Reads the text only when the environment reports an error, so an untouched environment and one
// without text both give "".
std::string error_of(QEL_RoutingServiceEnvironment &env) {
    const char *text = QEL_RoutingServiceEnvironment_get_error_message(&env);
    return QEL_RoutingServiceEnvironment_error_occurred(&env) && text != nullptr ? text : "";
}

} // namespace

TEST(EngineBoundary, EachKindOfExceptionIsLoggedAndHandedOnOneWay) {
    struct Case {
        std::function<void()> body;
        const char *logged;
        const char *text;
        int code;
    };
    // Only FatalServiceException gives code 2; the other three give 1. The thrown 42 is no
    // std::exception and has no text to pass on, so a fixed one is handed on, and the log words it
    // differently.
    const Case cases[] = {
        {[] { throw qel::apputils::ServiceException("take", &QEL_LOG_ANY_FAILURE_s, "read"); },
         "caught exception from:\n    take:read failure", "take:read failure", 1},
        {[] { throw qel::apputils::FatalServiceException("store", &QEL_LOG_ANY_s, "disk"); },
         "caught exception from:\n    store:disk", "store:disk", 2},
        {[] { throw std::runtime_error("plain"); }, "ERROR plain", "plain", 1},
        {[] { throw 42; }, "ERROR unexpected exception", "unknown exception", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        qel::testing::LogCapture log;
        QEL_RoutingServiceEnvironment env{};
        std::string failure;
        EXPECT_FALSE(run_at_engine_boundary({"callback", &env, &failure}, c.body));
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // Two of the expected texts contain a line break, yet one entry is expected: lines()
        // counts logged messages here, and logging the exception twice would fail.
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_EQ(error_of(env), c.text);
        EXPECT_EQ(static_cast<int>(env.error.error_code), c.code);
        EXPECT_EQ(failure, c.text);

        // Without a name nothing is logged; what is handed on stays the same.
        log.clear();
        // A second environment, since the first already holds this very text and would hide a call
        // that set nothing.
        QEL_RoutingServiceEnvironment quiet{};
        EXPECT_FALSE(run_at_engine_boundary({.env = &quiet}, c.body));
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(error_of(quiet), c.text);

        // Without the error bit in the routing service's verbosity nothing is printed.
        QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, QEL_LOG_BIT_FATAL_ERROR);
        // The name is given, so only the verbosity can silence this call; with no environment and
        // no string the failure is told by the return value alone.
        EXPECT_FALSE(run_at_engine_boundary({"callback"}, c.body));
        EXPECT_EQ(log.text(), "");
    }
}

TEST(EngineBoundary, WhereOnlyServiceExceptionsAreExpectedOthersAreLoggedAsUnexpected) {
    qel::testing::LogCapture log;
    std::string failure;
    // Only the log is kept from the standard exception's text; the failure string still receives
    // it in full.
    EXPECT_FALSE(run_at_engine_boundary(
        {.function = "on_request", .failure = &failure, .log_standard_text = false},
        [] { throw std::runtime_error("private detail"); }));
    EXPECT_TRUE(log.contains("unexpected exception")) << log.text();
    EXPECT_FALSE(log.contains("private detail")) << log.text();
    EXPECT_EQ(failure, "private detail");
}

TEST(EngineBoundary, ABodyThatReturnsLeavesEverythingAsItWas) {
    qel::testing::LogCapture log;
    QEL_RoutingServiceEnvironment env{};
    // Filled beforehand so that a boundary clearing the string on success would show.
    std::string failure = "before";
    int ran = 0;
    EXPECT_TRUE(run_at_engine_boundary({"callback", &env, &failure}, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(error_of(env), "");
    EXPECT_EQ(failure, "before");
}
