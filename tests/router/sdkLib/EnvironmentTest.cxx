/*
 * Tests how a QEL_RoutingServiceEnvironment holds one error at a time: setting it, replacing it,
 * reading it back and clearing it, and how its message is formatted and shortened. Each test
 * starts from cleared(), reports errors through the C calls and reads the outcome through the
 * getters or the error field.
 */
#include "qel/routing/Infrastructure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QEL_RoutingServiceEnvironment cleared() {
    QEL_RoutingServiceEnvironment env{};
    QEL_RoutingServiceEnvironment_clear_error(&env);
    return env;
}

TEST(Environment, FirstOrdinaryErrorIsKeptAndFatalReplacesIt) {
    QEL_RoutingServiceEnvironment env = cleared();
    EXPECT_FALSE(QEL_RoutingServiceEnvironment_error_occurred(&env));

    // The second ordinary error is dropped without a sign, so the text formatted by the first call
    // is what remains.
    QEL_RoutingServiceEnvironment_set_error(&env, "first %d", 1);
    QEL_RoutingServiceEnvironment_set_error(&env, "second");
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&env), "first 1");
    EXPECT_EQ(env.error.error_code, QEL_ROUTING_SERVICE_ERROR_CODE_ERROR);

    QEL_RoutingServiceEnvironment_fatal_error(&env, "fatal");
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&env), "fatal");
    EXPECT_EQ(env.error.error_code, QEL_ROUTING_SERVICE_ERROR_CODE_FATAL);

    // 1 and 42 differ so that the getter is seen to return the later of the two numbers.
    QEL_RoutingServiceEnvironment_set_error_w_params(&env, DDS_BOOLEAN_TRUE, 1, 42, "native");
    EXPECT_EQ(QEL_RoutingServiceEnvironment_get_native_code(&env), 42);

    QEL_RoutingServiceEnvironment_clear_error(&env);
    EXPECT_FALSE(QEL_RoutingServiceEnvironment_error_occurred(&env));
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&env), "");
}

TEST(Environment, MessageLosesOneTrailingNewlineAndIsCutAt1023) {
    QEL_RoutingServiceEnvironment env = cleared();
    QEL_RoutingServiceEnvironment_set_error(&env, "%s: read operation not available\n", "input");
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&env),
                 "input: read operation not available");

    env = cleared();
    const std::string longText(2000, 'x');
    // The text is longer than the message can hold; its tail is lost but the error is still
    // recorded.
    QEL_RoutingServiceEnvironment_set_error(&env, "%s", longText.c_str());
    EXPECT_EQ(std::string(QEL_RoutingServiceEnvironment_get_error_message(&env)),
              longText.substr(0, 1023));

    QEL_RoutingServiceEnvironment_set_error(nullptr, "ignored"); // must not crash
}

} // namespace
