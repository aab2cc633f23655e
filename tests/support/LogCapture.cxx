/*
 * Collects log lines in memory by installing itself as the log device while it lives. The
 * constructor saves each facility's verbosity before replacing it, and the destructor puts the
 * saved values back. A mutex guards the stored lines, and lines() and text() return copies made
 * under it.
 */
#include "LogCapture.hpp"

#include "FailingAllocation.hpp"

namespace qel::testing {

LogCapture::LogCapture(unsigned int verbosity) {
    for (int i = 0; i < QEL_LOG_FACILITY_COUNT; ++i) {
        savedVerbosity_[i] = QELLog_getVerbosity(static_cast<QELLogFacility>(i));
        QELLog_setVerbosity(static_cast<QELLogFacility>(i), verbosity);
    }
    QELLog_setDevice(&LogCapture::write, this);
}

LogCapture::~LogCapture() {
    // The device is reset before the verbosities, while the mutex and the lines still exist.
    QELLog_setDevice(nullptr, nullptr);
    for (int i = 0; i < QEL_LOG_FACILITY_COUNT; ++i) {
        QELLog_setVerbosity(static_cast<QELLogFacility>(i), savedVerbosity_[i]);
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string LogCapture::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string &line : lines_) {
        all += line;
    }
    return all;
}

bool LogCapture::contains(const std::string &text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string &line : lines_) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

void LogCapture::write(void *param, unsigned int, const char *line) {
    auto *self = static_cast<LogCapture *>(param);
    // Set before the line is stored, since the new string and a growing vector allocate and would
    // otherwise advance an armed countdown.
    const qel::router::testing::FailingAllocation::Exempt exempt;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(line);
}

} // namespace qel::testing
