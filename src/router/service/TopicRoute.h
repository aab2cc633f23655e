/* A route: inputs and outputs, the processor host, the processors' route handle, the route
 * event queue whose guard condition the session's threads wait on, and the current and
 * requested states. Life-cycle operations run on the engine's control threads, serialised by
 * the session; events are processed on one session thread at a time. */
#ifndef router_service_TopicRoute_h
#define router_service_TopicRoute_h

#include "osapi/Time.h"
#include "qel/routing/RoutingService.h"
#include "reda/InlineList.h"
#include "router/service/ProcessorEventScheduler.h"
#include "router/service/TopicRouteState.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileEntityMonitoring;
struct ROUTERCfgFileRouteStreamPort;
struct ROUTERCfgFileTopicRoute;
struct ROUTERProcessor;
struct ROUTERServiceContext;
struct ROUTERSession;
struct ROUTERStreamPort;
struct ROUTERStreamReader;
struct ROUTERStreamWriter;

struct ROUTERTopicRouteStreamPortInfo {
    struct REDAInlineListNode _node;
    struct ROUTERStreamPort *streamPort;
    int streamMatch; /* a matching, undisposed stream with matching partitions is present */
    int _requestedEnabledState;
    int _enabledState; /* as last settled by event processing */
    DDS_Long _index;   /* position in configuration order, handed to the processor */
};

struct ROUTERTopicRouteStatisticValues {
    DDS_UnsignedLongLong inSampleCount;
    DDS_UnsignedLongLong outSampleCount;
    DDS_UnsignedLongLong inByteCount;
    DDS_UnsignedLongLong outByteCount;
    DDS_UnsignedLongLong latencyCount; /* microseconds spent in the processor */
};

struct ROUTERTopicRouteStatus {
    DDS_Boolean enabled;
    DDS_Boolean inputCreated;
    DDS_Boolean outputCreated;
    DDS_Boolean inputTypeAvailable;
    DDS_Boolean outputTypeAvailable;
    DDS_Boolean inputMatchingPublication;
    DDS_Boolean outputMatchingSubscription;
    DDS_Boolean transformationsReady;
};

/* What a route was set up with, copied from its configuration at creation and replaced only by
 * an update applied while the route is detached from its session's threads. */
struct ROUTERTopicRouteSettings {
    DDS_Long slot; /* processing order: slot, then configuration index */
    DDS_Long configurationIndex;
    int periodicActionEnabled;
    DDS_Duration_t periodicActionPeriod;
    int dataAvailableEventEnabled;
    int routeTypes;
};

struct ROUTERTopicRoute {
    struct REDAInlineListNode _sessionListNode; /* first: the session's route list */
    struct ROUTERTopicRouteSettings _settings;
    struct ROUTERSession *_session;
    int _isAttached; /* its event condition is attached to the session's threads */
    /* 1 while a receive thread may forward the route's data itself: attached to running session
     * threads (accessed atomically; see ROUTERTopicRoute_forwardOnReceive). */
    int _forwardsOnReceive;
    struct ROUTERCfgFileTopicRoute *_topicRouteCfg; /* its `object` is this route */
    char *_resourceId;
    struct REDAInlineList _inputInformationList;
    struct REDAInlineList _inputList;
    struct REDAInlineList _outputInformationList;
    struct REDAInlineList _outputList;
    int _isFilterPropagationEnabledAtCreation;
    struct ROUTERProcessorEventScheduler _processorEventScheduler;
    QELNtpTime _eventPeriod;
    int _isPeriodicEventEnabled;
    /* A removal of the periodic action that gave up waiting and is still to be answered. */
    void *_pendingPeriodicRemoval;
    QEL_RoutingServiceRouteEvent _routeEvent;
    DDS_ConditionHandler _asConditionEventHandler;
    struct ROUTERProcessor *_processor;
    QEL_RoutingServiceRoute *_route;
    struct ROUTERTopicRouteState _state;
    struct ROUTERTopicRouteState _requestedState;
    struct ROUTERServiceContext *_context;
    int _monitoringStarted;
    void *_observable;
    struct ROUTERTopicRouteStatus _monitoringDataStatus;
    int _updatingCounters;
    DDS_UnsignedLong _routeEpoch;
    struct ROUTERTopicRouteStatisticValues _stats;
    struct QEL_RoutingServiceEntityListenerContext _entityListenerContext;
};

/* ---- Structure and life cycle ---------------------------------------------------------------- */

struct ROUTERTopicRoute *ROUTERTopicRoute_new(struct ROUTERSession *session,
                                              struct ROUTERCfgFileTopicRoute *topicRouteCfg,
                                              struct ROUTERServiceContext *context);
/* 1 when the route was finalized and freed. A route whose disable fails, or with a port that
 * cannot be deleted, is left allocated, detached from its session's threads and still owned by
 * its session (0); a later delete tries again. */
int ROUTERTopicRoute_delete(struct ROUTERTopicRoute *self);
/* The deletion without the free; 0 leaves the route as ROUTERTopicRoute_delete says. */
int ROUTERTopicRoute_finalize(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_enable(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_disable(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_updateState(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_stop(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_isEnabled(const struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_isStarted(const struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_isRunning(const struct ROUTERTopicRoute *self);
const char *ROUTERTopicRoute_getName(const struct ROUTERTopicRoute *self);
const char *ROUTERTopicRoute_getFullName(const struct ROUTERTopicRoute *self);
struct ROUTERTopicRoute *ROUTERTopicRoute_getNext(const struct ROUTERTopicRoute *self);
struct ROUTERSession *ROUTERTopicRoute_getSession(const struct ROUTERTopicRoute *self);
struct ROUTERProcessor *ROUTERTopicRoute_getProcessor(const struct ROUTERTopicRoute *self);
DDS_GuardCondition *ROUTERTopicRoute_getOnEventCondition(struct ROUTERTopicRoute *self);
struct ROUTERStreamPort *ROUTERTopicRoute_getFirstStreamPort(const struct REDAInlineList *portList);
struct ROUTERStreamPort *
ROUTERTopicRoute_getFirstInputStreamPort(const struct ROUTERTopicRoute *self);
struct ROUTERStreamPort *
ROUTERTopicRoute_getFirstOutputStreamPort(const struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_getInputCount(const struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_getOutputCount(const struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_getEnabledInputCount(const struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_getEnabledOutputCount(const struct ROUTERTopicRoute *self);
/* Makes the outputs' writes held back by slow readers give up (1), or wait again (0); a control
 * thread interrupts them so that a route can go while its readers are full. */
void ROUTERTopicRoute_interruptWrites(struct ROUTERTopicRoute *self, int interrupted);
struct ROUTERStreamReader *ROUTERTopicRoute_createInput(struct ROUTERTopicRoute *self,
                                                        struct ROUTERCfgFileRouteStreamPort *cfg);
struct ROUTERStreamWriter *ROUTERTopicRoute_createOutput(struct ROUTERTopicRoute *self,
                                                         struct ROUTERCfgFileRouteStreamPort *cfg);
int ROUTERTopicRoute_addInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input);
int ROUTERTopicRoute_addOutput(struct ROUTERTopicRoute *self, struct ROUTERStreamWriter *output);
int ROUTERTopicRoute_removeInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input);
int ROUTERTopicRoute_removeOutput(struct ROUTERTopicRoute *self, struct ROUTERStreamWriter *output);
int ROUTERTopicRoute_enableInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input);
int ROUTERTopicRoute_enableOutput(struct ROUTERTopicRoute *self, struct ROUTERStreamWriter *output);
int ROUTERTopicRoute_disableInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input);
int ROUTERTopicRoute_disableOutput(struct ROUTERTopicRoute *self,
                                   struct ROUTERStreamWriter *output);
/* 1 when the port was disabled, removed and deleted. */
int ROUTERTopicRoute_deleteInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input);
int ROUTERTopicRoute_deleteOutput(struct ROUTERTopicRoute *self, struct ROUTERStreamWriter *output);
int ROUTERTopicRoute_onInputStreamUpdate(struct ROUTERTopicRoute *self,
                                         const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                         const char *connectionName);
int ROUTERTopicRoute_onOutputStreamUpdate(struct ROUTERTopicRoute *self,
                                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                          const char *connectionName);
void ROUTERTopicRoute_provideTypeToPorts(struct ROUTERTopicRoute *self,
                                         struct QEL_RoutingServiceTypeInfo *typeInfo,
                                         const char *connectionName);
void ROUTERTopicRoute_resetStreamPortTypeInfo(struct ROUTERTopicRoute *self);
DDS_Long ROUTERTopicRoute_compareBySlot(const struct ROUTERTopicRoute *left,
                                        const struct ROUTERTopicRoute *right);

/* ---- Port information entries and readiness ----------------------------------------------------
 */

struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRouteStreamPortInfo_new(struct ROUTERStreamPort *streamPort);
void ROUTERTopicRouteStreamPortInfo_delete(struct ROUTERTopicRouteStreamPortInfo *self);
struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRouteStreamInfo_getNext(const struct ROUTERTopicRouteStreamPortInfo *self);
struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRoute_getFirstStreamPortInfo(const struct REDAInlineList *infoList);
struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRoute_findTopicRouteStreamPortInfo(const struct REDAInlineList *infoList,
                                              const struct ROUTERStreamPort *streamPort);
int ROUTERTopicRoute_addTopicRouteStreamPortInfo(struct REDAInlineList *infoList,
                                                 struct ROUTERStreamPort *streamPort);
int ROUTERTopicRoute_removeTopicRouteStreamPortInfo(struct REDAInlineList *infoList,
                                                    struct ROUTERStreamPort *streamPort);
/* `peers`: the entries of the other side of the route, or NULL to judge the entry alone. */
int ROUTERTopicRouteStreamPortInfo_isReadyToEnableStreamPort(
    const struct ROUTERTopicRouteStreamPortInfo *self, const struct REDAInlineList *peers);
int ROUTERTopicRouteStreamPortInfo_needToDisableStreamPort(
    const struct ROUTERTopicRouteStreamPortInfo *self, const struct REDAInlineList *peers);

/* ---- Event processing ------------------------------------------------------------------------ */

void ROUTERTopicRoute_onDataAvailable(void *listenerData, struct ROUTERStreamReader *input);
void ROUTERTopicRoute_onOutputStreamRequestReceived(
    void *listenerData, struct ROUTERStreamWriter *output,
    const QEL_RoutingServiceOutputStreamRequestStatus *status);
void ROUTERTopicRoute_onConditionTriggered(void *handlerData, DDS_Condition *condition);
int ROUTERTopicRoute_processEvent(struct ROUTERTopicRoute *self,
                                  struct ROUTERProcessorEvent *event);
int ROUTERTopicRoute_fireStart(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_fireStop(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_pause(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_run(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_allPortsEnabled(const struct ROUTERTopicRoute *self);
/* Called by the input's listener for each arrival: when the sample came alone (InputArrivals.h),
 * the route only passes samples on (the built-in processor with no stream-query proxy, no
 * transformation, one DDS input and DDS outputs), is running, has no event waiting and no thread
 * processing it, and every output can take a sample without waiting for its readers, the calling
 * thread takes and writes one sample itself, as a session thread would. 1 when it did; 0 when
 * the session thread is to (the caller then fires DATA_ON_INPUTS). */
int ROUTERTopicRoute_forwardOnReceive(struct ROUTERTopicRoute *self,
                                      struct ROUTERStreamReader *input);
/* Whether the samples the route's processor takes from `input` are used by the taking thread
 * alone until they go back (the built-in processor routing one DDS input with no stream-query
 * proxy and no transformation), so that their writes may send the received samples themselves:
 * only on a thread processing the route's events. */
int ROUTERTopicRoute_forwardsTakenSamplesAlone(struct ROUTERTopicRoute *self,
                                               struct ROUTERStreamReader *input);
/* Allows forwarding on receive (1) or stops it (0), waiting for one under way; control threads,
 * after attaching the route to running session threads or before nothing may run any more. */
void ROUTERTopicRoute_setForwardingOnReceive(struct ROUTERTopicRoute *self, int allowed);
/* DATA_ON_INPUTS, PERIODIC_ACTION, OUTPUT_STREAM_REQUEST and WAKEUP, in that order; resuming
 * leaves DATA_ON_INPUTS suspended when the route's data-available event is off. */
int ROUTERTopicRoute_suspendDataEvents(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_resumeDataEvents(struct ROUTERTopicRoute *self);
void ROUTERTopicRoute_gatherStatisticsFromPorts(struct ROUTERTopicRoute *self);
/* Microseconds from start to end; a negative duration counts as 0. */
DDS_UnsignedLongLong ROUTERTopicRoute_durationInMicroseconds(const QELNtpTime *start,
                                                             const QELNtpTime *end);

/* ---- Update, monitoring and status -------------------------------------------------------------
 */

int ROUTERTopicRoute_update(struct ROUTERCfgFileTopicRoute *cfg,
                            const struct ROUTERCfgFileTopicRoute *newCfg);
int ROUTERTopicRoute_updateFirstInputAndFirstOutput(DDS_Long *updated,
                                                    struct ROUTERCfgFileTopicRoute *cfg,
                                                    const struct ROUTERCfgFileTopicRoute *newCfg);
int ROUTERTopicRoute_updateMonitoringCfg(DDS_Long *updated, struct ROUTERCfgFileTopicRoute *cfg,
                                         const struct ROUTERCfgFileEntityMonitoring *newCfg,
                                         int check, int apply);
int ROUTERTopicRoute_enableMonitoring(struct ROUTERTopicRoute *self);
int ROUTERTopicRoute_disableMonitoring(struct ROUTERTopicRoute *self);
const struct ROUTERTopicRouteStatus *ROUTERTopicRoute_getStatus(struct ROUTERTopicRoute *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_TopicRoute_h */
