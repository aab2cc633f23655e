// What a configuration update may change on a port, and the part of the update every port makes.
#include "router/service/StreamPort.h"

#include <cstring>

#include "router/config/CfgFileRouteStreamPort.h"
#include "router/log/RouterLog.h"
#include "router/service/Transformation.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// An empty or missing new text leaves the value as it is.
bool changes(const char *current, const char *next) {
    // An empty new text is how an update says nothing about a field, so "Square" against "" is no
    // change and cannot trigger a refusal.
    if (next == nullptr || next[0] == '\0') {
        return false;
    }
    // A missing current text differs from every real new one: null against "Square" gives true,
    // "Square" against "Square" gives false.
    return current == nullptr || std::strcmp(current, next) != 0;
}

} // namespace

extern "C" {

int ROUTERStreamPort_checkValidConfigurationUpdate(
    const struct ROUTERCfgFileRouteStreamPort *cfg,
    const struct ROUTERCfgFileRouteStreamPort *newCfg, int isStreamPortEnabled) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // While the port is disabled, type, topic and creation mode may all differ, so the comparisons
    // below are skipped.
    if (!isStreamPortEnabled) {
        return 1;
    }
    const char *refusal = nullptr;
    // The first difference found supplies the reason, so an update that changes both type and
    // topic is logged as a type change only.
    if (changes(cfg->registeredTypeName, newCfg->registeredTypeName)) {
        refusal = "changing the type is not allowed";
    } else if (changes(cfg->streamName, newCfg->streamName)) {
        refusal = "changing the topic is not allowed";
    } else if (cfg->_parent.creationMode != newCfg->_parent.creationMode) {
        refusal = "creation mode cannot be updated while enabled";
    }
    if (refusal != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, refusal);
        return 0;
    }
    return 1;
}

int ROUTERStreamPort_updateI(DDS_Long *updated, struct ROUTERCfgFileRouteStreamPort *cfg,
                             const struct ROUTERCfgFileRouteStreamPort *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    ROUTERCfgFileTransformation *next = ROUTERCfgFileStreamPort_getXmlTransformation(&newCfg->_parent);
    // Without a transformation element the port keeps whatever transformation it has.
    if (next != nullptr) {
        ROUTERCfgFileTransformation *current =
            ROUTERCfgFileStreamPort_getXmlTransformation(&cfg->_parent);
        // A port configured without a transformation cannot gain one here. Nothing has been
        // modified yet when this refusal returns.
        if (current == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                "adding or removing transformations is not supported");
            return 0;
        }
        // The same updated pointer goes to this step and to the monitoring step below. This
        // function never writes or resets it itself, so its value comes from the callees and from
        // what the caller put there.
        if (!ROUTERTransformation_update(current, next, updated)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update Transformation");
            return 0;
        }
    }
    if (!ROUTERStreamPort_updateMonitoringCfg(updated, cfg, &newCfg->_parent.entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update monitoring");
        return 0;
    }
    return 1;
}

} // extern "C"
