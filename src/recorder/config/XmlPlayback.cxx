/*
 * Turns the playback and time range parts of a service element into property objects and guards
 * the time bounds that come out. Both readers start from the service element, leave constructed
 * defaults where an optional element is missing and throw a ServiceException on values they
 * refuse. A bound given by a tag is marked symbolic while it is read, and its accessors then throw
 * until the range counts as resolved, so tags have to be resolved before the bounds are used. The
 * check that begin is not after end reads through those accessors, so it needs both bounds
 * settled.
 */
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "ddsxml/XmlParser.h"
#include "log/Messages.h"
#include "osapi/Utility.h"
#include "recorder/config/XmlService.hpp"

#include <cmath>

namespace qel::recording::config {

namespace {

// `DDS_XMLHelper_str_to_boolean` of the child's text, or `fallback` without the child.
bool boolean_or(const QELXMLUTILSObject *parent, const std::string &tag, bool fallback,
                const char *context, const char *error) {
    const QELXMLUTILSObject *element = child(parent, tag);
    if (element == nullptr) {
        return fallback;
    }
    DDS_XMLContext xml_context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Boolean value =
        DDS_XMLHelper_str_to_boolean(QELXMLUTILSObject_getText(element), &xml_context);
    // The error is tested before the value is used, so text that does not convert throws instead
    // of passing for false or for the fallback.
    if (xml_context.error != 0) {
        throw apputils::ServiceException(context, &QEL_LOG_ANY_s, error);
    }
    return value == 1;
}

// A bound given by a tag has no time until the tag is resolved against the recording.
[[noreturn]] void throw_symbolic(const char *context, const char *bound) {
    throw apputils::ServiceException(context, &QEL_LOG_ANY_s,
                                     (std::string(bound) + " still symbolic").c_str());
}

} // namespace

// The seconds are widened to 64 bits before the multiplication, since 3 s is already 3000000000 ns
// and would overflow 32 bits. 2 s and 5 ns give 2000000005, and the largest 32-bit count of
// seconds still fits, at about 2.1e18.
int64_t to_nanoseconds(const dds::core::Duration &duration) {
    return static_cast<int64_t>(duration.sec()) * 1000000000LL + duration.nanosec();
}

// ---- Debug mode ------------------------------------------------------------------------------

int64_t DebugProperty::slice_timestamp() const {
    return to_nanoseconds(slice_period_);
}

// Appends one breakpoint per element, in document order, without sorting or dropping duplicates. A
// second call would add to the list rather than replace it.
void DebugProperty::get_initial_breakpoints(const QELXMLUTILSObject *breakpoints_object) {
    QEL_DDSCPP_EXPECTS(breakpoints_object != NULL);
    for (ElementIterator it(breakpoints_object, ELEMENT_TAG); !it.at_end(); ++it) {
        const char *text = QELXMLUTILSObject_getText(*it);
        long long timestamp = 0;
        // The first text that is not an integer ends the reading with an exception that quotes it.
        if (!QELOsapiUtility_strtoll(text, &timestamp)) {
            throw apputils::ServiceException("get_initial_breakpoints",
                                             &QEL_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_s, text);
        }
        breakpoints_.emplace_back(timestamp, attribute(*it, BREAKPOINT_LABEL_ATTR));
    }
}

// Debug mode is off unless the enabled child says otherwise. The slice period and the breakpoints
// are read even when it is off, so a malformed breakpoint is reported in either case.
DebugProperty XmlService::get_debug_property(const QELXMLUTILSObject *debug_object) {
    QEL_DDSCPP_EXPECTS(debug_object != NULL);
    DebugProperty property;
    property.is_enabled(boolean_or(debug_object, ENABLED_TAG, false, "get_debug_property",
                                   "Invalid value for debug mode attribute"));
    // Without this child the property keeps the slice period it was constructed with.
    if (const QELXMLUTILSObject *slice = child(debug_object, SLICE_PERIOD_TAG)) {
        dds::core::Duration period;
        duration(period, slice);
        property.slice_period(period);
    }
    if (const QELXMLUTILSObject *breakpoints = child(debug_object, BREAKPOINTS_TAG)) {
        property.get_initial_breakpoints(breakpoints);
    }
    return property;
}

// ---- Playback --------------------------------------------------------------------------------

const std::string &PlaybackProperty::tag_name() {
    // A function-local static outlives every call, which is what makes returning a reference
    // valid.
    static const std::string name = "playback";
    return name;
}

PlaybackProperty XmlService::get_playback_property(const QELXMLUTILSObject *service_object) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    PlaybackProperty property;
    const QELXMLUTILSObject *playback = child(service_object, PLAYBACK_TAG);
    // Without a playback element the defaults go back with is_present left unset, which tells a
    // caller this apart from an empty element.
    if (playback == nullptr) {
        return property;
    }
    const char *context = "get_playback_property";
    // The time of day is marked present only here, so a start at 00:00:00 stays distinct from no
    // start time.
    if (const QELXMLUTILSObject *start = child(playback, START_REPLAY_TIME_TAG)) {
        property.time_property(TimeProperty()
                                   .hour(XmlTime::get_hour(start))
                                   .minute(XmlTime::get_minute(start))
                                   .second(XmlTime::get_second(start))
                                   .is_present(true));
    }
    property.looping(
        boolean_or(playback, LOOPING_TAG, false, context, "Invalid value for looping attribute"));
    if (const QELXMLUTILSObject *rate = child(playback, RATE_TAG)) {
        DDS_XMLContext xml_context = DDS_XML_CONTEXT_INITIALIZER;
        const double value =
            DDS_XMLHelper_str_to_double(QELXMLUTILSObject_getText(rate), &xml_context);
        if (xml_context.error != 0) {
            throw apputils::ServiceException(context, &QEL_LOG_ANY_s, "Invalid value of rate");
        }
        // A rate of 0 freezes the replay clock, a negative one runs it backwards.
        if (!std::isfinite(value) || value <= 0) {
            // NaN is caught by isfinite alone: it compares false with everything, so neither this
            // bound nor the upper one would stop it.
            throw apputils::ServiceException(
                context, &QEL_LOG_ANY_s,
                "Invalid value of rate: the rate must be a finite number greater than 0");
        }
        // The upper limit is inclusive: a rate equal to MAX_REPLAY_RATE is accepted.
        if (value > MAX_REPLAY_RATE) {
            throw apputils::ServiceException(context, &QEL_LOG_ANY_ss,
                                             "Invalid value of rate: ", MAX_REPLAY_RATE_TEXT);
        }
        property.rate(value);
    }
    if (const QELXMLUTILSObject *debug = child(playback, DEBUG_MODE_TAG)) {
        property.debug_property(get_debug_property(debug));
    }
    property.reverse_mode(boolean_or(playback, REVERSE_MODE_TAG, false, context,
                                     "Invalid value for reverse mode attribute"));
    // The switch is nested: an element without an enabled child sets false, while no element at
    // all leaves the constructed value.
    if (const QELXMLUTILSObject *history = child(playback, INSTANCE_HISTORY_TAG)) {
        property.instance_history_replay(
            boolean_or(history, ENABLED_TAG, false, context,
                       "Invalid value for instance_history_replay/enabled attribute"));
    }
    if (const QELXMLUTILSObject *order = child(playback, SAMPLE_ORDER_TAG)) {
        property.sample_order(sample_order_from_string(QELXMLUTILSObject_getText(order)));
    }
    return property.is_present(true);
}

// ---- Time range ------------------------------------------------------------------------------

const dds::core::Duration &TimeRangeProperty::begin_time() const {
    // The stored duration means nothing yet for a bound given by a tag, so reading it early throws
    // instead of returning the default.
    if (is_begin_time_symbolic_ && !is_resolved_) {
        throw_symbolic("begin_time", "begin_time");
    }
    return begin_time_;
}

const dds::core::Duration &TimeRangeProperty::end_time() const {
    if (is_end_time_symbolic_ && !is_resolved_) {
        throw_symbolic("end_time", "end_time");
    }
    return end_time_;
}

// Repeats the test of begin_time() instead of calling it, so that the exception names this method
// as its context.
int64_t TimeRangeProperty::begin_timestamp() const {
    if (is_begin_time_symbolic_ && !is_resolved_) {
        throw_symbolic("begin_timestamp", "begin_time");
    }
    return to_nanoseconds(begin_time_);
}

int64_t TimeRangeProperty::end_timestamp() const {
    if (is_end_time_symbolic_ && !is_resolved_) {
        throw_symbolic("end_timestamp", "end_time");
    }
    return to_nanoseconds(end_time_);
}

// Moves the begin forward only; an equal or earlier timestamp is ignored. It reads the field
// directly, so it also works while the begin is symbolic. With a begin of 1 s, 2500000000 becomes
// 2 s and 500000000 ns.
void TimeRangeProperty::update_begin_time(int64_t timestamp) {
    if (timestamp <= to_nanoseconds(begin_time_)) {
        return;
    }
    begin_time_ = dds::core::Duration(static_cast<int32_t>(timestamp / 1000000000LL),
                                      static_cast<uint32_t>(timestamp % 1000000000LL));
}

void XmlTimeRange::get_begin_time(dds::core::Duration &begin,
                                  const QELXMLUTILSObject *data_selection_xml_object) {
    QEL_DDSCPP_EXPECTS(data_selection_xml_object != NULL);
    if (const QELXMLUTILSObject *element = child(data_selection_xml_object, BEGIN_TIME_TAG)) {
        duration(begin, element);
    }
}

void XmlTimeRange::get_end_time(dds::core::Duration &end,
                                const QELXMLUTILSObject *data_selection_xml_object) {
    QEL_DDSCPP_EXPECTS(data_selection_xml_object != NULL);
    if (const QELXMLUTILSObject *element = child(data_selection_xml_object, END_TIME_TAG)) {
        duration(end, element);
    }
}

TimeRangeProperty XmlService::get_time_range_property(const QELXMLUTILSObject *service_object) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    TimeRangeProperty property;
    const QELXMLUTILSObject *range =
        child(child(service_object, DATA_SELECTION_TAG), TIME_RANGE_TAG);
    if (range == nullptr) {
        return property;
    }
    // The defaults go in first and the readers overwrite them only when their element exists, so a
    // missing bound leaves that side of the range open.
    dds::core::Duration begin = dds::core::Duration::zero();
    XmlTimeRange::get_begin_time(begin, range);
    dds::core::Duration end = dds::core::Duration::infinite();
    XmlTimeRange::get_end_time(end, range);
    property.is_present(true).begin_time(begin).end_time(end);
    // A tag takes precedence over a begin_time in the same range: the duration is stored, but the
    // symbolic flag blocks it until the tag is resolved.
    if (const QELXMLUTILSObject *tag = child(range, BEGIN_TAG_TAG)) {
        property.begin_tag(QELXMLUTILSObject_getText(tag)).is_begin_time_symbolic(true);
    }
    if (const QELXMLUTILSObject *tag = child(range, END_TAG_TAG)) {
        property.end_tag(QELXMLUTILSObject_getText(tag)).is_end_time_symbolic(true);
    }
    // The order can be checked now only if both bounds are plain times; with a symbolic one the
    // accessors would throw.
    if (!property.is_begin_time_symbolic() && !property.is_end_time_symbolic()) {
        check_time_range_order(property);
    }
    return property;
}

void check_time_range_order(const TimeRangeProperty &range) {
    const dds::core::Duration &begin = range.begin_time();
    const dds::core::Duration &end = range.end_time();
    // Equal bounds pass. A begin of 10 s with an end of 5 s throws, and the text quotes both
    // bounds.
    if (end < begin) {
        // A range that ends before it begins would select nothing, silently.
        const std::string text = "time_range: begin (" + std::to_string(begin.sec()) + " s " +
                                 std::to_string(begin.nanosec()) + " ns) is after end (" +
                                 std::to_string(end.sec()) + " s " + std::to_string(end.nanosec()) +
                                 " ns)";
        throw apputils::ServiceException("get_time_range_property", &QEL_LOG_ANY_s, text.c_str());
    }
}

} // namespace qel::recording::config
