/*
 * Runs the life of a routing service: it is built from a property, loads its XML configuration,
 * runs the domain routes described there and is torn down again. Initialization ends with a load,
 * which parses the new configuration aside, swaps it in and restarts only a service that was
 * running. Start registers plug-ins, creates the routes and then starts the discovery thread; stop
 * undoes this, and unload, finalize and a failed start go through it. They share the domain route
 * list, the configuration owned by xmlSupport, the started flag and the service context. The
 * remaining operations find or change single routes and sessions.
 */
#include "router/service/Service.h"

#include <cstdio>
#include <cstring>

#include "dds/DomainParticipantFactory.h"
#include "log/ActivityContext.h"
#include "osapi/Heap.h"
#include "osapi/Host.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "router/cacheAdapter/CacheAdapter.h"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/ProductInfo.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/legacy/LegacyAdapter.h"
#include "router/log/RouterLog.h"
#include "router/routingProcessor/RoutingProcessor.h"
#include "router/service/EntityReport.h"
#include "router/service/PluginManager.h"
#include "router/service/Processor.h"
#include "router/service/ServiceResourceId.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"
#include "xml/Messages.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
// ROUTERService_createBuiltinPlugins registers the DDS adapter under this name, and
// ROUTERService_setInternalClock compares each connection's plug-in name with it. The two uses
// must agree, or DDS connections would be passed over there and never be given the service's
// clock.
constexpr const char *DDS_ADAPTER_NAME = ROUTER_CFG_FILE_DDS_ADAPTER_PLUGIN_NAME;
constexpr const char *CLOCK_PROPERTY_NAME = "dds.clock.internal_clock";
constexpr const char *CACHE_ADAPTER_NAME = "qel.routingservice.cache";

// Counts the outstanding ROUTERService_initializeGlobals calls of the process. The step from 0 to
// 1 sets up the parser's globals and the step from 1 to 0 releases them: with two services the
// count goes 1, 2, 1, 0, and the globals last until the second service is finalized.
int g_referenceCount = 0;

/* The reference count of the globals is kept under the process-wide lock. */
qel::osapi::LockLog globalsLock() {
    return {ROUTERLog_path(SUBMODULE),
            {&QEL_LOG_SEMAPHORE_TAKE_FAILURE, nullptr},
            {&QEL_LOG_SEMAPHORE_GIVE_FAILURE, nullptr}};
}

// The service's resource and the activity, pushed for the messages a life-cycle operation logs.
qel::router::EntityActivity activity(const ROUTERService *self, const char *what) {
    // The name can be null, since loadAside accepts a property without one when administration is
    // enabled. Messages then show the default resource name, the same fallback
    // ROUTERService_initialize uses for the resource identifier.
    const char *serviceName = self->property.service_name;
    return qel::router::EntityActivity(
        &self->context, self->_resourceId,
        serviceName != nullptr ? serviceName : ROUTER_SERVICE_DEFAULT_RESOURCE_NAME, what);
}

// Announces a state change before it is made, with the listener context that carries the service's
// kind and name. reportStateDone closes it with the outcome, so a new exit added between the two
// must still reach the closing call.
void reportState(ROUTERService *self, QEL_Service_EntityStateKind state) {
    qel::router::reportBefore(&self->context, &self->_entityListenerContext, state);
}

// Closes the change that reportState opened; ok is nonzero when the new state was reached and 0
// when the attempt failed.
void reportStateDone(ROUTERService *self, int ok) {
    qel::router::reportAfter(&self->context, &self->_entityListenerContext, ok);
}

// Null for an empty list. The cast from list node to route holds only while _node is the first
// member of ROUTERDomainRoute; moving that member would break this function and nextDomainRoute
// without a compile error.
ROUTERDomainRoute *firstDomainRoute(ROUTERService *self) {
    return reinterpret_cast<ROUTERDomainRoute *>(REDAInlineList_getFirst(&self->_domainRouteList));
}

// Reads the link inside the given route, so it must not be called on a route that has been deleted
// or moved in the list. The loops that delete routes therefore ask for the first route again
// instead of stepping on from the current one.
ROUTERDomainRoute *nextDomainRoute(ROUTERDomainRoute *domainRoute) {
    return reinterpret_cast<ROUTERDomainRoute *>(REDAInlineListNode_getNext(&domainRoute->_node));
}

// Gives the routing processor's constructor the signature of a plug-in create function, so that
// registerStatic can hand it to the plug-in manager in place of a ready instance.
ROUTERPluginInstance *createRoutingProcessorPlugin(const QEL_RoutingServiceProperties *properties,
                                                   QEL_RoutingServiceEnvironment *env) {
    return reinterpret_cast<ROUTERPluginInstance *>(
        ROUTERRoutingProcessorPlugin_new(properties, env));
}

// Registers a ready instance or a create function under a built-in or attached name. A refused
// registration never deletes the instance: whoever made or handed it over still owns it.
int registerStatic(ROUTERService *self, ROUTERPlugin_CreateFnc create,
                   ROUTERPluginInstance *instance, const char *name, const char *what,
                   const char *addWhat) {
    // Callers pass either create or instance and null for the other. An instance is registered as
    // it stands, while a create function leaves the making of the plug-in to the manager.
    ROUTERPlugin *plugin = ROUTERPlugin_newStatic(create, instance, name, &self->context);
    if (plugin == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, what);
        return 0;
    }
    if (!ROUTERPluginManager_addPlugin(self->context.pluginLoader, plugin)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, addWhat);
        // The wrapper lets go of the instance before it is deleted, so that the instance survives
        // it. ROUTERService_createBuiltinPlugins deletes its DDS adapter itself after a refusal,
        // and a host keeps its own table; both would otherwise be left with a dangling pointer.
        plugin->_pluginInstance = nullptr;
        ROUTERPlugin_delete(plugin);
        return 0;
    }
    return 1;
}

// Gives a participant QoS the service's clock unless it names one already; a different clock is
// reported and kept.
int assertClockProperty(DDS_DomainParticipantQos *qos, const char *clock, const char *participant) {
    const DDS_Property_t *existing =
        DDS_PropertyQosPolicyHelper_lookup_property(&qos->property, CLOCK_PROPERTY_NAME);
    if (existing != nullptr) {
        // An entry without a value counts as a different clock, and the null test also keeps
        // strcmp from reading it. Success is returned either way: a participant that names
        // monotonic keeps it when the service asks for realtime, and only the logged message tells
        // of it.
        if (existing->value == nullptr || std::strcmp(existing->value, clock) != 0) {
            const char *service = ROUTERProductInfo_getLogProductName();
            char mismatch[512];
            std::snprintf(mismatch, sizeof(mismatch),
                          "%s internal clock set to a different value than the %s internal "
                          "clock. In case the time jumps, the %s may lead to unknown behavior",
                          participant, service, service);
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, mismatch);
        }
        return 1;
    }
    // The false flag keeps the property from being propagated through discovery: the clock is a
    // local matter of this participant, and remote ones are not told of it.
    return DDS_PropertyQosPolicyHelper_add_property(&qos->property, CLOCK_PROPERTY_NAME, clock,
                                                    DDS_BOOLEAN_FALSE) == DDS_RETCODE_OK;
}

// The element of a name relative to the loaded service, under the DOM lock.
int findEntityElement(ROUTERService *self, QELXMLUTILSObject **element,
                      DDS_UnsignedLong *entityKind, const char *fullName) {
    // Without a selected service there is nothing to search.
    if (self->xmlSupport == nullptr || self->xmlService == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "no service loaded");
        return 0;
    }
    ROUTERXmlDomGuard dom(self->xmlSupport, SUBMODULE);
    if (!dom.held()) {
        return 0;
    }
    int ok = 0;
    *element = ROUTERCfgFileParser_findEntity(self->xmlService->xmlObject, entityKind, fullName);
    if (*element == nullptr) {
        ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s, fullName);
    } else {
        ok = 1;
    }
    // The lock is left explicitly so that a failure to give it back reaches the result. *element
    // may then be set although 0 is returned, so callers must go by the return value and not by
    // the pointer.
    if (!dom.leave()) {
        ok = 0;
    }
    return ok;
}

} // namespace

extern "C" {

/* ---- Globals ----------------------------------------------------------------------------------
 */

int ROUTERService_initializeGlobals(void *) {
    // The count and the set-up change under one lock. A second thread that arrives during the
    // first set-up waits for it to end, and cannot see a raised count while the parser's globals
    // are still being built.
    qel::osapi::ScopedGlobalLock lock({}, globalsLock());
    if (!lock.held()) {
        return 0;
    }
    int ok = 1;
    if (g_referenceCount > 0) {
        ++g_referenceCount;
    } else {
        // Raised first: a failed set-up is balanced by the caller's finalize.
        ++g_referenceCount;
        if (!ROUTERCfgFileParser_initializeGlobals()) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileParser");
            ok = 0;
        }
        // The METP type plug-in belongs to a middleware feature the DDS layer does not offer:
        // there is nothing to register.
    }
    return ok;
}

int ROUTERService_finalizeGlobals(void *) {
    if (g_referenceCount == 0) {
        QELLog_reportPrecondition(ROUTER_LOG_MODULE_ID, SUBMODULE, __FILE__, __LINE__, __func__,
                                  "\"ROUTERServiceGlobals_g_referenceCount == 0\"");
        return 0;
    }
    qel::osapi::ScopedGlobalLock lock({}, globalsLock());
    if (!lock.held()) {
        return 0;
    }
    int ok = 1;
    // Tested again under the lock, because another thread may have released the last reference
    // since the first test. Without it the decrement could take the count below zero, and a later
    // initialization would not see the step from 0 to 1.
    if (g_referenceCount == 0) {
        ok = 0;
    } else if (--g_referenceCount == 0) {
        ROUTERCfgFileParser_finalizeGlobals();
    }
    return ok;
}

int ROUTERService_getGlobalsReferenceCount(void) {
    return g_referenceCount;
}

/* ---- Names ------------------------------------------------------------------------------------
 */

const char *ROUTERService_getResourceId(const struct ROUTERService *self) {
    return self->_resourceId;
}

struct ROUTERServiceContext *ROUTERService_getContext(struct ROUTERService *self) {
    return &self->context;
}

// Makes a name that tells apart several executions of one application: base name, host and process
// id joined by underscores. The result is a DDS string that the caller must free with
// DDS_String_free; null means a null base name or a failed allocation.
char *ROUTERService_generateRoutingServiceName(const char *baseName) {
    ROUTERLog_preconditionNull(SUBMODULE, baseName, return nullptr);
    const size_t room = std::strlen(baseName) + 278;
    char *name = DDS_String_alloc(room);
    if (name == nullptr) {
        char what[128];
        std::snprintf(what, sizeof(what), "base name for the routing service name (%lu bytes)",
                      static_cast<unsigned long>(room + 1));
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, what);
        return nullptr;
    }
    // Twenty digits and the terminator: the largest 64-bit value, 18446744073709551615, just fits.
    char processId[21];
    std::snprintf(processId, sizeof(processId), "%llu",
                  static_cast<unsigned long long>(QELOsapiProcess_getId()));
    char host[QEL_OSAPI_HOST_NAME_MAX + 1] = "";
    const int hostRead = QELOsapiHost_getHostName(host, sizeof(host));
    // A loopback name is the same on many machines and would not tell two hosts apart, so the
    // numeric host id takes its place, as it does when no name can be read. With base router and
    // process 4242, host alpha gives router_alpha_4242, while localhost with host id 7 gives
    // router_7_4242.
    if (!hostRead || std::strcmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0) {
        // DDS_String_alloc reserves a byte for the terminator beyond the length it is asked for,
        // so the buffer holds room + 1 bytes. snprintf cuts off a longer name instead of writing
        // past the end.
        std::snprintf(name, room + 1, "%s_%d_%s", baseName, static_cast<int>(QELOsapiHost_getId()),
                      processId);
    } else {
        std::snprintf(name, room + 1, "%s_%s_%s", baseName, host, processId);
    }
    return name;
}

// Sets the level of the whole routing service log facility. No service is passed, so the change
// reaches the messages of every routing service in the process, not just those of the one that
// asked for it.
void ROUTERService_setVerbosity(DDS_Long verbosity) {
    QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, static_cast<unsigned int>(verbosity));
}

/* ---- Creation ---------------------------------------------------------------------------------
 */

struct ROUTERService *ROUTERService_new(const struct QEL_RoutingServiceProperty *property) {
    // The zeroed description leaves the entity listener and the configuration interceptor null, so
    // a service made this way has neither. A caller that needs them uses
    // ROUTERService_newWithDescription.
    QEL_RoutingServiceDescription description = {};
    description.property = property;
    description.enable_entity_advlog_context = 1;
    description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
    return ROUTERService_newWithDescription(&description);
}

struct ROUTERService *
ROUTERService_newWithDescription(const struct QEL_RoutingServiceDescription *description) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "service", ROUTERService_initialize,
                                 description);
}

// Builds the parts in order of dependency and ends with the first load. Success leaves the service
// loaded but not started, because ROUTERService_load starts again only what was running before;
// ROUTERService_start is a separate call. On failure what was built is undone and 0 is returned.
int ROUTERService_initialize(struct ROUTERService *self,
                             const struct QEL_RoutingServiceDescription *description) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, description, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, description->property, return 0);
    // The failure path depends on this zeroing: ROUTERService_finalize tells from null pointers
    // and zero flags, such as pluginLoader, xmlSupport and _serviceParticipantFactoryInit, what
    // there is to release. A new member that finalize releases must likewise mean nothing to
    // release when it is zero.
    std::memset(self, 0, sizeof(*self));
    const QEL_RoutingServiceProperty *source = description->property;
    const char *baseName = nullptr;
    int ok = 0;

    // The globals reference is taken before anything can fail, so that finalize always releases
    // exactly one.
    if (!ROUTERService_initializeGlobals(nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "global state");
        ROUTERService_finalizeGlobals(nullptr);
        return 0;
    }
    // Until the property has been copied, each failure unwinds by hand in reverse order, because
    // ROUTERService_finalize relies on the context, the resource identifier and the property all
    // being there. Later failures go to done, which finalizes the whole object.
    if (!ROUTERServiceContext_initialize(&self->context, description->enable_entity_advlog_context,
                                         nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "service context");
        ROUTERService_finalizeGlobals(nullptr);
        return 0;
    }
    self->_enableEntityAdvlogContext = description->enable_entity_advlog_context;
    if (!ROUTERService_initializeResourceId(
            &self->_resourceId, nullptr, QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE,
            source->service_name != nullptr ? source->service_name
                                            : ROUTER_SERVICE_DEFAULT_RESOURCE_NAME)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        ROUTERServiceContext_finalize(&self->context);
        ROUTERService_finalizeGlobals(nullptr);
        return 0;
    }
    if (!QEL_RoutingServiceProperty_initialize(&self->property) ||
        QEL_RoutingServiceProperty_copy(&self->property, source) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "service property");
        QEL_RoutingServiceProperty_finalize(&self->property);
        DDS_String_free(self->_resourceId);
        ROUTERServiceContext_finalize(&self->context);
        ROUTERService_finalizeGlobals(nullptr);
        return 0;
    }
    self->serviceKind = static_cast<unsigned int>(description->service_kind);
    if (description->entity_listener != nullptr) {
        self->context.entityListener = *description->entity_listener;
    }
    self->_entityListenerContext.entity_kind = QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE;
    // Borrowed from the service's own property, so it is valid only as long as that property.
    // ROUTERService_finalize makes its last report to the listener before it finalizes the
    // property.
    self->_entityListenerContext.entity_name = self->property.service_name;
    // This call gets its partner at done, on success and on failure alike, with the outcome in the
    // context's ok field. A return added between the two would leave a listener with a creation
    // that never ends.
    ROUTERServiceContext_onBeforeCreateEntity(&self->context, &self->_entityListenerContext);

    // A negative verbosity means keep the current level, and the property is then filled with the
    // level in force, so that later readers find a real value: with -1 given and the facility at
    // 3, it becomes 3. Zero and above are applied to the facility. The middleware verbosity below
    // follows the same rule.
    if (self->property.service_verbosity < 0) {
        self->property.service_verbosity =
            static_cast<DDS_Long>(QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE));
    } else {
        ROUTERService_setVerbosity(self->property.service_verbosity);
    }
    if (self->property.dds_verbosity < 0) {
        self->property.dds_verbosity =
            static_cast<DDS_Long>(QELLog_getVerbosity(QEL_LOG_FACILITY_MIDDLEWARE));
    } else {
        QELLog_setVerbosity(QEL_LOG_FACILITY_MIDDLEWARE,
                            static_cast<unsigned int>(self->property.dds_verbosity));
    }

    baseName = self->property.application_name != nullptr ? self->property.application_name
                                                          : ROUTERProductInfo_get()->defaultAppName;
    // Both branches give a DDS string owned by the context, so whoever frees it need not know
    // whether it was generated or duplicated. Only identify_execution adds host and process to the
    // base name.
    self->context.routingServiceName = self->property.identify_execution
                                           ? ROUTERService_generateRoutingServiceName(baseName)
                                           : DDS_String_dup(baseName);
    if (self->context.routingServiceName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "service name");
        goto done;
    }
    if (!ROUTERServiceParticipantFactory_initialize(&self->_serviceParticipantFactory,
                                                    DDS_DomainParticipantFactory_get_instance())) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "ROUTERServiceParticipantFactory");
        goto done;
    }
    // Tells ROUTERService_finalize that there is a factory to finalize. Finalize also runs when
    // the steps before this one failed, and must not touch a factory that was never set up.
    self->_serviceParticipantFactoryInit = 1;
    if (!ROUTERServiceDiscoveryThread_initialize(&self->_discoveryThread, &self->context)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERServiceDiscoveryThread");
        goto done;
    }
    REDAInlineList_init(&self->_domainRouteList);
    if (!ROUTERCfgFileAdministration_initialize(&self->administration)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "administration");
        goto done;
    }
    self->_isDistLoggerOwned = 0;
    if (!ROUTERService_load(self, description->config_interceptor)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load service");
        goto done;
    }
    ok = 1;
done:
    self->_entityListenerContext.ok = ok ? 1 : 0;
    ROUTERServiceContext_onAfterCreateEntity(&self->context, &self->_entityListenerContext);
    if (ok) {
        reportState(self, QEL_Service_ENABLED_ENTITY_STATE);
        reportStateDone(self, 1);
        return 1;
    }
    self->_entityListenerContext.entity_name = description->property->service_name;
    ROUTERService_finalize(self);
    return 0;
}

/* ---- Start and stop ---------------------------------------------------------------------------
 */

/* Deletes each domain route once; 1 when none is left. */
static int ROUTERService_deleteDomainRoutesI(struct ROUTERService *self) {
    // The number of tries is fixed before the loop, because ROUTERService_deleteDomainRoute puts a
    // route it cannot delete at the back of the list; looping until the list is empty might never
    // end. With A, B, C and B still running, A goes, B moves behind C, C goes, and B alone is
    // left, so the result is 0.
    for (int remaining = REDAInlineList_getSize(&self->_domainRouteList); remaining > 0;
         --remaining) {
        ROUTERService_deleteDomainRoute(self, firstDomainRoute(self));
    }
    return firstDomainRoute(self) == nullptr;
}

/* After a stop that failed: stops and deletes what can be, that is every domain route that can
 * be detached and stopped and is not the one whose discovery the calling thread is processing.
 * 1 when no domain route is left. */
static int ROUTERService_stopWhatCanBeStoppedI(struct ROUTERService *self) {
    for (int remaining = REDAInlineList_getSize(&self->_domainRouteList); remaining > 0;
         --remaining) {
        ROUTERDomainRoute *route = firstDomainRoute(self);
        // The route moves to the back before it is tried, so that one that is skipped or cannot be
        // stopped does not stay first and block the rest. With A being dispatched and B idle, the
        // list becomes B, A and A is skipped; then it becomes A, B and B is stopped and deleted,
        // leaving A.
        REDAInlineList_removeNodeEA(&self->_domainRouteList, &route->_node);
        REDAInlineList_addNodeToBackEA(&self->_domainRouteList, &route->_node);
        if (!route->_isDispatching && ROUTERService_stopDomainRoute(self, route)) {
            ROUTERService_deleteDomainRoute(self, route);
        }
    }
    if (firstDomainRoute(self) != nullptr) {
        return 0;
    }
    // The plug-ins go only after the last route, since routes run on their adapters. A single
    // remaining route keeps all of them and leaves _isStarted raised, so a later deletion tries
    // the stop again.
    ROUTERPluginManager_deletePlugins(self->context.pluginLoader);
    self->_isStarted = 0;
    return 1;
}

// Having nothing to start is a success: a service that already runs, has no configuration
// selected, is told by its property not to start or is disabled in its configuration returns 1
// without creating a route. ROUTERService_isStarted tells afterwards whether it runs.
int ROUTERService_start(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_isStarted || self->xmlService == nullptr) {
        return 1;
    }
    qel::router::EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_START);
    int ok = 0;
    ROUTERAreaGuard area(self->context._concurrency, self->context._serviceEA, "Service EA.",
                         SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    // Set before the test for a disabled service, so the context has the group name even when
    // nothing starts. The pointer refers into the configuration, which is why ROUTERService_unload
    // clears it.
    self->context.groupName = self->xmlService->groupName;
    if (self->property.dont_start_service || !self->xmlService->enabled) {
        return area.leave() ? 1 : 0;
    }
    reportState(self, QEL_Service_STARTED_ENTITY_STATE);
    // Raised before the work is done, because ROUTERService_stop returns at once when the flag is
    // 0. A start that fails halfway could otherwise not be undone by the stop at the end of this
    // function.
    self->_isStarted = 1;
    if (!ROUTERPluginManager_createPlugins(self->context.pluginLoader)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load plug-ins");
        goto done;
    }
    // Loaded and built-in plug-ins are in place before the first route is created, because the
    // routes run on their adapters. ROUTERService_stop takes them down in the opposite order.
    if (!ROUTERService_createBuiltinPlugins(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create built-in plug-ins");
        goto done;
    }
    for (ROUTERCfgFileDomainRoute *cfg = ROUTERCfgFileService_getFirstDomainRoute(self->xmlService);
         cfg != nullptr; cfg = ROUTERCfgFileService_getNextDomainRoute(self->xmlService, cfg)) {
        // One route that cannot be created fails the whole start. A route that is disabled in the
        // configuration is still created, only not started, so that
        // ROUTERService_enableDomainRoute finds an object to start later.
        if (ROUTERService_createDomainRoute(self, cfg) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "domain route");
            goto done;
        }
    }
    if (ROUTERService_needsJniSupport(self) && self->_attachToJavaCondition != nullptr) {
        // The administration thread attaches itself, on its own thread.
        DDS_GuardCondition_set_trigger_value(self->_attachToJavaCondition, DDS_BOOLEAN_TRUE);
    }
    // Asked only now because ROUTERService_needsJniSupport walks the routes created above and
    // would answer 0 before. The discovery thread is told before it starts, so that it knows from
    // its first moment whether Java is needed.
    ROUTERServiceDiscoveryThread_setJniSupport(&self->_discoveryThread,
                                               ROUTERService_needsJniSupport(self));
    if (!ROUTERServiceDiscoveryThread_start(&self->_discoveryThread)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "start service stream discovery thread");
        goto done;
    }
    if (self->_monitoringStarted) {
        ROUTERMonitoringProvider_onResourceStateChange(
            &self->context, QEL_Service_STARTED_ENTITY_STATE, self->_observable);
    }
    ok = 1;
done:
    reportStateDone(self, ok);
    if (!ok) {
        // Undoes whatever the start did; the area is re-entered by this thread.
        ROUTERService_stop(self);
    }
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// Takes down the discovery thread, then the routes, then the plug-ins. A service that is not
// started counts as stopped. After a failure in between, _isStarted stays 1, so the call can be
// repeated and ROUTERService_finalize learns that something still runs.
int ROUTERService_stop(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    qel::router::EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_STOP);
    int ok = 0;
    ROUTERAreaGuard area(self->context._concurrency, self->context._serviceEA, "Service EA.",
                         SUBMODULE);
    if (!area.held()) {
        goto done;
    }
    reportState(self, QEL_Service_STOPPED_ENTITY_STATE);
    if (self->_monitoringStarted) {
        ROUTERMonitoringProvider_onResourceStateChange(
            &self->context, QEL_Service_STOPPED_ENTITY_STATE, self->_observable);
    }
    // The discovery thread goes first, so that it is not working on routes while they are stopped
    // and deleted. If it cannot be stopped, the routes and plug-ins are left untouched.
    if (!ROUTERServiceDiscoveryThread_stop(&self->_discoveryThread)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop discovery thread");
        goto done;
    }
    for (ROUTERDomainRoute *route = firstDomainRoute(self); route != nullptr;
         route = nextDomainRoute(route)) {
        // A route that does not stop is only logged here, so that the others still get their turn.
        // If it cannot be deleted either, it stays in the list, and that is what makes the whole
        // stop fail below.
        if (!ROUTERService_stopDomainRoute(self, route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop domain route");
        }
    }
    if (!ROUTERService_deleteDomainRoutesI(self)) {
        // The adapters of the domain routes left running stay registered.
        goto done;
    }
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "unload plugins");
    ROUTERPluginManager_deletePlugins(self->context.pluginLoader);
    self->_isStarted = 0;
    ok = 1;
done:
    reportStateDone(self, ok);
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// Accepts null and answers 0 for it. A service that ROUTERService_start passed over as disabled
// also gives 0, although that start returned 1.
int ROUTERService_isStarted(struct ROUTERService *self) {
    return self != nullptr ? self->_isStarted : 0;
}

/* ---- Deletion ---------------------------------------------------------------------------------
 */

void ROUTERService_finalize(struct ROUTERService *self) {
    if (self == nullptr) {
        return;
    }
    // A deletion that had to keep the service may be tried again, from another thread.
    self->_keptAlive = 0;
    // Two attempts are made. The ordinary stop gives up as a whole, for instance when the
    // discovery thread does not end; the second goes route by route and removes those it can. Only
    // if routes remain after both is the deletion abandoned.
    if (!ROUTERService_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop service");
        if (!ROUTERService_stopWhatCanBeStoppedI(self)) {
            // Domain routes still run on the parser's configuration, the plug-ins and this
            // context: none of it may be freed.
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "domain routes still running: the service is kept");
            self->_keptAlive = 1;
            return;
        }
    }
    qel::router::EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
    reportState(self, QEL_Service_DISABLED_ENTITY_STATE);
    reportStateDone(self, 1);
    if (self->_monitoringStarted) {
        ROUTERMonitoringProvider_onResourceStateChange(
            &self->context, QEL_Service_DISABLED_ENTITY_STATE, self->_observable);
    }
    ROUTERServiceContext_onBeforeDeleteEntity(&self->context, &self->_entityListenerContext);
    // A command of the administration thread may be reading the configuration that the unload
    // frees; none runs past this point (a deletion from that thread is its command).
    ROUTERService_endRemoteCommands(self);
    if (!ROUTERService_unload(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unload Service");
    }
    if (!ROUTERServiceDiscoveryThread_finalize(&self->_discoveryThread)) {
        // Its thread still runs (deletion from that very thread) and refers to this object.
        self->_keptAlive = 1;
    }
    ROUTERService_deleteRemoteObjects(self);
    ROUTERServiceContext_finalizeJniSupport(&self->context);
    // Unload may have stopped early: what it left goes here.
    if (self->context.pluginLoader != nullptr) {
        ROUTERPluginManager_delete(self->context.pluginLoader);
        self->context.pluginLoader = nullptr;
    }
    // A parser is left here only when ROUTERService_unload returned early. The service's back
    // pointer and the monitoring pointer are dropped first, because the parser frees the objects
    // they refer to.
    if (self->xmlSupport != nullptr) {
        if (self->xmlService != nullptr) {
            self->xmlService->object = nullptr;
            self->xmlService = nullptr;
        }
        self->context.entityMonitoringCfg = nullptr;
        ROUTERCfgFileParser_delete(self->xmlSupport);
        self->xmlSupport = nullptr;
    }
    ROUTERCfgFileAdministration_finalize(&self->administration);
    if (self->_serviceParticipantFactoryInit) {
        ROUTERServiceParticipantFactory_finalize(&self->_serviceParticipantFactory);
        self->_serviceParticipantFactoryInit = 0;
    }
    // The after-delete report goes through the context and so must come before the context is
    // finalized. The entity name it carries may lie in the property, which is finalized later
    // still.
    self->_entityListenerContext.ok = 1;
    ROUTERServiceContext_onAfterDeleteEntity(&self->context, &self->_entityListenerContext);
    ROUTERServiceContext_finalize(&self->context);
    // The activity was given the resource identifier and the service name, so it ends before both
    // are freed below rather than at the end of the function.
    scope.leave();
    QEL_RoutingServiceProperty_finalize(&self->property);
    DDS_String_free(self->_resourceId);
    self->_resourceId = nullptr;
    if (!ROUTERService_finalizeGlobals(nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize routing service globals");
    }
}

// Finalizes the service and frees its memory, unless finalize had to set _keptAlive because a
// route or the discovery thread still refers to the object. In that case the pointer stays valid
// after this call.
void ROUTERService_delete(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERService_finalize(self);
    if (!self->_keptAlive) {
        qel::osapi::freeObject(self);
    }
}

/* ---- Loading ----------------------------------------------------------------------------------
 */

void ROUTERService_logRuntimeProperty(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The host queries and the message are skipped when the entity context was not asked for or
    // local messages are not shown, so an ordinary load does not pay for them.
    if (!self->_enableEntityAdvlogContext || !ROUTERLog_isEnabled(SUBMODULE, QEL_LOG_BIT_LOCAL)) {
        return;
    }
    // Both start as empty strings, so there is something printable even if a query writes nothing;
    // the results of the two calls are not looked at.
    char user[258] = "";
    char host[257] = "";
    QELOsapiHost_getUserName(user, sizeof(user));
    QELOsapiHost_getHostName(host, sizeof(host));
    const char *target = QELOsapiHost_getTargetName();
    ROUTERLog_local(SUBMODULE, ROUTER_LOG_SERVICE_RUNTIME_PROPERTY_ssssssssL,
                    ROUTERProductInfo_get()->productName, ROUTERProductInfo_getVersion(),
                    self->property.service_name != nullptr ? self->property.service_name : "",
                    self->property.application_name != nullptr ? self->property.application_name
                                                               : "",
                    target != nullptr ? target : "", ROUTER_SERVICE_BUILD_NUMBER_STRING, user, host,
                    static_cast<unsigned long long>(QELOsapiProcess_getId()));
}

// Chooses one clock, the property's before the configuration's, and writes it into the participant
// QoS held by the configuration. It edits only that QoS, so it must run before the participants
// are created. With realtime in the property and monotonic in the XML, realtime is used and the
// mismatch logged; with the property null, monotonic; with both null, nothing changes.
int ROUTERService_setInternalClock(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->xmlService, return 0);
    ROUTERCfgFileService *cfg = self->xmlService;
    const char *clock = self->property.internal_clock;
    if (clock != nullptr && cfg->internalClock != nullptr &&
        std::strcmp(clock, cfg->internalClock) != 0) {
        char mismatch[256];
        std::snprintf(mismatch, sizeof(mismatch),
                      "The %s internal clock mismatch. Service Property internal clock value has "
                      "preference over XML Tag internal clock value.",
                      ROUTERProductInfo_getLogProductName());
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, mismatch);
    }
    if (clock == nullptr) {
        clock = cfg->internalClock;
    }
    if (clock == nullptr) {
        return 1;
    }
    // Administration may be switched on by the service's own settings or by the configuration. In
    // both cases the QoS that receives the clock is the configuration's.
    if ((self->administration.enabled || cfg->administration.enabled) &&
        !assertClockProperty(&cfg->administration.participantQos, clock,
                             "Remote Administration Participant")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                            "set clock on remote administration");
        return 0;
    }
    if ((cfg->monitoring.enabled || self->property.enable_monitoring) &&
        !assertClockProperty(&cfg->monitoring.participantQos, clock, "Monitoring Participant")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set clock on monitoring");
        return 0;
    }
    for (ROUTERCfgFileDomainRoute *route = ROUTERCfgFileService_getFirstDomainRoute(cfg);
         route != nullptr; route = ROUTERCfgFileService_getNextDomainRoute(cfg, route)) {
        for (ROUTERCfgFileAbstractConnection *connection =
                 ROUTERCfgFileDomainRoute_getFirstAbstractConnection(route);
             connection != nullptr;
             connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(route, connection)) {
            // Connections of other adapters, or without a plug-in name, are passed over. For a DDS
            // connection, by contrast, a participant or QoS that cannot be found is a failure,
            // since it would run without the clock that was asked for.
            if (connection->pluginName == nullptr ||
                std::strcmp(connection->pluginName, DDS_ADAPTER_NAME) != 0) {
                continue;
            }
            ROUTERCfgFileParticipant *participant =
                ROUTERCfgFileParticipant_narrow(connection->xmlObject);
            DDS_DomainParticipantQos *qos =
                participant != nullptr ? ROUTERCfgFileParticipant_getParticipantQos(participant)
                                       : nullptr;
            if (qos == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Domain Participant QoS");
                return 0;
            }
            if (!assertClockProperty(qos, clock, "Connection Participant")) {
                char what[320];
                std::snprintf(what, sizeof(what), "set clock on connection %s",
                              connection->pluginName);
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, what);
                return 0;
            }
        }
    }
    return 1;
}

namespace {

// Reads the property's configuration into a parser of its own and selects the named service in
// it, touching nothing of the service.
int loadAside(ROUTERService *self, ROUTERCfgFileParser **parser, ROUTERCfgFileService **loaded) {
    const QEL_RoutingServiceProperty *property = &self->property;
    *loaded = nullptr;
    // A missing service name is accepted only when administration is enabled. The result is then a
    // success with a parser but with *loaded null, so callers must test *loaded before using it.
    if (property->service_name == nullptr && !property->enable_administration) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "service configuration not specified and remote access not enabled");
        return 0;
    }
    *parser = ROUTERCfgFileParser_newWithParams(property, self->serviceKind,
                                                self->context.executablePath);
    if (*parser == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "XML Support");
        return 0;
    }
    // A file takes precedence when both a file and strings are given. With neither, the parser has
    // only what it was created with, and a named service must be found there.
    if (property->cfg_file != nullptr) {
        if (!ROUTERCfgFileParser_loadUrlGroup(*parser, property->cfg_file)) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_LOAD_FILE_s, property->cfg_file);
            goto done;
        }
    } else if (property->cfg_strings != nullptr) {
        if (!ROUTERCfgFileParser_loadString(*parser, property->cfg_strings,
                                            property->cfg_strings_count)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load string");
            goto done;
        }
    }
    if (property->service_name != nullptr) {
        *loaded = static_cast<ROUTERCfgFileService *>(
            ROUTERCfgFileParser_loadService(*parser, property->service_name));
        if (*loaded == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load service");
            goto done;
        }
    }
    return 1;
done:
    // The parser passes to the caller only on success. On failure it is deleted and the pointer
    // cleared, so the caller has nothing to release.
    ROUTERCfgFileParser_delete(*parser);
    *parser = nullptr;
    return 0;
}

// The resource identifier and entity name a load's messages and listeners use, kept from before
// the load to be put back when it fails.
struct ServiceName {
    // Owned. restoreName and releasePreviousName compare it with the service's current identifier
    // to see whether a new one was put in, and free just the one that is no longer used.
    char *resourceId;
    // Borrowed and not freed by these helpers; it points to a name that belongs to someone else,
    // such as the service's property.
    const char *entityName;
};

// Names the service after the configuration the property selects, if it selects one.
int nameAfterProperty(ROUTERService *self, ServiceName *previous) {
    // Saved before the early return, so that previous is usable in every case where the load goes
    // on. Without a service name the identifier stays the same pointer, and the restore and
    // release helpers then free nothing.
    previous->resourceId = self->_resourceId;
    previous->entityName = self->_entityListenerContext.entity_name;
    const char *serviceName = self->property.service_name;
    if (serviceName == nullptr) {
        return 1;
    }
    // Built in a local variable, so that a failure leaves the service with its present identifier.
    // The old one is not freed here either: previous holds it until the configuration has been
    // read or refused.
    char *resourceId = nullptr;
    if (!ROUTERService_initializeResourceId(&resourceId, nullptr,
                                            QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE, serviceName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    self->_resourceId = resourceId;
    self->_entityListenerContext.entity_name = serviceName;
    return 1;
}

// Undoes nameAfterProperty. It frees the identifier made there, so an activity that was given that
// identifier must be left before this is called.
void restoreName(ROUTERService *self, const ServiceName *previous) {
    if (self->_resourceId != previous->resourceId) {
        DDS_String_free(self->_resourceId);
        self->_resourceId = previous->resourceId;
    }
    self->_entityListenerContext.entity_name = previous->entityName;
}

// The load goes on under the new name: the previous identifier goes.
void releasePreviousName(ROUTERService *self, const ServiceName *previous) {
    if (self->_resourceId != previous->resourceId) {
        DDS_String_free(previous->resourceId);
    }
}

// Needs self->xmlSupport to be set already, since the loader is created from that parser. The
// loader belongs to one load: ROUTERService_unload deletes it before the parser, and the next load
// makes another.
int createPluginLoader(ROUTERService *self) {
    self->context.pluginLoader = ROUTERPluginManager_new(self->xmlSupport, &self->context,
                                                         self->property.plugin_search_path);
    if (self->context.pluginLoader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "plugin loader");
        return 0;
    }
    return 1;
}

// The monitoring the service context publishes under the application's name, and the service's
// own when the configuration enables it.
int startMonitoring(ROUTERService *self) {
    QEL_RoutingServiceProperty *property = &self->property;
    // The first name that is set wins: application, then service, then the product's default. With
    // no application name and a service called edge, monitoring appears under edge.
    const char *appName = property->application_name != nullptr ? property->application_name
                          : property->service_name != nullptr
                              ? property->service_name
                              : ROUTERProductInfo_get()->defaultAppName;
    if (!ROUTERServiceContext_initializeMonitoring(&self->context, appName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                            "service context monitoring");
        return 0;
    }
    // The configuration has switched monitoring on from the property already.
    if (property->enable_monitoring) {
        // Only the domain is taken over here, and it replaces one given in the XML: with 5 in the
        // property and 3 in the configuration, monitoring uses 5.
        self->xmlService->monitoring.domainId = property->monitoring_domain_id;
    }
    if (!self->xmlService->monitoring.enabled) {
        return 1;
    }
    if (!ROUTERService_startInstrumentation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start monitoring instrumentation");
        return 0;
    }
    if (!ROUTERService_enableMonitoring(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        return 0;
    }
    return 1;
}

// The selected service becomes the service's configuration: its clock and its monitoring.
int useService(ROUTERService *self, ROUTERCfgFileService *loaded) {
    // Set before anything here can fail, so that the unload which ROUTERService_load runs after a
    // failure finds the selected service and clears its back pointer.
    self->xmlService = loaded;
    self->xmlService->object = self;
    ROUTERService_logRuntimeProperty(self);
    // The order matters: the clock goes into the participant QoS before monitoring starts, and the
    // context's clock exists before the monitoring that uses it. ROUTERService_unload releases
    // monitoring and clock in the reverse order.
    if (!ROUTERService_setInternalClock(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set internal clock");
        return 0;
    }
    if (!ROUTERServiceContext_initializeClock(&self->context, &self->property, self->xmlService)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "service context clock");
        return 0;
    }
    if (!startMonitoring(self)) {
        return 0;
    }
    // Points into the configuration rather than to a copy, so it is valid only while the parser
    // lives. Both ROUTERService_unload and ROUTERService_finalize reset it before they delete the
    // parser.
    self->context.entityMonitoringCfg = &self->xmlService->entityMonitoring;
    return 1;
}

// The remote administration objects, made by the first load and kept by the later ones.
int createRemoteAdministration(ROUTERService *self,
                               const QEL_RoutingServiceConfigInterceptor *interceptor) {
    // Once the remote objects exist, later loads end here. The Java class path and options are
    // therefore those of the load that created the objects; the ones in a later configuration are
    // not passed on.
    if (self->_remoteService != nullptr) {
        return 1;
    }
    QEL_RoutingServiceStringSeq classPath = {};
    QEL_RoutingServiceStringSeq options = {};
    if (self->xmlService != nullptr) {
        const ROUTERCfgFileJvm *jvm = &self->xmlService->jvm;
        // The sequences borrow the string buffers of the configuration and own nothing, so they
        // must not be freed or used once the parser is gone. Without a selected service both stay
        // empty.
        classPath = {DDS_StringSeq_get_contiguous_buffer(&jvm->classPath),
                     DDS_StringSeq_get_length(&jvm->classPath),
                     DDS_StringSeq_get_length(&jvm->classPath)};
        options = {DDS_StringSeq_get_contiguous_buffer(&jvm->options),
                   DDS_StringSeq_get_length(&jvm->options),
                   DDS_StringSeq_get_length(&jvm->options)};
    }
    ROUTERServiceContext_configureJni(&self->context, &classPath, &options,
                                      self->property.service_verbosity);
    if (!ROUTERService_createRemoteObjects(self, interceptor)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "remote config server");
        return 0;
    }
    return 1;
}

} // namespace

// Replaces the configuration in two phases. Until loadAside has succeeded, only the service's name
// changes, and it is put back on failure. After that the old configuration is unloaded, and a
// failure can no longer return to it.
int ROUTERService_load(struct ROUTERService *self,
                       const struct QEL_RoutingServiceConfigInterceptor *interceptor) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERCfgFileParser *parser = nullptr;
    ROUTERCfgFileService *loaded = nullptr;
    int wasStarted = 0;
    // Put back when the new configuration cannot be loaded.
    ServiceName previous;
    if (!nameAfterProperty(self, &previous)) {
        return 0;
    }
    qel::router::EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
    // The new configuration is read and selected aside: one that cannot be loaded leaves the
    // running service as it was.
    if (!loadAside(self, &parser, &loaded)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "configuration not loaded: the service keeps the configuration it had");
        // Left before the name is restored: the activity was given the new resource identifier,
        // which restoreName frees.
        scope.leave();
        restoreName(self, &previous);
        return 0;
    }
    releasePreviousName(self, &previous);
    // Read before the unload, whose stop clears the flag; otherwise a running service would not be
    // started again with its new configuration.
    wasStarted = self->_isStarted;
    if (!ROUTERService_unload(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unload Service");
        // Until it is stored in xmlSupport the new parser belongs to this function, so it is
        // deleted here when the old configuration could not be unloaded. After the assignment
        // below, ROUTERService_unload is what frees it.
        ROUTERCfgFileParser_delete(parser);
        return 0;
    }
    self->xmlSupport = parser;
    if (!createPluginLoader(self) || (loaded != nullptr && !useService(self, loaded))) {
        goto done;
    }
    // From here on a failure returns without going to done, so the new configuration stays loaded.
    // Only in the first load does this end the service, because ROUTERService_initialize then
    // finalizes it.
    if (!createRemoteAdministration(self, interceptor)) {
        return 0;
    }
    if (!ROUTERService_startRemoteConfigurationServer(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start remote configuration server");
        return 0;
    }
    if (wasStarted && !ROUTERService_start(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start service");
        return 0;
    }
    return 1;
done:
    // Nothing half-loaded stays behind for a later start to use.
    if (!ROUTERService_unload(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unload Service");
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                        "configuration not loaded: the service stays unloaded until a load "
                        "succeeds");
    return 0;
}

// Stops first, because the routes run on the configuration and the plug-ins released below.
// Returning 0 means that the parser and the plug-in loader are still there: ROUTERService_load
// then gives up its new configuration, while ROUTERService_finalize releases what was left.
int ROUTERService_unload(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERService_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_STOP_s, "Service");
        return 0;
    }
    if (!ROUTERService_stopInstrumentation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop monitoring instrumentation");
        return 0;
    }
    // A host's monitoring topics may have made one: it reads the configuration that goes here.
    ROUTERServiceContext_deleteStatusPublisher(&self->context);
    // The clock's users (the periodic-event thread, monitoring) are released before the clock.
    ROUTERServiceContext_finalizeMonitoring(&self->context);
    ROUTERServiceContext_finalizeClock(&self->context);
    if (!ROUTERService_finalizeDistributedLogger(self)) {
        return 0;
    }
    // The parser owns the configuration objects; nothing may point into them past it.
    if (self->xmlService != nullptr) {
        self->xmlService->object = nullptr;
        self->xmlService = nullptr;
    }
    self->context.entityMonitoringCfg = nullptr;
    if (self->context.pluginLoader != nullptr) {
        ROUTERPluginManager_delete(self->context.pluginLoader);
        self->context.pluginLoader = nullptr;
    }
    if (self->xmlSupport != nullptr) {
        ROUTERCfgFileParser_delete(self->xmlSupport);
        self->xmlSupport = nullptr;
    }
    self->context.groupName = nullptr;
    return 1;
}

/* ---- Plug-ins ---------------------------------------------------------------------------------
 */

int ROUTERService_attachAdapterPlugin(struct ROUTERService *self,
                                      struct ROUTERPluginInstance *table, const char *name) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || table == nullptr || name == nullptr,
                           return 0);
    // The plug-in goes into the loader of the current load, so a load must have succeeded before.
    // A later load makes a new loader, and the host has to attach its plug-in again.
    if (self->context.pluginLoader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "no configuration loaded");
        return 0;
    }
    QEL_RoutingServiceEnvironment env;
    ROUTERServiceContext_initializeEnvironment(&self->context, &env);
    ROUTERPluginInstance *instance = table;
    QEL_RoutingServiceAdapterPluginExt *bridge = nullptr;
    // A table of the older adapter class is wrapped in a bridge that offers the extended
    // interface, and the bridge is registered in its place. A table that is already of the
    // extended class is registered directly.
    if (table->_init == ROUTER_PLUGIN_CLASS_ADAPTER) {
        auto *legacy = reinterpret_cast<QEL_RoutingServiceAdapterPlugin *>(table);
        // Checked before wrapping: a refused wrap would delete the host's table.
        if (!ROUTERLegacyAdapter_hasRequiredOperations(legacy)) {
            return 0;
        }
        bridge = ROUTERLegacyAdapter_new(legacy, &env);
        if (bridge == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "adapter plugin bridge");
            return 0;
        }
        instance = reinterpret_cast<ROUTERPluginInstance *>(bridge);
    } else if (table->_init != ROUTER_PLUGIN_CLASS_ADAPTER_EXT) {
        // Only the two adapter classes are adapters: reading another table's fields as adapter
        // operations would call through arbitrary data.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "invalid initialization of plugin=", name);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "plugin shall be initialized with "
                            "QEL_RoutingService[Adapter|Transformation|Processor]_initialize");
        return 0;
    }
    if (!registerStatic(self, nullptr, instance, name, "adapter plugin",
                        "add adapter plugin to manager")) {
        // The host keeps its table: only the bridge made here goes.
        if (bridge != nullptr) {
            ROUTERLegacyAdapter_release(bridge);
        }
        return 0;
    }
    return 1;
}

// The table is registered as it stands, without a look at its class, so the caller must pass one
// that was initialized as a processor plug-in. As with adapters, a loaded configuration is
// required and the attachment ends with it.
int ROUTERService_attachProcessorPlugin(struct ROUTERService *self,
                                        struct ROUTERPluginInstance *table, const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, table == nullptr || name == nullptr, return 0);
    if (self->context.pluginLoader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "no configuration loaded");
        return 0;
    }
    return registerStatic(self, nullptr, table, name, "Processor plugin",
                          "add processor plugin to manager");
}

// Registers the plug-ins that need no configuration. The DDS adapter is made at once, because it
// takes the service's participant factory, context and concurrency, which a create function is not
// given. The cache adapter and the routing processor are registered by their create functions.
int ROUTERService_createBuiltinPlugins(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    QEL_RoutingServiceEnvironment env;
    ROUTERServiceContext_initializeEnvironment(&self->context, &env);
    ROUTERDdsAdapterProperty ddsProperty = {self->serviceKind};
    ROUTERPluginInstance *dds = reinterpret_cast<ROUTERPluginInstance *>(
        ROUTERDdsAdapter_new(&ddsProperty, &self->_serviceParticipantFactory, &self->context,
                             self->context._concurrency));
    if (dds == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds adapter instance");
        return 0;
    }
    if (!registerStatic(self, nullptr, dds, DDS_ADAPTER_NAME, "dds adapter plugin",
                        "add dds adapter plugin to manager")) {
        // After a refusal the adapter still belongs to this function, as registerStatic leaves it
        // alone. Once registered it is the manager's, so the later failures only return, and the
        // stop that ROUTERService_start then runs removes the plug-ins.
        dds->deleteFunction(dds, &env);
        return 0;
    }
    if (!registerStatic(self, ROUTERCacheAdapter_create, nullptr, CACHE_ADAPTER_NAME,
                        "Cache adapter plug-in", "Cache adapter plug-in to manager")) {
        return 0;
    }
    if (!registerStatic(self, createRoutingProcessorPlugin, nullptr,
                        ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME, "Routing processor plug-in",
                        "Routing processor plug-in to manager")) {
        return 0;
    }
    return 1;
}

// Turns a configuration name into a running processor. The name may denote a route, which stands
// for the route's processor, or a processor element itself. Null is returned, with a message, when
// the service is not started, the name is unknown or of another kind, or the processor is not
// enabled.
void *ROUTERService_lookUpProcessor(struct ROUTERService *self, const char *fullName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, fullName, return nullptr);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "service not started");
        return nullptr;
    }
    QELXMLUTILSObject *element = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    if (!findEntityElement(self, &element, &kind, fullName)) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_TRANSFORMATION_NOT_FOUND_FAILURE_s, fullName);
        return nullptr;
    }
    ROUTERProcessor *processor = nullptr;
    if (kind == ROUTER_CFG_ENTITY_KIND_ROUTE) {
        // A route of a session that never started has no engine object to read through.
        auto *route = static_cast<ROUTERTopicRoute *>(
            ROUTERCfgFileTopicRoute_narrow(element)->_parent.object);
        if (route == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "entity not created");
            return nullptr;
        }
        processor = ROUTERTopicRoute_getProcessor(route);
    } else if (ROUTERCfgFileProcessor *cfg = ROUTERCfgFileProcessor_narrow(element)) {
        // A processor element refers to its processor directly, while a route element refers to
        // the topic route, which has to be asked. The object may be null here; the test below
        // covers both ways.
        processor = static_cast<ROUTERProcessor *>(cfg->object);
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "the specified entity is not a Processor");
        return nullptr;
    }
    if (processor == nullptr || !ROUTERProcessor_isEnabled(processor)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Processor not enabled");
        return nullptr;
    }
    return processor;
}

/* ---- Entity operations ------------------------------------------------------------------------
 */

struct ROUTERDomainRoute *ROUTERService_findDomainRoute(struct ROUTERService *self,
                                                        const char *name) {
    // Compares whole names, case included, and returns the first match. An unknown name gives null
    // without a message, so a caller for whom that is an error must report it.
    ROUTERLog_precondition(SUBMODULE, self == nullptr || name == nullptr, return nullptr);
    for (ROUTERDomainRoute *route = firstDomainRoute(self); route != nullptr;
         route = nextDomainRoute(route)) {
        ROUTERLog_precondition(
            SUBMODULE, route->_domainRouteCfg == nullptr || route->_domainRouteCfg->name == nullptr,
            return nullptr);
        if (std::strcmp(route->_domainRouteCfg->name, name) == 0) {
            return route;
        }
    }
    return nullptr;
}

int ROUTERService_findEntityElement(struct ROUTERService *self, QELXMLUTILSObject **element,
                                    DDS_UnsignedLong *entityKind, const char *fullName) {
    // The internal function writes through these pointers without looking at them, so they are
    // checked here, at the public entry.
    ROUTERLog_precondition(SUBMODULE,
                           self == nullptr || element == nullptr || entityKind == nullptr ||
                               fullName == nullptr,
                           return 0);
    return findEntityElement(self, element, entityKind, fullName);
}

// Returns 1 when the configuration element was found, whether or not a runtime object is tied to
// it. *object is not tested here, so callers should check it before use, and read its type from
// *entityKind.
int ROUTERService_findEntity(struct ROUTERService *self, void **object,
                             DDS_UnsignedLong *entityKind, const char *fullName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, fullName, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, entityKind, return 0);
    QELXMLUTILSObject *element = nullptr;
    if (!findEntityElement(self, &element, entityKind, fullName)) {
        return 0;
    }
    *object = QELXMLUTILSObject_getUserData(element);
    return 1;
}

struct ROUTERDomainRoute *
ROUTERService_createDomainRoute(struct ROUTERService *self,
                                struct ROUTERCfgFileDomainRoute *domainRouteCfg) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRouteCfg == nullptr, return nullptr);
    ROUTERDomainRoute *route = ROUTERDomainRoute_new(domainRouteCfg, self);
    if (route == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "domain route");
        return nullptr;
    }
    // Listed before it is started, because ROUTERService_deleteDomainRoute, which cleans up after
    // a failed start, takes the route out of the list first. A route that is disabled in the
    // configuration stays listed without running.
    REDAInlineList_addNodeToBackEA(&self->_domainRouteList, &route->_node);
    if (domainRouteCfg->enabled && !ROUTERService_startDomainRoute(self, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start domain route");
        ROUTERService_deleteDomainRoute(self, route);
        return nullptr;
    }
    return route;
}

// Starts the route and then hands it to the discovery thread. A route that is already started
// returns 1 at once and is not attached a second time.
int ROUTERService_startDomainRoute(struct ROUTERService *self,
                                   struct ROUTERDomainRoute *domainRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return 0);
    if (domainRoute->started) {
        return 1;
    }
    if (!ROUTERDomainRoute_start(domainRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start domain route");
        return 0;
    }
    if (!ROUTERServiceDiscoveryThread_attachDomainRoute(&self->_discoveryThread, domainRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach domain route");
        // A started route that the discovery thread does not know would never have its streams
        // discovered, so the start is undone and reported as failed.
        ROUTERService_stopDomainRoute(self, domainRoute);
        return 0;
    }
    return 1;
}

// Works in the reverse order of the start: the route is detached first, so that the discovery
// thread no longer reaches it while it is being stopped. If the detach fails, the route is left
// running. A route that is not started counts as stopped.
int ROUTERService_stopDomainRoute(struct ROUTERService *self,
                                  struct ROUTERDomainRoute *domainRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return 0);
    if (!domainRoute->started) {
        return 1;
    }
    if (!ROUTERServiceDiscoveryThread_detachDomainRoute(&self->_discoveryThread, domainRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach domain route");
        return 0;
    }
    if (!ROUTERDomainRoute_stop(domainRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop domain route");
        return 0;
    }
    return 1;
}

// Returns nothing: a caller learns from the list whether the route is gone. A route that cannot be
// deleted is put at the back, so loops that take the first route each time move on to the next
// one.
void ROUTERService_deleteDomainRoute(struct ROUTERService *self,
                                     struct ROUTERDomainRoute *domainRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return );
    REDAInlineList_removeNodeEA(&self->_domainRouteList, &domainRoute->_node);
    if (!ROUTERDomainRoute_delete(domainRoute)) {
        // Still running: it stays listed, and nothing it uses may go.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "domain route");
        REDAInlineList_addNodeToBackEA(&self->_domainRouteList, &domainRoute->_node);
    }
}

// Starts a route that the service created but did not start, or that was disabled since. The
// service must be started, because only its start ties an object to the configuration element.
int ROUTERService_enableDomainRoute(struct ROUTERService *self,
                                    struct ROUTERCfgFileDomainRoute *domainRouteCfg) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRouteCfg == nullptr, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "service not started");
        return 0;
    }
    ROUTERLog_precondition(SUBMODULE, domainRouteCfg->object == nullptr, return 0);
    // The configured flag is raised around the start only, so that a route configured as disabled
    // can run now without changing what the next start of the service does.
    const int ok = ROUTERService_withEnabledRaisedI(&domainRouteCfg->enabled, [&] {
        return ROUTERService_startDomainRoute(
            self, static_cast<ROUTERDomainRoute *>(domainRouteCfg->object));
    });
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start domain route");
        return 0;
    }
    return 1;
}

// Stops the route but keeps it listed, and its object tied to the configuration, so that
// ROUTERService_enableDomainRoute can start it again. The configured flag is not changed.
int ROUTERService_disableDomainRoute(struct ROUTERService *self,
                                     struct ROUTERCfgFileDomainRoute *domainRouteCfg) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRouteCfg == nullptr, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "service already stopped");
        // With the service stopped no route runs, so the wish is already met and 1 is returned,
        // whereas enabling a route in the same state fails.
        return 1;
    }
    ROUTERLog_precondition(SUBMODULE, domainRouteCfg->object == nullptr, return 0);
    if (!ROUTERService_stopDomainRoute(self,
                                       static_cast<ROUTERDomainRoute *>(domainRouteCfg->object))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop domain route");
        return 0;
    }
    return 1;
}

// Shared by pause and resume, with pause choosing the direction. The change is made with the route
// blocked, and a route that is not started is refused, since there is nothing running to pause.
static int ROUTERService_changeDomainRouteI(struct ROUTERService *self,
                                            struct ROUTERDomainRoute *domainRoute, int pause) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return 0);
    if (!domainRoute->started) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "DomainRoute not enabled");
        return 0;
    }
    return ROUTERService_changeBlockedI(self, domainRoute, "block DomainRoute",
                                        pause ? "pause domain route" : "resume domain route", [&] {
                                            return pause ? ROUTERDomainRoute_pause(domainRoute)
                                                         : ROUTERDomainRoute_resume(domainRoute);
                                        });
}

int ROUTERService_pauseDomainRoute(struct ROUTERService *self,
                                   struct ROUTERDomainRoute *domainRoute) {
    return ROUTERService_changeDomainRouteI(self, domainRoute, 1);
}

int ROUTERService_resumeDomainRoute(struct ROUTERService *self,
                                    struct ROUTERDomainRoute *domainRoute) {
    return ROUTERService_changeDomainRouteI(self, domainRoute, 0);
}

// Changes the routes in list order and ends at the first failure, without undoing earlier ones. A
// route that is not started counts as a failure: with A started, B not started and C started, a
// pause reaches A, fails at B and leaves C running.
static int ROUTERService_changeAllI(struct ROUTERService *self, int pause) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Service not started");
        return 0;
    }
    for (ROUTERDomainRoute *route = firstDomainRoute(self); route != nullptr;
         route = nextDomainRoute(route)) {
        if (!ROUTERService_changeDomainRouteI(self, route, pause)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                pause ? "pause domain route" : "resume domain route");
            return 0;
        }
    }
    return 1;
}

int ROUTERService_pause(struct ROUTERService *self) {
    return ROUTERService_changeAllI(self, 1);
}

int ROUTERService_resume(struct ROUTERService *self) {
    return ROUTERService_changeAllI(self, 0);
}

struct ROUTERSession *ROUTERService_findSession(struct ROUTERService *self,
                                                const char *domainRouteName,
                                                const char *sessionName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || sessionName == nullptr, return nullptr);
    // A null domain route name is caught in ROUTERService_findDomainRoute, which logs it and
    // returns null, so the result is null just as for an unknown route.
    ROUTERDomainRoute *domainRoute = ROUTERService_findDomainRoute(self, domainRouteName);
    return domainRoute != nullptr ? ROUTERDomainRoute_findSession(domainRoute, sessionName)
                                  : nullptr;
}

/* A session's state change with its domain route blocked; a start raises the
 * configuration's flag for the call only, so that the next start still does what it says. */
static int ROUTERService_changeSessionCfgI(struct ROUTERService *self,
                                           struct ROUTERCfgFileSession *sessionCfg, int start) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || sessionCfg == nullptr, return 0);
    auto *session = static_cast<ROUTERSession *>(sessionCfg->object);
    // The element exists as soon as the configuration is loaded, but its session only once the
    // service has created it. A request that comes earlier is refused here, before the session is
    // asked for its domain route.
    if (session == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "entity not created");
        return 0;
    }
    ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(session);
    ROUTERLog_preconditionNull(SUBMODULE, domainRoute, return 0);
    return ROUTERService_changeBlockedI(
        self, domainRoute, "block DomainRoute", start ? "start session" : "stop session", [&] {
            if (!start) {
                return ROUTERSession_stop(session);
            }
            return ROUTERService_withEnabledRaisedI(&sessionCfg->enabled,
                                                    [&] { return ROUTERSession_start(session); });
        });
}

int ROUTERService_enableSession(struct ROUTERService *self,
                                struct ROUTERCfgFileSession *sessionCfg) {
    return ROUTERService_changeSessionCfgI(self, sessionCfg, 1);
}

int ROUTERService_disableSession(struct ROUTERService *self,
                                 struct ROUTERCfgFileSession *sessionCfg) {
    return ROUTERService_changeSessionCfgI(self, sessionCfg, 0);
}

// Shared by pause and resume. The change runs with the session's domain route blocked, and the
// route is found through the session, so the caller need not name it. Resuming is done by
// ROUTERSession_run.
static int ROUTERService_pauseSessionI(struct ROUTERService *self, struct ROUTERSession *session,
                                       int pause) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || session == nullptr, return 0);
    ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(session);
    ROUTERLog_preconditionNull(SUBMODULE, domainRoute, return 0);
    return ROUTERService_changeBlockedI(
        self, domainRoute, "detach DomainRoute", pause ? "pause Session" : "resume Session",
        [&] { return pause ? ROUTERSession_pause(session) : ROUTERSession_run(session); });
}

int ROUTERService_pauseSession(struct ROUTERService *self, struct ROUTERSession *session) {
    return ROUTERService_pauseSessionI(self, session, 1);
}

int ROUTERService_resumeSession(struct ROUTERService *self, struct ROUTERSession *session) {
    return ROUTERService_pauseSessionI(self, session, 0);
}

// Suspends or resumes the thread pools of all sessions directly, without blocking their domain
// routes as a pause does. It ends at the first failure and undoes nothing: if the second of three
// sessions fails, the first stays suspended and the third is not reached.
static int ROUTERService_suspendSessionsI(struct ROUTERService *self, int suspend) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Service not started");
        return 0;
    }
    for (ROUTERDomainRoute *route = firstDomainRoute(self); route != nullptr;
         route = nextDomainRoute(route)) {
        for (ROUTERSession *session = ROUTERDomainRoute_getFirstSession(route); session != nullptr;
             session = ROUTERSession_getNext(session)) {
            const int ok = suspend ? ROUTERSession_suspendThreads(session)
                                   : ROUTERSession_resumeThreads(session);
            if (!ok) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    suspend ? "suspend Session's thread pool"
                                            : "resume Session's thread pool");
                return 0;
            }
        }
    }
    return 1;
}

int ROUTERService_suspendSessions(struct ROUTERService *self) {
    return ROUTERService_suspendSessionsI(self, 1);
}

int ROUTERService_resumeSessions(struct ROUTERService *self) {
    return ROUTERService_suspendSessionsI(self, 0);
}

// One route that needs Java is enough. The answer comes from the routes that exist now, so it is 0
// as long as the service has not created them.
int ROUTERService_needsJniSupport(struct ROUTERService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (ROUTERDomainRoute *route = firstDomainRoute(self); route != nullptr;
         route = nextDomainRoute(route)) {
        if (ROUTERDomainRoute_needsJniSupport(route)) {
            return 1;
        }
    }
    return 0;
}

} // extern "C"
