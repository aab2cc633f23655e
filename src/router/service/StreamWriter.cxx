#include "router/service/StreamWriter.h"

#include "router/log/RouterLog.h"
#include "router/service/Transformation.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *OPERATION = "ROUTERStreamWriter_write";

const char *streamName(const ROUTERStreamWriter *self) {
    return self->parent.streamInfo.stream_name != nullptr ? self->parent.streamInfo.stream_name
                                                          : "";
}

// Hands the samples to the adapter: one write, or one write with parameters per sample.
int writeToAdapter(ROUTERStreamWriter *self, const QEL_RoutingServiceSample *samples,
                   const QEL_RoutingServiceSampleInfo *infos, int count,
                   const QEL_RoutingServiceWriteParams *params,
                   QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceStreamWriterExt *writer = self->writerAdapter;
    if (params == nullptr) {
        return writer->write(writer->stream_writer_data, samples, infos, count, env);
    }
    if (writer->write_w_params == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "%s: write_w_params operation not available\n",
                                                OPERATION);
        return 0;
    }
    int written = 0;
    for (int i = 0; i < count; ++i) {
        writer->write_w_params(writer->stream_writer_data, samples[i], params, env);
        if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
            break;
        }
        ++written;
    }
    return written;
}

} // namespace

extern "C" {

int ROUTERStreamWriter_isEnabled(const struct ROUTERStreamWriter *self) {
    if (self == nullptr || self->writerAdapter == nullptr) {
        return 0;
    }
    return self->parent._transformation == nullptr ||
           ROUTERTransformation_isEnabled(self->parent._transformation);
}

QEL_RoutingServiceStreamWriterExt *
ROUTERStreamWriter_getStreamWriter(struct ROUTERStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->writerAdapter;
}

const struct QEL_RoutingServiceStreamInfo *
ROUTERStreamWriter_getStreamInfo(struct ROUTERStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_precondition(SUBMODULE, !ROUTERStreamWriter_isEnabled(self), return nullptr);
    return &self->parent.streamInfo;
}

void ROUTERStreamWriter_onOutputStreamRequestReceived(
    QEL_RoutingServiceStreamWriterExt *, void *listenerData,
    const QEL_RoutingServiceOutputStreamRequestStatus *status) {
    ROUTERStreamWriter *self = static_cast<ROUTERStreamWriter *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return);
    if (self->listener._onOutputStreamRequestReceived != nullptr) {
        self->listener._onOutputStreamRequestReceived(self->listener._listenerData, self, status);
    }
}

int ROUTERStreamWriter_write(struct ROUTERStreamWriter *self,
                             const QEL_RoutingServiceSample *sampleList,
                             const QEL_RoutingServiceSampleInfo *infoList, int count,
                             const QEL_RoutingServiceWriteParams *params,
                             struct QEL_RoutingServiceEnvironment *environment) {
    ROUTERLog_preconditionNull(SUBMODULE, environment, return 0);
    // Writing nothing is not success: the processor must learn that its samples did not go.
#define ROUTER_WRITE_PRECONDITION(cond)                                                             \
    ROUTERLog_precondition(SUBMODULE, cond,                                                         \
                           QEL_RoutingServiceEnvironment_set_error(                                \
                               environment, "%s: precondition failed: %s", OPERATION, #cond);      \
                           return 0)
    ROUTER_WRITE_PRECONDITION(self == nullptr);
    ROUTER_WRITE_PRECONDITION(count > 0 && sampleList == nullptr);
    ROUTER_WRITE_PRECONDITION(!ROUTERStreamWriter_isEnabled(self));
#undef ROUTER_WRITE_PRECONDITION
    ROUTERTransformation *transformation = self->parent._transformation;
    if (transformation == nullptr) {
        const int written = writeToAdapter(self, sampleList, infoList, count, params, environment);
        if (self->parent._monitoringStarted && written > 0) {
            ROUTERStreamPort_computeMonitoringStatistics(
                &self->parent, const_cast<QEL_RoutingServiceSample *>(sampleList), written);
        }
        return written;
    }
    QEL_RoutingServiceSample *outSamples = nullptr;
    QEL_RoutingServiceSampleInfo *outInfos = nullptr;
    int outCount = 0;
    if (!ROUTERTransformation_transform(
            transformation, &outSamples, &outInfos, &outCount,
            const_cast<QEL_RoutingServiceSample *>(sampleList),
            const_cast<QEL_RoutingServiceSampleInfo *>(infoList), count)) {
        QEL_RoutingServiceEnvironment_set_error(environment,
                                                "Write samples (stream name: '%s')",
                                                streamName(self));
        if (outSamples != nullptr || outInfos != nullptr || outCount > 0) {
            ROUTERTransformation_returnLoan(transformation, outSamples, outInfos, outCount);
        }
        return 0;
    }
    const int written = writeToAdapter(self, outSamples, outInfos, outCount, params, environment);
    if (self->parent._monitoringStarted && written > 0) {
        ROUTERStreamPort_computeMonitoringStatistics(&self->parent, outSamples, written);
    }
    if (!ROUTERTransformation_returnLoan(transformation, outSamples, outInfos, outCount)) {
        QEL_RoutingServiceEnvironment_set_error(environment,
                                                "error returning samples loan to Transformation");
    }
    return written;
}

} // extern "C"
