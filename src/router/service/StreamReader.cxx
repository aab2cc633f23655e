/*
 * Runs a route's input by plugging the adapter's stream reader into the port code shared through a
 * table of callbacks, and carries reads and takes from the adapter to the caller. Arrivals come in
 * through the listener cell, set a flag and are passed on to the input's own listener. A read
 * clears that flag, calls the adapter, and either hands over the adapter's samples directly or
 * runs them through the transformation and returns the adapter's loan at once. The caller must
 * therefore give samples back through the matching return call, which picks the transformation or
 * the adapter by the same test, and must do so while the input is still enabled.
 */
#include "router/service/StreamReader.h"

#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/StreamPortLifeCycle.h"
#include "router/service/StreamPortListener.h"
#include "router/service/TopicRoute.h"
#include "router/service/Transformation.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *OPERATION = "ROUTERStreamReader_readOrTakeI";

const char *streamName(const ROUTERStreamReader *self) {
    return self->parent.streamInfo.stream_name != nullptr ? self->parent.streamInfo.stream_name
                                                          : "";
}

void clearOut(QEL_RoutingServiceSample **sampleList, QEL_RoutingServiceSampleInfo **infoList,
              int *sampleCount) {
    *sampleList = nullptr;
    *infoList = nullptr;
    *sampleCount = 0;
}

// Calls the adapter operation the arguments select; 0 when the reader lacks it.
int callAdapter(ROUTERStreamReader *self, QEL_RoutingServiceSample **samples,
                QEL_RoutingServiceSampleInfo **infos, int *count, int take,
                const QEL_RoutingServiceSelectorState *selector,
                QEL_RoutingServiceEnvironment *env) {
    // Plain and selector calls use separate function pointers, and only the one needed is tested.
    // An adapter may thus lack the selector pair and still serve calls without a selector.
    QEL_RoutingServiceStreamReaderExt *reader = self->readerAdapter;
    if (selector == nullptr) {
        QEL_RoutingServiceStreamReaderExt_ReadFcn op = take ? reader->take : reader->read;
        if (op == nullptr) {
            QEL_RoutingServiceEnvironment_set_error(env,
                                                    take ? "%s: take operation not available\n"
                                                         : "%s: read operation not available\n",
                                                    OPERATION);
            return 0;
        }
        // A result of 1 means only that the operation was called. Whether it succeeded is in env,
        // which the caller has to check next.
        op(reader->stream_reader_data, samples, infos, count, env);
        return 1;
    }
    QEL_RoutingServiceStreamReaderExt_ReadWithSelectorFcn op =
        take ? reader->take_w_selector : reader->read_w_selector;
    if (op == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(
            env,
            take ? "%s: take with selector operation not available\n"
                 : "%s: read with selector operation not available\n",
            OPERATION);
        return 0;
    }
    op(reader->stream_reader_data, samples, infos, count, selector, env);
    return 1;
}

// The cast holds because the port is the first member of the reader, so both share one address. It
// is valid only for ports that were created as inputs.
ROUTERStreamReader *readerOf(ROUTERStreamPort *port) {
    return reinterpret_cast<ROUTERStreamReader *>(port);
}

int createReader(ROUTERStreamPort *port, ROUTERStreamPortListener *listener) {
    const QEL_RoutingServiceStreamReaderListenerExt adapterListener = {
        ROUTERStreamReader_onDataAvailable, listener};
    // The flag is reset before the adapter's reader exists, so an arrival announced during
    // creation is not wiped out afterwards.
    readerOf(port)->newDataReceivedSinceLastRead = 0;
    readerOf(port)->readerAdapter = ROUTERConnection_createStreamReaderAdapter(
        port->connection, port->sessionAdapter, &port->streamInfo,
        &port->cfgFileRouteStreamPort->_parent.properties, &adapterListener);
    return readerOf(port)->readerAdapter != nullptr;
}

int deleteReader(ROUTERStreamPort *port) {
    QEL_RoutingServiceStreamReaderExt *reader = readerOf(port)->readerAdapter;
    // The pointer is cleared before the deletion, so the input already counts as disabled while
    // the adapter's reader is being destroyed, and no pointer to it stays behind even when the
    // deletion reports failure.
    readerOf(port)->readerAdapter = nullptr;
    return ROUTERConnection_deleteStreamReaderAdapter(port->connection, reader);
}

// Tells only whether the adapter's reader exists. Unlike the enabled test, it stays true when the
// reader is there but the transformation is not enabled.
int hasReader(const ROUTERStreamPort *port) {
    return reinterpret_cast<const ROUTERStreamReader *>(port)->readerAdapter != nullptr;
}

int isReaderEnabled(const ROUTERStreamPort *port) {
    return ROUTERStreamReader_isEnabled(reinterpret_cast<const ROUTERStreamReader *>(port));
}

// Needs an existing reader, since the adapter pointer is dereferenced without a test. The returned
// function may be null if the adapter supplies none; entityData receives the adapter's own object
// to call it with.
QEL_RoutingServiceAdapterEntityExt_UpdateFcn readerUpdate(const ROUTERStreamPort *port,
                                                          void **entityData) {
    QEL_RoutingServiceStreamReaderExt *reader =
        reinterpret_cast<const ROUTERStreamReader *>(port)->readerAdapter;
    *entityData = reader->stream_reader_data;
    return reader->update;
}

// The texts and callbacks that make the shared port code act as an input. The entries are
// positional, so their order must follow the declaration of the struct, and the update error text
// needs its arguments as string, int, string.
const qel::router::StreamPortDirection INPUT = {
    QEL_ROUTING_SERVICE_ENTITY_KIND_INPUT,
    "ROUTERStreamReader object",
    "Configuration is not an input",
    "input cannot be enabled because the type is not available yet",
    "enable transformation",
    "stream reader adapter",
    "input configuration update",
    "Stream Reader update error (adapter='%s'): native code=%d, %s)",
    "Fatal error updating StreamReader adapter, service will shut down",
    createReader,
    deleteReader,
    hasReader,
    isReaderEnabled,
    readerUpdate,
};

// What the adapter's listener does once the cell lets it reach the input.
void notifyDataAvailable(ROUTERStreamPort *port, const void *) {
    ROUTERStreamReader *self = readerOf(port);
    // Set before the listener is called, so a listener that asks whether new data has come already
    // gets a yes.
    self->newDataReceivedSinceLastRead = 1;
    if (self->listener._onDataAvailable != nullptr) {
        self->listener._onDataAvailable(self->listener._listenerData, self);
    }
}

int initializeReader(ROUTERStreamReader *self, ROUTERCfgFileRouteStreamPort *cfg,
                     ROUTERTopicRoute *route, ROUTERServiceContext *context,
                     const ROUTERStreamReaderListener *listener,
                     ROUTERPluginManager *pluginManager) {
    if (!qel::router::initializeStreamPort(&self->parent, INPUT, cfg, route, context,
                                           pluginManager)) {
        return 0;
    }
    // The listener struct is copied, so the caller's struct may go away after the call, but the
    // data pointer inside it must stay valid for as long as arrivals can be reported.
    if (listener != nullptr) {
        self->listener = *listener;
    }
    // The processors' handle points back at this object and into the route's environment, so the
    // handle must not be used once either is gone. Without an inner route the environment pointer
    // is null.
    self->_inputImpl._impl = self;
    self->_inputImpl._env = route->_route != nullptr ? &route->_route->_env : nullptr;
    return 1;
}

void finalizeReader(ROUTERStreamReader *self) {
    qel::router::finalizeStreamPort(&self->parent, INPUT);
}

} // namespace

extern "C" {

struct ROUTERStreamReader *ROUTERStreamReader_new(struct ROUTERCfgFileRouteStreamPort *cfg,
                                                  struct ROUTERTopicRoute *route,
                                                  struct ROUTERServiceContext *context,
                                                  const struct ROUTERStreamReaderListener *listener,
                                                  struct ROUTERPluginManager *pluginManager) {
    // The arguments after the initializer are passed on to it, so their order has to match the
    // parameters of initializeReader that follow self.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), INPUT.objectName, initializeReader, cfg,
                                 route, context, listener, pluginManager);
}

void ROUTERStreamReader_delete(struct ROUTERStreamReader *self) {
    qel::osapi::deleteObjectIfAny(self, finalizeReader);
}

int ROUTERStreamReader_enable(struct ROUTERStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::enableStreamPort(&self->parent, INPUT);
}

int ROUTERStreamReader_disable(struct ROUTERStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::disableStreamPort(&self->parent, INPUT);
}

int ROUTERStreamReader_loadTransformation(struct ROUTERStreamReader *self,
                                          struct ROUTERCfgFileTransformation *cfg,
                                          struct ROUTERPluginManager *loader) {
    // A null input is passed on as a null port, which avoids forming a member address from a null
    // pointer and leaves the handling of null to the shared function.
    return qel::router::loadStreamPortTransformation(self != nullptr ? &self->parent : nullptr, cfg,
                                                     loader);
}

// Works on configurations alone and takes no reader, so the shared code has to find the port by
// way of cfg.
int ROUTERStreamReader_update(struct ROUTERCfgFileRouteStreamPort *cfg,
                              const struct ROUTERCfgFileRouteStreamPort *newCfg) {
    return qel::router::updateStreamPortFromAdministration(cfg, newCfg, INPUT);
}

int ROUTERStreamReader_refreshQos(struct ROUTERStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::refreshStreamPortQos(&self->parent, INPUT);
}

int ROUTERStreamReader_updateI(DDS_Long *updated, struct ROUTERCfgFileRouteStreamPort *cfg,
                               const struct ROUTERCfgFileRouteStreamPort *newCfg) {
    return qel::router::updateStreamPort(updated, cfg, newCfg, INPUT);
}

int ROUTERStreamReader_isEnabled(const struct ROUTERStreamReader *self) {
    if (self == nullptr || self->readerAdapter == nullptr) {
        return 0;
    }
    // The adapter's reader alone is not enough: with a transformation present, that must be
    // enabled too. Reads, returned loans and access to the stream info are all refused until both
    // hold.
    return self->parent._transformation == nullptr ||
           ROUTERTransformation_isEnabled(self->parent._transformation);
}

QEL_RoutingServiceStreamReaderExt *
ROUTERStreamReader_getStreamReader(struct ROUTERStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->readerAdapter;
}

const struct QEL_RoutingServiceStreamInfo *
ROUTERStreamReader_getStreamInfo(struct ROUTERStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The condition given to the macro is the one that refuses the call. A disabled input yields
    // null here, even though the struct itself is part of the object.
    ROUTERLog_precondition(SUBMODULE, !ROUTERStreamReader_isEnabled(self), return nullptr);
    return &self->parent.streamInfo;
}

int ROUTERStreamReader_hasReceivedNewDataSinceLastRead(const struct ROUTERStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->newDataReceivedSinceLastRead;
}

void ROUTERStreamReader_onDataAvailable(QEL_RoutingServiceStreamReaderExt *, void *listenerData) {
    // The cell, not the input, is what the adapter holds. The input is touched only inside
    // notifyDataAvailable, which the cell calls if it lets the arrival through.
    auto *listener = static_cast<ROUTERStreamPortListener *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, listener, return );
    ROUTERStreamPortListener_call(listener, notifyDataAvailable, nullptr);
}

void ROUTERStreamReader_readOrTakeI(struct ROUTERStreamReader *self,
                                    QEL_RoutingServiceSample **sampleList,
                                    QEL_RoutingServiceSampleInfo **infoList, int *sampleCount,
                                    int removeSamplesFromReceiveQueue,
                                    const QEL_RoutingServiceSelectorState *selector,
                                    struct QEL_RoutingServiceEnvironment *environment) {
    ROUTERLog_preconditionNull(SUBMODULE, environment, return );
    // A refused call must not look like an empty successful read.
#define ROUTER_READ_PRECONDITION(cond)                                                             \
    ROUTERLog_precondition(SUBMODULE, cond,                                                        \
                           QEL_RoutingServiceEnvironment_set_error(                                \
                               environment, "%s: precondition failed: %s", OPERATION, #cond);      \
                           return )
    // Each condition describes the failure, and its text goes into the error: a null input reports
    // "ROUTERStreamReader_readOrTakeI: precondition failed: self == nullptr". The pointer tests
    // come first because the steps after them dereference these arguments.
    ROUTER_READ_PRECONDITION(self == nullptr);
    ROUTER_READ_PRECONDITION(sampleList == nullptr);
    ROUTER_READ_PRECONDITION(infoList == nullptr);
    ROUTER_READ_PRECONDITION(sampleCount == nullptr);
    // Cleared before the enabled test, so a refusal for a disabled input, like every later
    // failure, leaves the caller with null lists and a count of 0. Results are first collected in
    // locals and stored only on success.
    clearOut(sampleList, infoList, sampleCount);
    ROUTER_READ_PRECONDITION(!ROUTERStreamReader_isEnabled(self));
#undef ROUTER_READ_PRECONDITION
    // Cleared before the adapter is called, not after. An arrival reported during the read sets
    // the flag again and so leads to another read, at worst one that finds nothing.
    self->newDataReceivedSinceLastRead = 0;
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    QEL_RoutingServiceSelectorState limited{};
    // A limit needs a selector, since the plain operations take no maximum. With a limit of 100
    // and no selector, the call asks for any sample, view and instance state but at most 100
    // samples, through the adapter's selector operation. A limit of 0 keeps the plain operation,
    // and a selector from the caller is used as given, without this limit.
    if (selector == nullptr && self->_takeLimit > 0) {
        limited.sample_state = DDS_ANY_SAMPLE_STATE;
        limited.view_state = DDS_ANY_VIEW_STATE;
        limited.instance_state = DDS_ANY_INSTANCE_STATE;
        limited.instance_selection = QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NONE;
        limited.sample_count_max = self->_takeLimit;
        selector = &limited;
    }
    if (!callAdapter(self, &samples, &infos, &count, removeSamplesFromReceiveQueue, selector,
                     environment)) {
        return;
    }
    // The environment is the caller's own, so an error left in it from before would be taken for a
    // failure of this read. It must be clear on entry.
    if (QEL_RoutingServiceEnvironment_error_occurred(environment)) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_READ_TAKE_ERROR_ssd, streamName(self),
                            QEL_RoutingServiceEnvironment_get_error_message(environment),
                            static_cast<int>(environment->error.nativeCode));
        return;
    }
    // A positive count with no list would make the steps below walk a null pointer, so it becomes
    // an error. A null list with a count of 0 is an ordinary empty read.
    if (count > 0 && samples == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(
            environment, "read/take operation returned %d samples but sample list is NULL", count);
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_READ_TAKE_NULL_LIST_ds, count, streamName(self));
        return;
    }
    // Counted on what the adapter delivered, before the transformation. If it turns 5 samples into
    // 2, the statistics see 5.
    if (self->parent._monitoringStarted) {
        ROUTERStreamPort_computeMonitoringStatistics(&self->parent, samples, count);
    }
    ROUTERTransformation *transformation = self->parent._transformation;
    if (transformation == nullptr) {
        // Only a take qualifies, because samples that were merely read stay in the adapter's queue
        // and can be delivered again. The route must also confirm that it forwards what this input
        // takes alone.
        if (removeSamplesFromReceiveQueue &&
            ROUTERTopicRoute_forwardsTakenSamplesAlone(
                ROUTERStreamPort_getTopicRoute(&self->parent), self)) {
            ROUTERDdsSerializedSample_markAlone(samples, count);
        }
        *sampleList = samples;
        *infoList = infos;
        *sampleCount = count;
        return;
    }

    QEL_RoutingServiceSample *outSamples = nullptr;
    QEL_RoutingServiceSampleInfo *outInfos = nullptr;
    int outCount = 0;
    int giveBack = 0;
    if (!ROUTERTransformation_transform(transformation, &outSamples, &outInfos, &outCount, samples,
                                        infos, count)) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_TRANSFORMATION_READ_FAILURE_s, streamName(self));
        // The adapter's samples cannot reach the processor: say so instead of an empty read.
        QEL_RoutingServiceEnvironment_set_error(environment, "Read samples (stream name: '%s')",
                                                streamName(self));
        // The whole batch is lost: a failure on 4 samples adds 4. A negative count adds 0, as
        // converting it to unsigned would add a huge number.
        self->_lostSampleCount += static_cast<DDS_UnsignedLongLong>(count > 0 ? count : 0);
        giveBack = 1;
    } else if (infos != nullptr && outInfos == infos) {
        QEL_RoutingServiceEnvironment_set_error(
            environment, "%s: transformation cannot return input sample info list as output",
            OPERATION);
        giveBack = 1;
    } else if (outCount > 0 && outSamples == samples) {
        QEL_RoutingServiceEnvironment_set_error(
            environment, "%s: transformation cannot return input samples as output", OPERATION);
        giveBack = 1;
    }
    if (giveBack) {
        // Rejected output goes back to the transformation before the adapter's loan does, while
        // the input it may refer to is still valid. A failure here is only logged, because the
        // environment already carries the error that caused the rejection.
        if ((outSamples != nullptr || outInfos != nullptr || outCount > 0) &&
            !ROUTERTransformation_returnLoan(transformation, outSamples, outInfos, outCount)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "return Transformation loan");
        }
        // Emptying the locals keeps the adapter failure path below from returning the same output
        // a second time.
        outSamples = nullptr;
        outInfos = nullptr;
        outCount = 0;
    }
    // The adapter's loan goes back here; the caller only ever holds the transformation's.
    QEL_RoutingServiceEnvironment returnEnv = *environment;
    QEL_RoutingServiceEnvironment_clear_error(&returnEnv);
    self->readerAdapter->return_loan(self->readerAdapter->stream_reader_data, samples, infos, count,
                                     &returnEnv);
    if (QEL_RoutingServiceEnvironment_error_occurred(&returnEnv)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "return Stream Reader loan");
        // Copies code, native code and message into the caller's environment, with the fatal flag
        // taken from the code, so a fatal adapter failure still reaches the caller as fatal.
        QEL_RoutingServiceEnvironment_set_error_w_params(
            environment, returnEnv.error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL,
            returnEnv.error.error_code, returnEnv.error.nativeCode, "%s", returnEnv.error.message);
        // The output was good, but the read as a whole now fails and the caller gets empty
        // arguments. Nobody else could return this loan, so it goes back here.
        if (outSamples != nullptr || outInfos != nullptr || outCount > 0) {
            ROUTERTransformation_returnLoan(transformation, outSamples, outInfos, outCount);
        }
        return;
    }
    // An error still set at this point comes from the transformation step. The out arguments keep
    // the cleared values from the start.
    if (QEL_RoutingServiceEnvironment_error_occurred(environment)) {
        return;
    }
    *sampleList = outSamples;
    *infoList = outInfos;
    *sampleCount = outCount;
}

void ROUTERStreamReader_returnLoan(struct ROUTERStreamReader *self,
                                   QEL_RoutingServiceSample *sampleList,
                                   QEL_RoutingServiceSampleInfo *infoList, int count,
                                   struct QEL_RoutingServiceEnvironment *environment) {
    // Tested apart from the others because their refusals are written into the environment.
    ROUTERLog_preconditionNull(SUBMODULE, environment, return );
#define ROUTER_RETURN_PRECONDITION(cond)                                                           \
    ROUTERLog_precondition(                                                                        \
        SUBMODULE, cond,                                                                           \
        QEL_RoutingServiceEnvironment_set_error(environment, "%s: precondition failed: %s",        \
                                                "ROUTERStreamReader_returnLoan", #cond);           \
        return )
    // The null test of the input must stay first, as the later conditions dereference it. Since ||
    // is not used, each condition is reported by its own text. A null list is accepted when the
    // count is 0, so the result of an empty read can be returned like any other.
    ROUTER_RETURN_PRECONDITION(self == nullptr);
    ROUTER_RETURN_PRECONDITION(count > 0 && sampleList == nullptr);
    // Loans must come back before the input is disabled, since disabling removes the adapter's
    // reader that this call goes through.
    ROUTER_RETURN_PRECONDITION(!ROUTERStreamReader_isEnabled(self));
    ROUTER_RETURN_PRECONDITION(self->readerAdapter->return_loan == nullptr);
#undef ROUTER_RETURN_PRECONDITION
    // The same choice as in the read: without a transformation the caller holds the adapter's
    // samples. The transformation must therefore not be added or dropped while a loan is out, or
    // the samples would go back to the wrong owner.
    if (self->parent._transformation == nullptr) {
        self->readerAdapter->return_loan(self->readerAdapter->stream_reader_data, sampleList,
                                         infoList, count, environment);
        return;
    }
    // Only the transformation's loan is left to return, because the adapter's went back during the
    // read. This function takes no environment, so its failure is turned into an error here.
    if (!ROUTERTransformation_returnLoan(self->parent._transformation, sampleList, infoList,
                                         count)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "return loan to Transformation");
        QEL_RoutingServiceEnvironment_set_error(environment,
                                                "error returning samples loan to Transformation");
    }
}

} // extern "C"
