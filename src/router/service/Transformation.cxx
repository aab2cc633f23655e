#include "router/service/Transformation.h"

#include "router/log/RouterLog.h"
#include "router/service/PluginManager.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *TRANSFORMATION_ERROR = "Transformation error (transformation=%s, retcode=%d: %s)";

int checkCall(ROUTERTransformation *self) {
    if (!QEL_RoutingServiceEnvironment_error_occurred(&self->_env)) {
        return 1;
    }
    ROUTERPlugin_logCallError(self->_context, TRANSFORMATION_ERROR, self->_pluginName, &self->_env);
    return 0;
}

} // namespace

extern "C" {

int ROUTERTransformation_isInputTypeAvailable(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_isInputTypeAvailable;
}

int ROUTERTransformation_isOutputTypeAvailable(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_isOutputTypeAvailable;
}

int ROUTERTransformation_isEnabled(const struct ROUTERTransformation *self) {
    return self != nullptr && self->_transformation != nullptr;
}

const char *ROUTERTransformation_getPluginName(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_pluginName != nullptr ? self->_pluginName : "";
}

int ROUTERTransformation_transform(struct ROUTERTransformation *self,
                                   QEL_RoutingServiceSample **outSamples,
                                   QEL_RoutingServiceSampleInfo **outInfos, int *outCount,
                                   QEL_RoutingServiceSample *inSamples,
                                   QEL_RoutingServiceSampleInfo *inInfos, int inCount) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, !ROUTERTransformation_isEnabled(self), return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_plugin->transformation_transform(self->_transformation, outSamples, outInfos, outCount,
                                            inSamples, inInfos, inCount, &self->_env);
    return checkCall(self);
}

int ROUTERTransformation_returnLoan(struct ROUTERTransformation *self,
                                    QEL_RoutingServiceSample *samples,
                                    QEL_RoutingServiceSampleInfo *infos, int count) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, !ROUTERTransformation_isEnabled(self), return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_plugin->transformation_return_loan(self->_transformation, samples, infos, count,
                                              &self->_env);
    return checkCall(self);
}

} // extern "C"
