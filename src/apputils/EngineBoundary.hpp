// The one place where exceptions of the recording side stop: every call the engine, a C plug-in
// interface, a listener or a destructor makes into code that throws runs that code through
// run_at_engine_boundary, which logs what it threw and hands the failure to the caller.
#pragma once

#include "qel/routing/Infrastructure.h"

#include <exception>
#include <string>

namespace qel::apputils {

// Who hears of a failure at a boundary. Every field may be left null.
struct EngineCall {
    // The call's name in the log. Null: nothing is logged here (the engine logs `env`'s error).
    const char *function = nullptr;
    // Receives the failure as the engine's error: a FatalServiceException as a fatal error (the
    // engine then stops the service), any other as an error with its text.
    QEL_RoutingServiceEnvironment *env = nullptr;
    // Receives the failure's text.
    std::string *failure = nullptr;
    // False where only service exceptions are expected: another standard exception is then
    // logged as unexpected rather than by its text.
    bool log_standard_text = true;
};

// Reports the exception being handled as `call` says; call it only inside a catch handler.
// Logged, when the routing service's verbosity holds the error bit: a ServiceException as
// "caught exception from:" and its text, another standard exception by its text, anything else
// as "unexpected exception". Its text is what() or, for anything else, "unknown exception".
void stop_at_engine_boundary(const EngineCall &call) noexcept;

// Runs `body`; true when it returned, false when it threw (reported as `call` says).
template <class Body> bool run_at_engine_boundary(const EngineCall &call, Body &&body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        stop_at_engine_boundary(call);
    }
    return false;
}

// Runs `body` for another thread that waits for its outcome; returns what it threw (null when
// it returned) for that thread to rethrow, so that the failure stops at that thread's boundary.
template <class Body> std::exception_ptr run_for_another_thread(Body &&body) noexcept {
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace qel::apputils
