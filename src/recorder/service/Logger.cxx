/*
 * Forwards host log messages and verbosity settings to the engine's logger through one shared
 * object. The five level methods all end in message(), which applies the current instrumentation
 * mask. The verbosity pair delegates to service_verbosity after a deprecation warning.
 */
#include "qel/recording/Logger.hpp"

#include "qel/routing/RoutingService.hpp"
#include "recorder/log/RecorderLog.hpp"

#include <atomic>

namespace qel::recording {

namespace {

// Levels of the engine's logger.
constexpr int LEVEL_EXCEPTION = 1;
constexpr int LEVEL_WARNING = 2;
constexpr int LEVEL_STATUS_LOCAL = 3;
constexpr int LEVEL_STATUS_REMOTE = 4;
constexpr int LEVEL_STATUS_ALL = 5;

const char *const DEPRECATED =
    "Logger::verbosity: this API is deprecated. Use Logger::service_verbosity instead ";

std::atomic<bool> warn_on_setter{true};
std::atomic<bool> warn_on_getter{true};

} // namespace

Logger &Logger::instance() {
    static Logger logger;
    return logger;
}

void Logger::service_verbosity(const qel::config::Verbosity &verbosity) {
    log::service_verbosity(verbosity.mask());
}

qel::config::Verbosity Logger::service_verbosity() const {
    return qel::config::Verbosity(log::service_verbosity());
}

void Logger::verbosity(const qel::config::Verbosity &verbosity) {
    // exchange reads and clears the flag in one atomic step, so of several threads calling at once
    // a single one warns, and later calls stay quiet.
    if (warn_on_setter.exchange(false)) {
        warn(DEPRECATED);
    }
    service_verbosity(verbosity);
}

qel::config::Verbosity Logger::verbosity() const {
    if (warn_on_getter.exchange(false)) {
        // warn() is not const, but it changes no member, so the cast alters nothing in the logger.
        const_cast<Logger *>(this)->warn(DEPRECATED);
    }
    return service_verbosity();
}

void Logger::error(const char *text) {
    message(LEVEL_EXCEPTION, text);
}

void Logger::warn(const char *text) {
    message(LEVEL_WARNING, text);
}

void Logger::local(const char *text) {
    message(LEVEL_STATUS_LOCAL, text);
}

void Logger::remote(const char *text) {
    message(LEVEL_STATUS_REMOTE, text);
}

void Logger::debug(const char *text) {
    message(LEVEL_STATUS_ALL, text);
}

void Logger::message(int level, const char *text) {
    // The text goes in as an argument of "%s", so percent signs in it are printed as they are.
    QEL_RoutingServiceLogger_log_with_mask(
        routing::log::LogConfig::instance().instrumentation_mask(), level, "%s",
        text != nullptr ? text : "");
}

} // namespace qel::recording
