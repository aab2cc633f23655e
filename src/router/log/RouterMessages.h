/* The routing engine's own message catalogue. */
#ifndef router_log_RouterMessages_h
#define router_log_RouterMessages_h

#include "log/Messages.h"

#define ROUTER_LOG_MESSAGES(X)                                                                     \
    X(ROUTER_LOG_SERVICE_USER_LOG_s, "%s")                                                         \
    X(ROUTER_LOG_CONCURRENCY_ENTER_EA_sd,                                                          \
      "[SERVICE|CONCURRENCY] worker %s: entering EA level %d\n")                                   \
    X(ROUTER_LOG_CONCURRENCY_LEAVE_EA_sd, "[SERVICE|CONCURRENCY] worker %s: leaving EA level "     \
                                          "%d\n")

#ifdef __cplusplus
extern "C" {
#endif

ROUTER_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* router_log_RouterMessages_h */
