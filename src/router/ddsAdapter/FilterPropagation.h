/* Filter propagation as one DDS connection sees it: which of the connection's ports take part
 * (records keyed by the engine's port, so that a route's ports on any DDS connection find their
 * peers), and the synchronization by which a port leaves while the filter tracker may still name
 * it. Each output joins the filters of the readers matched to its DataWriter into a composite
 * filter; each input installs on its content-filtered topic the union of its route's composite
 * filters, narrowed by its own configured filter. Whenever a reader's filter cannot be known or
 * joined, the composite filter is all-pass: an input never receives less than some reader
 * downstream wants. */
#ifndef router_ddsAdapter_FilterPropagation_h
#define router_ddsAdapter_FilterPropagation_h

#include "qel/routing/AdapterPlugin.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

struct REDAExclusiveArea;
struct ROUTERConcurrency;
struct ROUTERDdsStreamReader;
struct ROUTERDdsStreamWriter;
struct ROUTERDdsSubscriptionFilterTracker;
struct ROUTERFilterTrackerEventInfo;
struct ROUTERStreamPort;

/* How long a recomputation waits in all for matched readers whose discovered filter is not yet
 * the one the DataWriter sees; what is unconfirmed after it counts as all-pass. */
#define ROUTER_FILTER_CONFIRMATION_WAIT_MILLIS 1000

struct ROUTERDdsFilterPropagation;

/* The filter propagation of the DDS connection behind an adapter connection; NULL when that
 * connection is not a DDS one. */
typedef struct ROUTERDdsFilterPropagation *(*ROUTERDdsFilterPropagationResolver)(
    const QEL_RoutingServiceConnectionExt *connection);

/* What a port taking part is on the adapter's side: exactly one of the two is set. */
struct ROUTERDdsFilterPropagationPort {
    struct ROUTERDdsStreamReader *input;
    struct ROUTERDdsStreamWriter *output;
};

/* Embedded in the DDS connection. */
struct ROUTERDdsFilterPropagation {
    struct ROUTERDdsSubscriptionFilterTracker *_tracker; /* the adapter's */
    struct ROUTERConcurrency *_concurrency;
    struct REDAExclusiveArea *_area; /* "RS_FILTER_EA": the outputs' pending indications */
    ROUTERDdsFilterPropagationResolver _resolve;
    /* Read by the tracker's thread while engine threads let ports join and leave. */
    std::mutex _portMutex;
    std::map<const struct ROUTERStreamPort *, struct ROUTERDdsFilterPropagationPort> _ports;
    /* Set by a thread taking a port out, cleared by the tracker once it dispatched the
     * synchronization event. */
    std::atomic<int> _hasPendingDisableEvent;
};

int ROUTERDdsFilterPropagation_initialize(struct ROUTERDdsFilterPropagation *self,
                                          struct ROUTERDdsSubscriptionFilterTracker *tracker,
                                          struct ROUTERConcurrency *concurrency,
                                          ROUTERDdsFilterPropagationResolver resolve);
void ROUTERDdsFilterPropagation_finalize(struct ROUTERDdsFilterPropagation *self);

/* A port of the connection joins with its input or output; 0 when it cannot be recorded. */
int ROUTERDdsFilterPropagation_join(struct ROUTERDdsFilterPropagation *self,
                                    const struct ROUTERStreamPort *port,
                                    struct ROUTERDdsFilterPropagationPort taking);
/* What the port takes part with; both NULL when it does not. */
struct ROUTERDdsFilterPropagationPort
ROUTERDdsFilterPropagation_lookUp(struct ROUTERDdsFilterPropagation *self,
                                  const struct ROUTERStreamPort *port);
/* The inputs and outputs taking part on the other side of the port's route, in route order,
 * whichever DDS connection serves them. */
std::vector<struct ROUTERDdsStreamReader *>
ROUTERDdsFilterPropagation_getPeerInputs(struct ROUTERDdsFilterPropagation *self,
                                         const struct ROUTERStreamPort *port);
std::vector<struct ROUTERDdsStreamWriter *>
ROUTERDdsFilterPropagation_getPeerOutputs(struct ROUTERDdsFilterPropagation *self,
                                          const struct ROUTERStreamPort *port);

/* Takes the port out, then posts the synchronization event of its output (with its pending
 * indications) or input and waits for its dispatch; 0 when the wait timed out or a step failed:
 * the tracker may then still name the output or input. */
int ROUTERDdsFilterPropagation_leave(struct ROUTERDdsFilterPropagation *self,
                                     const struct ROUTERStreamPort *port,
                                     struct ROUTERDdsStreamWriter *output,
                                     struct ROUTERFilterTrackerEventInfo *outputInfo,
                                     struct ROUTERDdsStreamReader *input,
                                     std::atomic<int> *synchronization);
/* Posts the synchronization event without waiting; *synchronization becomes PENDING. */
int ROUTERDdsFilterPropagation_synchronize(struct ROUTERDdsFilterPropagation *self,
                                           struct ROUTERDdsStreamWriter *output,
                                           struct ROUTERFilterTrackerEventInfo *outputInfo,
                                           struct ROUTERDdsStreamReader *input,
                                           std::atomic<int> *synchronization);
int ROUTERDdsFilterPropagation_waitForSynchronization(struct ROUTERDdsFilterPropagation *self);

#endif /* router_ddsAdapter_FilterPropagation_h */
