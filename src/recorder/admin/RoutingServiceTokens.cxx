/*
 * Ties two paired engine calls to object lifetime: begin and end of an update, and suspend and
 * resume of the sessions. Each constructor makes the opening call and throws if it fails; each
 * destructor makes the closing call. A destructor runs only for a fully constructed object, so the
 * closing call there follows a successful opening one and has a non-null router.
 */
#include "recorder/admin/RoutingServiceTokens.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

namespace qel::recording::service {

namespace {

// A destructor cannot throw: a failure to give the engine back is logged.
void log_release_failure(const char *context, const char *what) {
    RECORDERLog_logFrom(context, RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_EXCEPTION,
                        QEL_LOG_ANY_FAILURE_s, what);
}

} // namespace

RoutingServiceUpdateToken::RoutingServiceUpdateToken(QEL_RoutingService *router) : router_(router) {
    // The null test comes first so that the engine is not called without a router; both cases
    // raise the same error.
    if (router_ == nullptr || !QEL_RoutingService_begin_update(router_)) {
        throw apputils::ServiceException("RoutingServiceUpdateToken", &QEL_LOG_ANY_FAILURE_s,
                                         "native router begin update");
    }
}

RoutingServiceUpdateToken::~RoutingServiceUpdateToken() {
    if (!QEL_RoutingService_end_update(router_)) {
        log_release_failure("~RoutingServiceUpdateToken", "native router end update");
    }
}

RoutingServiceSuspendSessionsToken::RoutingServiceSuspendSessionsToken(QEL_RoutingService *router)
    : router_(router) {
    if (router_ == nullptr || !QEL_RoutingService_suspend_sessions(router_)) {
        // The sessions suspended before the failing one would otherwise stay suspended.
        if (router_ != nullptr) {
            // Needed here because the destructor does not run when the constructor throws. Its
            // result is ignored, as the exception below already reports the failure.
            QEL_RoutingService_resume_sessions(router_);
        }
        throw apputils::ServiceException("RoutingServiceSuspendSessionsToken",
                                         &QEL_LOG_ANY_FAILURE_s, "suspend sessions");
    }
}

RoutingServiceSuspendSessionsToken::~RoutingServiceSuspendSessionsToken() {
    if (!QEL_RoutingService_resume_sessions(router_)) {
        log_release_failure("~RoutingServiceSuspendSessionsToken", "resume sessions");
    }
}

} // namespace qel::recording::service
