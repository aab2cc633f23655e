// Segments of recordings in the layouts older recorders wrote: the log table with its
// configuration and creation entries, the version table, and whatever tables a test adds.
#pragma once

#include "RecordingDirectory.hpp"

#include <cstdint>
#include <string>

namespace qel::recording::legacy::testing {

struct RecorderVersion {
    int major, minor, release;
};

class LegacyRecording : public qel::recording::testing::RecordingDirectory {
public:
    // Segments are named "<base>_<set>_<segment>"; the configuration entry names the set, its
    // first segment and how many there may be, and `separator` for the table names.
    LegacyRecording(std::string base = "rec", int set = 1, int start_segment = 0,
                    int max_segments = 5, char separator = '$')
        : base_(std::move(base)), set_(set), start_segment_(start_segment),
          max_segments_(max_segments), separator_(separator) {}

    std::string segment_name(int segment) const {
        return base_ + "_" + std::to_string(set_) + "_" + std::to_string(segment);
    }
    std::string segment(int segment) const { return file(segment_name(segment)); }
    char separator() const { return separator_; }

    // A segment created at `created` (any clock: only the order counts) by that recorder.
    void add_segment(int segment, int64_t created, RecorderVersion version = {5, 0, 0}) const {
        run(segment_name(segment),
            "CREATE TABLE QELLog (LogEntry TEXT, Timestamp INTEGER);"
            "CREATE TABLE QELVersion (product TEXT, major INTEGER, minor INTEGER, "
            "release INTEGER);"
            "INSERT INTO QELLog VALUES ('CONFIG: file set:" +
                std::string(1, separator_) + ", SetNumber=" + std::to_string(set_) +
                ", StartSegment=" + std::to_string(start_segment_) +
                ", MaxSegments=" + std::to_string(max_segments_) +
                "', 1);"
                "INSERT INTO QELLog VALUES ('STATUS: CREATED', " +
                std::to_string(created) +
                ");"
                "INSERT INTO QELVersion VALUES ('RECORDING SERVICE', " +
                std::to_string(version.major) + ", " + std::to_string(version.minor) + ", " +
                std::to_string(version.release) + ");");
    }

    // "<topic><sep>…<sep><domain>"
    std::string table_name(const std::string &topic, const std::string &domain) const {
        return topic + separator_ + "Default" + separator_ + domain;
    }

private:
    std::string base_;
    int set_, start_segment_, max_segments_;
    char separator_;
};

} // namespace qel::recording::legacy::testing
