#include "router/log/RouterLog.h"

namespace qel::router {

void boundaryFailure(const char *function) noexcept {
    try {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_SERVICE, QEL_LOG_ANY_ss, function,
                            ": out of resources");
    } catch (...) {
        // Nothing more can be said.
    }
}

} // namespace qel::router
