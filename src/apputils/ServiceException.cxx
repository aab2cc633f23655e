/*
 * Builds an exception's text once, at the throw: the template is formatted with the caller's
 * arguments, then joined to the context. Each variadic constructor opens its own va_list and
 * passes it through compose, so both classes cut and join alike.
 */
#include "apputils/ServiceException.hpp"

#include <algorithm>
#include <cstdio>

namespace qel::apputils {

namespace {
constexpr std::size_t MESSAGE_CAPACITY = 1024;
}

void initialize_exception_message(std::string &target, const char *throwing_context,
                                  const QELLogMessage *log_message, va_list args) {
    char formatted[MESSAGE_CAPACITY];
    std::vsnprintf(formatted, sizeof formatted, log_message->format, args);
    char composed[MESSAGE_CAPACITY];
    const int length = std::snprintf(composed, sizeof composed, "%s:%s",
                                     throwing_context != nullptr ? throwing_context : "",
                                     formatted);
    // snprintf returns the length the whole text would have had, hence the cap: a 20-character
    // context and 1,023 formatted characters return 1,044, and 1,023 are kept. A negative return
    // leaves the text empty.
    target.assign(composed, length < 0 ? 0 : std::min<std::size_t>(length, sizeof composed - 1));
}

void ServiceException::compose(const char *throwing_context, const QELLogMessage *log_message,
                               va_list args) {
    initialize_exception_message(message_, throwing_context, log_message, args);
}

ServiceException::ServiceException(const char *throwing_context,
                                   const QELLogMessage *log_message, ...)
    : message_id_(log_message->name) {
    va_list args;
    va_start(args, log_message);
    compose(throwing_context, log_message, args);
    va_end(args);
}

// Uses the base constructor that stores only the id, because a `...` list cannot be forwarded to
// another variadic constructor.
FatalServiceException::FatalServiceException(const char *throwing_context,
                                             const QELLogMessage *log_message, ...)
    : ServiceException(log_message) {
    va_list args;
    va_start(args, log_message);
    compose(throwing_context, log_message, args);
    va_end(args);
}

} // namespace qel::apputils
