// Playback, debug mode and the selected time range of a replay or converter service.
#pragma once

#include "dds/core/Duration.hpp"
#include "recorder/config/StorageProperty.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::recording::config {

class DebugProperty {
public:
    typedef std::vector<std::pair<int64_t, std::string>> Breakpoints;

    QEL_RECORDING_PROPERTY(DebugProperty, bool, is_present)
    bool is_enabled() const { return enable_; }
    DebugProperty &is_enabled(bool value) {
        enable_ = value;
        return *this;
    }
    QEL_RECORDING_PROPERTY(DebugProperty, dds::core::Duration, slice_period)
    const Breakpoints &initial_breakpoints() const { return breakpoints_; }
    DebugProperty &initial_breakpoints(const Breakpoints &value) {
        breakpoints_ = value;
        return *this;
    }
    // The slice period in nanoseconds.
    int64_t slice_timestamp() const;
    // Appends the breakpoints listed by an `initial_breakpoints` element.
    void get_initial_breakpoints(const QELXMLUTILSObject *breakpoints_object);

private:
    bool enable_ = false;
    dds::core::Duration slice_period_ = dds::core::Duration(1, 0);
    bool is_present_ = false;
    Breakpoints breakpoints_;
};

// The fastest replay: at a higher rate the replay clock would leave the range of recorded
// timestamps (2^63 ns) within hours of replay, and no replay can keep such a pace anyway.
constexpr double MAX_REPLAY_RATE = 1e6;
constexpr const char *MAX_REPLAY_RATE_TEXT = "the rate must be at most 1000000";

class PlaybackProperty {
public:
    static const std::string &tag_name();

    QEL_RECORDING_PROPERTY(PlaybackProperty, SampleOrder, sample_order)
    QEL_RECORDING_PROPERTY(PlaybackProperty, TimeProperty, time_property)
    QEL_RECORDING_PROPERTY(PlaybackProperty, bool, looping)
    QEL_RECORDING_PROPERTY(PlaybackProperty, double, rate)
    QEL_RECORDING_PROPERTY(PlaybackProperty, bool, instance_history_replay)
    QEL_RECORDING_PROPERTY(PlaybackProperty, DebugProperty, debug_property)
    DebugProperty &debug_property() { return debug_property_; }
    QEL_RECORDING_PROPERTY(PlaybackProperty, bool, reverse_mode)
    QEL_RECORDING_PROPERTY(PlaybackProperty, bool, is_present)

private:
    SampleOrder sample_order_ = SampleOrder::RECEPTION_TIMESTAMP;
    TimeProperty time_property_;
    bool looping_ = false;
    double rate_ = 1.0;
    bool instance_history_replay_ = false;
    DebugProperty debug_property_;
    bool reverse_mode_ = false;
    bool is_present_ = false;
};

class TimeRangeProperty {
public:
    // Throw while the bound is a tag not yet resolved against the recording.
    const dds::core::Duration &begin_time() const;
    TimeRangeProperty &begin_time(const dds::core::Duration &value) {
        begin_time_ = value;
        return *this;
    }
    const dds::core::Duration &end_time() const;
    TimeRangeProperty &end_time(const dds::core::Duration &value) {
        end_time_ = value;
        return *this;
    }
    int64_t begin_timestamp() const;
    int64_t end_timestamp() const;
    QEL_RECORDING_PROPERTY(TimeRangeProperty, std::string, begin_tag)
    QEL_RECORDING_PROPERTY(TimeRangeProperty, std::string, end_tag)
    QEL_RECORDING_PROPERTY(TimeRangeProperty, bool, is_present)
    QEL_RECORDING_PROPERTY(TimeRangeProperty, bool, is_resolved)
    QEL_RECORDING_PROPERTY(TimeRangeProperty, bool, is_begin_time_symbolic)
    QEL_RECORDING_PROPERTY(TimeRangeProperty, bool, is_end_time_symbolic)
    // Moves the begin to `timestamp` (nanoseconds) when that is later.
    void update_begin_time(int64_t timestamp);

private:
    dds::core::Duration begin_time_;
    dds::core::Duration end_time_ = dds::core::Duration::infinite();
    std::string begin_tag_;
    std::string end_tag_;
    bool is_present_ = false;
    bool is_resolved_ = false;
    bool is_begin_time_symbolic_ = false;
    bool is_end_time_symbolic_ = false;
};

// The bounds of a `time_range` element.
class XmlTimeRange {
public:
    static void get_begin_time(dds::core::Duration &begin,
                               const QELXMLUTILSObject *data_selection_xml_object);
    static void get_end_time(dds::core::Duration &end,
                             const QELXMLUTILSObject *data_selection_xml_object);
};

// Throws when the range ends before it begins (both bounds known).
void check_time_range_order(const TimeRangeProperty &range);

// Nanoseconds of a duration.
int64_t to_nanoseconds(const dds::core::Duration &duration);

} // namespace qel::recording::config
