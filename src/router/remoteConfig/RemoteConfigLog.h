/* Logging of remote administration: the sub-module bits and the administration's own messages. */
#ifndef router_remoteConfig_RemoteConfigLog_h
#define router_remoteConfig_RemoteConfigLog_h

#include "router/log/RouterLog.h"

/* The administration server, its request handler and the client. */
#define ROUTER_SUBMODULE_MASK_ADMINISTRATION 0x4000u
/* The engine's command handler. */
#define ROUTER_SUBMODULE_MASK_COMMAND_HANDLER 0x2000u

/* The list takes a macro X and applies it to each pair of identifier and printf format, so a
   message added here is both declared and defined. The letters that end an identifier give the
   arguments in order: _ssds stands for string, string, int, string, which fits the %s, %s, %d and
   %s of its format. */
#define ROUTER_REMOTE_CONFIG_MESSAGES(X)                                                           \
    X(QEL_SERVICE_LOG_REMOTE_SERVICE_UNKNOWN_COMMAND_d, "unknown command action=%d\n")             \
    X(QEL_SERVICE_LOG_UNKNOWN_RESOURCE_ss, "unknown resource=%s. Did you mean '%s'?\n")            \
    X(QEL_SERVICE_LOG_SERVICE_UNLOADED, "service is unloaded\n")                                   \
    X(QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE, "unsupported resource\n")                              \
    X(QEL_SERVICE_LOG_UNSUPPORTED_STATE_s, "unsupported state=%s\n")                               \
    X(ROUTER_LOG_REMOTE_CONFIG_STARTED_d, "remote administration enabled on domain=%d\n")          \
    X(ROUTER_LOG_ADMIN_WRITER_INCOMPATIBLE_QOS_ssds,                                               \
      "%s: AdministrationDataWriter (Topic: %s) received onOfferedIncompatibleQos -> "             \
      "lastPolicyId=%d lastPolicy=%s\n")                                                           \
    X(ROUTER_LOG_ADMIN_READER_INCOMPATIBLE_QOS_ssds,                                               \
      "%s: AdministrationDataReader (Topic: %s) received onRequestedIncompatibleQos -> "           \
      "lastPolicyId=%d lastPolicy=%s\n")

#ifdef __cplusplus
extern "C" {
#endif

/* Uses the same list as the definitions, so the two cannot drift apart. */
ROUTER_REMOTE_CONFIG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

/* The module is fixed here, so a caller gives just its submodule bit. The ## before __VA_ARGS__
   drops the comma when a message has no arguments, as with "service is unloaded". */
#define ROUTERLog_remote(submodule, message, ...)                                                  \
    QELLog_remote(ROUTER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)

#endif /* router_remoteConfig_RemoteConfigLog_h */
