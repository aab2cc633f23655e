#include "log/Boundary.hpp"

#include "log/Messages.h"

namespace qel::log {

void boundaryFailure(int module, unsigned int submodule, const char *function) noexcept {
    try {
        QELLog_exception(module, submodule, QEL_LOG_ANY_FAILURE_ss, function, ": out of resources");
    } catch (...) {
        // Nothing more can be said.
    }
}

} // namespace qel::log
