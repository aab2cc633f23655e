/*
 * Keeps a per-connection map from engine ports to the readers and writers that take part in filter
 * propagation, and lets a port leave in step with the tracker. Peer queries walk the route,
 * resolve each peer's adapter connection to its own filter propagation and look the port up there,
 * so one route may span several DDS connections. Leaving erases the record first, then posts a
 * synchronization event and polls a flag until the tracker has dispatched it. The map is guarded
 * by a mutex, while the flag is atomic and polled without one.
 */
#include "router/ddsAdapter/FilterPropagation.h"

#include "osapi/Thread.h"
#include "router/common/Concurrency.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"
#include "router/service/StreamPortPeers.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

namespace {

// 1000 tries of 10 ms each bound the wait to about 10 seconds of sleep.
const int kWaitForDispatchTries = 1000;
const int kWaitForDispatchMillis = 10;

/* The peers taking part, each seen through the filter propagation of its own connection. */
template <typename Pick>
auto peersOf(ROUTERDdsFilterPropagation *self, const ROUTERStreamPort *port, Pick pick) {
    // The element type follows from what pick returns, so the same walk yields readers or writers.
    std::vector<decltype(pick(ROUTERDdsFilterPropagationPort{}))> found;
    for (ROUTERStreamPort *peer = ROUTERStreamPort_getFirstPeer(port); peer != nullptr;
         peer = ROUTERStreamPort_getNext(peer)) {
        // A port is recorded only with the connection it joined, so each peer must be looked up in
        // its own connection's map, not in self's. Without a resolver the result is empty.
        ROUTERDdsFilterPropagation *owner =
            self->_resolve != nullptr ? self->_resolve(ROUTERStreamPort_getAdapterConnection(peer))
                                      : nullptr;
        if (owner == nullptr) {
            continue; /* not a DDS port */
        }
        // The lookup holds the owner's mutex only while it copies the record, so this walk never
        // holds two connections' mutexes at once. The pick is null for a peer that has not joined
        // or that joined in the other role.
        auto taking = pick(ROUTERDdsFilterPropagation_lookUp(owner, peer));
        if (taking != nullptr) {
            found.push_back(taking);
        }
    }
    return found;
}

} // namespace

int ROUTERDdsFilterPropagation_initialize(struct ROUTERDdsFilterPropagation *self,
                                          struct ROUTERDdsSubscriptionFilterTracker *tracker,
                                          struct ROUTERConcurrency *concurrency,
                                          ROUTERDdsFilterPropagationResolver resolve) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    self->_tracker = tracker;
    self->_concurrency = concurrency;
    self->_resolve = resolve;
    self->_hasPendingDisableEvent = 0;
    // Created last: on failure _area is NULL, which finalize accepts.
    self->_area = ROUTERConcurrency_createExclusiveArea(
        concurrency, ROUTERConcurrency_DDS_FILTER_EVENT_TRACKER_EA_LEVEL, "RS_FILTER_EA");
    if (self->_area == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "RS_FILTER_EA");
        return 0;
    }
    return 1;
}

void ROUTERDdsFilterPropagation_finalize(struct ROUTERDdsFilterPropagation *self) {
    if (self == nullptr) {
        return;
    }
    // Resetting the pointer lets a repeated call skip the deletion. The concurrency object itself
    // is not deleted here.
    if (self->_area != nullptr) {
        ROUTERConcurrency_deleteExclusiveArea(self->_concurrency, self->_area);
        self->_area = nullptr;
    }
    std::lock_guard<std::mutex> lock(self->_portMutex);
    self->_ports.clear();
}

// The function-level try turns an exception from the lock or the map insertion into a logged 0, so
// callers need to check only the result.
int ROUTERDdsFilterPropagation_join(struct ROUTERDdsFilterPropagation *self,
                                    const struct ROUTERStreamPort *port,
                                    struct ROUTERDdsFilterPropagationPort taking) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    // Equal null-ness means both or neither are set; either case is refused, because a record
    // stands for one role.
    ROUTERLog_precondition(SUBMODULE, (taking.input == nullptr) == (taking.output == nullptr),
                           return 0);
    std::lock_guard<std::mutex> lock(self->_portMutex);
    // Joining again with the same port replaces its earlier record.
    self->_ports[port] = taking;
    return 1;
} catch (const std::exception &) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "filter propagation port");
    return 0;
}

struct ROUTERDdsFilterPropagationPort
ROUTERDdsFilterPropagation_lookUp(struct ROUTERDdsFilterPropagation *self,
                                  const struct ROUTERStreamPort *port) {
    if (self == nullptr || port == nullptr) {
        return {};
    }
    std::lock_guard<std::mutex> lock(self->_portMutex);
    auto found = self->_ports.find(port);
    // Returns a copy, so the caller can use the record after the mutex is released; an unknown
    // port gives two null pointers.
    return found != self->_ports.end() ? found->second : ROUTERDdsFilterPropagationPort{};
}

std::vector<struct ROUTERDdsStreamReader *>
ROUTERDdsFilterPropagation_getPeerInputs(struct ROUTERDdsFilterPropagation *self,
                                         const struct ROUTERStreamPort *port) {
    return peersOf(self, port, [](ROUTERDdsFilterPropagationPort p) { return p.input; });
}

std::vector<struct ROUTERDdsStreamWriter *>
ROUTERDdsFilterPropagation_getPeerOutputs(struct ROUTERDdsFilterPropagation *self,
                                          const struct ROUTERStreamPort *port) {
    return peersOf(self, port, [](ROUTERDdsFilterPropagationPort p) { return p.output; });
}

int ROUTERDdsFilterPropagation_leave(struct ROUTERDdsFilterPropagation *self,
                                     const struct ROUTERStreamPort *port,
                                     struct ROUTERDdsStreamWriter *output,
                                     struct ROUTERFilterTrackerEventInfo *outputInfo,
                                     struct ROUTERDdsStreamReader *input,
                                     std::atomic<int> *synchronization) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, port, return 0);
    {
        // The exclusive area is taken before the port mutex. Both are released at the end of this
        // block, because the tracker's thread also reads the ports and could not reach the event
        // if they were held during the wait below.
        ROUTERAreaGuard area(self->_concurrency, self->_area, "Filter tracker EA.", SUBMODULE);
        if (!area.held()) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(self->_portMutex);
        self->_ports.erase(port);
    }
    // Must be set before the event is posted: the tracker may dispatch it at once, and setting the
    // flag afterwards would overwrite its clearing and make the wait run into the timeout.
    self->_hasPendingDisableEvent = 1;
    if (!ROUTERDdsFilterPropagation_synchronize(self, output, outputInfo, input, synchronization)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            output != nullptr ? "generate synchronization event"
                                              : "generate disable filter propagation event");
        return 0;
    }
    if (!ROUTERDdsFilterPropagation_waitForSynchronization(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "wait for synchronization event dispatch");
        return 0;
    }
    return 1;
}

int ROUTERDdsFilterPropagation_synchronize(struct ROUTERDdsFilterPropagation *self,
                                           struct ROUTERDdsStreamWriter *output,
                                           struct ROUTERFilterTrackerEventInfo *outputInfo,
                                           struct ROUTERDdsStreamReader *input,
                                           std::atomic<int> *synchronization) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, synchronization, return 0);
    *synchronization = ROUTERFilterSynchronization_PENDING;
    // PENDING is stored before posting, so the state already holds when the tracker can first act
    // on the event. A failed post puts it back to NONE, since no event is then under way.
    if (!ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
            self->_tracker, &self->_hasPendingDisableEvent, output, outputInfo, input)) {
        *synchronization = ROUTERFilterSynchronization_NONE;
        return 0;
    }
    return 1;
}

int ROUTERDdsFilterPropagation_waitForSynchronization(struct ROUTERDdsFilterPropagation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (int i = 0; i < kWaitForDispatchTries; ++i) {
        if (self->_hasPendingDisableEvent == 0) {
            return 1;
        }
        QELOsapiThread_sleepMillis(kWaitForDispatchMillis);
    }
    // Catches a flag cleared during the last sleep, which the loop no longer tests.
    if (self->_hasPendingDisableEvent == 0) {
        return 1;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "active wait timed out");
    return 0;
}
