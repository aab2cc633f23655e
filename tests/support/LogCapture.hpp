// Captures the lines the logging library prints while a test runs.
#pragma once

#include "log/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace qel::testing {

// While alive, every printed line goes to this object instead of standard error, and the given
// facility logs everything. Restores the previous verbosities on destruction.
class LogCapture {
public:
    explicit LogCapture(unsigned int verbosity = 0xFFu);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> lines() const;
    // Every captured line, in order.
    std::string text() const;
    // True when some captured line contains `text`.
    bool contains(const std::string &text) const;
    void clear();

private:
    static void write(void *param, unsigned int levelBit, const char *line);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    unsigned int savedVerbosity_[QEL_LOG_FACILITY_COUNT];
};

} // namespace qel::testing
