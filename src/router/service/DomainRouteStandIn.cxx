// STAND-IN until domain routes, connections, sessions and the discovery thread exist.
#include "router/service/DomainRouteStandIn.h"

#include <cstring>

#include "osapi/Heap.h"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/log/RouterLog.h"
#include "router/service/PluginManager.h"
#include "router/service/Service.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

} // namespace

extern "C" {

// Looks up the adapter plug-in of each connection before anything is allocated, so a failed lookup
// returns with nothing to release and the configuration untouched. A configuration without
// connections passes the loop and still gets its object. The caller owns the result and hands it
// back through ROUTERDomainRoute_delete.
struct ROUTERDomainRoute *ROUTERDomainRoute_new(struct ROUTERCfgFileDomainRoute *domainRouteCfg,
                                                struct ROUTERService *service) {
    ROUTERLog_precondition(SUBMODULE, domainRouteCfg == nullptr || service == nullptr,
                           return nullptr);
    ROUTERPluginManager *manager = service->context.pluginLoader;
    for (ROUTERCfgFileAbstractConnection *connection =
             ROUTERCfgFileDomainRoute_getFirstAbstractConnection(domainRouteCfg);
         connection != nullptr; connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(
                                    domainRouteCfg, connection)) {
        const char *pluginName = connection->pluginName;
        // A connection without a plug-in name, or a service without a plug-in manager, takes the
        // same path as an unknown plug-in: plugin stays null, the adapter stays null and creation
        // fails below.
        ROUTERPlugin *plugin = pluginName != nullptr && manager != nullptr
                                   ? ROUTERPluginManager_lookupPluginByName(manager, pluginName)
                                   : nullptr;
        ROUTERPluginInstance *adapter =
            plugin != nullptr ? ROUTERPlugin_getInstance(plugin) : nullptr;
        // An instance that exists is not enough: its _init must carry the adapter class, so a
        // plug-in of another class is refused like a missing one. The name is replaced by "(none)"
        // in the message because it can be null here.
        if (adapter == nullptr || adapter->_init != ROUTER_PLUGIN_CLASS_ADAPTER_EXT) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "adapter plugin not found: ",
                                pluginName != nullptr ? pluginName : "(none)");
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERDomainRoute object");
            return nullptr;
        }
    }
    ROUTERDomainRoute *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, ROUTERDomainRoute) == nullptr) {
        return nullptr;
    }
    // The node is only prepared here; linking the domain route into a list is left to the caller.
    REDAInlineListNode_init(&self->_node);
    self->_domainRouteCfg = domainRouteCfg;
    self->_service = service;
    // The back pointer is set last, after the last step that can fail, so the configuration never
    // points to a half-built object.
    domainRouteCfg->object = self;
    return self;
}

int ROUTERDomainRoute_start(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->started = 1;
    return 1;
}

// Clears paused together with started, so a domain route stopped while paused does not come back
// paused at its next start, which sets started alone.
int ROUTERDomainRoute_stop(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->started = 0;
    self->paused = 0;
    return 1;
}

void ROUTERDomainRoute_delete(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The back pointer is cleared only while it still names this object; if the configuration has
    // since been given another domain route, that one's pointer survives. The node is not unlinked
    // here, so a list holding it must let go of it before the memory is freed.
    if (self->_domainRouteCfg != nullptr && self->_domainRouteCfg->object == self) {
        self->_domainRouteCfg->object = nullptr;
    }
    QELOsapiHeap_free(self);
}

// Touches only paused and does not look at started, so pausing a domain route that is not running
// also succeeds.
int ROUTERDomainRoute_pause(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->paused = 1;
    return 1;
}

int ROUTERDomainRoute_resume(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->paused = 0;
    return 1;
}

// Repeats the plug-in lookup by name through the stored service, which therefore has to outlive
// the domain route. The first Java plug-in settles the answer as 1; a connection whose plug-in
// cannot be found is passed over, not reported as an error.
int ROUTERDomainRoute_needsJniSupport(struct ROUTERDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERPluginManager *manager = self->_service->context.pluginLoader;
    for (ROUTERCfgFileAbstractConnection *connection =
             ROUTERCfgFileDomainRoute_getFirstAbstractConnection(self->_domainRouteCfg);
         connection != nullptr; connection = ROUTERCfgFileDomainRoute_getNextAbstractConnection(
                                    self->_domainRouteCfg, connection)) {
        ROUTERPlugin *plugin =
            connection->pluginName != nullptr && manager != nullptr
                ? ROUTERPluginManager_lookupPluginByName(manager, connection->pluginName)
                : nullptr;
        if (plugin != nullptr && ROUTERPlugin_isJava(plugin)) {
            return 1;
        }
    }
    return 0;
}

int ROUTERServiceDiscoveryThread_initialize(struct ROUTERServiceDiscoveryThread *self, void *) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Wipes the whole structure, _jniSupport included, so
    // ROUTERServiceDiscoveryThread_setJniSupport has an effect only when called after this.
    std::memset(self, 0, sizeof(*self));
    self->_initialized = 1;
    return 1;
}

int ROUTERServiceDiscoveryThread_start(struct ROUTERServiceDiscoveryThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->_started = 1;
    return 1;
}

int ROUTERServiceDiscoveryThread_stop(struct ROUTERServiceDiscoveryThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    self->_started = 0;
    return 1;
}

// Checks its arguments and records nothing, so the thread holds no pointer to the domain route
// afterwards and detaching has nothing to undo.
int ROUTERServiceDiscoveryThread_attachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return 0);
    return 1;
}

int ROUTERServiceDiscoveryThread_detachDomainRoute(struct ROUTERServiceDiscoveryThread *self,
                                                   struct ROUTERDomainRoute *domainRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || domainRoute == nullptr, return 0);
    return 1;
}

void ROUTERServiceDiscoveryThread_setJniSupport(struct ROUTERServiceDiscoveryThread *self,
                                                int jniSupport) {
    // Null is quietly accepted here and in finalize, without the precondition check the other
    // thread functions make.
    if (self != nullptr) {
        self->_jniSupport = jniSupport;
    }
}

// Can be repeated, since it only resets the two flags. _jniSupport keeps its value until the next
// initialize wipes it.
void ROUTERServiceDiscoveryThread_finalize(struct ROUTERServiceDiscoveryThread *self) {
    if (self != nullptr) {
        self->_initialized = 0;
        self->_started = 0;
    }
}

} // extern "C"
