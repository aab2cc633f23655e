/*
 * Sends a route's samples to an adapter's stream writer, directly or after the output's
 * transformation. Life-cycle calls go to the shared stream port functions, which get the OUTPUT
 * table with the callbacks that create, delete and query the adapter writer. A write checks its
 * preconditions, transforms if needed, repeats the adapter call while readers hold samples back,
 * updates the statistics and returns any loan. Stream requests travel the other way, from the
 * adapter through a listener cell to the output's listener. An enabled output is one that has its
 * adapter writer and whose transformation, if any, is enabled too.
 */
#include "router/service/StreamWriter.h"

#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/StreamPortLifeCycle.h"
#include "router/service/StreamPortListener.h"
#include "router/service/TopicRoute.h"
#include "router/service/Transformation.h"

#include <atomic>

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *OPERATION = "ROUTERStreamWriter_write";

// The result goes to a %s in an error message, so a missing name becomes an empty string, not a
// null pointer.
const char *streamName(const ROUTERStreamWriter *self) {
    return self->parent.streamInfo.stream_name != nullptr ? self->parent.streamInfo.stream_name
                                                          : "";
}

// Whether the adapter stopped at a sample because the readers did not take in time (a reliable
// writer's blocking time ran out): the route then waits for them again rather than lose it,
// unless it is going.
bool heldBack(const ROUTERStreamWriter *self, QEL_RoutingServiceEnvironment *env) {
    // Only a timeout can lead to another try. When the output is interrupted the timeout error
    // stays in the environment, so the loop in writeToAdapter ends and the caller sees why.
    // Relaxed order is enough because the flag publishes no other data.
    if (QEL_RoutingServiceEnvironment_get_native_code(env) != DDS_RETCODE_TIMEOUT ||
        std::atomic_ref<const int>(self->_interrupted).load(std::memory_order_relaxed) != 0) {
        return false;
    }
    // The next round of writeToAdapter tests the environment again, so an error left here would
    // make a successful retry look like a failure.
    QEL_RoutingServiceEnvironment_clear_error(env);
    return true;
}

// Hands the samples to the adapter: one write, or one write with parameters per sample; what
// the readers held back is written again from where the adapter stopped.
int writeToAdapter(ROUTERStreamWriter *self, const QEL_RoutingServiceSample *samples,
                   const QEL_RoutingServiceSampleInfo *infos, int count,
                   const QEL_RoutingServiceWriteParams *params,
                   QEL_RoutingServiceEnvironment *env) {
    // Read once and used for the whole loop, so the adapter writer must stay alive until the write
    // returns.
    QEL_RoutingServiceStreamWriterExt *writer = self->writerAdapter;
    // An adapter may leave write_w_params null. The call then fails before any sample goes, rather
    // than writing without the parameters.
    if (params != nullptr && writer->write_w_params == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "%s: write_w_params operation not available\n",
                                                OPERATION);
        return 0;
    }
    int written = 0;
    // Each round starts at the first sample not yet written. With 5 samples, if the adapter
    // returns 3 and a timeout, the next call gets samples + 3 and a count of 2, and the result is
    // 5. This relies on the adapter returning its progress even when it reports an error. Any
    // other error ends the loop, and the partial count is returned beside it. A count of 0 never
    // calls the adapter.
    while (written < count) {
        if (params == nullptr) {
            written +=
                writer->write(writer->stream_writer_data, samples + written,
                              infos != nullptr ? infos + written : nullptr, count - written, env);
        } else {
            // This call takes one sample and returns no count, so the environment alone tells
            // whether it went. After a timeout written stays the same and the same sample is tried
            // again.
            writer->write_w_params(writer->stream_writer_data, samples[written], params, env);
            written += QEL_RoutingServiceEnvironment_error_occurred(env) ? 0 : 1;
        }
        if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
            if (!heldBack(self, env)) {
                break;
            }
        } else if (params == nullptr) {
            break; // fewer than given without an error is the adapter's choice
        }
    }
    return written;
}

// The cast holds because parent is the first member of ROUTERStreamWriter; moving it would break
// each callback in the OUTPUT table.
ROUTERStreamWriter *writerOf(ROUTERStreamPort *port) {
    return reinterpret_cast<ROUTERStreamWriter *>(port);
}

int createWriter(ROUTERStreamPort *port, ROUTERStreamPortListener *listener) {
    QEL_RoutingServiceStreamWriterListenerExt adapterListener{};
    adapterListener.on_output_stream_request_received =
        ROUTERStreamWriter_onOutputStreamRequestReceived;
    // The adapter gets the listener cell, not the output, and hands it back as listenerData in
    // ROUTERStreamWriter_onOutputStreamRequestReceived.
    adapterListener.listener_data = listener;
    writerOf(port)->writerAdapter = ROUTERConnection_createStreamWriterAdapter(
        port->connection, port->sessionAdapter, &port->streamInfo,
        &port->cfgFileRouteStreamPort->_parent.properties, &adapterListener);
    return writerOf(port)->writerAdapter != nullptr;
}

int deleteWriter(ROUTERStreamPort *port) {
    QEL_RoutingServiceStreamWriterExt *writer = writerOf(port)->writerAdapter;
    // Cleared before the deletion, so hasWriter and ROUTERStreamWriter_isEnabled answer no from
    // here on, whatever the connection returns.
    writerOf(port)->writerAdapter = nullptr;
    return ROUTERConnection_deleteStreamWriterAdapter(port->connection, writer);
}

int hasWriter(const ROUTERStreamPort *port) {
    return reinterpret_cast<const ROUTERStreamWriter *>(port)->writerAdapter != nullptr;
}

int isWriterEnabled(const ROUTERStreamPort *port) {
    return ROUTERStreamWriter_isEnabled(reinterpret_cast<const ROUTERStreamWriter *>(port));
}

// Gives the caller the adapter's update function and the data to call it with. The writer is
// dereferenced unchecked, so it must exist.
QEL_RoutingServiceAdapterEntityExt_UpdateFcn writerUpdate(const ROUTERStreamPort *port,
                                                          void **entityData) {
    QEL_RoutingServiceStreamWriterExt *writer =
        reinterpret_cast<const ROUTERStreamWriter *>(port)->writerAdapter;
    *entityData = writer->stream_writer_data;
    return writer->update;
}

// What the shared stream port code needs to treat a port as an output: its message texts and its
// callbacks. The entries are matched by position, so their order must follow the declaration of
// StreamPortDirection.
const qel::router::StreamPortDirection OUTPUT = {
    QEL_ROUTING_SERVICE_ENTITY_KIND_OUTPUT,
    "ROUTERStreamWriter object",
    "Configuration is not an output",
    "output cannot be enabled because the type is not available yet",
    "create Transformation for output",
    "stream writer adapter",
    "output configuration update",
    "Writer update error (adapter='%s'): native code=%d, %s)",
    "Fatal error in adapter '%s', service will shut down",
    createWriter,
    deleteWriter,
    hasWriter,
    isWriterEnabled,
    writerUpdate,
};

// What the adapter's listener does once the cell lets it reach the output.
void notifyStreamRequest(ROUTERStreamPort *port, const void *status) {
    ROUTERStreamWriter *self = writerOf(port);
    if (self->listener._onOutputStreamRequestReceived != nullptr) {
        self->listener._onOutputStreamRequestReceived(
            self->listener._listenerData, self,
            static_cast<const QEL_RoutingServiceOutputStreamRequestStatus *>(status));
    }
}

int initializeWriter(ROUTERStreamWriter *self, ROUTERCfgFileRouteStreamPort *cfg,
                     ROUTERTopicRoute *route, ROUTERServiceContext *context,
                     const ROUTERStreamWriterListener *listener,
                     ROUTERPluginManager *pluginManager) {
    if (!qel::router::initializeStreamPort(&self->parent, OUTPUT, cfg, route, context,
                                           pluginManager)) {
        return 0;
    }
    if (listener != nullptr) {
        // Copied by value, so the caller's structure need not outlive this call; the object behind
        // _listenerData must.
        self->listener = *listener;
    }
    self->_outputImpl._impl = self;
    // Points into the route's own handle, which therefore has to exist before the output is
    // created for the processors' handle to get an environment.
    self->_outputImpl._env = route->_route != nullptr ? &route->_route->_env : nullptr;
    return 1;
}

void finalizeWriter(ROUTERStreamWriter *self) {
    qel::router::finalizeStreamPort(&self->parent, OUTPUT);
}

} // namespace

extern "C" {

struct ROUTERStreamWriter *ROUTERStreamWriter_new(struct ROUTERCfgFileRouteStreamPort *cfg,
                                                  struct ROUTERTopicRoute *route,
                                                  struct ROUTERServiceContext *context,
                                                  const struct ROUTERStreamWriterListener *listener,
                                                  struct ROUTERPluginManager *pluginManager) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), OUTPUT.objectName, initializeWriter,
                                 cfg, route, context, listener, pluginManager);
}

void ROUTERStreamWriter_delete(struct ROUTERStreamWriter *self) {
    qel::osapi::deleteObjectIfAny(self, finalizeWriter);
}

int ROUTERStreamWriter_enable(struct ROUTERStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::enableStreamPort(&self->parent, OUTPUT);
}

int ROUTERStreamWriter_disable(struct ROUTERStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::disableStreamPort(&self->parent, OUTPUT);
}

int ROUTERStreamWriter_loadTransformation(struct ROUTERStreamWriter *self,
                                          struct ROUTERCfgFileTransformation *cfg,
                                          struct ROUTERPluginManager *loader) {
    return qel::router::loadStreamPortTransformation(self != nullptr ? &self->parent : nullptr, cfg,
                                                     loader);
}

int ROUTERStreamWriter_update(struct ROUTERCfgFileRouteStreamPort *cfg,
                              const struct ROUTERCfgFileRouteStreamPort *newCfg) {
    return qel::router::updateStreamPortFromAdministration(cfg, newCfg, OUTPUT);
}

int ROUTERStreamWriter_refreshQos(struct ROUTERStreamWriter *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::refreshStreamPortQos(&self->parent, OUTPUT);
}

int ROUTERStreamWriter_updateI(DDS_Long *updated, struct ROUTERCfgFileRouteStreamPort *cfg,
                               const struct ROUTERCfgFileRouteStreamPort *newCfg) {
    return qel::router::updateStreamPort(updated, cfg, newCfg, OUTPUT);
}

void ROUTERStreamWriter_interrupt(struct ROUTERStreamWriter *self, int interrupted) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Does not cut short an adapter call in progress. A blocked write notices the flag in heldBack
    // once its blocking time has run out. The value stays until the next call, so 0 must be stored
    // before writes wait for readers again.
    std::atomic_ref<int>(self->_interrupted).store(interrupted, std::memory_order_relaxed);
}

// Stricter than hasWriter: an output whose adapter writer exists still counts as disabled while
// its transformation is not enabled. Null gives 0 without a logged precondition.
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
    return &self->parent.streamInfo; // also while disabled
}

void ROUTERStreamWriter_onOutputStreamRequestReceived(
    QEL_RoutingServiceStreamWriterExt *, void *listenerData,
    const QEL_RoutingServiceOutputStreamRequestStatus *status) {
    auto *listener = static_cast<ROUTERStreamPortListener *>(listenerData);
    ROUTERLog_precondition(SUBMODULE, listenerData == ((void *)0), return );
    // The cell decides whether the output may still be reached and only then runs
    // notifyStreamRequest with this status.
    ROUTERStreamPortListener_call(listener, notifyStreamRequest, status);
}

int ROUTERStreamWriter_write(struct ROUTERStreamWriter *self,
                             const QEL_RoutingServiceSample *sampleList,
                             const QEL_RoutingServiceSampleInfo *infoList, int count,
                             const QEL_RoutingServiceWriteParams *params,
                             struct QEL_RoutingServiceEnvironment *environment) {
    ROUTERLog_preconditionNull(SUBMODULE, environment, return 0);
    // Writing nothing is not success: the processor must learn that its samples did not go.
#define ROUTER_WRITE_PRECONDITION(cond)                                                            \
    ROUTERLog_precondition(SUBMODULE, cond,                                                        \
                           QEL_RoutingServiceEnvironment_set_error(                                \
                               environment, "%s: precondition failed: %s", OPERATION, #cond);      \
                           return 0)
    // Each condition describes the failure, not the requirement: when it is true, its text goes
    // into the environment and the write returns 0.
    ROUTER_WRITE_PRECONDITION(self == nullptr);
    // A null list is accepted with a count of 0.
    ROUTER_WRITE_PRECONDITION(count > 0 && sampleList == nullptr);
    ROUTER_WRITE_PRECONDITION(!ROUTERStreamWriter_isEnabled(self));
#undef ROUTER_WRITE_PRECONDITION
    ROUTERTransformation *transformation = self->parent._transformation;
    if (transformation == nullptr) {
        const int written = writeToAdapter(self, sampleList, infoList, count, params, environment);
        // Only the first written samples are counted, so those that did not go stay out of the
        // statistics.
        if (self->parent._monitoringStarted && written > 0) {
            ROUTERStreamPort_computeMonitoringStatistics(
                &self->parent, const_cast<QEL_RoutingServiceSample *>(sampleList), written);
        }
        return written;
    }
    // Start out empty so that, after a failed transformation, any value set here shows that there
    // is something to give back.
    QEL_RoutingServiceSample *outSamples = nullptr;
    QEL_RoutingServiceSampleInfo *outInfos = nullptr;
    int outCount = 0;
    if (!ROUTERTransformation_transform(transformation, &outSamples, &outInfos, &outCount,
                                        const_cast<QEL_RoutingServiceSample *>(sampleList),
                                        const_cast<QEL_RoutingServiceSampleInfo *>(infoList),
                                        count)) {
        QEL_RoutingServiceEnvironment_set_error(environment, "Write samples (stream name: '%s')",
                                                streamName(self));
        if (outSamples != nullptr || outInfos != nullptr || outCount > 0) {
            ROUTERTransformation_returnLoan(transformation, outSamples, outInfos, outCount);
        }
        return 0;
    }
    // From here on the counts refer to transformed samples. If 4 samples become 2, a full write
    // returns 2, not 4. The same params apply to each transformed sample.
    const int written = writeToAdapter(self, outSamples, outInfos, outCount, params, environment);
    if (self->parent._monitoringStarted && written > 0) {
        // Must come before the loan is returned, since it reads the transformed samples.
        ROUTERStreamPort_computeMonitoringStatistics(&self->parent, outSamples, written);
    }
    // Runs after a failed or partial write too, with the full outCount rather than written,
    // because the whole loan goes back. If the return fails, the caller gets the written count
    // together with an error.
    if (!ROUTERTransformation_returnLoan(transformation, outSamples, outInfos, outCount)) {
        QEL_RoutingServiceEnvironment_set_error(environment,
                                                "error returning samples loan to Transformation");
    }
    return written;
}

} // extern "C"
