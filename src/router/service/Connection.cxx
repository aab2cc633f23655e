/*
 * Manages one connection of a domain route and mediates the calls to the adapter plug-in behind
 * it. Initialization prepares the local resources, enabling creates the adapter connection with
 * its discovery readers, and only then can sessions, stream readers and stream writers be made.
 * Disabling undoes the enabling, and finalization disables first before releasing the rest. Most
 * adapter calls share the environment _env, which is cleared just before a call and checked right
 * after it. Session, stream and type representation calls to the adapter also run inside the
 * connection's exclusive area.
 */
#include "router/service/Connection.h"

#include <cstring>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/common/Concurrency.h"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/log/RouterLog.h"
#include "router/service/BuiltinStreamReader.h"
#include "router/service/DomainRouteAsParent.h"
#include "router/service/EntityReport.h"
#include "router/service/PluginManager.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceResourceId.h"
#include "xtypes/TypeCodeFactory.h"

namespace {

using qel::router::EntityActivity;
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Clears the connection's environment for the next adapter call.
QEL_RoutingServiceEnvironment *cleared(ROUTERConnection *self) {
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    return &self->_env;
}

// After a creating call: an error, or NULL without one ("Function returned NULL"), fails.
int checkCreated(ROUTERConnection *self, const void *created) {
    if (!ROUTERConnection_checkAdapterCall(self, &self->_env)) {
        return 0;
    }
    if (created == nullptr) {
        // The missing object is recorded as an error so that the second check logs it in the same
        // way as an error the adapter reports itself.
        QEL_RoutingServiceEnvironment_set_error(&self->_env, "Function returned NULL");
        ROUTERConnection_checkAdapterCall(self, &self->_env);
        return 0;
    }
    return 1;
}

// Only logs; the caller still has to fail the operation.
void notDefined(const char *what) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, what);
}

// Clearing the pointer makes a repeated call harmless. That is needed because
// ROUTERConnection_enable may already have deleted a condition that ROUTERConnection_finalize
// deletes again.
int deleteCondition(DDS_CountingCondition **condition) {
    if (*condition != nullptr) {
        DDS_CountingCondition_delete(*condition);
        *condition = nullptr;
    }
    return 1;
}

} // namespace

extern "C" {

struct ROUTERServiceContext *ROUTERConnection_getContext(const struct ROUTERConnection *self) {
    return self->_context;
}

// Turns an environment into a result: 1 without an error, 0 after logging the error under the
// adapter's name. The environment is left as it was, so the error can still be read afterwards. It
// comes as a parameter because the discovery readers pass their own.
int ROUTERConnection_checkAdapterCall(struct ROUTERConnection *self,
                                      const struct QEL_RoutingServiceEnvironment *env) {
    if (!QEL_RoutingServiceEnvironment_error_occurred(env)) {
        return 1;
    }
    ROUTERPlugin_logEnvironmentError(self->_context, self->adapterName, env);
    return 0;
}

struct ROUTERConnection *
ROUTERConnection_new(struct ROUTERDomainRoute *domainRoute,
                     struct ROUTERCfgFileAbstractConnection *xmlAbstractConnection,
                     QEL_RoutingServiceAdapterPluginExt *adapter, int isJavaAdapter) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "router connection",
                                 ROUTERConnection_initialize, domainRoute, xmlAbstractConnection,
                                 adapter, isJavaAdapter);
}

void ROUTERConnection_delete(struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // A connection that could not be disabled still has its adapter connection: it is kept.
    if (ROUTERConnection_finalize(self)) {
        qel::osapi::freeObject(self);
    }
}

// Prepares everything that does not need a live adapter connection. Success leaves
// connectionAdapter null, so ROUTERConnection_enable must follow before sessions or streams can be
// created.
int ROUTERConnection_initialize(struct ROUTERConnection *self,
                                struct ROUTERDomainRoute *domainRoute,
                                struct ROUTERCfgFileAbstractConnection *xmlAbstractConnection,
                                QEL_RoutingServiceAdapterPluginExt *adapter, int isJavaAdapter) {
    ROUTERLog_precondition(SUBMODULE,
                           self == nullptr || domainRoute == nullptr || adapter == nullptr ||
                               xmlAbstractConnection == nullptr,
                           return 0);
    // The zeroed fields let ROUTERConnection_finalize clean up after a partial initialization, as
    // it can tell what was never created.
    std::memset(self, 0, sizeof(*self));
    // The identifier comes first because the activity scope below is given it. A failure here
    // returns without finalizing, since neither the context nor any other resource is set yet.
    if (!ROUTERService_initializeResourceId(
            &self->_resourceId, ROUTERDomainRoute_getResourceId(domainRoute),
            QEL_ROUTING_SERVICE_ENTITY_KIND_CONNECTION, xmlAbstractConnection->name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    self->_context = ROUTERDomainRoute_getContext(domainRoute);
    self->_entityListenerContext.entity_kind = QEL_ROUTING_SERVICE_ENTITY_KIND_CONNECTION;
    self->_entityListenerContext.entity_name =
        qel::router::entityFullName(xmlAbstractConnection->xmlObject);
    int ok = 0;
    {
        EntityActivity scope(self->_context, self->_resourceId,
                             self->_entityListenerContext.entity_name,
                             QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
        REDAInlineListNode_init(&self->_node);
        ROUTERServiceContext_initializeEnvironment(self->_context, &self->_env);
        ROUTERServiceContext_onBeforeCreateEntity(self->_context, &self->_entityListenerContext);
        self->cfgFileAbstractConnection = xmlAbstractConnection;
        // The link back from the configuration lets ROUTERConnection_updateI find the running
        // connection; ROUTERConnection_finalize removes it.
        xmlAbstractConnection->object = self;
        self->adapter = adapter;
        // Borrowed from the configuration object, which therefore has to outlive the connection;
        // ROUTERConnection_getName reads from that object too.
        self->adapterName = xmlAbstractConnection->pluginName;
        self->isJavaAdapter = isJavaAdapter;
        // Each branch runs only if the ones before it passed, so the first problem is logged and
        // nothing after it is created. A missing adapter function, for example, stops the chain
        // before the exclusive area exists.
        if (adapter->plugin_delete == nullptr) {
            notDefined("plugin_delete not defined");
        } else if (adapter->create_connection == nullptr) {
            notDefined("create_connection not defined");
        } else if (adapter->delete_connection == nullptr) {
            notDefined("delete_connection not defined");
        } else if ((self->_connectionEA = ROUTERConcurrency_createExclusiveArea(
                        self->_context->_concurrency, ROUTERConcurrency_CONNECTION_EA_LEVEL,
                        "RS_CONNECTION_EA")) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "RS_CONNECTION_EA");
        } else if (!ROUTERConnection_createRegistryI(self)) {
            // logged there
        } else if ((self->pubCondition = DDS_CountingCondition_new()) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "input discovery condition");
        } else if ((self->subCondition = DDS_CountingCondition_new()) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                                "output discovery condition");
        } else {
            ok = 1;
        }
        // The outcome is stored before the listeners are notified, so they can tell a failed
        // creation from a successful one.
        self->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterCreateEntity(self->_context, &self->_entityListenerContext);
    }
    if (!ok) {
        // Runs after the creation scope has closed, since finalizing opens scopes of its own for
        // disabling and deleting. It releases whatever the chain above managed to create.
        ROUTERConnection_finalize(self);
    }
    return ok;
}

// Releases the contents but not the memory of the object, which ROUTERConnection_delete frees only
// when this returns 1.
int ROUTERConnection_finalize(struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Comes first because deleting the adapter connection still needs the adapter table, the
    // context and the environment.
    if (!ROUTERConnection_disable(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable Connection");
        return 0;
    }
    {
        EntityActivity scope(self->_context, self->_resourceId,
                             self->_entityListenerContext.entity_name,
                             QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
        ROUTERServiceContext_onBeforeDeleteEntity(self->_context, &self->_entityListenerContext);
        // The link is cleared only if it still points here, so another connection that has since
        // taken over the same configuration keeps its own link.
        if (self->cfgFileAbstractConnection != nullptr &&
            self->cfgFileAbstractConnection->object == self) {
            self->cfgFileAbstractConnection->object = nullptr;
        }
        ROUTERConnection_deleteRegistryI(self);
        deleteCondition(&self->pubCondition);
        deleteCondition(&self->subCondition);
        QELOsapiHeap_free(self->_xmlTypes);
        self->_xmlTypes = nullptr;
        if (self->_connectionEA != nullptr) {
            ROUTERConcurrency_deleteExclusiveArea(self->_context->_concurrency,
                                                  self->_connectionEA);
            self->_connectionEA = nullptr;
        }
        self->_entityListenerContext.ok = 1;
        ROUTERServiceContext_onAfterDeleteEntity(self->_context, &self->_entityListenerContext);
    }
    // Freed after the block because the activity scope above was given this pointer and lives
    // until the closing brace.
    DDS_String_free(self->_resourceId);
    self->_resourceId = nullptr;
    return 1;
}

// Creates the adapter connection and then wraps its discovery readers. Calling it on an enabled
// connection does nothing and succeeds. On a failure, the parts already made are taken down again
// through ROUTERConnection_disable.
int ROUTERConnection_enable(struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->connectionAdapter != nullptr) {
        return 1;
    }
    EntityActivity scope(self->_context, self->_resourceId,
                         self->_entityListenerContext.entity_name, "ENABLE");
    // Here "pub" goes with input streams and "sub" with output streams, as the discovery readers
    // below show. Each listener carries self so that the callback can find its connection. The two
    // structures are locals and end with this function.
    const QEL_RoutingServiceStreamReaderListenerExt pubListener = {
        ROUTERConnection_onPubDataAvailable, self};
    const QEL_RoutingServiceStreamReaderListenerExt subListener = {
        ROUTERConnection_onSubDataAvailable, self};
    // Declared before the first goto because C++ forbids a jump past an initialized declaration
    // into its scope.
    QEL_RoutingServiceStreamReaderExt *reader = nullptr;
    // Must precede create_connection, which receives the _xmlTypes array and its count.
    if (!ROUTERConnection_insertXMLTypes(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "registered XML types");
        goto done;
    }
    self->connectionAdapter = self->adapter->create_connection(
        self->adapter->adapter_plugin_data, self->_context->routingServiceName,
        self->_context->groupName, &subListener, &pubListener,
        const_cast<const QEL_RoutingServiceTypeInfo **>(self->_xmlTypes), self->_xmlTypeCount,
        &self->cfgFileAbstractConnection->properties, cleared(self));
    if (!checkCreated(self, self->connectionAdapter)) {
        goto done;
    }
    self->connectionAsSessionAdapter.update = nullptr;
    self->connectionAsSessionAdapter.session_data = self->connectionAdapter->connection_data;
    // Input discovery is optional in two ways: the adapter may lack the function, or may return
    // null without an error. Both leave pubBuiltinReader null, while a reported error fails the
    // enabling.
    if (self->connectionAdapter->get_input_stream_discovery_reader != nullptr) {
        reader = self->connectionAdapter->get_input_stream_discovery_reader(
            self->connectionAdapter->connection_data, cleared(self));
        if (!ROUTERConnection_checkAdapterCall(self, &self->_env)) {
            goto done;
        }
        if (reader != nullptr) {
            self->pubBuiltinReader = ROUTERBuiltinStreamReader_new(self, reader, self->_context);
            if (self->pubBuiltinReader == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "pub builtin reader");
                goto done;
            }
        }
    }
    // Follows the same rules for output streams. If this part fails, the input reader made above
    // is removed by the shared exit.
    if (self->connectionAdapter->get_output_stream_discovery_reader != nullptr) {
        reader = self->connectionAdapter->get_output_stream_discovery_reader(
            self->connectionAdapter->connection_data, cleared(self));
        if (!ROUTERConnection_checkAdapterCall(self, &self->_env)) {
            goto done;
        }
        if (reader != nullptr) {
            self->subBuiltinReader = ROUTERBuiltinStreamReader_new(self, reader, self->_context);
            if (self->subBuiltinReader == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "sub builtin reader");
                goto done;
            }
        }
    }
    // A connection announces only the streams its adapter has a discovery reader for.
    if (self->pubBuiltinReader == nullptr) {
        deleteCondition(&self->pubCondition);
    }
    if (self->subBuiltinReader == nullptr) {
        deleteCondition(&self->subCondition);
    }
    return 1;
done:
    // The enable scope is closed by hand so that the disable scope opened by the next call does
    // not nest inside it.
    scope.leave();
    ROUTERConnection_disable(self);
    return 0;
}

// Safe to repeat: a connection that was never enabled has no adapter connection to delete, and its
// readers are null.
int ROUTERConnection_disable(struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    EntityActivity scope(self->_context, self->_resourceId,
                         self->_entityListenerContext.entity_name, "DISABLE");
    ROUTERConnection_clearRegistryI(self);
    if (self->connectionAdapter != nullptr) {
        self->adapter->delete_connection(self->adapter->adapter_plugin_data,
                                         self->connectionAdapter, cleared(self));
        // A delete error is logged but does not stop the disabling. The pointer is dropped either
        // way, so the adapter is not asked to delete the same connection twice.
        ROUTERConnection_checkAdapterCall(self, &self->_env);
        self->connectionAdapter = nullptr;
    }
    self->connectionAsSessionAdapter.session_data = nullptr;
    // The wrappers can go after the adapter connection because deleting them does not touch the
    // adapter's reader they point to.
    ROUTERBuiltinStreamReader_delete(self->pubBuiltinReader);
    self->pubBuiltinReader = nullptr;
    ROUTERBuiltinStreamReader_delete(self->subBuiltinReader);
    self->subBuiltinReader = nullptr;
    return 1;
}

// For callers that do not need to know whether anything changed: the flag filled by
// ROUTERConnection_updateI is dropped.
int ROUTERConnection_update(struct ROUTERCfgFileAbstractConnection *cfg,
                            struct ROUTERCfgFileAbstractConnection *newCfg) {
    DDS_Long updated = 0;
    return ROUTERConnection_updateI(&updated, cfg, newCfg);
}

// Applies new settings to the running adapter first and to the stored configuration second, so a
// refusal by the adapter leaves the stored configuration as it was.
int ROUTERConnection_updateI(DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *cfg,
                             struct ROUTERCfgFileAbstractConnection *newCfg) {
    ROUTERLog_precondition(SUBMODULE, updated == nullptr || cfg == nullptr || newCfg == nullptr,
                           return 0);
    // A connection stays with the plug-in it was created from: going from plug-in "a" to "b" is
    // refused. If either name is null, the comparison is skipped.
    if (cfg->pluginName != nullptr && newCfg->pluginName != nullptr &&
        std::strcmp(cfg->pluginName, newCfg->pluginName) != 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "changing the plug-in type is not allowed");
        return 0;
    }
    auto *self = static_cast<ROUTERConnection *>(cfg->object);
    // Without a live adapter connection only the stored configuration changes; its properties are
    // handed to create_connection when the connection is enabled.
    if (self != nullptr && self->connectionAdapter != nullptr) {
        // A local environment is used here, so the update neither clears nor overwrites the
        // connection's shared _env.
        QEL_RoutingServiceEnvironment env;
        ROUTERServiceContext_initializeEnvironment(self->_context, &env);
        if (self->connectionAdapter->update == nullptr) {
            notDefined("update not defined");
            return 0;
        }
        self->connectionAdapter->update(self->connectionAdapter->connection_data,
                                        &newCfg->properties, &env);
        if (QEL_RoutingServiceEnvironment_error_occurred(&env)) {
            ROUTERLog_exception(SUBMODULE, ROUTER_LOG_UPDATE_CONNECTION_ERROR_sds,
                                self->adapterName, static_cast<int>(env.error.nativeCode),
                                env.error.message);
            return 0;
        }
    }
    if (!ROUTERCfgFileAbstractConnection_update(updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update Connection configuration");
        return 0;
    }
    return 1;
}

const char *ROUTERConnection_getName(const struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->cfgFileAbstractConnection->name;
}

struct ROUTERConnection *ROUTERConnection_getNext(const struct ROUTERConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The cast from node to connection relies on _node being at the start of ROUTERConnection;
    // moving that member would break the walk.
    return reinterpret_cast<ROUTERConnection *>(REDAInlineListNode_getNext(&self->_node));
}

/* ---- Adapter sessions, readers and writers ---------------------------------------------------
 */

QEL_RoutingServiceSessionExt *
ROUTERConnection_createSessionAdapter(struct ROUTERConnection *self,
                                      const struct QEL_RoutingServiceProperties *properties) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return nullptr);
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    if (table->create_session == nullptr) {
        return &self->connectionAsSessionAdapter;
    }
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return nullptr;
    }
    QEL_RoutingServiceSessionExt *session = nullptr;
    // Checked before creating, so that no session is made that could not be deleted later.
    if (table->delete_session == nullptr) {
        notDefined("delete_session not defined");
    } else {
        session = table->create_session(table->connection_data, properties, cleared(self));
        if (!ROUTERConnection_checkAdapterCall(self, &self->_env)) {
            // A session made before the adapter reported its error is not kept.
            if (session != nullptr) {
                table->delete_session(table->connection_data, session, cleared(self));
                ROUTERConnection_checkAdapterCall(self, &self->_env);
            }
            session = nullptr;
        } else if (session == nullptr) {
            session = &self->connectionAsSessionAdapter;
        }
    }
    if (!area.leave()) {
        return nullptr;
    }
    return session;
}

int ROUTERConnection_deleteSessionAdapter(struct ROUTERConnection *self,
                                          QEL_RoutingServiceSessionExt *sessionAdapter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (sessionAdapter == nullptr || sessionAdapter == &self->connectionAsSessionAdapter) {
        return 1;
    }
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return 0);
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return 0;
    }
    int ok = 0;
    if (table->delete_session == nullptr) {
        notDefined("delete_session not defined");
    } else {
        table->delete_session(table->connection_data, sessionAdapter, cleared(self));
        // Read while the area is still held, because another call through this connection could
        // clear the shared environment.
        ok = ROUTERConnection_checkAdapterCall(self, &self->_env);
    }
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// Creates a reader and accepts it only if it can both take samples and return loans. A null
// session is allowed and passes null session data to the adapter. The connection must be enabled.
QEL_RoutingServiceStreamReaderExt *ROUTERConnection_createStreamReaderAdapter(
    struct ROUTERConnection *self, QEL_RoutingServiceSessionExt *sessionAdapter,
    const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return nullptr);
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    if (table->create_stream_reader == nullptr) {
        notDefined("create_stream_reader not defined");
        return nullptr;
    }
    // The delete function is required in advance because a reader that fails the checks below has
    // to be deleted again.
    if (table->delete_stream_reader == nullptr) {
        notDefined("delete_stream_reader not defined");
        return nullptr;
    }
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return nullptr;
    }
    QEL_RoutingServiceStreamReaderExt *reader = table->create_stream_reader(
        table->connection_data, sessionAdapter != nullptr ? sessionAdapter->session_data : nullptr,
        streamInfo, properties, listener, cleared(self));
    // After an error the adapter may still have returned a reader. The pointer is therefore kept,
    // and the cleanup below decides by it.
    int ok = checkCreated(self, reader);
    if (ok && reader->take == nullptr) {
        notDefined("take not defined");
        ok = 0;
    } else if (ok && reader->return_loan == nullptr) {
        notDefined("return_loan not defined");
        ok = 0;
    }
    // The area is left before the cleanup because ROUTERConnection_deleteStreamReaderAdapter
    // enters it itself. A failure to leave also rejects the reader.
    if (!area.leave()) {
        ok = 0;
    }
    if (!ok && reader != nullptr) {
        ROUTERConnection_deleteStreamReaderAdapter(self, reader);
    }
    return ok ? reader : nullptr;
}

// Needs the live adapter connection whose data goes into the call, so readers have to be deleted
// before the connection is disabled.
int ROUTERConnection_deleteStreamReaderAdapter(struct ROUTERConnection *self,
                                               QEL_RoutingServiceStreamReaderExt *reader) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || reader == nullptr, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return 0);
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    if (table->delete_stream_reader == nullptr) {
        notDefined("delete_stream_reader not defined");
        return 0;
    }
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return 0;
    }
    table->delete_stream_reader(table->connection_data, reader, cleared(self));
    const int ok = ROUTERConnection_checkAdapterCall(self, &self->_env);
    return ok;
}

// Follows the same course as the creation of a reader, but a writer needs only its write function
// to be accepted.
QEL_RoutingServiceStreamWriterExt *ROUTERConnection_createStreamWriterAdapter(
    struct ROUTERConnection *self, QEL_RoutingServiceSessionExt *sessionAdapter,
    const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return nullptr);
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    if (table->create_stream_writer == nullptr) {
        notDefined("create_stream_writer not defined");
        return nullptr;
    }
    if (table->delete_stream_writer == nullptr) {
        notDefined("delete_stream_writer not defined");
        return nullptr;
    }
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return nullptr;
    }
    QEL_RoutingServiceStreamWriterExt *writer = table->create_stream_writer(
        table->connection_data, sessionAdapter != nullptr ? sessionAdapter->session_data : nullptr,
        streamInfo, properties, listener, cleared(self));
    int ok = checkCreated(self, writer);
    if (ok && writer->write == nullptr) {
        notDefined("write not defined");
        ok = 0;
    }
    if (!area.leave()) {
        ok = 0;
    }
    // Covers a writer without write as well as one returned together with an error; a null writer
    // leaves nothing to delete.
    if (!ok && writer != nullptr) {
        ROUTERConnection_deleteStreamWriterAdapter(self, writer);
    }
    return ok ? writer : nullptr;
}

// Like readers, writers must be deleted while the connection is still enabled, since the adapter
// table is reached through connectionAdapter.
int ROUTERConnection_deleteStreamWriterAdapter(struct ROUTERConnection *self,
                                               QEL_RoutingServiceStreamWriterExt *writer) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || writer == nullptr, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->connectionAdapter, return 0);
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    if (table->delete_stream_writer == nullptr) {
        notDefined("delete_stream_writer not defined");
        return 0;
    }
    ROUTERAreaGuard area = ROUTERConnection_area(self);
    if (!area.held()) {
        return 0;
    }
    table->delete_stream_writer(table->connection_data, writer, cleared(self));
    const int ok = ROUTERConnection_checkAdapterCall(self, &self->_env);
    return ok;
}

/* ---- Type representations ---------------------------------------------------------------------
 */

void ROUTERConnection_deleteTypeRepresentation(struct ROUTERConnection *self, DDS_Long kind,
                                               void *representation) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || representation == nullptr, return );
    QEL_RoutingServiceConnectionExt *table = self->connectionAdapter;
    // The presence of copy_type_representation decides who deletes. With it, the representation
    // goes to the adapter's own delete function and kind is passed along. Without it, or without a
    // live adapter connection, the pointer is treated as a DDS type code and kind is not used.
    if (table != nullptr && table->copy_type_representation != nullptr) {
        if (table->delete_type_representation == nullptr) {
            notDefined("delete_type_representation not defined");
            return;
        }
        ROUTERAreaGuard area = ROUTERConnection_area(self);
        if (!area.held()) {
            return;
        }
        table->delete_type_representation(table->connection_data, kind, representation,
                                          cleared(self));
        ROUTERConnection_checkAdapterCall(self, &self->_env);
        return;
    }
    if (!ROUTERConnection_deleteTypeCode(representation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete type code");
    }
}

// Makes a separate copy through the type code factory, to be released with
// ROUTERConnection_deleteTypeCode. A factory exception is reported as null.
void *ROUTERConnection_copyTypeCode(const void *typeCode) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *copy = DDS_TypeCodeFactory_clone_tc(
        DDS_TypeCodeFactory_get_instance(), static_cast<const DDS_TypeCode *>(typeCode), &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? copy : nullptr;
}

// Expects a type code made by the factory, such as a copy from ROUTERConnection_copyTypeCode, and
// returns 0 if the factory raises an exception.
int ROUTERConnection_deleteTypeCode(void *typeCode) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(),
                                  static_cast<DDS_TypeCode *>(typeCode), &ex);
    return ex == DDS_NO_EXCEPTION_CODE;
}

} // extern "C"

// Every caller must keep the returned guard in a local variable and test held() before it calls
// the adapter. Where the outcome of leaving matters, the caller also calls leave() and treats a
// failure as its own.
ROUTERAreaGuard ROUTERConnection_area(struct ROUTERConnection *self) {
    return ROUTERAreaGuard(self->_context->_concurrency, self->_connectionEA, "Connection EA.",
                           SUBMODULE);
}
