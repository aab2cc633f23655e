/* The life cycle inputs and outputs share: creation with its entity reports and transformation,
 * enable and disable around the adapter's stream reader or writer, deletion, and the update of
 * one port. Each direction supplies only what differs. Internal to the engine (C++ only). */
#ifndef router_service_StreamPortLifeCycle_h
#define router_service_StreamPortLifeCycle_h

#include "router/service/StreamPort.h"

struct ROUTERStreamPortListener;

namespace qel::router {

struct StreamPortDirection {
    QEL_RoutingServiceEntityKind kind;
    const char *objectName;       // "ROUTERStreamReader object"
    const char *notThisDirection; // "Configuration is not an input"
    const char *typeNotAvailable; // "input cannot be enabled because the type is not available yet"
    const char *enableTransformation;
    const char *adapterEntity; // "stream reader adapter"
    const char *invalidUpdate; // "input configuration update"
    const char *updateError;   // "... (adapter='%s'): native code=%d, %s)"
    const char *updateFatal;   // may hold one %s: the adapter's name
    // Creates the adapter entity whose listener data is `listener`; 1 when it exists.
    int (*createAdapterEntity)(ROUTERStreamPort *port, ROUTERStreamPortListener *listener);
    // Deletes the adapter entity; 1 when the adapter reported no error.
    int (*deleteAdapterEntity)(ROUTERStreamPort *port);
    int (*hasAdapterEntity)(const ROUTERStreamPort *port);
    int (*isEnabled)(const ROUTERStreamPort *port);
    // The adapter entity's update operation and data; NULL operation when it has none.
    QEL_RoutingServiceAdapterEntityExt_UpdateFcn (*adapterUpdate)(const ROUTERStreamPort *port,
                                                                  void **entityData);
};

// The port's loading of a transformation, its failure logged again.
int loadStreamPortTransformation(ROUTERStreamPort *port, ROUTERCfgFileTransformation *cfg,
                                 ROUTERPluginManager *loader);
// Resource identifier, entity reports, the port itself and the configured transformation.
int initializeStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction,
                         ROUTERCfgFileRouteStreamPort *cfg, ROUTERTopicRoute *route,
                         ROUTERServiceContext *context, ROUTERPluginManager *pluginManager);
void finalizeStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction);
int enableStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction);
int disableStreamPort(ROUTERStreamPort *port, const StreamPortDirection &direction);
int updateStreamPort(DDS_Long *updated, ROUTERCfgFileRouteStreamPort *cfg,
                     const ROUTERCfgFileRouteStreamPort *newCfg,
                     const StreamPortDirection &direction);
// The administration's update of one port: the proper update, then monitoring told.
int updateStreamPortFromAdministration(ROUTERCfgFileRouteStreamPort *cfg,
                                       const ROUTERCfgFileRouteStreamPort *newCfg,
                                       const StreamPortDirection &direction);

// Discovery changed what the port's automatic QoS follows: the adapter entity of an enabled port
// that follows it gets its own configuration again, the route detached meanwhile.
int refreshStreamPortQos(ROUTERStreamPort *port, const StreamPortDirection &direction);

} // namespace qel::router

#endif /* router_service_StreamPortLifeCycle_h */
