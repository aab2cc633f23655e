/* The adapter plug-in interface: the operation tables through which the engine opens
 * connections, sessions, stream readers and stream writers on a data domain, the listener
 * tables through which an adapter signals the engine, and the records that cross between them.
 *
 * Every table is a set of function pointers followed by one opaque data pointer, which the
 * engine passes back as the first argument of the table's operations; the root table's delete
 * operation receives the root table itself. Every operation receives an environment last: the
 * engine clears it before the call, and an adapter reports failure by setting an error in it
 * (error code 1) or a fatal error (2, which shuts the service down). A create operation that
 * returns NULL without an error fails with "Function returned NULL". */
#ifndef qel_routing_AdapterPlugin_h
#define qel_routing_AdapterPlugin_h

#include "qel/dds/DdsTypes.h"
#include "qel/routing/Infrastructure.h"
#include "qel/routing/PluginClass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opaque handles ------------------------------------------------------------------------ */

/* One sample in the adapter's own representation. */
typedef void *QEL_RoutingServiceSample;
/* The information of one sample; a DDS sample info for DDS adapters. */
typedef void *QEL_RoutingServiceSampleInfo;
/* A type in the representation named by its kind (QEL_RoutingServiceTypeRepresentationKind). */
typedef void *QEL_RoutingServiceTypeRepresentation;
/* An adapter's compiled content query. */
typedef void *QEL_RoutingServiceSelectorStateQueryData;

/* ---- Records ------------------------------------------------------------------------------- */

/* A loan from take or read; handed back to return_loan unchanged. */
typedef struct QEL_RoutingServiceLoanedSamples {
    QEL_RoutingServiceSample *data_array;
    QEL_RoutingServiceSampleInfo *info_array; /* may be NULL */
    int length;
} QEL_RoutingServiceLoanedSamples;

typedef enum {
    QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NONE = 0, /* any instance */
    QEL_ROUTING_SERVICE_INSTANCE_SELECTION_THIS = 1, /* only `instance_handle` */
    QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NEXT = 2  /* the instance after `instance_handle` */
} QEL_RoutingServiceInstanceSelectionKind;

typedef struct QEL_RoutingServiceSelectorContent {
    char *expression; /* in the adapter's filter language; DDS SQL for DDS adapters */
    struct DDS_StringSeq expression_parameters;
} QEL_RoutingServiceSelectorContent;

typedef struct QEL_RoutingServiceSelectorState {
    DDS_SampleStateMask sample_state;
    DDS_ViewStateMask view_state;
    DDS_InstanceStateMask instance_state;
    QEL_RoutingServiceInstanceSelectionKind instance_selection;
    DDS_InstanceHandle_t instance_handle;
    int sample_count_max;
    QEL_RoutingServiceSelectorContent content;
    /* The result of create_content_query, or NULL for no content filter. */
    QEL_RoutingServiceSelectorStateQueryData query_data;
} QEL_RoutingServiceSelectorState;

typedef enum {
    QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE = 0,
    QEL_ROUTING_SERVICE_WRITE_ACTION_DISPOSE = 1,
    QEL_ROUTING_SERVICE_WRITE_ACTION_UNREGISTER = 2
} QEL_RoutingServiceWriteActionKind;

typedef struct QEL_RoutingServiceWriteParams {
    struct DDS_WriteParams_t base;
    QEL_RoutingServiceWriteActionKind write_action;
    /* The one reader the sample is meant for, when answering a stream request. */
    DDS_GUID_t destination_output_stream_reader;
} QEL_RoutingServiceWriteParams;

typedef struct QEL_RoutingServiceStreamRequest {
    int service_id; /* the kind of request service, such as topic queries */
    DDS_GUID_t request_id;
    char *request_body;
    int request_body_length;
} QEL_RoutingServiceStreamRequest;

typedef struct QEL_RoutingServiceOutputStreamRequestStatus {
    DDS_InstanceHandle_t last_request_handle;
    int service_id;
    int current_count_change; /* positive when requests were created, negative when deleted */
} QEL_RoutingServiceOutputStreamRequestStatus;

/* ---- Listener tables, filled by the engine ------------------------------------------------- */

struct QEL_RoutingServiceStreamReaderExt;
struct QEL_RoutingServiceStreamWriterExt;

/* May be called from any adapter thread, also while the engine is inside a call into the same
 * adapter; the engine only uses `listener_data`. */
typedef void (*QEL_RoutingServiceStreamReaderListenerExt_OnDataAvailableFcn)(
    struct QEL_RoutingServiceStreamReaderExt *stream_reader, void *listener_data);

typedef struct QEL_RoutingServiceStreamReaderListenerExt {
    QEL_RoutingServiceStreamReaderListenerExt_OnDataAvailableFcn on_data_available;
    void *listener_data;
} QEL_RoutingServiceStreamReaderListenerExt;

/* The engine copies the status before returning, so the adapter may reuse it. */
typedef void (*QEL_RoutingServiceStreamWriterListenerExt_OnOutputStreamRequestReceivedFcn)(
    struct QEL_RoutingServiceStreamWriterExt *stream_writer, void *listener_data,
    const QEL_RoutingServiceOutputStreamRequestStatus *status);

typedef struct QEL_RoutingServiceStreamWriterListenerExt {
    QEL_RoutingServiceStreamWriterListenerExt_OnOutputStreamRequestReceivedFcn
        on_output_stream_request_received;
    void *listener_data;
} QEL_RoutingServiceStreamWriterListenerExt;

/* ---- Operations shared by every adapter entity ---------------------------------------------- */

/* Applies the entity's new configuration properties. */
typedef void (*QEL_RoutingServiceAdapterEntityExt_UpdateFcn)(
    void *entity_data, const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceAdapterEntityExt_GetGuidFcn)(
    void *entity_data, DDS_GUID_t *guid, struct QEL_RoutingServiceEnvironment *env);

/* ---- Stream reader --------------------------------------------------------------------------- */

/* take and read: loan samples (take also removes them). */
typedef void (*QEL_RoutingServiceStreamReaderExt_ReadFcn)(
    void *stream_reader_data, QEL_RoutingServiceSample **sample_list,
    QEL_RoutingServiceSampleInfo **info_list, int *count,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamReaderExt_ReadWithSelectorFcn)(
    void *stream_reader_data, QEL_RoutingServiceSample **sample_list,
    QEL_RoutingServiceSampleInfo **info_list, int *count,
    const QEL_RoutingServiceSelectorState *selector, struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamReaderExt_ReturnLoanFcn)(
    void *stream_reader_data, QEL_RoutingServiceSample *sample_list,
    QEL_RoutingServiceSampleInfo *info_list, int count,
    struct QEL_RoutingServiceEnvironment *env);

/* The old query data (may be NULL) is the adapter's to reuse or release. */
typedef QEL_RoutingServiceSelectorStateQueryData (*QEL_RoutingServiceStreamReaderExt_CreateContentQueryFcn)(
    void *stream_reader_data, QEL_RoutingServiceSelectorStateQueryData old_query_data,
    const QEL_RoutingServiceSelectorContent *content, struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamReaderExt_DeleteContentQueryFcn)(
    void *stream_reader_data, QEL_RoutingServiceSelectorStateQueryData query_data,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamReaderExt_CreateStreamRequestFcn)(
    void *stream_reader_data, QEL_RoutingServiceStreamRequest *stream_request,
    const QEL_RoutingServiceSampleInfo *stream_request_info,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamReaderExt_DeleteStreamRequestFcn)(
    void *stream_reader_data, int service_id, const DDS_GUID_t *request_guid,
    struct QEL_RoutingServiceEnvironment *env);

/* A stream reader; also the shape of the discovery readers, whose samples are
 * QEL_RoutingServiceStreamInfo pointers. take and return_loan are required. */
typedef struct QEL_RoutingServiceStreamReaderExt {
    QEL_RoutingServiceStreamReaderExt_ReadFcn take;
    QEL_RoutingServiceStreamReaderExt_ReadFcn read;
    QEL_RoutingServiceStreamReaderExt_ReadWithSelectorFcn take_w_selector;
    QEL_RoutingServiceStreamReaderExt_ReadWithSelectorFcn read_w_selector;
    QEL_RoutingServiceStreamReaderExt_ReturnLoanFcn return_loan;
    QEL_RoutingServiceStreamReaderExt_CreateContentQueryFcn create_content_query;
    QEL_RoutingServiceStreamReaderExt_DeleteContentQueryFcn delete_content_query;
    QEL_RoutingServiceAdapterEntityExt_GetGuidFcn get_guid;
    QEL_RoutingServiceStreamReaderExt_CreateStreamRequestFcn create_stream_request;
    QEL_RoutingServiceStreamReaderExt_DeleteStreamRequestFcn delete_stream_request;
    QEL_RoutingServiceAdapterEntityExt_UpdateFcn update;
    void *stream_reader_data;
} QEL_RoutingServiceStreamReaderExt;

/* ---- Stream writer --------------------------------------------------------------------------- */

/* Returns the number of samples written; fewer than `count` without an error is not a failure. */
typedef int (*QEL_RoutingServiceStreamWriterExt_WriteFcn)(
    void *stream_writer_data, const QEL_RoutingServiceSample *sample_list,
    const QEL_RoutingServiceSampleInfo *info_list, int count,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceStreamWriterExt_WriteWithParamsFcn)(
    void *stream_writer_data, const QEL_RoutingServiceSample sample,
    const QEL_RoutingServiceWriteParams *params, struct QEL_RoutingServiceEnvironment *env);

/* write is required. */
typedef struct QEL_RoutingServiceStreamWriterExt {
    QEL_RoutingServiceStreamWriterExt_WriteFcn write;
    QEL_RoutingServiceStreamWriterExt_WriteWithParamsFcn write_w_params;
    QEL_RoutingServiceAdapterEntityExt_GetGuidFcn get_guid;
    QEL_RoutingServiceAdapterEntityExt_UpdateFcn update;
    void *stream_writer_data;
} QEL_RoutingServiceStreamWriterExt;

/* ---- Session --------------------------------------------------------------------------------- */

typedef struct QEL_RoutingServiceSessionExt {
    QEL_RoutingServiceAdapterEntityExt_UpdateFcn update;
    /* Handed to create_stream_reader and create_stream_writer as their session data. */
    void *session_data;
} QEL_RoutingServiceSessionExt;

/* ---- Connection ------------------------------------------------------------------------------ */

typedef QEL_RoutingServiceSessionExt *(*QEL_RoutingServiceConnectionExt_CreateSessionFcn)(
    void *connection_data, const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnectionExt_DeleteSessionFcn)(
    void *connection_data, QEL_RoutingServiceSessionExt *session,
    struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceStreamReaderExt *(*QEL_RoutingServiceConnectionExt_CreateStreamReaderFcn)(
    void *connection_data, void *session_data,
    const struct QEL_RoutingServiceStreamInfo *stream_info,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamReaderListenerExt *listener,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnectionExt_DeleteStreamReaderFcn)(
    void *connection_data, QEL_RoutingServiceStreamReaderExt *stream_reader,
    struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceStreamWriterExt *(*QEL_RoutingServiceConnectionExt_CreateStreamWriterFcn)(
    void *connection_data, void *session_data,
    const struct QEL_RoutingServiceStreamInfo *stream_info,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *listener,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnectionExt_DeleteStreamWriterFcn)(
    void *connection_data, QEL_RoutingServiceStreamWriterExt *stream_writer,
    struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceStreamReaderExt *(*QEL_RoutingServiceConnectionExt_GetDiscoveryReaderFcn)(
    void *connection_data, struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceStreamReaderExt *(*QEL_RoutingServiceConnectionExt_LookupBuiltinStreamReaderFcn)(
    void *connection_data, const char *stream_name, struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceTypeRepresentation (*QEL_RoutingServiceConnectionExt_CopyTypeRepresentationFcn)(
    void *connection_data, int type_representation_kind,
    const QEL_RoutingServiceTypeRepresentation type_representation,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceConnectionExt_DeleteTypeRepresentationFcn)(
    void *connection_data, int type_representation_kind,
    QEL_RoutingServiceTypeRepresentation type_representation,
    struct QEL_RoutingServiceEnvironment *env);

typedef const char *(*QEL_RoutingServiceConnectionExt_ToStringFcn)(
    void *connection_data, struct QEL_RoutingServiceEnvironment *env);

/* create_session is optional: without it (or when it returns NULL without an error) the
 * connection serves as every session, with `connection_data` as session data. */
typedef struct QEL_RoutingServiceConnectionExt {
    QEL_RoutingServiceConnectionExt_CreateSessionFcn create_session;
    QEL_RoutingServiceConnectionExt_DeleteSessionFcn delete_session;
    QEL_RoutingServiceConnectionExt_CreateStreamReaderFcn create_stream_reader;
    QEL_RoutingServiceConnectionExt_DeleteStreamReaderFcn delete_stream_reader;
    QEL_RoutingServiceConnectionExt_CreateStreamWriterFcn create_stream_writer;
    QEL_RoutingServiceConnectionExt_DeleteStreamWriterFcn delete_stream_writer;
    /* Streams the connection can read from. */
    QEL_RoutingServiceConnectionExt_GetDiscoveryReaderFcn get_input_stream_discovery_reader;
    /* Streams the connection can write to. */
    QEL_RoutingServiceConnectionExt_GetDiscoveryReaderFcn get_output_stream_discovery_reader;
    QEL_RoutingServiceConnectionExt_LookupBuiltinStreamReaderFcn lookup_builtin_stream_reader;
    QEL_RoutingServiceConnectionExt_CopyTypeRepresentationFcn copy_type_representation;
    QEL_RoutingServiceConnectionExt_DeleteTypeRepresentationFcn delete_type_representation;
    QEL_RoutingServiceConnectionExt_ToStringFcn to_string;
    QEL_RoutingServiceAdapterEntityExt_UpdateFcn update;
    void *connection_data;
} QEL_RoutingServiceConnectionExt;

/* ---- Adapter root table ---------------------------------------------------------------------- */

struct QEL_RoutingServiceAdapterPluginExt;

typedef void (*QEL_RoutingServiceAdapterPluginExt_DeleteFcn)(
    struct QEL_RoutingServiceAdapterPluginExt *plugin, struct QEL_RoutingServiceEnvironment *env);

/* The two listeners wake the engine's discovery: the first when the output-stream discovery
 * reader has stream information to take, the second for the input-stream discovery reader.
 * `registered_types` are the types the configuration registers for the connection. */
typedef QEL_RoutingServiceConnectionExt *(*QEL_RoutingServiceAdapterPluginExt_CreateConnectionFcn)(
    void *plugin_data, const char *routing_service_name, const char *routing_service_group_name,
    const QEL_RoutingServiceStreamReaderListenerExt *output_stream_discovery_listener,
    const QEL_RoutingServiceStreamReaderListenerExt *input_stream_discovery_listener,
    const struct QEL_RoutingServiceTypeInfo **registered_types, int registered_type_count,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceAdapterPluginExt_DeleteConnectionFcn)(
    void *plugin_data, QEL_RoutingServiceConnectionExt *connection,
    struct QEL_RoutingServiceEnvironment *env);

/* Returned by the adapter's create function; begins like every plug-in root table. */
typedef struct QEL_RoutingServiceAdapterPluginExt {
    DDS_Long _init;
    struct QEL_RoutingServiceVersion _rs_version;
    struct QEL_RoutingServiceVersion plugin_version;
    QEL_RoutingServiceAdapterPluginExt_DeleteFcn plugin_delete;
    QEL_RoutingServiceAdapterPluginExt_CreateConnectionFcn create_connection;
    QEL_RoutingServiceAdapterPluginExt_DeleteConnectionFcn delete_connection;
    void *adapter_plugin_data;
} QEL_RoutingServiceAdapterPluginExt;

/* The create function a plug-in library names in the configuration. The properties are the
 * configured ones plus "qel.routing_service.app_name", "qel.routing_service.group_name",
 * "qel.routing_service.version" and "qel.routing_service.verbosity". */
typedef QEL_RoutingServiceAdapterPluginExt *(*QEL_RoutingServiceAdapterPluginExt_CreateFcn)(
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

/**
 * @brief Sets the table's class number and the engine version it was built against; call it on
 *        every table before returning it (the engine refuses a table without it).
 */
static inline void QEL_RoutingServiceAdapter_initialize(QEL_RoutingServiceAdapterPluginExt *plugin) {
    QEL_RoutingServicePlugin_initialize_class(&plugin->_init, &plugin->_rs_version,
                                              QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_EXT_CLASS_ID);
}

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_AdapterPlugin_h */
