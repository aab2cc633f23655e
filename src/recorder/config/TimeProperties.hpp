// Times of day, periods and sizes of the recorder configuration, and their readers.
#pragma once

#include "recorder/config/PropertyAccessors.hpp"
#include "recorder/config/XmlVocabulary.hpp"

#include <cstdint>
#include <ctime>

namespace qel::recording::config {

// A local wall-clock time of day.
class TimeProperty {
public:
    QEL_RECORDING_PROPERTY(TimeProperty, bool, is_present)
    QEL_RECORDING_PROPERTY(TimeProperty, uint8_t, hour)
    QEL_RECORDING_PROPERTY(TimeProperty, uint8_t, minute)
    QEL_RECORDING_PROPERTY(TimeProperty, uint8_t, second)
    // True when `now` is at or after the configured time of its day.
    bool check_is_time_now(const std::tm &now) const;

private:
    bool is_present_ = false;
    uint8_t hour_ = 0;
    uint8_t minute_ = 0;
    uint8_t second_ = 0;
};

// A period with a resolution of one second.
class TimePeriodProperty {
public:
    QEL_RECORDING_PROPERTY(TimePeriodProperty, bool, is_present)
    QEL_RECORDING_PROPERTY(TimePeriodProperty, uint32_t, days)
    QEL_RECORDING_PROPERTY(TimePeriodProperty, uint8_t, hours)
    QEL_RECORDING_PROPERTY(TimePeriodProperty, uint8_t, minutes)
    QEL_RECORDING_PROPERTY(TimePeriodProperty, uint8_t, seconds)

private:
    bool is_present_ = false;
    uint32_t days_ = 0;
    uint8_t hours_ = 0;
    uint8_t minutes_ = 0;
    uint8_t seconds_ = 0;
};

// A size counted in a unit with decimal prefixes.
class SizeProperty {
public:
    QEL_RECORDING_PROPERTY(SizeProperty, SizeUnit, size_unit)
    QEL_RECORDING_PROPERTY(SizeProperty, uint32_t, size)
    int64_t size_in_bytes() const;

private:
    SizeUnit size_unit_ = SizeUnit::MEGABYTES;
    uint32_t size_ = 0;
};

// Readers of the children "hour", "minute" and "second" of a time of day; 0 when absent.
// Values beyond a clock's range are refused.
class XmlTime {
public:
    static uint8_t get_hour(const QELXMLUTILSObject *time_xml_object);
    static uint8_t get_minute(const QELXMLUTILSObject *time_xml_object);
    static uint8_t get_second(const QELXMLUTILSObject *time_xml_object);
};

// Readers of the children "days", "hours", "minutes" and "seconds" of a period; 0 when absent.
class XmlTimePeriod {
public:
    static uint32_t get_days(const QELXMLUTILSObject *time_xml_object);
    static uint8_t get_hours(const QELXMLUTILSObject *time_xml_object);
    static uint8_t get_minutes(const QELXMLUTILSObject *time_xml_object);
    static uint8_t get_seconds(const QELXMLUTILSObject *time_xml_object);
};

// A time of day from its "hh:mm:ss" text (anything after the eighth character is ignored).
// `element` and `tag` name the value in the error of a malformed or out-of-range text.
TimeProperty time_of_day_from_string(const std::string &text, const QELXMLUTILSObject *element,
                                     const char *tag, const char *context);

} // namespace qel::recording::config
