/*
 * Expands the shared message list into its definitions, with C linkage.
 */
#include "router/ddsAdapter/DdsLog.h"

extern "C" {
ROUTER_DDS_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
