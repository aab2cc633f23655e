/* The public C interface of the routing engine for configuration and administration: look-ups
 * of the loaded configuration, configuration changes run as administration commands without
 * DDS, the update bracket, the host's interceptor and shutdown hook, the administration support
 * functions that administration tools build and read requests and replies with, the product
 * information and the heap-snapshot loop.
 *
 * Contract of every function below, as in RoutingService.h:
 * - Results: a DDS_Boolean is DDS_BOOLEAN_TRUE on success and DDS_BOOLEAN_FALSE on failure; a
 *   pointer is NULL on failure; an enumeration falls back to its INVALID, OTHER or UNKNOWN
 *   value. Every failure, a NULL argument included, is logged; nothing is thrown.
 * - Ownership: what the caller passes stays the caller's and is not kept unless said; what a
 *   function returns belongs to the engine unless said.
 * - Threads: calls on one service may come from any host thread; the engine serialises them. The
 *   administration support functions work on the caller's records only and keep no state. */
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

/**
 * @brief The kind named exactly (QEL_SERVICE_WELL_KNOWN_RESOURCE_KIND_NAMES).
 * @retval kind    the kind of that name ("" is the entity).
 * @retval UNKNOWN any other text, and NULL (not logged).
 */
QEL_ServiceWellKnownResourceKind QEL_ServiceWellKnownResourceKind_fromString(const char *name);
/**
 * @brief The custom method named exactly (QEL_SERVICE_CUSTOM_METHOD_NAMES).
 * @retval kind    the method of that name ("" is none).
 * @retval UNKNOWN any other text, and NULL (not logged).
 */
QEL_ServiceCustomMethodKind QEL_ServiceCustomMethodKind_fromString(const char *name);

/* The serializer of a sample type: with a NULL buffer, serialize_to_buffer gives the size. */
struct QEL_RoutingServiceDataPlugin {
    void *plugin_data;
    DDS_Boolean (*serialize_to_buffer)(void *plugin_data, char *buffer, DDS_UnsignedLong *length,
                                       const void *sample);
    DDS_Boolean (*deserialize_from_buffer)(void *plugin_data, void *sample, const char *buffer,
                                           DDS_UnsignedLong length);
};

/**
 * @brief Serializes `sample` with `data_plugin` into the request's octet body, resized to the
 *        serialized length.
 * @retval DDS_BOOLEAN_TRUE  serialized.
 * @retval DDS_BOOLEAN_FALSE the plug-in failed, the body could not grow, or `request`,
 *                           `data_plugin` or its serializer is NULL (a failed precondition).
 */
DDS_Boolean QEL_RoutingServiceAdminSupport_serialize_sample_into_request_octet_body(
    struct QEL_Service_Admin_CommandRequest *request,
    const struct QEL_RoutingServiceDataPlugin *data_plugin, const void *sample);
/**
 * @brief The same into a reply's octet body.
 */
DDS_Boolean QEL_RoutingServiceAdminSupport_serialize_sample_into_reply_octet_body(
    struct QEL_Service_Admin_CommandReply *reply,
    const struct QEL_RoutingServiceDataPlugin *data_plugin, const void *sample);
/**
 * @brief Puts `state` into the request's octet body as a serialized entity state.
 * @retval DDS_BOOLEAN_TRUE  done.
 * @retval DDS_BOOLEAN_FALSE out of memory or a NULL `request` (logged).
 */
DDS_Boolean QEL_RoutingServiceAdminSupport_set_state_in_request(
    struct QEL_Service_Admin_CommandRequest *request, QEL_Service_EntityStateKind state);
/**
 * @brief The same into a reply's octet body.
 */
DDS_Boolean
QEL_RoutingServiceAdminSupport_set_state_in_reply(struct QEL_Service_Admin_CommandReply *reply,
                                                  QEL_Service_EntityStateKind state);
/**
 * @brief The state a request carries: its serialized octet body or, when that is empty or a
 *        "resource://" body, its string body naming a state (compared ignoring case).
 * @retval state   the state.
 * @retval INVALID neither body holds one, or `request` is NULL (logged).
 */
QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_get_state_from_request(
    const struct QEL_Service_Admin_CommandRequest *request);
/**
 * @brief The state a reply carries: its serialized octet body or, when that is empty, its
 *        string body naming a state (compared ignoring case).
 * @retval state   the state.
 * @retval INVALID neither body holds one, or `reply` is NULL (logged).
 */
QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_get_state_from_reply(
    const struct QEL_Service_Admin_CommandReply *reply);
/**
 * @brief The scheme a body begins with after leading blanks: "file://", "str://" or
 *        "service://".
 * @retval kind  that scheme's kind.
 * @retval OTHER any other beginning, and NULL (a failed precondition).
 */
QEL_RoutingServiceAdminSchemeKind QEL_RoutingServiceAdminSupport_get_scheme_kind(const char *body);
/**
 * @brief The content of a body: a pointer into `body` after its leading blanks and its scheme.
 * @retval content the content (the whole text after the blanks for scheme OTHER).
 * @retval NULL    `body` is NULL (a failed precondition).
 */
const char *QEL_RoutingServiceAdminSupport_get_body_content(const char *body);
/**
 * @brief Strips the enclosing double quotes of a "str://" content in place: when `content`
 *        begins with a quote and has another, the last one becomes the terminator.
 * @retval xml  `content` + 1 when it was quoted, else `content` unchanged.
 * @retval NULL `content` is NULL (a failed precondition).
 */
char *QEL_RoutingServiceAdminSupport_get_xml_from_string_body_content(char *content);
/**
 * @brief Makes the reply's string body a buffer of `required_length` characters and a
 *        terminator: the reply's own when `preallocated_length` holds them, else
 *        `*dynamic_buffer` (`*dynamic_length` bytes), grown with realloc() as needed. The caller
 *        keeps the dynamic buffer, frees it with free(), and puts the reply's own string body
 *        back before the reply is finalized.
 * @retval DDS_BOOLEAN_TRUE  `reply->string_body` is the buffer.
 * @retval DDS_BOOLEAN_FALSE out of memory (`*dynamic_buffer` unchanged), a negative or maximal
 *                           `required_length`, or a NULL pointer (a failed precondition).
 */
DDS_Boolean QEL_RoutingServiceAdminSupport_set_string_body_buffer(
    struct QEL_Service_Admin_CommandReply *reply, DDS_Long preallocated_length,
    char **dynamic_buffer, DDS_Long *dynamic_length, DDS_Long required_length);
/**
 * @brief Makes the reply's octet body a contiguous buffer of `required_length` octets: its own
 *        when large enough, else a loan of `*dynamic_buffer`, grown with realloc() as needed
 *        (the body's own buffer is freed then). The caller keeps the dynamic buffer and unloans
 *        it from the body before the reply is finalized.
 * @retval DDS_BOOLEAN_TRUE  the body holds the buffer.
 * @retval DDS_BOOLEAN_FALSE out of memory, or a NULL pointer (a failed precondition).
 */
DDS_Boolean QEL_RoutingServiceAdminSupport_set_octet_body_contiguous_buffer(
    struct QEL_Service_Admin_CommandReply *reply, char **dynamic_buffer, DDS_Long *dynamic_length,
    DDS_Long required_length);
/**
 * @brief A requester of the administration topics with its own participant ("Shell") in the
 *        domain; it waits `response_timeout_sec` seconds for a reply.
 * @retval requester the requester, deleted with QEL_RoutingServiceAdminSupport_delete_requester.
 * @retval NULL      the participant or the requester could not be made (logged).
 */
struct QEL_RoutingServiceAdminRequester *
QEL_RoutingServiceAdminSupport_create_requester(DDS_Long domain_id, DDS_Long response_timeout_sec);
/**
 * @brief Deletes a requester and its participant; NULL is logged as a bad parameter.
 */
void QEL_RoutingServiceAdminSupport_delete_requester(
    struct QEL_RoutingServiceAdminRequester *requester);
/**
 * @brief QEL_RoutingServiceAdminRequester_has_matching_repliers with one replier.
 */
DDS_Boolean QEL_RoutingServiceAdminRequester_has_matching_replier(
    struct QEL_RoutingServiceAdminRequester *self);
/**
 * @brief Whether at least `replier_count` repliers match both the requester's writer and reader.
 * @retval DDS_BOOLEAN_TRUE  they do.
 * @retval DDS_BOOLEAN_FALSE fewer do, their status cannot be read, or `self` is NULL (logged).
 */
DDS_Boolean QEL_RoutingServiceAdminRequester_has_matching_repliers(
    struct QEL_RoutingServiceAdminRequester *self, DDS_Long replier_count);
/**
 * @brief Whether a requester matches both the replier's reader and writer.
 * @retval DDS_BOOLEAN_TRUE  one does.
 * @retval DDS_BOOLEAN_FALSE none does, their status cannot be read, or `self` is NULL (logged).
 */
DDS_Boolean
QEL_RoutingServiceAdminReplier_has_matching_requester(struct QEL_RoutingServiceAdminReplier *self);

/* ---- Configuration look-ups ----------------------------------------------------------------- */

/**
 * @brief The element (the XML utilities' object) of the entity of that fully qualified name in
 *        the loaded configuration, when it is of `entity_kind`. It belongs to the configuration
 *        and lives until the configuration is reloaded or the entity deleted.
 * @retval element the element.
 * @retval NULL    no such entity, one of another kind, or a NULL argument (logged).
 */
void *QEL_RoutingService_lookup_xml_entity(QEL_RoutingService *self,
                                           QEL_RoutingServiceEntityKind entity_kind,
                                           const char *xml_entity_full_name);
/**
 * @brief The processor object of a route, or of a processor element, of that fully qualified
 *        name, once the service is started; it belongs to its route.
 * @retval processor the engine's host of the processor (opaque here).
 * @retval NULL      the service is not started, no such entity, a route whose session never
 *                   started, not a processor, a processor not enabled, or a NULL argument
 *                   (logged).
 */
void *QEL_RoutingService_lookup_processor(QEL_RoutingService *self,
                                          const char *processor_full_name);
/**
 * @brief The loaded service's configuration as XML text, through the administration command
 *        handler (as a GET of the service).
 * @retval text the text, which the caller frees with QEL_RoutingService_free_string.
 * @retval NULL administration is not available, the command failed, or `self` is NULL (logged).
 */
char *QEL_RoutingService_get_configuration(QEL_RoutingService *self);
/**
 * @brief Prints the names (with their files and documentation) of the services that the
 *        property's configuration file or strings define to standard output, or "No
 *        configurations found". Needs no service; takes and releases the process-wide globals.
 *        A configuration that does not load, or a NULL `property`, is only logged.
 */
void QEL_RoutingService_print_available_config(const struct QEL_RoutingServiceProperty *property);
/**
 * @brief Expands every "$(NAME)" reference in the subtree of `xml_element` (the XML utilities'
 *        object), with values from the process environment, `user_environment` and the
 *        configuration variables of the configuration. An element inside a document takes the
 *        configuration variables of its document; a whole document that is not merged yet takes
 *        those of the root its user data points to (the documents merged before it, or NULL).
 * @retval DDS_BOOLEAN_TRUE  expanded.
 * @retval DDS_BOOLEAN_FALSE a NULL argument or a failed expansion (logged; the failing element
 *                           is left unchanged).
 */
DDS_Boolean QEL_RoutingService_expand_xml_variables(
    void *xml_element, const struct QEL_RoutingServiceProperties *user_environment);
/* Gives the type code of a route's stream (called with the stream name) before the built-in
 * types are tried; NULL: none. The code is not freed by the engine and must outlive its use. */
typedef struct DDS_TypeCode *(*QEL_RoutingServiceTypeProviderFnc)(const char *name);
/**
 * @brief Installs the process-wide type provider of every service's configuration (NULL removes
 *        it). Not synchronised: install it before services load configurations.
 */
void QEL_RoutingService_set_type_provider_function(QEL_RoutingServiceTypeProviderFnc provider);

/* ---- Configuration changes ------------------------------------------------------------------ */

/* Both run as administration commands through the engine's command handler, without DDS. Names
 * are fully qualified configuration names or resource paths beginning with "/". */

/**
 * @brief Creates the entity described by the file `file_name` or, when that is NULL, the XML
 *        text `xml_snippet`, as a child of `parent_name`.
 * @retval DDS_BOOLEAN_TRUE  the command succeeded.
 * @retval DDS_BOOLEAN_FALSE it failed (logged by the handler), administration is not available,
 *                           or `self`, `parent_name` or both texts are NULL (logged).
 */
DDS_Boolean QEL_RoutingService_create_entity(QEL_RoutingService *self, const char *parent_name,
                                             const char *file_name, const char *xml_snippet);
/**
 * @brief Deletes the entity of that name.
 * @retval DDS_BOOLEAN_TRUE  the command succeeded.
 * @retval DDS_BOOLEAN_FALSE it failed (logged by the handler; also for a name that exists not),
 *                           administration is not available, or a NULL argument (logged).
 */
DDS_Boolean QEL_RoutingService_delete_entity(QEL_RoutingService *self, const char *entity_name);

/* ---- Update bracket and route attachment ---------------------------------------------------- */

/* A NULL `self` (or `route`) here is a failed precondition: logged, and the call returns
 * DDS_BOOLEAN_FALSE. */

/**
 * @brief Stops matching discovered streams: detaches every domain route from the discovery
 *        thread, in list order, until QEL_RoutingService_end_update.
 * @retval DDS_BOOLEAN_TRUE  every domain route is detached.
 * @retval DDS_BOOLEAN_FALSE one could not be (logged); those before it stay detached.
 */
DDS_Boolean QEL_RoutingService_begin_update(QEL_RoutingService *self);
/**
 * @brief Attaches every domain route to the discovery thread again.
 * @retval DDS_BOOLEAN_TRUE  every domain route is attached.
 * @retval DDS_BOOLEAN_FALSE one could not be (logged); those before it are attached.
 */
DDS_Boolean QEL_RoutingService_end_update(QEL_RoutingService *self);
/**
 * @brief Takes an enabled route out of its session's processing (its events wait); a route not
 *        enabled is left as it is.
 * @retval DDS_BOOLEAN_TRUE  detached, or nothing to do.
 * @retval DDS_BOOLEAN_FALSE the session could not detach it (logged).
 */
DDS_Boolean QEL_RoutingService_detach_route(QEL_RoutingService *self,
                                            struct QEL_RoutingServiceRoute *route);
/**
 * @brief Puts an enabled route back into its session's processing; a route not enabled is left
 *        as it is.
 * @retval DDS_BOOLEAN_TRUE  attached, or nothing to do.
 * @retval DDS_BOOLEAN_FALSE the session could not attach it (logged).
 */
DDS_Boolean QEL_RoutingService_attach_route(QEL_RoutingService *self,
                                            struct QEL_RoutingServiceRoute *route);
/**
 * @brief Suspends the thread pool of every session of a started service, in order.
 * @retval DDS_BOOLEAN_TRUE  all are suspended.
 * @retval DDS_BOOLEAN_FALSE the service is not started, or a pool could not be suspended
 *                           (logged; those before it stay suspended).
 */
DDS_Boolean QEL_RoutingService_suspend_sessions(QEL_RoutingService *self);
/**
 * @brief Resumes the thread pool of every session of a started service, in order.
 * @retval DDS_BOOLEAN_TRUE  all run again.
 * @retval DDS_BOOLEAN_FALSE the service is not started, or a pool could not be resumed (logged).
 */
DDS_Boolean QEL_RoutingService_resume_sessions(QEL_RoutingService *self);

/* ---- Administration ------------------------------------------------------------------------- */

/**
 * @brief Has every administration request go to the interceptor instead of the engine's command
 *        handler. The record is copied; what `interceptor_data` points to must outlive the
 *        service. Only while the service is stopped.
 * @retval DDS_BOOLEAN_TRUE  installed.
 * @retval DDS_BOOLEAN_FALSE the service is started, the administration server refused it, or a
 *                           NULL argument or callback (logged).
 */
DDS_Boolean QEL_RoutingService_set_config_interceptor(
    QEL_RoutingService *self, const struct QEL_RoutingServiceConfigInterceptor *config_interceptor);
/**
 * @brief The hook the engine calls on a remote shutdown command or a plug-in's fatal error. The
 *        record is copied; what `shutdown_hook_data` points to must outlive the service. Only
 *        while the service is stopped.
 * @retval DDS_BOOLEAN_TRUE  installed.
 * @retval DDS_BOOLEAN_FALSE the service is started, or a NULL argument or callback (logged).
 */
DDS_Boolean QEL_RoutingService_set_remote_shutdown_hook(
    QEL_RoutingService *self, const struct QEL_RoutingServiceRemoteShutdownHook *shutdown_hook);
/**
 * @brief Runs the request as if it had arrived on the administration topic, synchronously and
 *        under the service's exclusive area. With `*reply` NULL on entry the engine's own reply
 *        is used and stored in `*reply`: it stays valid, and further commands wait, until
 *        QEL_RoutingService_return_reply. With `*reply` the caller's record, the handler fills
 *        that record. A request addressed to another service is not run: the reply says so with
 *        an error. The outcome is the reply's `retcode`; a NULL argument, or a service without
 *        administration, is only logged and leaves `*reply` as it was.
 */
void QEL_RoutingService_execute_command(QEL_RoutingService *self,
                                        struct QEL_Service_Admin_CommandReply **reply,
                                        const struct QEL_Service_Admin_CommandRequest *request);
/**
 * @brief Gives the engine's own reply back after QEL_RoutingService_execute_command and lets
 *        the next command run; a reply of the caller's is ignored. A NULL argument is logged.
 */
void QEL_RoutingService_return_reply(QEL_RoutingService *self,
                                     struct QEL_Service_Admin_CommandReply *reply);
/**
 * @brief The administration server's replier, for an interceptor that answers requests itself;
 *        it belongs to the server.
 * @retval replier the replier.
 * @retval NULL    the server is not started (administration disabled), or `self` is NULL
 *                 (logged).
 */
struct QEL_RoutingServiceAdminReplier *
QEL_RoutingService_get_admin_replier(QEL_RoutingService *self);
/**
 * @brief Sends a reply through the administration replier, related to the request whose sample
 *        information the interceptor received.
 * @retval DDS_BOOLEAN_TRUE  sent.
 * @retval DDS_BOOLEAN_FALSE the write failed, or a NULL argument (logged).
 */
DDS_Boolean
QEL_RoutingServiceAdminReplier_send_reply(struct QEL_RoutingServiceAdminReplier *self,
                                          const struct QEL_Service_Admin_CommandReply *reply,
                                          const struct DDS_SampleInfo *request_info);
/**
 * @brief A participant of the kind administration uses: `participant_qos` copied, named
 *        "<service_name> Administration" unless it has a name, with the service kind and
 *        version set.
 * @retval participant the participant, which the caller deletes through the participant
 *                     factory.
 * @retval NULL        it could not be made, or a NULL argument (logged).
 */
struct DDS_DomainParticipantImpl *QEL_RoutingService_create_remote_admin_participant(
    DDS_Long domain_id, const struct DDS_DomainParticipantQos *participant_qos,
    const char *service_name, DDS_Long service_kind);

/* ---- Product information -------------------------------------------------------------------- */

/* The product information is process-wide and not synchronised: a host sets it before it makes
 * its first service. */

/**
 * @brief Replaces the five texts that name the running product. The strings are not copied:
 *        they must outlive their use. NULL is logged and changes nothing.
 */
void QEL_RoutingService_set_product_info(const struct QEL_RoutingServiceProductInfo *info);
/**
 * @brief Puts the engine's own product texts back.
 */
void QEL_RoutingService_reset_product_info(void);
/**
 * @brief The current product texts; the record is the engine's, changed by the next set or
 *        reset.
 * @retval info never NULL.
 */
const struct QEL_RoutingServiceProductInfo *QEL_RoutingService_get_product_info(void);

/* ---- Heap snapshots ------------------------------------------------------------------------- */

/**
 * @brief Blocks the calling thread: with a positive snapshot period, turns heap monitoring on
 *        and writes a heap snapshot file at once and then every period, until
 *        `*exit_loop_flag` is true (checked every 200 ms) or, with a positive `stop_after_sec`,
 *        that many seconds have passed. A snapshot that cannot be written is logged and the
 *        loop goes on; a NULL argument is logged and returns at once.
 */
void QEL_RoutingService_execute_heap_snapshot_loop(
    const struct QEL_RoutingServiceHeapMonitorProperty *property, DDS_Long stop_after_sec,
    const volatile DDS_Boolean *exit_loop_flag);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_RoutingServiceAdmin_h */
