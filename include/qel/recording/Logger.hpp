// The recording service's log: its verbosity, and messages of the host in the same stream.
//
// Contract: every function may be called from any thread and never throws; the messages go
// through the engine's logger (QEL_RoutingServiceLogger_log_with_mask), cut like its messages.
#pragma once

#include "qel/config/Verbosity.hpp"

#include <string>

namespace qel::recording {

class Logger {
public:
    // The one logger of the process, made on first use.
    static Logger &instance();
    virtual ~Logger() = default;

    // The verbosity of the recording-service facility; the routing-service facility, whose
    // mask the library's own messages and those below test, stays as it is.
    void service_verbosity(const qel::config::Verbosity &verbosity);
    qel::config::Verbosity service_verbosity() const;
    // The same; the first call of each logs a warning that they are deprecated.
    [[deprecated("use service_verbosity")]] void verbosity(const qel::config::Verbosity &verbosity);
    [[deprecated("use service_verbosity")]] qel::config::Verbosity verbosity() const;

    // Printed whole, '%' included, when the level's bit is in the routing-service mask; a NULL
    // text prints an empty message.
    void error(const char *text);
    void error(const std::string &text) { error(text.c_str()); }
    void warn(const char *text);
    void warn(const std::string &text) { warn(text.c_str()); }
    void local(const char *text);
    void local(const std::string &text) { local(text.c_str()); }
    void remote(const char *text);
    void remote(const std::string &text) { remote(text.c_str()); }
    void debug(const char *text);
    void debug(const std::string &text) { debug(text.c_str()); }

private:
    Logger() = default;
    void message(int level, const char *text);
};

} // namespace qel::recording
