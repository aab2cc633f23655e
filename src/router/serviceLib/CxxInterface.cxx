// The parts of the engine's C++ interface that need the recording side's exception type and log,
// which the interface's headers do not carry.
#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "qel/routing/RoutingService.hpp"

namespace qel::routing::detail {

void log_current_exception(const char *forwarder, bool standard) noexcept {
    apputils::stop_at_engine_boundary({.function = forwarder, .log_standard_text = standard});
}

void throw_service_failure(const char *function, const char *failure) {
    throw apputils::ServiceException(function, &QEL_LOG_ANY_FAILURE_s, failure);
}

} // namespace qel::routing::detail
