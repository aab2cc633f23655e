/*
 * Checks the text a ServiceException builds from its context and a message template, and when it
 * reaches the log. The constructor puts the context, a colon and the filled template together, and
 * what() returns that text wherever the exception is caught. The exception is logged only when the
 * mask allows it, and the last test shows how a verbosity level becomes such masks.
 */
#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"
#include "LogCapture.hpp"
#include "log/Messages.h"

#include <gtest/gtest.h>

#include <string>

using qel::apputils::FatalServiceException;
using qel::apputils::ServiceException;

TEST(ServiceException, ComposesContextAndTemplate) {
    // Longer than the limit: "cut:" takes 4 of the 1,023 characters, which leaves 1,019 for x.
    const std::string long_text(2000, 'x');
    // The _s templates take one string and the _ss template two, joined without a space, so "merge
    // file=" and "a.xml" give "merge file=a.xml failure".
    struct Case {
        ServiceException exception;
        std::string expected;
    } cases[] = {
        {ServiceException("time_now", &QEL_LOG_GET_FAILURE_s, "current time"),
         "time_now:get current time failure"},
        {ServiceException("route", &QEL_LOG_ANY_s, ""), "route:"},
        {ServiceException("add", &QEL_LOG_ANY_FAILURE_ss, "merge file=", "a.xml"),
         "add:merge file=a.xml failure"},
        // Cut, never refused: the whole text keeps its first 1,023 characters.
        {ServiceException("cut", &QEL_LOG_ANY_s, long_text.c_str()),
         ("cut:" + long_text).substr(0, 1023)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(c.exception.what()), c.expected);
    }
    EXPECT_EQ(std::string(cases[0].exception.message_id()), "QEL_LOG_GET_FAILURE_s");
    EXPECT_EQ(std::string(cases[2].exception.message_id()), "QEL_LOG_ANY_FAILURE_ss");
}

TEST(ServiceException, FatalIsCaughtAsServiceOrStandardWithTheSameText) {
    try {
        throw FatalServiceException("store", &QEL_LOG_ANY_FAILURE_s, "store batch");
    } catch (const ServiceException &e) {
        EXPECT_STREQ(e.what(), "store:store batch failure");
        EXPECT_STREQ(e.message_id(), "QEL_LOG_ANY_FAILURE_s");
    }
    try {
        throw FatalServiceException("store", &QEL_LOG_ANY_FAILURE_s, "store batch");
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "store:store batch failure");
    }
}

TEST(ServiceException, LoggedOnlyWhenTheMaskHasTheErrorBit) {
    qel::testing::LogCapture log;
    const ServiceException exception("read", &QEL_LOG_ANY_FAILURE_s, "read data from input");
    // 0x04 lacks the error bit 0x02. This call comes first because the capture keeps what it gets,
    // and a line already logged would spoil the check for absence.
    qel::apputils::log::log_service_exception(0x04, exception, "on_data_available");
    EXPECT_FALSE(log.contains("caught exception"));
    qel::apputils::log::log_service_exception(0x02, exception, "on_data_available");
    EXPECT_TRUE(log.contains("caught exception from:\n    read:read data from input failure"))
        << log.text();
}

TEST(ServiceLog, VerbosityLevels) {
    using qel::apputils::log::dds_verbosity_from_level;
    using qel::apputils::log::service_verbosity_from_level;
    // Levels outside 0 to 6 count as level 1, as 7 and -1 show. Levels 2 and 3 raise only the
    // service mask: the DDS mask stays 3 until level 4.
    const struct {
        int level;
        uint32_t dds;
        uint32_t service;
    } cases[] = {{0, 0, 0},    {1, 3, 3},     {2, 3, 7},     {3, 3, 15},  {4, 7, 31},
                 {5, 7, 63},   {6, 31, 191},  {7, 3, 3},     {-1, 3, 3}};
    for (const auto &c : cases) {
        EXPECT_EQ(dds_verbosity_from_level(c.level).mask(), c.dds) << c.level;
        EXPECT_EQ(service_verbosity_from_level(c.level).mask(), c.service) << c.level;
    }
}
