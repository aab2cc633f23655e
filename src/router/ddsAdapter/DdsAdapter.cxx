/*
 * Builds the DDS adapter record, fills its plug-in table and serves the calls that arrive through
 * that table. The table is embedded in the record and its adapter_plugin_data points back to it,
 * which is how the callbacks find their state. New connections are linked into the record's list
 * under its exclusive area, and the same area covers their normal removal and the walk that
 * decides on route optimization. Two further helpers, for default entity names and for forwarding
 * between types, use no adapter state.
 */
#include "router/ddsAdapter/DdsAdapter.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/ProductVersion.h"
#include "osapi/Heap.h"
#include "router/common/Concurrency.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsStreamWriter.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

// Counts characters without the terminator.
const size_t kEntityNameMax = 255;
const char *const kAreaName = "Adapter EA.";

// The cast holds only while the list node is the first member of ROUTERDdsConnectionNode; moving
// it would make this read the wrong memory.
ROUTERDdsConnection *connectionOf(REDAInlineListNode *node) {
    return reinterpret_cast<ROUTERDdsConnectionNode *>(node)->connection;
}

} // namespace

extern "C" {

QEL_RoutingServiceAdapterPluginExt *
ROUTERDdsAdapter_new(const struct ROUTERDdsAdapterProperty *property,
                     struct ROUTERServiceParticipantFactory *serviceParticipantFactory,
                     struct ROUTERServiceContext *serviceContext,
                     struct ROUTERConcurrency *concurrency) {
    ROUTERDdsAdapter *self = qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "ROUTERDdsAdapter", ROUTERDdsAdapter_initialize, property,
        serviceParticipantFactory, serviceContext, concurrency);
    // Callers see just the embedded table; the record around it is reached again through
    // adapter_plugin_data.
    return self != nullptr ? &self->_parent : nullptr;
}

int ROUTERDdsAdapter_initialize(struct ROUTERDdsAdapter *self,
                                const struct ROUTERDdsAdapterProperty *property,
                                struct ROUTERServiceParticipantFactory *serviceParticipantFactory,
                                struct ROUTERServiceContext *serviceContext,
                                struct ROUTERConcurrency *concurrency) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, serviceParticipantFactory, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    // Zeroing first gives finalize a null area to test and keeps the table's callbacks null until
    // the end of this function.
    std::memset(self, 0, sizeof(*self));
    self->_property = *property;
    self->_participantFactory = serviceParticipantFactory;
    self->_concurrency = concurrency;
    self->_ea = ROUTERConcurrency_createExclusiveArea(
        concurrency, ROUTERConcurrency_DDS_ADAPTER_EA_LEVEL, "RS_ADAPTER_EA");
    // Nothing has been acquired yet at this point, so this failure returns without finalize,
    // unlike the tracker failure below.
    if (self->_ea == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "RS_ADAPTER_EA");
        return 0;
    }
    REDAInlineList_init(&self->_connectionList);
    if (!ROUTERDdsSubscriptionFilterTracker_initialize(
            &self->subscriptionFilterTracker, serviceContext, concurrency,
            &ROUTERDdsStreamWriter_g_FILTER_OPERATIONS)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "ROUTERDdsSubscriptionFilterTracker");
        ROUTERDdsAdapter_finalize(self);
        return 0;
    }

    /* The table stays empty until here: a half-built adapter is never callable. */
    struct DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
    // Must come before the assignments that follow, since it initializes the same table they fill
    // in.
    QEL_RoutingServiceAdapter_initialize(&self->_parent);
    self->_parent.plugin_version.major = version.major;
    self->_parent.plugin_version.minor = version.minor;
    self->_parent.plugin_version.release = version.release;
    self->_parent.plugin_version.revision = version.revision;
    self->_parent.plugin_delete = ROUTERDdsAdapter_destroy;
    self->_parent.create_connection = ROUTERDdsAdapter_createConnection;
    self->_parent.delete_connection = ROUTERDdsAdapter_deleteConnection;
    // The callbacks get this pointer as their first argument and cast it back to the adapter;
    // destroy reads it from the table instead.
    self->_parent.adapter_plugin_data = self;
    return 1;
}

// Releases in the reverse order of creation, the tracker before the area. It also serves a
// half-built adapter, so the area is tested and then cleared. Connections are not deleted here;
// deleteConnection does that one at a time.
void ROUTERDdsAdapter_finalize(struct ROUTERDdsAdapter *self) {
    if (self == nullptr) {
        return;
    }
    ROUTERDdsSubscriptionFilterTracker_finalize(&self->subscriptionFilterTracker);
    if (self->_ea != nullptr) {
        ROUTERConcurrency_deleteExclusiveArea(self->_concurrency, self->_ea);
        self->_ea = nullptr;
    }
}

void ROUTERDdsAdapter_destroy(QEL_RoutingServiceAdapterPluginExt *adapter,
                              struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, adapter, return );
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), adapter->adapter_plugin_data,
                             ROUTERDdsAdapter_finalize);
}

// The connection is built before the area is taken, so the area is held just for linking it into
// the list. A failure after the argument checks goes to one exit that logs, sets the environment's
// error and undoes what was done.
QEL_RoutingServiceConnectionExt *ROUTERDdsAdapter_createConnection(
    void *adapterPluginData, const char *routingServiceName, const char *routingServiceGroup,
    const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, adapterPluginData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, subDiscoveryListener, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, pubDiscoveryListener, return nullptr);
    ROUTERDdsAdapter *self = static_cast<ROUTERDdsAdapter *>(adapterPluginData);
    ROUTERDdsConnection *connection = ROUTERDdsConnection_new(
        self, routingServiceName, routingServiceGroup, registeredTypes, registeredTypeCount,
        subDiscoveryListener, pubDiscoveryListener, properties, env);
    if (connection == nullptr) {
        goto done;
    }
    {
        // The inner block ends the guard's life before the function returns the connection.
        // Leaving is called explicitly because its failure has to be reported, which a destructor
        // could not do.
        ROUTERAreaGuard area(self->_concurrency, self->_ea, kAreaName, SUBMODULE);
        if (!area.held()) {
            goto done;
        }
        REDAInlineList_addNodeToFrontEA(&self->_connectionList, &connection->_node.node);
        if (!area.leave()) {
            goto done;
        }
    }
    return &connection->_parent;

done:
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "error creating connection");
    QEL_RoutingServiceEnvironment_set_error(env, "error creating connection");
    if (connection != nullptr) {
        // The node is in the list only if the failure came after linking, that is, on leaving the
        // area; if entering failed, it was never added. A linked node has to come out before the
        // connection is deleted, or a later walk would follow a dangling pointer.
        if (REDAInlineList_isNodeInList(&self->_connectionList, &connection->_node.node)) {
            REDAInlineList_removeNodeEA(&self->_connectionList, &connection->_node.node);
        }
        ROUTERDdsConnection_delete(connection);
    }
    return nullptr;
}

// Unlinks first and deletes afterwards, outside the area, so a walk of the list cannot reach a
// connection that is being torn down.
void ROUTERDdsAdapter_deleteConnection(void *adapterPluginData,
                                       QEL_RoutingServiceConnectionExt *connection,
                                       struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, adapterPluginData, return );
    ROUTERLog_preconditionNull(SUBMODULE, connection, return );
    ROUTERDdsAdapter *self = static_cast<ROUTERDdsAdapter *>(adapterPluginData);
    ROUTERDdsConnection *ddsConnection =
        static_cast<ROUTERDdsConnection *>(connection->connection_data);
    {
        ROUTERAreaGuard area(self->_concurrency, self->_ea, kAreaName, SUBMODULE);
        // Without the area the connection stays both listed and alive, and the caller learns of it
        // through the environment.
        if (!area.held()) {
            goto done;
        }
        REDAInlineList_removeNodeEA(&self->_connectionList, &ddsConnection->_node.node);
        if (!area.leave()) {
            goto done;
        }
    }
    ROUTERDdsConnection_delete(ddsConnection);
    return;

done:
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "error deleting connection");
    QEL_RoutingServiceEnvironment_set_error(env, "error deleting connection");
}

// A name that is already set wins and is left alone, even when it is empty. Otherwise the default
// is copied into a newly allocated string that the policy then holds.
int ROUTERDdsAdapter_setupEntityNameQosPolicy(struct DDS_EntityNameQosPolicy *entityNameQos,
                                              const char *defaultName) {
    ROUTERLog_preconditionNull(SUBMODULE, entityNameQos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, defaultName, return 0);
    if (entityNameQos->name != nullptr) {
        return 1;
    }
    size_t length = std::strlen(defaultName);
    // A default of 300 characters keeps the first 255 and logs a warning; one of exactly 255 is
    // kept whole without a warning.
    size_t kept = length > kEntityNameMax ? kEntityNameMax : length;
    // DDS_String_alloc reserves room for the terminator beyond the given length, so writing at
    // index kept stays inside the buffer.
    entityNameQos->name = DDS_String_alloc(kept);
    if (entityNameQos->name == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "default entity name");
        return 0;
    }
    std::memcpy(entityNameQos->name, defaultName, kept);
    entityNameQos->name[kept] = '\0';
    if (length > kEntityNameMax) {
        ROUTERLog_warn(
            SUBMODULE, QEL_LOG_ANY_ss,
            "default entity name too long. Value truncated. Resulting name: ", entityNameQos->name);
    }
    return 1;
}

// The return value says whether the question could be answered, and the answer itself goes to
// canFastForward. That is set to false before the first query, so a failed query leaves false
// behind.
int ROUTERDdsAdapter_canFastForwardTypes(DDS_Boolean *canFastForward,
                                         const DDS_TypeCode *sourceTypeCode,
                                         const DDS_TypeCode *targetTypeCode,
                                         DDS_DataRepresentationId_t targetDataRepresentation) {
    ROUTERLog_preconditionNull(SUBMODULE, canFastForward, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sourceTypeCode, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, targetTypeCode, return 0);
    *canFastForward = DDS_BOOLEAN_FALSE;
    /* No type here uses a flat-data language binding. */
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_ExtensibilityKind kind = DDS_TypeCode_extensibility_kind(targetTypeCode, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "type extensibility kind");
        return 0;
    }
    // The target's extensibility picks the test: a mutable target needs the subset check below,
    // and other kinds are decided by comparing maximum serialized sizes.
    if (kind != DDS_MUTABLE_EXTENSIBILITY) {
        // A result of 0 or below means the source's largest sample is no bigger than the target's,
        // so it fits the outgoing buffer: -1 and 0 allow forwarding, 1 does not.
        DDS_Long compare = DDS_TypeCode_max_serialized_size_compare(sourceTypeCode, targetTypeCode,
                                                                    targetDataRepresentation, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "exception checking if type fits outgoing CDR buffer");
            return 0;
        }
        *canFastForward = compare <= 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        return 1;
    }
    // The order of the arguments matters: it asks whether the target is a subset of the source,
    // not the reverse.
    DDS_Boolean subset = DDS_TypeCode_is_subset_of(targetTypeCode, sourceTypeCode, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "exception checking if type is a subset");
        return 0;
    }
    *canFastForward = subset;
    return 1;
}

// Returns 1 for an empty list. A return of 0 can mean a null argument, trouble with the area or a
// connection without a participant, and callers cannot tell these apart.
int ROUTERDdsAdapter_isSimpleRouteOptimizationAllowedForTopic(struct ROUTERDdsAdapter *self,
                                                              const char *topicName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, topicName, return 0);
    ROUTERAreaGuard area(self->_concurrency, self->_ea, kAreaName, SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    /* Data protection does not exist on this platform: every connection reports none, so the
     * walk only confirms the list is readable. */
    int allowed = 1;
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_connectionList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        if (connectionOf(node)->ddsParticipant == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "topic protection kind");
            allowed = 0;
            break;
        }
    }
    // A failure to leave overrides the result of the walk, so 1 is returned only after the area
    // was released properly.
    if (!area.leave()) {
        return 0;
    }
    return allowed;
}

} // extern "C"
