/*
 * Runs a DDS asynchronous waitset whose threads serve the discovery conditions of a service's
 * connections. Initialization builds the waitset and registers the object itself as listener data,
 * so the spawn and delete callbacks can find the context and the Java flags. Java support has to
 * be chosen after initialization and before start, because the spawn callback reads it on the new
 * thread. Attaching and detaching a domain route share one walk over its connections and differ
 * only in the DDS call and log messages they pass. The context is borrowed and must outlive the
 * waitset.
 */
#include "router/service/ServiceDiscoveryThread.h"

#include <cstring>

#include "router/common/Concurrency.h"
#include "router/common/ThreadPool.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/DomainRoute.h"
#include "router/service/ServiceContext.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

using ConditionFnc = DDS_ReturnCode_t (*)(DDS_AsyncWaitSet *, DDS_Condition *,
                                          DDS_AsyncWaitSetCompletionToken *);

// Attaches or detaches the discovery conditions of every connection of a started domain route;
// the first refusal ends the walk.
int walkConditions(ROUTERServiceDiscoveryThread *self, ROUTERDomainRoute *domainRoute,
                   ConditionFnc change, const QELLogMessage &pubMessage,
                   const QELLogMessage &subMessage) {
    // The condition given to the macro describes the bad case, and its last argument is what runs
    // then: a null argument makes the walk return 0.
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return 0);
    // A route that is not started counts as success with nothing changed. Detaching therefore has
    // to happen while `started` is still set; after it is cleared, the call returns 1 and the
    // conditions stay attached.
    if (!domainRoute->started) {
        return 1;
    }
    for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(domainRoute);
         connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        // A connection may have one condition, both or neither; a missing one is skipped and is
        // not an error.
        if (connection->pubCondition != nullptr) {
            // The token makes the call wait until the waitset has carried out the request, so `rc`
            // tells the result of the finished change and not merely that it was queued.
            const DDS_ReturnCode_t rc =
                change(self->_aws, DDS_CountingCondition_as_condition(connection->pubCondition),
                       DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
            if (rc != DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, pubMessage, static_cast<int>(rc));
                // Changes already made are kept. If the second of three connections fails on its
                // subscription condition, the first connection and the second's publication
                // condition have changed, while the third is untouched.
                return 0;
            }
        }
        if (connection->subCondition != nullptr) {
            const DDS_ReturnCode_t rc =
                change(self->_aws, DDS_CountingCondition_as_condition(connection->subCondition),
                       DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
            if (rc != DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, subMessage, static_cast<int>(rc));
                return 0;
            }
        }
    }
    return 1;
}

} // namespace

extern "C" {

int ROUTERServiceDiscoveryThread_initialize(struct ROUTERServiceDiscoveryThread *self,
                                            struct ROUTERServiceContext *context) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || context == nullptr, return 0);
    DDS_AsyncWaitSetProperty_t property = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    property.thread_name_prefix = nullptr;
    // Clears the waitset pointer and both Java flags, so a later failure leaves an object that
    // finalize accepts. Calling this on an object with a live waitset would lose the pointer to
    // it.
    std::memset(self, 0, sizeof(*self));
    self->_context = context;
    // The waitset calls back with this address, so the object must not be moved or copied to
    // another place while the waitset exists.
    self->_asAwsListener.listener_data = self;
    self->_asAwsListener.on_thread_spawned = ROUTERServiceDiscoveryThread_onThreadSpawned;
    self->_asAwsListener.on_thread_deleted = ROUTERServiceDiscoveryThread_onThreadDeleted;
    // The property gets its own heap copy of the name because the field is released with
    // DDS_String_free below; a string literal could not be freed that way.
    property.thread_name_prefix = DDS_String_dup(ROUTER_SERVICE_DISCOVERY_THREAD_NAME);
    if (property.thread_name_prefix == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                            "thread_name_prefix for DDS_AsyncWaitSetProperty_t");
        return 0;
    }
    // Places the waitset at the discovery level of the router's exclusive areas, which fixes where
    // its locking stands in the order in which areas are taken.
    property.level = ROUTERConcurrency_DISCOVERY_EA_LEVEL;
    self->_aws = DDS_AsyncWaitSet_new(&property, &self->_asAwsListener);
    // Freed before the result is tested, so success and failure both release the name.
    DDS_String_free(property.thread_name_prefix);
    if (self->_aws == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "Asynchronous Waitset for Service Discovery Thread");
        return 0;
    }
    return 1;
}

// Returns 1 for a null object or one without a waitset, which makes it usable after a failed
// initialize and harmless when repeated.
int ROUTERServiceDiscoveryThread_finalize(struct ROUTERServiceDiscoveryThread *self) {
    if (self == nullptr || self->_aws == nullptr) {
        return 1;
    }
    if (DDS_AsyncWaitSet_delete(self->_aws) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                            "Asynchronous Waitset for Service Discovery Thread");
        return 0;
    }
    // Reached only after a successful delete. On failure the pointer is kept, so the caller can
    // try again.
    self->_aws = nullptr;
    return 1;
}

// Only stores the flag. Initialize would reset it to 0, and threads spawned before the call have
// already made their choice.
void ROUTERServiceDiscoveryThread_setJniSupport(struct ROUTERServiceDiscoveryThread *self,
                                                int needsJniSupport) {
    if (self != nullptr) {
        self->_needsJniSupport = needsJniSupport;
    }
}

int ROUTERServiceDiscoveryThread_start(struct ROUTERServiceDiscoveryThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::changeThreadPool(SUBMODULE, self->_aws, qel::router::ThreadPoolStep::start);
}

int ROUTERServiceDiscoveryThread_stop(struct ROUTERServiceDiscoveryThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::changeThreadPool(SUBMODULE, self->_aws, qel::router::ThreadPoolStep::stop);
}

// A null object or a missing waitset reads as not started, so this can be asked at any stage of
// the object's life.
int ROUTERServiceDiscoveryThread_isStarted(struct ROUTERServiceDiscoveryThread *self) {
    return self != nullptr && self->_aws != nullptr && DDS_AsyncWaitSet_is_started(self->_aws);
}

int ROUTERServiceDiscoveryThread_attachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute) {
    return walkConditions(self, domainRoute, DDS_AsyncWaitSet_attach_condition,
                          ROUTER_LOG_ATTACH_PUB_CONDITION_d, ROUTER_LOG_ATTACH_SUB_CONDITION_d);
}

int ROUTERServiceDiscoveryThread_detachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute) {
    return walkConditions(self, domainRoute, DDS_AsyncWaitSet_detach_condition,
                          ROUTER_LOG_DETACH_PUB_CONDITION_d, ROUTER_LOG_DETACH_SUB_CONDITION_d);
}

// Runs on the new thread itself, which is what both registering a worker and attaching to Java
// require.
void ROUTERServiceDiscoveryThread_onThreadSpawned(void *listenerData, DDS_UnsignedLongLong) try {
    auto *self = static_cast<ROUTERServiceDiscoveryThread *>(listenerData);
    ROUTERConcurrency_createWorker(self->_context->_concurrency,
                                   ROUTER_SERVICE_DISCOVERY_THREAD_NAME);
    if (!self->_needsJniSupport) {
        return;
    }
    if (ROUTERServiceContext_attachThreadToJava(self->_context)) {
        // Remembered apart from _needsJniSupport because the attach can fail; the delete callback
        // detaches only when this was set.
        self->_isAttachedToJava = 1;
        ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_s, "Service thread attached to Java VM");
    } else {
        // The callback returns void, so a failed attach can only be logged: the thread goes on
        // serving conditions without Java.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                            "attach service thread to Java VM");
    }
}
// Supplies the handler that the function-level try needs. The waitset calls this function through
// a C interface, which an exception must not cross.
ROUTER_C_BOUNDARY()

void ROUTERServiceDiscoveryThread_onThreadDeleted(void *listenerData, DDS_UnsignedLongLong) try {
    auto *self = static_cast<ROUTERServiceDiscoveryThread *>(listenerData);
    if (self->_isAttachedToJava) {
        // Detaching has to happen here, on the ending thread, as Java ties an attachment to the
        // thread that made it.
        ROUTERServiceContext_detachThreadFromJava(self->_context);
        self->_isAttachedToJava = 0;
        ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_s, "Service thread dettached from Java VM");
        return;
    }
    ROUTERConcurrency_deleteWorker(self->_context->_concurrency);
}
ROUTER_C_BOUNDARY()

} // extern "C"
