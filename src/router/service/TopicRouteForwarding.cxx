// Who processes a route's events, and forwarding on the thread that received the data: a route
// that only passes samples on lets its input's listener thread take and write a sample itself
// when the sample comes alone (see InputArrivals.h) and no session thread has anything of the
// route to do, saving the hand-off to that thread. Only while every output can take the sample
// without waiting for its readers, so a reliable writer held back by slow readers never stalls a
// receive thread. Everything else (a stream of samples, a busy route) goes to the session thread,
// which takes and sends in batches.
#include "router/service/TopicRouteInternal.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/service/Processor.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"

using namespace qel::router::route;

namespace {

// "0" keeps every route's data on its session thread (the benchmarks compare both ways).
const char *const SWITCH_VARIABLE = "QEL_RS_FORWARD_ON_RECEIVE";

thread_local int tProcessing = 0;

bool switchedOn() {
    static const bool on = [] {
        const char *value = std::getenv(SWITCH_VARIABLE);
        return value == nullptr || std::strcmp(value, "0") != 0;
    }();
    return on;
}

std::atomic_ref<int> forwardsOnReceive(ROUTERTopicRoute *self) {
    return std::atomic_ref<int>(self->_forwardsOnReceive);
}

DDS_UnsignedLongLong clockNanoseconds() {
    return static_cast<DDS_UnsignedLongLong>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The port's own copies of what it was made with: asked on every arrival, so never through the
// configuration objects.
bool passesOnAsItIs(const ROUTERStreamPort *port) {
    return port->_transformation == nullptr && port->_isDdsPort;
}

// Under the processing lock: the built-in processor routes the one plain DDS input.
bool routesPlainInput(const ROUTERTopicRoute *self, ROUTERStreamReader *input) {
    const ROUTERCfgFileTopicRoute *cfg = self->_topicRouteCfg;
    const char *processorName =
        self->_processor != nullptr ? ROUTERProcessor_getName(self->_processor) : nullptr;
    return cfg != nullptr && !cfg->_parent.streamQueryProxy.isEnabled && processorName != nullptr &&
           std::strcmp(processorName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME) == 0 &&
           ROUTERTopicRoute_getInputCount(self) == 1 && passesOnAsItIs(&input->parent);
}

// Under the processing lock: the route runs the built-in processor on one plain DDS input, which
// is enabled. With outputsTakeOneNow (which finds every output enabled) that is every port
// enabled, without counting them.
bool onlyPassesOn(const ROUTERTopicRoute *self, ROUTERStreamReader *input) {
    return self->_settings.dataAvailableEventEnabled && ROUTERTopicRoute_isRunning(self) &&
           ROUTERProcessor_isEnabled(self->_processor) && routesPlainInput(self, input) &&
           ROUTERStreamReader_isEnabled(input);
}

// Under the processing lock: every output is a plain DDS output that writes one sample now
// without waiting.
bool outputsTakeOneNow(const ROUTERTopicRoute *self) {
    for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstOutputStreamPort(self); port != nullptr;
         port = ROUTERStreamPort_getNext(port)) {
        auto *output = reinterpret_cast<ROUTERStreamWriter *>(port);
        if (!ROUTERStreamWriter_isEnabled(output) || !passesOnAsItIs(port) ||
            !ROUTERDdsStreamWriter_writesOneWithoutWaiting(
                output->writerAdapter->stream_writer_data)) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace qel::router::route {

ProcessingScope::ProcessingScope(ROUTERTopicRoute *route, bool wait) : route_(route) {
    ROUTERProcessorEventScheduler *queue = &route->_processorEventScheduler;
    held_ = (wait ? ROUTERProcessorEventScheduler_enterProcessing(queue)
                  : ROUTERProcessorEventScheduler_tryEnterProcessing(queue)) != 0;
    if (held_) {
        ++tProcessing;
    }
}

ProcessingScope::~ProcessingScope() {
    if (held_) {
        --tProcessing;
        ROUTERProcessorEventScheduler_leaveProcessing(&route_->_processorEventScheduler);
    }
}

bool ProcessingScope::inside() {
    return tProcessing > 0;
}

} // namespace qel::router::route

extern "C" {

int ROUTERTopicRoute_forwardOnReceive(struct ROUTERTopicRoute *self,
                                      struct ROUTERStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    // A thread already processing a route (its own listener calling back, or a write of one
    // route delivering to another's input in this process) leaves it to the session thread.
    if (!switchedOn() || ProcessingScope::inside()) {
        return 0;
    }
    DDS_UnsignedLongLong noted = 0;
    if (!ROUTERInputArrivals_note(&input->_arrivals, clockNanoseconds(), &noted) ||
        forwardsOnReceive(self).load() == 0) {
        return 0;
    }
    ProcessingScope scope(self, false);
    // An event waiting (data the session thread is yet to take, a pause, a stop) is processed
    // first, on the session thread.
    if (!scope.held() || forwardsOnReceive(self).load() == 0 ||
        !ROUTERProcessorEventScheduler_isIdle(&self->_processorEventScheduler) ||
        !onlyPassesOn(self, input) || !outputsTakeOneNow(self)) {
        return 0;
    }
    // About one sample per arrival: each arrival calls here, so every sample is taken by its
    // own call, an earlier or later one, or by the session thread that a refused call wakes. One
    // call may stand for several samples, though (a writer that goes unregisters all its
    // instances at once): a take that gets all it asked for leaves the rest to the session
    // thread. Asking for two keeps that hand-off off the usual arrival of a lone sample.
    ROUTERProcessorEvent event{};
    event._eventKind = QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS;
    input->_takeLimit = 2;
    const int processed = ROUTERTopicRoute_processEvent(self, &event);
    input->_takeLimit = 0;
    ROUTERInputArrivals_noteForwarded(&input->_arrivals, noted, clockNanoseconds());
    if (!processed) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "forward on receive");
        return 0; // the session thread tries again
    }
    return 1;
}

int ROUTERTopicRoute_forwardsTakenSamplesAlone(struct ROUTERTopicRoute *self,
                                               struct ROUTERStreamReader *input) {
    return self != nullptr && input != nullptr && ProcessingScope::inside() &&
           routesPlainInput(self, input);
}

void ROUTERTopicRoute_setForwardingOnReceive(struct ROUTERTopicRoute *self, int allowed) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    forwardsOnReceive(self).store(allowed ? 1 : 0);
    if (!allowed) {
        ProcessingScope wait(self, true); // one under way ends first
    }
}

} // extern "C"
