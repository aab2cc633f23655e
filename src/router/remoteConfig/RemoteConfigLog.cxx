/*
 * Gives each message that the header's list declares its single definition, with C linkage.
 */
#include "router/remoteConfig/RemoteConfigLog.h"

extern "C" {
ROUTER_REMOTE_CONFIG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
