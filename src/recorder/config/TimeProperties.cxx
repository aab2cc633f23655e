/*
 * Turns the time, period and size settings of the configuration into range-checked numbers, and
 * offers the few calculations made on them. The XML readers share one helper for small clock
 * fields, while days and the "hh:mm:ss" text have their own parsing. An absent child reads as 0,
 * whereas a malformed or out-of-range value raises an error that carries the line number of its
 * element.
 */
#include "recorder/config/TimeProperties.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "ddsxml/Messages.h"
#include "ddsxml/XmlParser.h"
#include "log/Messages.h"
#include "reda/String.h"

#include <cctype>

namespace qel::recording::config {

namespace {

// Marked noreturn so that callers can use the checked value right after the test without a dummy
// return.
[[noreturn]] void throw_illegal_value(const char *context, const QELXMLUTILSObject *element,
                                      const char *tag) {
    throw apputils::ServiceException(context, &QELXML_LOG_PARSER_ILLEGAL_VALUE_ds,
                                     QELXMLUTILSObject_getLineNumber(element), tag);
}

// The integer text of the child, 0 when absent; refused when not a number within [0, max].
uint8_t clock_field(const QELXMLUTILSObject *time_xml_object, const std::string &tag, int max,
                    const char *context) {
    const QELXMLUTILSObject *field = child(time_xml_object, tag);
    if (field == nullptr) {
        return 0;
    }
    // The converter reports bad text through this context, not through its result, so each call
    // starts with a fresh one and tests its error before trusting the number.
    DDS_XMLContext xml_context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Long value = DDS_XMLHelper_str_to_int(QELXMLUTILSObject_getText(field), &xml_context);
    // Keeping only the low bits would turn 256 into 0: out-of-range values are refused.
    if (xml_context.error != 0 || value < 0 || value > max) {
        throw_illegal_value(context, field, tag.c_str());
    }
    // Callers pass 23 or 59 as the maximum, so the checked value fits in eight bits.
    return static_cast<uint8_t>(value);
}

} // namespace

// Compares hour, then minute, then second, and the first difference decides. With 10:30:15
// configured, 10:31:00 is true without looking at the seconds. Dates play no part: with 23:59:50
// configured, 00:00:05 is false again. The is_present flag is not consulted, so that is left to
// the caller.
bool TimeProperty::check_is_time_now(const std::tm &now) const {
    if (now.tm_hour != hour_) {
        return now.tm_hour > hour_;
    }
    if (now.tm_min != minute_) {
        return now.tm_min > minute_;
    }
    return now.tm_sec >= second_;
}

// The unit value is the index into the table: size 5 with unit value 2 gives 5 * 1000000 = 5000000
// bytes.
int64_t SizeProperty::size_in_bytes() const {
    static const int64_t multipliers[] = {1, 1000, 1000000, 1000000000};
    const int unit = size_unit_.underlying();
    if (unit < 0 || unit > 3) {
        throw apputils::ServiceException("size_in_bytes", &QEL_LOG_ANY_s,
                                         "Unsupported size type in FileSizeProperty");
    }
    // The widening comes before the multiplication, which would otherwise be at risk of 32-bit
    // overflow. The largest product, 4294967295 * 1000000000, is about 4.3e18 and fits in int64_t.
    return static_cast<int64_t>(size_) * multipliers[unit];
}

uint8_t XmlTime::get_hour(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    return clock_field(time_xml_object, HOUR_TAG, 23, "get_hour");
}

uint8_t XmlTime::get_minute(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    return clock_field(time_xml_object, MINUTE_TAG, 59, "get_minute");
}

uint8_t XmlTime::get_second(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    return clock_field(time_xml_object, SECOND_TAG, 59, "get_second");
}

uint32_t XmlTimePeriod::get_days(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    const QELXMLUTILSObject *days = child(time_xml_object, DAYS_TAG);
    if (days == nullptr) {
        return 0;
    }
    unsigned long value = 0;
    // Where unsigned long has 64 bits, 4294967296 parses well but would be cut to 0 by the cast
    // below, hence the second test.
    if (!REDAString_strToUnsignedLong(QELXMLUTILSObject_getText(days), &value) ||
        value > UINT32_MAX) {
        throw_illegal_value("get_days", days, DAYS_TAG.c_str());
    }
    return static_cast<uint32_t>(value);
}

// Hours stop at 23 although this is a period: 36 hours have to be written as 1 day and 12 hours.
uint8_t XmlTimePeriod::get_hours(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    return clock_field(time_xml_object, HOURS_TAG, 23, "get_hours");
}

uint8_t XmlTimePeriod::get_minutes(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    return clock_field(time_xml_object, MINUTES_TAG, 59, "get_minutes");
}

uint8_t XmlTimePeriod::get_seconds(const QELXMLUTILSObject *time_xml_object) {
    QEL_DDSCPP_EXPECTS(time_xml_object != NULL);
    return clock_field(time_xml_object, SECONDS_TAG, 59, "get_seconds");
}

TimeProperty time_of_day_from_string(const std::string &text, const QELXMLUTILSObject *element,
                                     const char *tag, const char *context) {
    // "hh:mm:ss": a shorter or malformed text is refused, never read past its end.
    const auto two_digits = [&text](std::size_t at) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        return std::isdigit(static_cast<unsigned char>(text[at])) &&
               std::isdigit(static_cast<unsigned char>(text[at + 1]));
    };
    // The length test must stay first: the later tests read up to index 7 and are skipped when it
    // fails. "7:05:09" has seven characters and is refused, so leading zeros are required.
    if (text.size() < 8 || !two_digits(0) || text[2] != ':' || !two_digits(3) || text[5] != ':' ||
        !two_digits(6)) {
        throw_illegal_value(context, element, tag);
    }
    const auto field = [&text](std::size_t at) {
        // For "07:05:09" the offsets 0, 3 and 6 give 7, 5 and 9. Only valid once the digit checks
        // have passed.
        return (text[at] - '0') * 10 + (text[at + 1] - '0');
    };
    const int hour = field(0);
    const int minute = field(3);
    const int second = field(6);
    // Two digits can still reach 99, so "24:00:00" and "23:59:60" are turned down here.
    if (hour > 23 || minute > 59 || second > 59) {
        throw_illegal_value(context, element, tag);
    }
    // The flag tells a configured midnight from a default TimeProperty, whose fields are all 0 as
    // well.
    return TimeProperty()
        .is_present(true)
        .hour(static_cast<uint8_t>(hour))
        .minute(static_cast<uint8_t>(minute))
        .second(static_cast<uint8_t>(second));
}

} // namespace qel::recording::config
