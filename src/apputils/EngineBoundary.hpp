// The one place where exceptions of the recording side stop on their way into the routing
// engine: every engine callback the recording side implements runs its body through
// run_at_engine_boundary, which turns what it throws into the error of the engine's environment.
#pragma once

#include "apputils/ServiceException.hpp"
#include "qel/routing/Infrastructure.h"

#include <exception>

namespace qel::apputils {

// Runs `body`; true when it returned. A FatalServiceException becomes a fatal error (the engine
// then stops the service), any other exception an error with its text, or "unknown exception"
// when it has none. `env` may be null: the failure is then only reported by the result.
template <class Body>
bool run_at_engine_boundary(struct QEL_RoutingServiceEnvironment *env, Body &&body) noexcept {
    try {
        body();
        return true;
    } catch (const FatalServiceException &error) {
        if (env != nullptr) {
            QEL_RoutingServiceEnvironment_fatal_error(env, "%s", error.what());
        }
    } catch (const std::exception &error) {
        if (env != nullptr) {
            QEL_RoutingServiceEnvironment_set_error(env, "%s", error.what());
        }
    } catch (...) {
        if (env != nullptr) {
            QEL_RoutingServiceEnvironment_set_error(env, "%s", "unknown exception");
        }
    }
    return false;
}

} // namespace qel::apputils
