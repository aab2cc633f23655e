/* Logging of the DDS adapter and the routing processor: their sub-module bits and messages. */
#ifndef router_ddsAdapter_DdsLog_h
#define router_ddsAdapter_DdsLog_h

#include "router/log/RouterLog.h"

/* The four masks share no bit, so they can be combined and still told apart; together they make
   0x57000. This one covers two bits, 0x4000 and 0x1000, so a new sub-module must avoid both. */
#define ROUTER_SUBMODULE_MASK_DDS_ADAPTER 0x5000u
#define ROUTER_SUBMODULE_MASK_DDS_DISCOVERY 0x2000u
#define ROUTER_SUBMODULE_MASK_ROUTING_PROCESSOR 0x10000u
#define ROUTER_SUBMODULE_MASK_CACHE_ADAPTER 0x40000u

/* Fills in the router's module id, so callers name only the sub-module. The ## before __VA_ARGS__
   drops the comma when a message takes no arguments. */
#define ROUTERLog_remote(submodule, message, ...)                                                  \
    QELLog_remote(ROUTER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)

/* The single list of messages: X is applied to each name and format, once to declare and once to
   define them, so the two cannot drift apart. The letters ending a name give its arguments in
   order: _sdd takes a string and two integers, as its %s, %d and %d do. Keep them in step when a
   format changes. */
#define ROUTER_DDS_LOG_MESSAGES(X)                                                                 \
    X(ROUTER_LOG_TYPECODE_NOT_AVAILABLE_s, "TypeCode not available for type name=%s\n")            \
    X(ROUTER_LOG_TYPECODE_INCONSISTENCY_s,                                                         \
      "found two different type definitions with the same name=%s\n")                              \
    X(ROUTER_LOG_ROUTING_PROCESSOR_WRITE_ERROR_dd,                                                 \
      "!write on output at index=%d: dropped samples count=%d\n")                                  \
    X(ROUTER_LOG_ROUTING_PROCESSOR_SHORTFALL_ddd,                                                  \
      "!write on output at index=%d: wrote %d of %d samples\n")                                    \
    X(ROUTER_LOG_DDS_SKIPPED_BEFORE_HELD_BACK_d,                                                   \
      "!write: %d samples of the list could not be written before one the readers held back\n")    \
    X(ROUTER_LOG_DDS_UNSUPPORTED_SERVICE_ID_d, "unsupported service request with service_id=%d\n") \
    X(ROUTER_LOG_DDS_STATUS_s, "%s")                                                               \
    X(ROUTER_LOG_DDS_AUTO_QOS_ENDPOINTS_LEFT_ss,                                                   \
      "the %s of topic \"%s\" left before its port was made: the port has its configured QoS\n")   \
    X(ROUTER_LOG_FILTER_TOO_MANY_PARAMETERS_sdd,                                                   \
      "%s: required number of parameters greater than maximum.\n required %d but maximum is %d\n") \
    X(ROUTER_LOG_FILTER_FOUND_s,                                                                   \
      "Found new filter for matched subscription; filter expression = [%s]\n")                     \
    X(ROUTER_LOG_FILTER_CHANGED_ss,                                                                \
      "filter expression changed for content-filtered topic\n    new filter expression = %s\n"     \
      "    resourceId = %s\n")

#ifdef __cplusplus
extern "C" {
#endif

/* Declared inside extern "C" because the definitions have C linkage too. */
ROUTER_DDS_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* router_ddsAdapter_DdsLog_h */
