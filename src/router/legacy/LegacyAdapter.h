/* The bridge that presents an adapter of the older single-table interface through the extended
 * tables, so that the rest of the engine only deals with those. Each wrapper begins with its
 * extended table, whose data pointer is the wrapper itself, and holds the older handle. The
 * bridge has no lock and no thread: it runs on whichever engine thread calls the tables. */
#ifndef router_legacy_LegacyAdapter_h
#define router_legacy_LegacyAdapter_h

#include "qel/routing/LegacyAdapterPlugin.h"

/* Sub-module bits of the bridge's messages. */
#define ROUTER_SUBMODULE_MASK_LEGACY_ADAPTER 0x30000u

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERLegacyAdapter {
    QEL_RoutingServiceAdapterPluginExt _parent;
    /* Owned: deleted through its own adapter_plugin_delete when the bridge is finalized. */
    QEL_RoutingServiceAdapterPlugin *legacyAdapter;
};

struct ROUTERLegacyStreamReaderListener {
    QEL_RoutingServiceStreamReaderListenerExt _parent; /* a copy of the engine's listener */
    /* What the older plug-in is given: it calls back into the bridge reader. */
    QEL_RoutingServiceStreamReaderListener legacyListener;
};

struct ROUTERLegacyStreamReader {
    QEL_RoutingServiceStreamReaderExt _parent;
    QEL_RoutingServiceStreamReader legacyStreamReader;
    struct ROUTERLegacyAdapter *adapter;
    struct ROUTERLegacyStreamReaderListener listener;
};

struct ROUTERLegacyConnection {
    QEL_RoutingServiceConnectionExt _parent;
    QEL_RoutingServiceConnection legacyConnection;
    /* The discovery readers' handles belong to the older plug-in; these wrappers go with the
     * connection. */
    struct ROUTERLegacyStreamReader inputDiscoveryReader;
    struct ROUTERLegacyStreamReader outputDiscoveryReader;
    struct ROUTERLegacyAdapter *adapter;
};

struct ROUTERLegacySession {
    QEL_RoutingServiceSessionExt _parent;
    QEL_RoutingServiceSession legacySession;
    struct ROUTERLegacyAdapter *adapter;
};

struct ROUTERLegacyStreamWriter {
    QEL_RoutingServiceStreamWriterExt _parent;
    QEL_RoutingServiceStreamWriter legacyStreamWriter;
    struct ROUTERLegacyAdapter *adapter;
};

/* ---- Adapter ---- */

/* Wraps an older table; NULL on failure. When the table lacks a required operation it is
 * deleted through its adapter_plugin_delete, if it has one. */
QEL_RoutingServiceAdapterPluginExt *
ROUTERLegacyAdapter_new(QEL_RoutingServiceAdapterPlugin *legacyAdapter,
                        struct QEL_RoutingServiceEnvironment *env);
int ROUTERLegacyAdapter_initialize(struct ROUTERLegacyAdapter *self,
                                   QEL_RoutingServiceAdapterPlugin *legacyAdapter,
                                   struct QEL_RoutingServiceEnvironment *env);
void ROUTERLegacyAdapter_finalize(struct ROUTERLegacyAdapter *self,
                                  struct QEL_RoutingServiceEnvironment *env);
/* The extended plugin_delete: finalizes (deleting the older table) and frees the bridge. */
void ROUTERLegacyAdapter_delete(QEL_RoutingServiceAdapterPluginExt *adapter,
                                struct QEL_RoutingServiceEnvironment *env);
/* Frees the bridge alone, handing the older table back to its owner (a refused attach). */
void ROUTERLegacyAdapter_release(QEL_RoutingServiceAdapterPluginExt *adapter);
/* 1 when the older table has the operations a bridge needs; logs the first one missing. Lets a
 * caller that must keep the table on refusal check before wrapping. */
int ROUTERLegacyAdapter_hasRequiredOperations(const QEL_RoutingServiceAdapterPlugin *legacyAdapter);

QEL_RoutingServiceConnectionExt *ROUTERLegacyAdapter_createConnection(
    void *adapterPluginData, const char *routingServiceName, const char *routingServiceGroupName,
    const QEL_RoutingServiceStreamReaderListenerExt *outputStreamDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *inputStreamDiscoveryListener,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);
void ROUTERLegacyAdapter_deleteConnection(void *adapterPluginData,
                                          QEL_RoutingServiceConnectionExt *connection,
                                          struct QEL_RoutingServiceEnvironment *env);

/* ---- Connection ---- */

/* Fills the connection table with the operations the older table offers. */
void ROUTERLegacyConnection_fillTable(struct ROUTERLegacyConnection *self);
const char *ROUTERLegacyConnection_toString(void *connectionData,
                                            struct QEL_RoutingServiceEnvironment *env);

/* ---- Stream reader ---- */

/* Does not zero the record: a listener installed before stays. */
void ROUTERLegacyStreamReader_initialize(struct ROUTERLegacyStreamReader *self,
                                         QEL_RoutingServiceStreamReader legacyStreamReader,
                                         struct ROUTERLegacyAdapter *adapter);
void ROUTERLegacyStreamReader_setListener(
    struct ROUTERLegacyStreamReader *self,
    const QEL_RoutingServiceStreamReaderListenerExt *listener);
void ROUTERLegacyStreamReader_legacyOnDataAvailable(QEL_RoutingServiceStreamReader streamReader,
                                                    void *listenerData);

/* ---- Stream writer ---- */

void ROUTERLegacyStreamWriter_initialize(struct ROUTERLegacyStreamWriter *self,
                                         QEL_RoutingServiceStreamWriter legacyStreamWriter,
                                         struct ROUTERLegacyAdapter *adapter);

#ifdef __cplusplus
}
#endif

#endif /* router_legacy_LegacyAdapter_h */
