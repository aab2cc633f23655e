/* The routing engine's own message catalogue. */
#ifndef router_log_RouterMessages_h
#define router_log_RouterMessages_h

#include "log/Messages.h"

/* The list is written once and expanded twice: below with the declaring macro, and in
   RouterMessages.cxx with the defining one, so an identifier and its text cannot drift apart. A
   new message needs just one X(identifier, format) entry here. Every line except the last must end
   in a backslash, and a // comment inside would swallow the rest. An ending such as sddds in
   ROUTER_LOG_SERVICE_LOAD_PLUGIN_sddds gives string, three ints, string, but the format itself
   decides what a caller passes. %llu takes an unsigned long long, so a process id of another width
   must be cast. */
#define ROUTER_LOG_MESSAGES(X)                                                                     \
    X(ROUTER_LOG_SERVICE_USER_LOG_s, "%s")                                                         \
    X(ROUTER_LOG_CONCURRENCY_ENTER_EA_sd,                                                          \
      "[SERVICE|CONCURRENCY] worker %s: entering EA level %d\n")                                   \
    X(ROUTER_LOG_CONCURRENCY_LEAVE_EA_sd, "[SERVICE|CONCURRENCY] worker %s: leaving EA level "     \
                                          "%d\n")                                                  \
    X(ROUTER_LOG_XML_MIN_ALLOWED_INT_WARNING_sd,                                                   \
      "parse warning at line %d: value is too small; minimum allowed value=%d\n")                  \
    X(ROUTER_LOG_SERVICE_LOAD_PLUGIN_sddds, "load plugin name=%s, version=%d.%d.%d, library=%s\n") \
    X(ROUTER_LOG_PLUGIN_SERVICE_VERSION_MISTMATCH_ss,                                              \
      "plugin=%s built with a different major version of %s\n")                                   \
    X(ROUTER_LOG_PLUGIN_VERSION_COMPARE_dddddd,                                                    \
      "current version=%d.%d.%d; plugin built with version=%d.%d.%d\n")                           \
    X(ROUTER_LOG_TRANSFORMATION_NOT_FOUND_FAILURE_s, "!transformation %s not found\n")            \
    X(ROUTER_LOG_SERVICE_RUNTIME_PROPERTY_ssssssssL,                                               \
      "%s %s: service=%s, application=%s, target=%s, build=%s, user=%s, host=%s, pid=%llu\n") \
    X(ROUTER_LOG_XML_TRANSF_CONFIGURED_WITH_TYPES_dss,                                             \
      "line %d: transformation configured with input_type_name=%s, output_type_name=%s}\n") \
    X(ROUTER_LOG_ADAPTER_NOT_FOUND_s, "!adapter %s not found\n")                                  \
    X(ROUTER_LOG_DOMAINROUTE_ATTACH_ROUTE_TO_SESSION_FAILURE, "!attach route to session\n")       \
    X(ROUTER_LOG_NOT_FOUND_ss, "%s with name=%s not found\n")                                     \
    X(ROUTER_LOG_TWO_TYPES_SAME_NAME_s,                                                            \
      "two types with the same name (%s) but different representation format were discovered\n") \
    X(ROUTER_LOG_STREAM_EVENT_sss, "name=%s, type_name=%s, connection=%s\n")                      \
    X(ROUTER_LOG_BUILTIN_TAKE_NULL_LIST_d,                                                         \
      "Builtin Stream Reader take operation returned %d samples but sample list is NULL")         \
    X(ROUTER_LOG_ATTACH_PUB_CONDITION_d, "attach publication condition - Return code = %d\n")     \
    X(ROUTER_LOG_ATTACH_SUB_CONDITION_d, "attach subscription condition - Return code = %d\n")    \
    X(ROUTER_LOG_DETACH_PUB_CONDITION_d, "detach publication condition - Return code = %d\n")     \
    X(ROUTER_LOG_DETACH_SUB_CONDITION_d, "detach subscription condition - Return code = %d\n")    \
    X(ROUTER_LOG_SESSION_ADAPTER_ERROR_sds, "Session adapter error (adapter=%s, retcode=%d: %s)")  \
    X(ROUTER_LOG_UPDATE_CONNECTION_ERROR_sds,                                                      \
      "updating Connection for adapter=%s: (code=%d message=%s)")                                 \
    X(ROUTER_LOG_AUTO_ROUTE_LOOKUP_s, "AutoTopicRoute from TopicRoute, name=\"%s\"") \
    X(ROUTER_LOG_ANY_WITH_RETCODE_sd, "%s (retcode=%d)\n")                                        \
    X(ROUTER_LOG_MONITORING_STARTED_d, "monitoring enabled on domain=%d\n")                       \
    X(ROUTER_LOG_ATTACH_ROUTE_EVENT_HANDLER_d, "attach route event handler - Return code = %d\n")  \
    X(ROUTER_LOG_DETACH_ROUTE_EVENT_HANDLER_d, "detach route event handler - Return code = %d\n")  \
    X(ROUTER_LOG_PROCESS_EVENT_FAILURE_s, "!process event=%s\n")                                  \
    X(ROUTER_LOG_READ_TAKE_ERROR_ssd,                                                              \
      "Error reading/taking samples (stream='%s'); error message: %s, native error=%d")           \
    X(ROUTER_LOG_READ_TAKE_NULL_LIST_ds,                                                           \
      "Read/take operation returned %d samples but sample list is NULL (stream='%s')")            \
    X(ROUTER_LOG_TRANSFORMATION_READ_FAILURE_s,                                                    \
      "transformation failure: Read samples (stream name: '%s')")                                 \
    X(ROUTER_LOG_ROUTE_API_FAILURE_ss, "%s: %s")                                                   \
    X(ROUTER_LOG_STREAM_MATCH_sss, "%s matched %s stream=%s\n")                                     \
    X(ROUTER_LOG_STREAM_LOST_sss, "%s lost %s stream=%s\n")                                         \
    X(ROUTER_LOG_INPUT_TYPE_PROVISION_sss,                                                         \
      "Could not provide all type information for Input; topic route = '%s', connection = '%s', "  \
      "type name = '%s'")                                                                          \
    X(ROUTER_LOG_OUTPUT_TYPE_PROVISION_sss,                                                        \
      "Could not provide all type information for Output; topic route = '%s', connection = '%s', " \
      "type name = '%s'")

#ifdef __cplusplus
extern "C" {
#endif

/* No separator stands between the entries of the list, so the macro passed in must expand to a
   complete declaration with its own semicolon. It also receives the format text as second
   argument, though a declaration needs just the identifier. Both expansions stand inside extern
   "C", which keeps the linkage of declaration and definition the same; moving one of them out
   would make C++ see two conflicting declarations. QEL_LOG_DECLARE_MESSAGE has to be defined by
   this point, not where the list is written, because macros are expanded where they are used. */
ROUTER_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* router_log_RouterMessages_h */
