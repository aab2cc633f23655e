/*
 * Keeps, in the parser's private data, a map from an update copy to the live element it updates.
 * One function writes an entry and the other answers with the recorded target, or null if there is
 * none. Elements are keyed by address, so an entry has meaning only while both elements exist.
 */
#include "router/config/CfgFileUpdateTargets.h"

#include "router/config/CfgFileParserPrivate.hpp"
#include "router/log/RouterLog.h"

#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_PARSER

using router::config::ParserPrivate;
using router::config::privateOf;

extern "C" {

int ROUTERCfgFileParser_setUpdateTarget(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *copy,
                                        QELXMLUTILSObject *target) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, copy, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, target, return 0);
    if (copy == target) {
        return 0;
    }
    // The map may allocate, and a C++ exception must not leave a function that C code can call, so
    // bad_alloc becomes a 0 result.
    try {
        // Recording the same copy again replaces its earlier target.
        privateOf(self)->updateTargets[copy] = target;
    } catch (const std::bad_alloc &) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "record update target");
        return 0;
    }
    return 1;
}

QELXMLUTILSObject *ROUTERCfgFileParser_getUpdateTarget(const struct ROUTERCfgFileParser *self,
                                                       const QELXMLUTILSObject *copy) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, copy, return nullptr);
    const ParserPrivate *data = privateOf(self);
    if (data == nullptr) {
        return nullptr;
    }
    // find() leaves the map unchanged for an unknown copy, where operator[] would insert an entry.
    auto found = data->updateTargets.find(copy);
    return found != data->updateTargets.end() ? found->second : nullptr;
}

} // extern "C"
