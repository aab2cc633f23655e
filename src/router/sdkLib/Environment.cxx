/* The per-call error slot of plug-in operations. */
#include "qel/routing/Infrastructure.h"

#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps one error per environment, made of a code, a native code and a formatted message. The
// three variadic setters funnel into one helper and differ in the code they store and in whether
// they may replace an error already present. The getters read the slot and accept a null
// environment. Clearing the slot lets a later ordinary error be recorded again.
void setError(QEL_RoutingServiceEnvironment *self, bool overwrite, DDS_Long errorCode,
              DDS_Long nativeCode, const char *format, va_list args) {
    if (self == nullptr) {
        return;
    }
    if (!overwrite && self->error.error_code != QEL_ROUTING_SERVICE_ERROR_CODE_NONE) {
        return; /* the first error tells what went wrong; later ones are consequences */
    }
    self->error.error_code = errorCode;
    self->error.nativeCode = nativeCode;
    char *message = self->error.message;
    // A message that is too long is cut to fit and kept. A missing format or a formatting failure
    // leaves an empty message, but the codes stored above still mark the error.
    if (format == nullptr ||
        std::vsnprintf(message, QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 1, format, args) < 0) {
        message[0] = '\0';
    }
    const size_t length = std::strlen(message);
    // Drops one trailing newline, so "lost\n" is stored as "lost". The length test keeps an empty
    // message from being indexed before its start.
    if (length > 0 && message[length - 1] == '\n') {
        message[length - 1] = '\0';
    }
}

} // namespace

extern "C" {

void QEL_RoutingServiceEnvironment_set_error_w_params(QEL_RoutingServiceEnvironment *self,
                                                      DDS_Boolean overwrite, DDS_Long error_code,
                                                      DDS_Long native_code, const char *format,
                                                      ...) try {
    va_list args;
    va_start(args, format);
    // With overwrite set, the code, native code and message of an earlier error are all replaced.
    setError(self, overwrite != 0, error_code, native_code, format, args);
    va_end(args);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceEnvironment_set_error(QEL_RoutingServiceEnvironment *self,
                                             const char *format, ...) try {
    va_list args;
    va_start(args, format);
    // Does not overwrite, so an earlier error stays, a fatal one included.
    setError(self, false, QEL_ROUTING_SERVICE_ERROR_CODE_ERROR, 0, format, args);
    va_end(args);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceEnvironment_fatal_error(QEL_RoutingServiceEnvironment *self,
                                               const char *format, ...) try {
    va_list args;
    va_start(args, format);
    // Overwrites, so a fatal error displaces an ordinary one recorded earlier in the same call.
    setError(self, true, QEL_ROUTING_SERVICE_ERROR_CODE_FATAL, 0, format, args);
    va_end(args);
}
ROUTER_C_BOUNDARY()

DDS_Boolean
QEL_RoutingServiceEnvironment_error_occurred(const QEL_RoutingServiceEnvironment *self) try {
    // The code alone decides; an error with an empty message still counts.
    return self != nullptr && self->error.error_code != QEL_ROUTING_SERVICE_ERROR_CODE_NONE;
}
ROUTER_C_BOUNDARY(0)

const char *
QEL_RoutingServiceEnvironment_get_error_message(const QEL_RoutingServiceEnvironment *self) try {
    // Points into the environment itself, so the text changes with the next stored error or clear.
    // Copy it to keep it longer.
    return self != nullptr ? self->error.message : nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Long
QEL_RoutingServiceEnvironment_get_native_code(const QEL_RoutingServiceEnvironment *self) try {
    return self != nullptr ? self->error.nativeCode : 0;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceEnvironment_clear_error(QEL_RoutingServiceEnvironment *self) try {
    if (self == nullptr) {
        return;
    }
    // Resetting the code is what reopens the slot for setters that do not overwrite. The verbosity
    // is left alone.
    self->error.error_code = QEL_ROUTING_SERVICE_ERROR_CODE_NONE;
    self->error.nativeCode = 0;
    self->error.message[0] = '\0';
}
ROUTER_C_BOUNDARY()

QEL_RoutingServiceVerbosity
QEL_RoutingServiceEnvironment_get_verbosity(const QEL_RoutingServiceEnvironment *self) try {
    return self != nullptr ? self->verbosity : QEL_ROUTING_SERVICE_VERBOSITY_NONE;
}
ROUTER_C_BOUNDARY(QEL_ROUTING_SERVICE_VERBOSITY_NONE)

} // extern "C"
