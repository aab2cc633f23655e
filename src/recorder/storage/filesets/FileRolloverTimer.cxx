/*
 * Watches a recording from a thread of its own and has the file set roll over when its size, the
 * time passed or the first rollover time calls for it. start() collects the configured conditions
 * and then creates the thread; run() polls them every 100 ms, rolls over at most once a pass and
 * lets every condition start anew. Clearing timer_started_ ends the loop, from outside through
 * stop() or from the thread itself after an error, which also stops the recording. A refused
 * rollover is not such an error and is tried again.
 */
#include "recorder/storage/filesets/FileRolloverTimer.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Thread.h"
#include "osapi/Utility.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "recorder/storage/filesets/OutputFileSet.hpp"

#include <ctime>

namespace qel::recording::storage::filesets {

// ---- Conditions ----------------------------------------------------------------------------

namespace {

uint64_t checked_size_in_bytes(const config::SizeProperty &max_size) {
    const int unit = max_size.size_unit().underlying();
    if (unit < 0 || unit > 3) {
        throw apputils::ServiceException(
            "FileSizeCondition", &QEL_LOG_BAD_PARAMETER_s,
            "max_size in FileConditionSize::FileConditionSize has unknown unit");
    }
    return static_cast<uint64_t>(max_size.size_in_bytes());
}

} // namespace

FileSizeCondition::FileSizeCondition(OutputFileSetInstance &fileset,
                                     const config::SizeProperty &max_size)
    : fileset_(fileset), max_size_in_bytes_(checked_size_in_bytes(max_size)) {}

bool FileSizeCondition::must_rollover() {
    // Reaching the limit exactly is enough. The size is only sampled once a pass, so a file can
    // exceed the limit by what is written between two passes.
    return fileset_.current_user_data_file_size() >= max_size_in_bytes_;
}

TimeLimitCondition::TimeLimitCondition(const config::TimePeriodProperty &time_limit,
                                       std::shared_ptr<QELClock> clock)
    : time_limit_in_secs_(static_cast<uint64_t>(time_limit.days()) * 86400 +
                          static_cast<uint64_t>(time_limit.hours()) * 3600 +
                          static_cast<uint64_t>(time_limit.minutes()) * 60 + time_limit.seconds()),
      clock_(clock != nullptr
                 ? std::move(clock)
                 : std::shared_ptr<QELClock>(QELMonotonicClock_new(), &QELMonotonicClock_delete)) {
    // The first period counts from here. The clock is created by now, and one that could not be
    // made is reported by time_now() as an exception.
    time_last_rollover_ = time_now();
}

uint64_t TimeLimitCondition::time_now() {
    QELNtpTime now;
    if (clock_ == nullptr || !clock_->getTime(clock_.get(), &now)) {
        throw apputils::ServiceException("time_now", &QEL_LOG_GET_FAILURE_s, "current time");
    }
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    QELNtpTime_unpackToNanosec(&seconds, &nanoseconds, &now);
    // Seconds and nanoseconds become one count: 2 s and 500 ns give 2000000500. The seconds are
    // widened first, as 32 bits of nanoseconds would hold little more than four seconds.
    return static_cast<uint64_t>(seconds) * 1000000000u + nanoseconds;
}

bool TimeLimitCondition::must_rollover() {
    // The division drops the fraction: after 59.9 s the result is 59, so a limit of 60 s is not
    // reached yet.
    return (time_now() - time_last_rollover_) / 1000000000u >= time_limit_in_secs_;
}

void TimeLimitCondition::on_rollover() {
    time_last_rollover_ = time_now();
}

// ---- Timer ---------------------------------------------------------------------------------

FileRolloverTimer::FileRolloverTimer(const config::SqliteOutputFileSetProperty &fileset_property,
                                     OutputFileSetInstance &fileset)
    : fileset_property_(fileset_property),
      time_for_first_rollover_(fileset_property.rollover_property().first_time()),
      fileset_(fileset), user_data_(fileset.user_data_fileset()) {}

FileRolloverTimer::~FileRolloverTimer() {
    // The thread works on this object's members, so it has to be gone before they are destroyed.
    stop();
}

void FileRolloverTimer::start() {
    // Set before the thread exists, because run() leaves its loop as soon as it finds the flag
    // cleared.
    timer_started_ = true;
    const config::SqliteRolloverProperty &rollover = fileset_property_.rollover_property();
    // A size of 0 stands for no size limit.
    if (rollover.file_size_limit().size() != 0) {
        conditions_.push_back(
            std::make_shared<FileSizeCondition>(fileset_, rollover.file_size_limit()));
    }
    if (rollover.time_limit().is_present()) {
        conditions_.push_back(std::make_shared<TimeLimitCondition>(rollover.time_limit()));
    }
    // The first rollover time is not a condition, so it takes effect only together with a size or
    // time limit.
    if (conditions_.empty()) {
        return;
    }
    QELOsapiThread *thread = QELOsapiJoinableThread_new(
        "qRe#########Tim", QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
        QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, &FileRolloverTimer::thread_function, this);
    if (thread == nullptr) {
        throw apputils::ServiceException("start", &QEL_LOG_ANY_FAILURE_s,
                                         "Failed to create rollover timer thread");
    }
    thread_running_ = true;
    timer_thread_.reset(
        thread, [](QELOsapiThread *joined) { QELOsapiJoinableThread_stopAndDelete(joined, -1); });
}

void FileRolloverTimer::stop() {
    // Cleared before the thread is deleted, so that the loop in run() has a reason to end while
    // the deletion goes on.
    timer_started_ = false;
    timer_thread_.reset();
    // run() clears this flag when it ends, so finding it still set here means that the thread has
    // not finished.
    if (thread_running_) {
        RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_TIMEOUT_EXPIRED_s,
                          "thread destruction");
    }
}

void FileRolloverTimer::rollover() {
    fileset_.rollover();
    // Forgotten after a success, so that the same refusal is logged again if it comes back later.
    last_refusal_.clear();
    // All conditions are told, not just the one that was met: a rollover for size also restarts
    // the time period. When the file set throws, this is not reached and the condition stays due.
    for (const auto &condition : conditions_) {
        condition->on_rollover();
    }
}

void FileRolloverTimer::stop_recording() {
    // This runs on the timer thread, so it only clears the flag; stop() would have the thread
    // delete itself.
    timer_started_ = false;
    rollover_error_ = true;
    user_data_.stop_recording();
}

void *FileRolloverTimer::thread_function(void *param) {
    static_cast<FileRolloverTimer *>(param)->run();
    return nullptr;
}

bool FileRolloverTimer::read_time_reached(bool &time_reached) {
    const std::time_t now = std::time(nullptr);
    const char *failed = nullptr;
    std::tm local{};
    if (now == static_cast<std::time_t>(-1)) {
        failed = "std::time";
    } else if (QELOsapiUtility_localtime(&now, &local) == nullptr) {
        failed = "QELOsapiUtility_localtime";
    }
    if (failed != nullptr) {
        RECORDERLog_logFrom("run", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_EXCEPTION,
                            QEL_LOG_FAILED_TO_GET_TEMPLATE, failed);
        // run() returns early when this function gives false and skips its own last line, so the
        // flag is cleared here.
        thread_running_ = false;
        stop_recording();
        return false;
    }
    time_reached = time_for_first_rollover_.check_is_time_now(local);
    return true;
}

void FileRolloverTimer::run() {
    // Both start as true so that without a first rollover time the conditions count from the first
    // pass. With one, the loop goes through three stages: waiting for the time, the first
    // rollover, then the conditions.
    bool time_reached = true;
    bool first_rollover_done = true;
    if (time_for_first_rollover_.is_present()) {
        if (!read_time_reached(time_reached)) {
            return;
        }
        first_rollover_done = false;
    }
    while (timer_started_) {
        QELOsapiThread_sleepMillis(100);
        if (!time_reached) {
            if (!read_time_reached(time_reached)) {
                return;
            }
            // The conditions are not looked at while the first time is awaited, so a file may grow
            // past its size limit until then.
            continue;
        }
        try {
            if (!first_rollover_done) {
                rollover();
                // Reached only when the rollover succeeded; a refused one leaves the flag false
                // and is repeated on the next pass.
                first_rollover_done = true;
                continue;
            }
            for (const auto &condition : conditions_) {
                if (condition->must_rollover()) {
                    rollover();
                    // One rollover serves every condition that is due, since it has just restarted
                    // them all.
                    break;
                }
            }
        } catch (const sqlite::RolloverRefused &refused) {
            // Recording goes on in the current file and the rollover is tried again (a name of
            // "%ts%" is free a second later); each refused name is logged once.
            if (last_refusal_ != refused.what()) {
                last_refusal_ = refused.what();
                RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, refused.what());
            }
        } catch (const std::exception &exception) {
            RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                             "Rollover operation failed: ", exception.what());
            // Clears timer_started_ as well, so the loop ends at its next test and no further
            // rollover is tried.
            stop_recording();
        }
    }
    thread_running_ = false;
}

} // namespace qel::recording::storage::filesets
