/* Logging of the routing engine: module id, sub-module bits and the macro family every engine
 * function uses (preconditions first, then each failure logged with the step that failed). */
#ifndef router_log_RouterLog_h
#define router_log_RouterLog_h

#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Messages.h"
#include "router/log/RouterMessages.h"

#define ROUTER_LOG_MODULE_ID QEL_LOG_MODULE_ROUTER

/* Sub-module bits; a message is printed when the engine's sub-module mask holds any of them. */
#define ROUTER_SUBMODULE_MASK_PARSER 0x3u
#define ROUTER_SUBMODULE_MASK_INFRASTRUCTURE 0x1000u
#define ROUTER_SUBMODULE_MASK_SERVICE 0x2000u
#define ROUTER_SUBMODULE_MASK_CONFIG 0x3000u
/* Statistics, process and host metrics. */
#define ROUTER_SUBMODULE_MASK_INSTRUMENTATION 0x2000u
/* Status publisher, monitoring service, provider and observables. */
#define ROUTER_SUBMODULE_MASK_MONITORING 0x50000u

#define ROUTERLog_precondition(submodule, cond, action)                                            \
    QELLog_precondition(ROUTER_LOG_MODULE_ID, submodule, cond, action)
#define ROUTERLog_preconditionNull(submodule, ptr, action)                                         \
    QELLog_preconditionNull(ROUTER_LOG_MODULE_ID, submodule, ptr, action)

#define ROUTERLog_exception(submodule, message, ...)                                               \
    do {                                                                                           \
        if (!QELLog_isQuiet()) {                                                                   \
            QELLog_exception(ROUTER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__);             \
        }                                                                                          \
    } while (0)
#define ROUTERLog_warn(submodule, message, ...)                                                    \
    do {                                                                                           \
        if (!QELLog_isQuiet()) {                                                                   \
            QELLog_warn(ROUTER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__);                  \
        }                                                                                          \
    } while (0)
#define ROUTERLog_local(submodule, message, ...)                                                   \
    QELLog_local(ROUTER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define ROUTERLog_debug(submodule, message, ...)                                                   \
    QELLog_debug(ROUTER_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define ROUTERLog_isEnabled(submodule, levelBit)                                                   \
    QELLog_isEnabled(ROUTER_LOG_MODULE_ID, submodule, levelBit)

#ifdef __cplusplus
/* The engine's log path for code of `submodule`, for the pieces it shares with the other services
 * (object life cycle, scoped lock, event thread); quiet where the engine's own messages are. */
constexpr QELLogPath ROUTERLog_path(unsigned int submodule) {
    return {ROUTER_LOG_MODULE_ID, submodule, QELLog_isQuiet};
}

namespace qel::router {
/* What every C entry point of the engine does with a C++ exception (in practice an allocation
 * failure of a standard container or string) instead of letting it cross into C: logs it with
 * the function's name; the function then returns its failure value. */
void boundaryFailure(const char *function) noexcept;
} // namespace qel::router

/* Ends the function-try-block of a C entry point: `T f(...) try { ... } ROUTER_C_BOUNDARY(value)`,
 * value being what f returns on failure (nothing for void). */
#define ROUTER_C_BOUNDARY(...)                                                                     \
    catch (...) {                                                                                  \
        qel::router::boundaryFailure(__func__);                                                    \
        return __VA_ARGS__;                                                                        \
    }
#endif

#endif /* router_log_RouterLog_h */
