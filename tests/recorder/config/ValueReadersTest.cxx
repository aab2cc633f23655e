/*
 * Checks the readers that turn XML text into typed settings: enumerations, durations, times of
 * day, periods and sizes, along with the iterator over children of one tag. Most XML tests parse a
 * literal with XmlSnippet, hand its root to a reader and compare the value. Where the wording of a
 * failure matters, error_of returns the message of the expected exception type. Bad element text
 * is expected to raise ServiceException, while unknown enumeration names and broken preconditions
 * raise dds::core exceptions.
 */
#include "XmlSnippet.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/config/ElementIterator.hpp"
#include "recorder/config/TimeProperties.hpp"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace qel::recording::config;
using qel::apputils::ServiceException;
using qel::recording::testing::XmlSnippet;
using qel::testing::error_of;

TEST(Vocabulary, EnumerationsIgnoreCaseAndRefuseOthers) {
    EXPECT_EQ(size_unit_from_string("mEgAbYtEs"), SizeUnit::MEGABYTES);
    EXPECT_EQ(size_unit_from_string("kilobytes"), SizeUnit::KILOBYTES);
    // Abbreviations are refused, and the message lists the accepted names in full.
    EXPECT_EQ(error_of<dds::core::UnsupportedError>([] { size_unit_from_string("MB"); }),
              "Unrecognized SizeUnit value, must be one of {BYTES,KILOBYTES,MEGABYTES,GIGABYTES}");
    EXPECT_EQ(instance_indexing_timestamps_from_string("both"), InstanceIndexingTimestamps::BOTH);
    EXPECT_EQ(sample_order_from_string("source_timestamp"), SampleOrder::SOURCE_TIMESTAMP);
    EXPECT_EQ(overwrite_policy_from_string("do_not_touch"), OverwritePolicyKind::DO_NOT_TOUCH);
    EXPECT_THROW(overwrite_policy_from_string("KEEP"), dds::core::UnsupportedError);
    EXPECT_EQ(to_string(SampleOrder::SOURCE_TIMESTAMP), "SOURCE_TIMESTAMP");
}

TEST(Vocabulary, DurationsOverwriteBothParts) {
    // An absent or empty part counts as zero, the infinite constant gives 0x7fffffff seconds, and
    // hexadecimal text is accepted, so 0x10 reads as 16.
    const struct {
        const char *xml;
        int32_t sec;
        uint32_t nanosec;
    } cases[] = {
        {"<d><sec>5</sec></d>", 5, 0},
        {"<d><sec></sec><nanosec>10</nanosec></d>", 0, 10},
        {"<d/>", 0, 0},
        {"<d><sec>DURATION_INFINITE_SEC</sec><nanosec>0x10</nanosec></d>", 0x7fffffff, 16},
    };
    for (const auto &c : cases) {
        XmlSnippet xml(c.xml);
        // Starting from 7 and 7 exposes a reader that leaves a part untouched: <d/> must give 0
        // and 0, not the old values.
        dds::core::Duration value(7, 7);
        duration(value, xml.root());
        EXPECT_EQ(value, dds::core::Duration(c.sec, c.nanosec)) << c.xml;
    }
    XmlSnippet bad("<d>\n<sec>five</sec></d>");
    dds::core::Duration value;
    EXPECT_EQ(error_of<ServiceException>([&] { duration(value, bad.root()); }),
              "duration:line 2: illegal value for <sec>");
}

TEST(Vocabulary, TimeOfDayAndPeriodFieldsAreRangeChecked) {
    XmlSnippet time("<t><hour>14</hour><second>59</second></t>");
    EXPECT_EQ(XmlTime::get_hour(time.root()), 14);
    // The snippet has no <minute>, and a missing field reads as 0.
    EXPECT_EQ(XmlTime::get_minute(time.root()), 0);
    EXPECT_EQ(XmlTime::get_second(time.root()), 59);

    // With validation off these reach the readers; keeping only the low bits would turn 280
    // into 24 and 256 into 0.
    const struct {
        const char *xml;
        // The readers return different types; wrapping each in a lambda that drops the result lets
        // one table hold them all.
        std::function<void(const QELXMLUTILSObject *)> read;
        const char *error;
    } refused[] = {
        {"<t>\n<hour>24</hour></t>", [](auto e) { XmlTime::get_hour(e); },
         "get_hour:line 2: illegal value for <hour>"},
        {"<t>\n<minute>256</minute></t>", [](auto e) { XmlTime::get_minute(e); },
         "get_minute:line 2: illegal value for <minute>"},
        {"<t>\n<second>-1</second></t>", [](auto e) { XmlTime::get_second(e); },
         "get_second:line 2: illegal value for <second>"},
        {"<t>\n<hours>280</hours></t>", [](auto e) { XmlTimePeriod::get_hours(e); },
         "get_hours:line 2: illegal value for <hours>"},
        {"<t>\n<days>x</days></t>", [](auto e) { XmlTimePeriod::get_days(e); },
         "get_days:line 2: illegal value for <days>"},
    };
    for (const auto &c : refused) {
        XmlSnippet xml(c.xml);
        EXPECT_EQ(error_of<ServiceException>([&] { c.read(xml.root()); }), c.error) << c.xml;
    }
    // Only part of the message is compared, so text around the failed condition may vary.
    EXPECT_EQ(error_of<dds::core::PreconditionNotMetError>([] { XmlTime::get_hour(nullptr); })
                  .find("precondition failed: time_xml_object != NULL") != std::string::npos,
              true);

    XmlSnippet period("<p><days>400</days><minutes>30</minutes></p>");
    // Days are not held to the range of a byte: 400 is returned unchanged.
    EXPECT_EQ(XmlTimePeriod::get_days(period.root()), 400u);
    EXPECT_EQ(XmlTimePeriod::get_minutes(period.root()), 30);
    EXPECT_EQ(XmlTimePeriod::get_hours(period.root()), 0);
}

TEST(Vocabulary, StartTimeTextsNeedAFullTimeOfDay) {
    XmlSnippet xml("<time_limit/>");
    // The fraction and the zone offset are accepted but do not shift the result: the hour stays 23
    // despite +02:00.
    const TimeProperty time =
        time_of_day_from_string("23:05:07.250+02:00", xml.root(), "start_time", "get_first_time");
    EXPECT_TRUE(time.is_present());
    EXPECT_EQ(time.hour(), 23);
    EXPECT_EQ(time.minute(), 5);
    EXPECT_EQ(time.second(), 7);
    // In order: empty text, no seconds, a one-digit second, a non-digit, an hour above 23 and a
    // minute above 59.
    for (const char *text : {"", "12:00", "12:00:0", "1a:00:00", "24:00:00", "12:60:00"}) {
        EXPECT_THROW(time_of_day_from_string(text, xml.root(), "start_time", "get_first_time"),
                     ServiceException)
            << text;
    }
}

TEST(Vocabulary, TimeNowAndSizes) {
    const TimeProperty at = TimeProperty().hour(10).minute(30).second(15);
    // Only the time fields are filled in and the date stays zero, so the results depend on the
    // time of day alone.
    const auto now = [](int h, int m, int s) {
        std::tm t{};
        t.tm_hour = h;
        t.tm_min = m;
        t.tm_sec = s;
        return t;
    };
    EXPECT_TRUE(at.check_is_time_now(now(10, 30, 15)));
    EXPECT_TRUE(at.check_is_time_now(now(10, 30, 16)));
    // The whole time is compared, not field by field: 11:00:00 is past 10:30:15 although its
    // minute and second are smaller.
    EXPECT_TRUE(at.check_is_time_now(now(11, 0, 0)));
    EXPECT_FALSE(at.check_is_time_now(now(10, 30, 14)));
    EXPECT_FALSE(at.check_is_time_now(now(10, 29, 59)));
    EXPECT_FALSE(at.check_is_time_now(now(9, 59, 59)));

    // Units are decimal: 3 kilobytes are 3 * 1000 bytes.
    EXPECT_EQ(SizeProperty().size(3).size_unit(SizeUnit::KILOBYTES).size_in_bytes(), 3000);
    // Without a unit the size counts in megabytes, so 10 gives 10 * 1,000,000.
    EXPECT_EQ(SizeProperty().size(10).size_in_bytes(), 10000000);
    // The largest 32-bit size in the largest unit still fits a signed 64-bit result, so the
    // product must be computed in 64 bits.
    EXPECT_EQ(SizeProperty().size(4294967295u).size_unit(SizeUnit::GIGABYTES).size_in_bytes(),
              4294967295000000000LL);
}

TEST(ElementIterator, WalksSameTaggedChildren) {
    XmlSnippet xml("<s><topic name='a'/><x/><topic name='b'/></s>");
    ElementIterator it(xml.root(), TOPIC_TAG);
    // The postfix form yields the element before the step, then moves past <x/> to the next topic.
    EXPECT_STREQ(QELXMLUTILSObject_getName(*it++), "a");
    EXPECT_STREQ(QELXMLUTILSObject_getName(*it), "b");
    ++it;
    EXPECT_TRUE(it.at_end());
    // Stepping beyond the end is an error, so callers have to test at_end() first.
    EXPECT_THROW(++it, dds::core::PreconditionNotMetError);
    // With no matching child the iterator starts at its end, while a null parent is refused.
    EXPECT_TRUE(ElementIterator(xml.root(), SESSION_TAG).at_end());
    EXPECT_THROW(ElementIterator(nullptr, TOPIC_TAG), dds::core::PreconditionNotMetError);
}
