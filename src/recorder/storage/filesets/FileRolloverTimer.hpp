// Switches a recording's user-data file when it has reached its size limit or has been written
// for its time limit, polled by a thread of its own every 100 ms; the first switch can be put
// off until a time of day. When a switch fails the timer stops recording.
#pragma once

#include "apputils/util/Path.hpp"
#include "osapi/Clock.h"
#include "recorder/config/StorageProperty.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct QELOsapiThread;

namespace qel::recording::sqlite {
class OutputSQLiteUserDataFileSet;
}

namespace qel::recording::storage::filesets {

class OutputFileSetInstance;

class AbstractRolloverCondition {
public:
    virtual ~AbstractRolloverCondition() = default;
    virtual bool must_rollover() = 0;
    // Called after every rollover.
    virtual void on_rollover() = 0;
};

class FileSizeCondition : public AbstractRolloverCondition {
public:
    // `max_size`: unit and size, decimal multiples (1 MEGABYTES is 1,000,000 bytes).
    FileSizeCondition(OutputFileSetInstance &fileset, const config::SizeProperty &max_size);
    bool must_rollover() override;
    void on_rollover() override {}

private:
    OutputFileSetInstance &fileset_;
    uint64_t max_size_in_bytes_;
};

class TimeLimitCondition : public AbstractRolloverCondition {
public:
    // With its own monotonic clock, or the one given.
    TimeLimitCondition(const config::TimePeriodProperty &time_limit,
                       std::shared_ptr<QELClock> clock = nullptr);
    bool must_rollover() override;
    void on_rollover() override;

private:
    uint64_t time_now();

    uint64_t time_limit_in_secs_;
    uint64_t time_last_rollover_ = 0;
    std::shared_ptr<QELClock> clock_;
};

class FileRolloverTimer {
public:
    FileRolloverTimer(const config::SqliteOutputFileSetProperty &fileset_property,
                      OutputFileSetInstance &fileset);
    FileRolloverTimer(const FileRolloverTimer &) = delete;
    FileRolloverTimer &operator=(const FileRolloverTimer &) = delete;
    ~FileRolloverTimer();

    // Builds the conditions; without any, no thread is started.
    void start();
    // Stops the thread and waits for it.
    void stop();
    // Switches files, then tells every condition.
    void rollover();
    bool rollover_error() const { return rollover_error_; }

private:
    static void *thread_function(void *param);
    void run();
    void stop_recording();
    // Whether the configured first time of day has come; false with recording stopped when
    // the local time cannot be read.
    bool read_time_reached(bool &time_reached);

    const config::SqliteOutputFileSetProperty &fileset_property_;
    std::shared_ptr<QELOsapiThread> timer_thread_;
    // Written by the timer's thread and read by the one that stops it.
    std::atomic<bool> thread_running_{false};
    std::atomic<bool> rollover_error_{false};
    const config::TimeProperty &time_for_first_rollover_;
    OutputFileSetInstance &fileset_;
    sqlite::OutputSQLiteUserDataFileSet &user_data_;
    std::vector<std::shared_ptr<AbstractRolloverCondition>> conditions_;
    std::atomic<bool> timer_started_{false};
    // The last refused rollover's message, on the timer's thread.
    std::string last_refusal_;
};

} // namespace qel::recording::storage::filesets
