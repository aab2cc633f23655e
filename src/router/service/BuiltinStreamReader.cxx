/*
 * Wraps an adapter's discovery reader so that a connection can take stream announcements and hand
 * them back with uniform error handling. Creation accepts only a reader that has both operations,
 * which lets the later calls use them unchecked. A take fills the caller's list, info and count,
 * and the same three values go back through the loan return. Both paths clear and then inspect the
 * wrapper's own environment, which is separate from the connection's.
 */
#include "router/service/BuiltinStreamReader.h"

#include <cstring>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/log/RouterLog.h"
#include "router/service/ConnectionAsParent.h"
#include "router/service/ServiceContext.h"

namespace {
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
}

extern "C" {

struct ROUTERBuiltinStreamReader *
ROUTERBuiltinStreamReader_new(struct ROUTERConnection *connection,
                              QEL_RoutingServiceStreamReaderExt *builtinReaderAdapter,
                              struct ROUTERServiceContext *context) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERBuiltinStreamReader object",
                                 ROUTERBuiltinStreamReader_initialize, connection,
                                 builtinReaderAdapter, context);
}

// The connection calls this for both of its readers when it is disabled, even if one was never
// created, so a null pointer has to be accepted.
void ROUTERBuiltinStreamReader_delete(struct ROUTERBuiltinStreamReader *self) {
    qel::osapi::deleteObjectIfAny(self, ROUTERBuiltinStreamReader_finalize);
}

int ROUTERBuiltinStreamReader_initialize(struct ROUTERBuiltinStreamReader *self,
                                         struct ROUTERConnection *connection,
                                         QEL_RoutingServiceStreamReaderExt *builtinReaderAdapter,
                                         struct ROUTERServiceContext *context) {
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || connection == nullptr || builtinReaderAdapter == nullptr,
        return 0);
    // Both operations are checked here once, before the object is touched, because take and
    // returnLoan call them without a test.
    if (builtinReaderAdapter->take == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "take not defined");
        return 0;
    }
    if (builtinReaderAdapter->return_loan == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "return_loan not defined");
        return 0;
    }
    // Zeroing also starts _failedTakes at 0, so a new wrapper has no failed takes on record.
    std::memset(self, 0, sizeof(*self));
    self->connection = connection;
    self->builtinReaderAdapter = builtinReaderAdapter;
    ROUTERServiceContext_initializeEnvironment(context, &self->_env);
    return 1;
}

// The connection and the adapter's reader are borrowed, so neither is released here.
void ROUTERBuiltinStreamReader_finalize(struct ROUTERBuiltinStreamReader *) {}

int ROUTERBuiltinStreamReader_take(struct ROUTERBuiltinStreamReader *self,
                                   QEL_RoutingServiceSample **sampleList,
                                   QEL_RoutingServiceSampleInfo **infoList, int *count) {
    ROUTERLog_precondition(SUBMODULE,
                           self == nullptr || sampleList == nullptr || infoList == nullptr ||
                               count == nullptr,
                           return 0);
    // An error left from an earlier call would otherwise be mistaken for a failure of this one.
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->builtinReaderAdapter->take(self->builtinReaderAdapter->stream_reader_data, sampleList,
                                     infoList, count, &self->_env);
    if (QEL_RoutingServiceEnvironment_error_occurred(&self->_env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "Builtin Stream Reader take error or null sample list returned");
        // A fatal code also asks the whole service to shut down through the context's hook; other
        // codes only fail this take.
        if (self->_env.error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
            ROUTERLog_exception(
                SUBMODULE, QEL_LOG_ANY_s,
                "Fatal error in Builtin Stream Reader take, service will shut down");
            ROUTERServiceContext_invokeShutdownHook(ROUTERConnection_getContext(self->connection));
        }
        return 0;
    }
    // An empty take may leave the list null, but a positive count may not. With a count of 3 and a
    // null list, the error is stored in _env and logged with the 3, and the take fails.
    if (*count > 0 && *sampleList == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(
            &self->_env, "take operation returned %d samples but sample list is NULL", *count);
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_BUILTIN_TAKE_NULL_LIST_d, *count);
        return 0;
    }
    return 1;
}

int ROUTERBuiltinStreamReader_returnLoan(struct ROUTERBuiltinStreamReader *self,
                                         QEL_RoutingServiceSample *sampleList,
                                         QEL_RoutingServiceSampleInfo *infoList, int count) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->builtinReaderAdapter->return_loan(self->builtinReaderAdapter->stream_reader_data,
                                            sampleList, infoList, count, &self->_env);
    // The connection does the check, so a failed return is logged under its adapter name and
    // reported as 0.
    return ROUTERConnection_checkAdapterCall(self->connection, &self->_env);
}

} // extern "C"
