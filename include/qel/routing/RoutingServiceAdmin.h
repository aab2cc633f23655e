/* The public C interface of the routing engine for configuration and administration: look-ups
 * of the loaded configuration, configuration changes run as administration commands without
 * DDS, the update bracket, the host's interceptor and shutdown hook, the administration support
 * functions that administration tools build and read requests and replies with, the product
 * information and the heap-snapshot loop. */
#ifndef qel_routing_RoutingServiceAdmin_h
#define qel_routing_RoutingServiceAdmin_h

#include "qel/routing/HeapMonitor.h"
#include "qel/routing/ProductInfo.h"
#include "qel/routing/RoutingService.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_Service_Admin_CommandReply;
struct QEL_RoutingServiceAdminRequester;
struct QEL_RoutingServiceRoute;
struct DDS_DomainParticipantImpl;
struct DDS_DomainParticipantQos;
struct DDS_TypeCode;

/* ---- Administration bodies ------------------------------------------------------------------ */

typedef enum {
    QEL_SERVICE_ADMIN_SCHEME_FILE = 0,
    QEL_SERVICE_ADMIN_SCHEME_STRING = 1,
    QEL_SERVICE_ADMIN_SCHEME_SERVICE = 2,
    QEL_SERVICE_ADMIN_SCHEME_OTHER = 3
} QEL_RoutingServiceAdminSchemeKind;

extern const char *const QEL_SERVICE_ADMIN_SCHEME_FILE_NAME;     /* "file://" */
extern const char *const QEL_SERVICE_ADMIN_SCHEME_STRING_NAME;   /* "str://" */
extern const char *const QEL_SERVICE_ADMIN_SCHEME_SERVICE_NAME;  /* "service://" */
extern const char *const QEL_SERVICE_ADMIN_SCHEME_OTHER_NAME;    /* "" */
extern const char *const QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME; /* "resource://" */

/* What a resource path may end in besides an entity. */
typedef enum {
    QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE = 0,
    QEL_SERVICE_CONFIG_WELL_KNOWN_RESOURCE = 1,
    QEL_SERVICE_STATE_WELL_KNOWN_RESOURCE = 2,
    QEL_SERVICE_MESSAGE_WELL_KNOWN_RESOURCE = 3,
    QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE = 4
} QEL_ServiceWellKnownResourceKind;
extern const char *const QEL_SERVICE_WELL_KNOWN_RESOURCE_KIND_NAMES[4];

typedef enum {
    QEL_SERVICE_NONE_CUSTOM_METHOD = 0,
    QEL_SERVICE_ANNOUNCE_CUSTOM_METHOD = 1,
    QEL_SERVICE_SAVE_CUSTOM_METHOD = 2,
    QEL_SERVICE_ADD_PEER_CUSTOM_METHOD = 3,
    QEL_SERVICE_REMOVE_PEER_CUSTOM_METHOD = 4,
    QEL_SERVICE_UNKNOWN_CUSTOM_METHOD = 5
} QEL_ServiceCustomMethodKind;
extern const char *const QEL_SERVICE_CUSTOM_METHOD_NAMES[5];

/* The path kinds programs build administration paths from. */
#define REMOTE_SERVICE_REMOTE_RESOURCE_KIND_COUNT 22
extern const char
    *const REMOTE_SERVICE_REMOTE_RESOURCE_KIND[REMOTE_SERVICE_REMOTE_RESOURCE_KIND_COUNT];

/* The exact name's kind; UNKNOWN for any other text and for NULL. */
QEL_ServiceWellKnownResourceKind QEL_ServiceWellKnownResourceKind_fromString(const char *name);
QEL_ServiceCustomMethodKind QEL_ServiceCustomMethodKind_fromString(const char *name);

/* The serializer of a sample type: with a NULL buffer, serialize_to_buffer gives the size. */
struct QEL_RoutingServiceDataPlugin {
    void *plugin_data;
    DDS_Boolean (*serialize_to_buffer)(void *plugin_data, char *buffer, DDS_UnsignedLong *length,
                                       const void *sample);
    DDS_Boolean (*deserialize_from_buffer)(void *plugin_data, void *sample, const char *buffer,
                                           DDS_UnsignedLong length);
};

DDS_Boolean QEL_RoutingServiceAdminSupport_serialize_sample_into_request_octet_body(
    struct QEL_Service_Admin_CommandRequest *request,
    const struct QEL_RoutingServiceDataPlugin *data_plugin, const void *sample);
DDS_Boolean QEL_RoutingServiceAdminSupport_serialize_sample_into_reply_octet_body(
    struct QEL_Service_Admin_CommandReply *reply,
    const struct QEL_RoutingServiceDataPlugin *data_plugin, const void *sample);
DDS_Boolean QEL_RoutingServiceAdminSupport_set_state_in_request(
    struct QEL_Service_Admin_CommandRequest *request, QEL_Service_EntityStateKind state);
DDS_Boolean
QEL_RoutingServiceAdminSupport_set_state_in_reply(struct QEL_Service_Admin_CommandReply *reply,
                                                  QEL_Service_EntityStateKind state);
QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_get_state_from_request(
    const struct QEL_Service_Admin_CommandRequest *request);
QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_get_state_from_reply(
    const struct QEL_Service_Admin_CommandReply *reply);
QEL_RoutingServiceAdminSchemeKind QEL_RoutingServiceAdminSupport_get_scheme_kind(const char *body);
const char *QEL_RoutingServiceAdminSupport_get_body_content(const char *body);
/* Strips the enclosing double quotes of a "str://" content in place. */
char *QEL_RoutingServiceAdminSupport_get_xml_from_string_body_content(char *content);
/* The reply's string body becomes a buffer for required_length characters and a terminator:
 * the reply's own when it is large enough, else *dynamic_buffer, grown as needed (the caller
 * keeps and frees it with free()). */
DDS_Boolean QEL_RoutingServiceAdminSupport_set_string_body_buffer(
    struct QEL_Service_Admin_CommandReply *reply, DDS_Long preallocated_length,
    char **dynamic_buffer, DDS_Long *dynamic_length, DDS_Long required_length);
DDS_Boolean QEL_RoutingServiceAdminSupport_set_octet_body_contiguous_buffer(
    struct QEL_Service_Admin_CommandReply *reply, char **dynamic_buffer, DDS_Long *dynamic_length,
    DDS_Long required_length);
struct QEL_RoutingServiceAdminRequester *
QEL_RoutingServiceAdminSupport_create_requester(DDS_Long domain_id, DDS_Long response_timeout_sec);
void QEL_RoutingServiceAdminSupport_delete_requester(
    struct QEL_RoutingServiceAdminRequester *requester);
DDS_Boolean QEL_RoutingServiceAdminRequester_has_matching_replier(
    struct QEL_RoutingServiceAdminRequester *self);
DDS_Boolean QEL_RoutingServiceAdminRequester_has_matching_repliers(
    struct QEL_RoutingServiceAdminRequester *self, DDS_Long replier_count);
DDS_Boolean
QEL_RoutingServiceAdminReplier_has_matching_requester(struct QEL_RoutingServiceAdminReplier *self);

/* ---- Configuration look-ups ----------------------------------------------------------------- */

/* The element (the XML utilities' object) of the named entity of that kind, or NULL. */
void *QEL_RoutingService_lookup_xml_entity(QEL_RoutingService *self,
                                           QEL_RoutingServiceEntityKind entity_kind,
                                           const char *xml_entity_full_name);
void *QEL_RoutingService_lookup_processor(QEL_RoutingService *self,
                                          const char *processor_full_name);
/* The loaded service's XML; free it with QEL_RoutingService_free_string. */
char *QEL_RoutingService_get_configuration(QEL_RoutingService *self);
void QEL_RoutingService_print_available_config(const struct QEL_RoutingServiceProperty *property);
/* Expands every "$(NAME)" reference in the subtree of `xml_element` (the XML utilities' object),
 * with values from the process environment, `user_environment` and the configuration variables
 * of the configuration. An element inside a document takes the configuration variables of its
 * document; a whole document that is not merged yet takes those of the root its user data points
 * to (the documents merged before it, or NULL). TRUE on success; FALSE, logged, on a NULL
 * argument or a failed expansion (the failing element is left unchanged). */
DDS_Boolean QEL_RoutingService_expand_xml_variables(
    void *xml_element, const struct QEL_RoutingServiceProperties *user_environment);
typedef struct DDS_TypeCode *(*QEL_RoutingServiceTypeProviderFnc)(const char *name);
void QEL_RoutingService_set_type_provider_function(QEL_RoutingServiceTypeProviderFnc provider);

/* ---- Configuration changes ------------------------------------------------------------------ */

/* Names are fully qualified configuration names or resource paths beginning with "/". */
DDS_Boolean QEL_RoutingService_create_entity(QEL_RoutingService *self, const char *parent_name,
                                             const char *file_name, const char *xml_snippet);
DDS_Boolean QEL_RoutingService_delete_entity(QEL_RoutingService *self, const char *entity_name);

/* ---- Update bracket and route attachment ---------------------------------------------------- */

DDS_Boolean QEL_RoutingService_begin_update(QEL_RoutingService *self);
DDS_Boolean QEL_RoutingService_end_update(QEL_RoutingService *self);
DDS_Boolean QEL_RoutingService_detach_route(QEL_RoutingService *self,
                                            struct QEL_RoutingServiceRoute *route);
DDS_Boolean QEL_RoutingService_attach_route(QEL_RoutingService *self,
                                            struct QEL_RoutingServiceRoute *route);
DDS_Boolean QEL_RoutingService_suspend_sessions(QEL_RoutingService *self);
DDS_Boolean QEL_RoutingService_resume_sessions(QEL_RoutingService *self);

/* ---- Administration ------------------------------------------------------------------------- */

/* Only while the service is stopped. */
DDS_Boolean QEL_RoutingService_set_config_interceptor(
    QEL_RoutingService *self, const struct QEL_RoutingServiceConfigInterceptor *config_interceptor);
DDS_Boolean QEL_RoutingService_set_remote_shutdown_hook(
    QEL_RoutingService *self, const struct QEL_RoutingServiceRemoteShutdownHook *shutdown_hook);
/* Runs the request as if it had arrived on the administration topic. With *reply NULL on entry
 * the engine's own reply is used and stored there, valid until QEL_RoutingService_return_reply.
 * A request for another service is not run: the reply says so with an error. */
void QEL_RoutingService_execute_command(QEL_RoutingService *self,
                                        struct QEL_Service_Admin_CommandReply **reply,
                                        const struct QEL_Service_Admin_CommandRequest *request);
void QEL_RoutingService_return_reply(QEL_RoutingService *self,
                                     struct QEL_Service_Admin_CommandReply *reply);
/* NULL while the administration server is not started. */
struct QEL_RoutingServiceAdminReplier *
QEL_RoutingService_get_admin_replier(QEL_RoutingService *self);
/* Sends a reply through the administration replier, related to the request whose sample
 * information the interceptor received. */
DDS_Boolean
QEL_RoutingServiceAdminReplier_send_reply(struct QEL_RoutingServiceAdminReplier *self,
                                          const struct QEL_Service_Admin_CommandReply *reply,
                                          const struct DDS_SampleInfo *request_info);
struct DDS_DomainParticipantImpl *QEL_RoutingService_create_remote_admin_participant(
    DDS_Long domain_id, const struct DDS_DomainParticipantQos *participant_qos,
    const char *service_name, DDS_Long service_kind);

/* ---- Product information -------------------------------------------------------------------- */

/* The strings are not copied: they must outlive their use. */
void QEL_RoutingService_set_product_info(const struct QEL_RoutingServiceProductInfo *info);
void QEL_RoutingService_reset_product_info(void);
const struct QEL_RoutingServiceProductInfo *QEL_RoutingService_get_product_info(void);

/* ---- Heap snapshots ------------------------------------------------------------------------- */

/* Blocks: snapshots every period until *exit_loop_flag is true or, with a positive limit, that
 * many seconds have passed. */
void QEL_RoutingService_execute_heap_snapshot_loop(
    const struct QEL_RoutingServiceHeapMonitorProperty *property, DDS_Long stop_after_sec,
    const volatile DDS_Boolean *exit_loop_flag);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_RoutingServiceAdmin_h */
