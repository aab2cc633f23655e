/*
 * Ties an engine update and the suspension of its sessions to the life of one object. The
 * constructor begins the update and then suspends the sessions, and the destructor undoes both in
 * the opposite order.
 */
#include "recorder/replay/SessionSuspension.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"

namespace qel::recording::storage {

SessionSuspension::SessionSuspension(QEL_RoutingService *service) : service_(service) {
    if (service_ == nullptr || !QEL_RoutingService_begin_update(service_)) {
        throw apputils::ServiceException("SessionSuspension", &QEL_LOG_ANY_FAILURE_s,
                                         "begin routing service update");
    }
    // A constructor that throws never gets its destructor run, so the update begun above has to be
    // ended here by hand.
    if (!QEL_RoutingService_suspend_sessions(service_)) {
        QEL_RoutingService_resume_sessions(service_);
        QEL_RoutingService_end_update(service_);
        throw apputils::ServiceException("SessionSuspension", &QEL_LOG_ANY_FAILURE_s,
                                         "suspend routing service sessions");
    }
}

SessionSuspension::~SessionSuspension() {
    // A destructor cannot throw: a failure to resume is logged.
    const bool resumed = QEL_RoutingService_resume_sessions(service_) != 0;
    // Runs whatever the resume returned, so that a failed resume does not also leave the update
    // open.
    const bool ended = QEL_RoutingService_end_update(service_) != 0;
    if (!resumed || !ended) {
        QELLog_printMessage(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_BIT_EXCEPTION, __FILE__,
                            __LINE__, "~SessionSuspension", &QEL_LOG_ANY_FAILURE_s,
                            "resume routing service sessions");
    }
}

} // namespace qel::recording::storage
