#include "router/service/StreamPort.h"

#include "router/log/RouterLog.h"
#include "router/service/Transformation.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

} // namespace

extern "C" {

const char *ROUTERStreamPort_getName(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_name != nullptr ? self->_name : "";
}

struct QEL_RoutingServiceStreamInfo *ROUTERStreamPort_getStreamInfo(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->streamInfo;
}

struct ROUTERStreamPortStatistics *ROUTERStreamPort_getStatistics(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->_statisticsValues;
}

struct ROUTERStreamPort *ROUTERStreamPort_getNext(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return reinterpret_cast<ROUTERStreamPort *>(REDAInlineListNode_getNext(&self->_node));
}

int ROUTERStreamPort_hasTransformation(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_transformation != nullptr;
}

int ROUTERStreamPort_isTypeAvailable(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_transformation == nullptr) {
        return self->_isStreamTypeAvailable;
    }
    return self->_isStreamTypeAvailable &&
           ROUTERTransformation_isInputTypeAvailable(self->_transformation) &&
           ROUTERTransformation_isOutputTypeAvailable(self->_transformation);
}

int ROUTERStreamPort_computeMonitoringStatistics(struct ROUTERStreamPort *self,
                                                 QEL_RoutingServiceSample *sampleList,
                                                 int sampleLength) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, sampleLength > 0 && sampleList == ((void *)0), return 0);
    // Sample counts only: byte counts need the samples' serialized sizes, which only dynamic
    // data samples can tell.
    self->_statisticsValues.sampleCount += static_cast<DDS_UnsignedLong>(sampleLength);
    return 1;
}

} // extern "C"
