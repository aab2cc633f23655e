/* The older adapter plug-in interface: one single table holds every operation of the adapter,
 * its connections, sessions, stream readers and stream writers, which are plain handles owned
 * by the plug-in. The engine still accepts such a table (class number 7654321) and presents it
 * through the tables of AdapterPlugin.h. The older interface has no read (stream_reader_read
 * lends samples the engine takes), no selectors, content queries, stream requests, GUIDs,
 * writes with parameters, built-in streams or writer listener.
 *
 * The environment is the last argument of every operation; a create or get operation that
 * sets an error fails, also when it returned a handle. */
#ifndef qel_routing_LegacyAdapterPlugin_h
#define qel_routing_LegacyAdapterPlugin_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *QEL_RoutingServiceConnection;
typedef void *QEL_RoutingServiceSession;
typedef void *QEL_RoutingServiceStreamReader;
typedef void *QEL_RoutingServiceStreamWriter;

/* May be called from any plug-in thread; the engine is only woken up by it. */
typedef void (*QEL_RoutingServiceStreamReaderListener_OnDataAvailableFcn)(
    QEL_RoutingServiceStreamReader stream_reader, void *listener_data);

typedef struct QEL_RoutingServiceStreamReaderListener {
    void *listener_data;
    QEL_RoutingServiceStreamReaderListener_OnDataAvailableFcn on_data_available;
} QEL_RoutingServiceStreamReaderListener;

struct QEL_RoutingServiceAdapterPlugin;

typedef void (*QEL_RoutingServiceAdapterPlugin_DeleteFcn)(
    struct QEL_RoutingServiceAdapterPlugin *plugin, struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceConnection (*QEL_RoutingServiceAdapterPlugin_CreateConnectionFcn)(
    struct QEL_RoutingServiceAdapterPlugin *plugin, const char *routing_service_name,
    const char *routing_service_group_name,
    const QEL_RoutingServiceStreamReaderListener *output_stream_discovery_listener,
    const QEL_RoutingServiceStreamReaderListener *input_stream_discovery_listener,
    const struct QEL_RoutingServiceTypeInfo **registered_types, int registered_type_count,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceAdapterPlugin_DeleteConnectionFcn)(
    struct QEL_RoutingServiceAdapterPlugin *plugin, QEL_RoutingServiceConnection connection,
    struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceSession (*QEL_RoutingServiceConnection_CreateSessionFcn)(
    QEL_RoutingServiceConnection connection, const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnection_DeleteSessionFcn)(
    QEL_RoutingServiceConnection connection, QEL_RoutingServiceSession session,
    struct QEL_RoutingServiceEnvironment *env);

/* The session is NULL when the plug-in makes no sessions. */
typedef QEL_RoutingServiceStreamReader (*QEL_RoutingServiceConnection_CreateStreamReaderFcn)(
    QEL_RoutingServiceConnection connection, QEL_RoutingServiceSession session,
    const struct QEL_RoutingServiceStreamInfo *stream_info,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamReaderListener *listener,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnection_DeleteStreamReaderFcn)(
    QEL_RoutingServiceConnection connection, QEL_RoutingServiceStreamReader stream_reader,
    struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceStreamWriter (*QEL_RoutingServiceConnection_CreateStreamWriterFcn)(
    QEL_RoutingServiceConnection connection, QEL_RoutingServiceSession session,
    const struct QEL_RoutingServiceStreamInfo *stream_info,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnection_DeleteStreamWriterFcn)(
    QEL_RoutingServiceConnection connection, QEL_RoutingServiceStreamWriter stream_writer,
    struct QEL_RoutingServiceEnvironment *env);

/* NULL without an error: the connection discovers nothing on that side. */
typedef QEL_RoutingServiceStreamReader (*QEL_RoutingServiceConnection_GetDiscoveryReaderFcn)(
    QEL_RoutingServiceConnection connection, struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceTypeRepresentation (
    *QEL_RoutingServiceConnection_CopyTypeRepresentationFcn)(
    QEL_RoutingServiceConnection connection, int type_representation_kind,
    const QEL_RoutingServiceTypeRepresentation type_representation,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnection_DeleteTypeRepresentationFcn)(
    QEL_RoutingServiceConnection connection, int type_representation_kind,
    QEL_RoutingServiceTypeRepresentation type_representation,
    struct QEL_RoutingServiceEnvironment *env);

typedef const char *(*QEL_RoutingServiceConnection_ToStringFcn)(
    QEL_RoutingServiceConnection connection, struct QEL_RoutingServiceEnvironment *env);

/* The update operation of every entity: its handle first. */
typedef void (*QEL_RoutingServiceAdapterEntity_UpdateFcn)(
    void *entity, const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

/* Lends samples; the engine gives them back through stream_reader_return_loan. */
typedef void (*QEL_RoutingServiceStreamReader_ReadFcn)(QEL_RoutingServiceStreamReader stream_reader,
                                                       QEL_RoutingServiceSample **sample_list,
                                                       QEL_RoutingServiceSampleInfo **info_list,
                                                       int *count,
                                                       struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamReader_ReturnLoanFcn)(
    QEL_RoutingServiceStreamReader stream_reader, QEL_RoutingServiceSample *sample_list,
    QEL_RoutingServiceSampleInfo *info_list, int count, struct QEL_RoutingServiceEnvironment *env);

/* Returns the number of samples written. */
typedef int (*QEL_RoutingServiceStreamWriter_WriteFcn)(
    QEL_RoutingServiceStreamWriter stream_writer, const QEL_RoutingServiceSample *sample_list,
    const QEL_RoutingServiceSampleInfo *info_list, int count,
    struct QEL_RoutingServiceEnvironment *env);

/* Returned by the plug-in's create function (QEL_RoutingServiceAdapterPluginExt_CreateFcn's
 * signature). adapter_plugin_delete, adapter_plugin_create_connection and
 * adapter_plugin_delete_connection are required; every other operation may be NULL, and the
 * create and delete operations of one kind count only as a pair. */
typedef struct QEL_RoutingServiceAdapterPlugin {
    DDS_Long _init; /* QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_CLASS_ID */
    struct QEL_RoutingServiceVersion _rs_version;
    struct QEL_RoutingServiceVersion plugin_version;
    QEL_RoutingServiceAdapterPlugin_DeleteFcn adapter_plugin_delete;
    QEL_RoutingServiceAdapterPlugin_CreateConnectionFcn adapter_plugin_create_connection;
    QEL_RoutingServiceAdapterPlugin_DeleteConnectionFcn adapter_plugin_delete_connection;
    QEL_RoutingServiceConnection_CreateSessionFcn connection_create_session;
    QEL_RoutingServiceConnection_DeleteSessionFcn connection_delete_session;
    QEL_RoutingServiceConnection_CreateStreamReaderFcn connection_create_stream_reader;
    QEL_RoutingServiceConnection_DeleteStreamReaderFcn connection_delete_stream_reader;
    QEL_RoutingServiceConnection_CreateStreamWriterFcn connection_create_stream_writer;
    QEL_RoutingServiceConnection_DeleteStreamWriterFcn connection_delete_stream_writer;
    QEL_RoutingServiceConnection_GetDiscoveryReaderFcn connection_get_input_stream_discovery_reader;
    QEL_RoutingServiceConnection_GetDiscoveryReaderFcn
        connection_get_output_stream_discovery_reader;
    QEL_RoutingServiceConnection_CopyTypeRepresentationFcn connection_copy_type_representation;
    QEL_RoutingServiceConnection_DeleteTypeRepresentationFcn connection_delete_type_representation;
    QEL_RoutingServiceConnection_ToStringFcn connection_to_string;
    QEL_RoutingServiceAdapterEntity_UpdateFcn connection_update;
    QEL_RoutingServiceAdapterEntity_UpdateFcn session_update;
    QEL_RoutingServiceStreamReader_ReadFcn stream_reader_read;
    QEL_RoutingServiceStreamReader_ReturnLoanFcn stream_reader_return_loan;
    QEL_RoutingServiceAdapterEntity_UpdateFcn stream_reader_update;
    QEL_RoutingServiceStreamWriter_WriteFcn stream_writer_write;
    QEL_RoutingServiceAdapterEntity_UpdateFcn stream_writer_update;
    void *user_object; /* the plug-in's own; the engine never reads it */
} QEL_RoutingServiceAdapterPlugin;

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_LegacyAdapterPlugin_h */
