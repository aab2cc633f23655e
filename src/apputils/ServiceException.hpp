// The one exception type of the recording side: the failing function's name and a formatted
// message template, composed once when thrown.
#pragma once

#include "log/Log.h"

#include <cstdarg>
#include <exception>
#include <string>

namespace qel::apputils {

class ServiceException : public std::exception {
public:
    // `throwing_context` is the unqualified name of the throwing function; the variable
    // arguments are those the template's format expects.
    ServiceException(const char *throwing_context, const QELLogMessage *log_message, ...);
    ~ServiceException() override = default;

    const char *what() const noexcept override { return message_.c_str(); }
    // The template's identity (the logging library names its templates), for loggers that
    // print the exception again under it.
    const char *message_id() const { return message_id_; }

protected:
    // For derived classes, which compose the text in their own variadic constructor.
    explicit ServiceException(const QELLogMessage *log_message) : message_id_(log_message->name) {}
    void compose(const char *throwing_context, const QELLogMessage *log_message, va_list args);

private:
    std::string message_;
    const char *message_id_;
};

// Marks errors after which the service cannot go on.
class FatalServiceException : public ServiceException {
public:
    FatalServiceException(const char *throwing_context, const QELLogMessage *log_message, ...);
};

// "<context>:<formatted template>", at most 1,023 characters: over-long texts are cut.
void initialize_exception_message(std::string &target, const char *throwing_context,
                                  const QELLogMessage *log_message, va_list args);

} // namespace qel::apputils
