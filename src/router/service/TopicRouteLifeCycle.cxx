// A route's creation from its configuration, enabling and disabling, the state evaluation that
// turns the ports' creation modes into queued events, and deletion.
#include "router/service/TopicRouteInternal.h"

#include <climits>

#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/service/Processor.h"
#include "router/service/RoutingServiceRoute.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceResourceId.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"

using qel::router::EntityActivity;
using namespace qel::router::route;

namespace {

// The kinds that flow only while the route runs.
constexpr QEL_RoutingServiceRouteEventKind DATA_KINDS[] = {
    QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS, QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST, QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP};

// Every queued request event carries its own copy of the status the output reported.
const ROUTERProcessorEventDataTypePlugin REQUEST_STATUS_PLUGIN = {
    [](void *buffer) {
        // All three callbacks get an untyped buffer and cast it to the request status, so the size
        // and alignment that initialize() registers together with this table must stay those of
        // this same struct.
        QEL_RoutingServiceOutputStreamRequestStatus_initialize(
            static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(buffer));
    },
    [](void *destination, const void *source) -> void * {
        // Here the destination comes first and the source second, and the result of the copy
        // function is handed back unchanged as the callback's own result.
        return QEL_RoutingServiceOutputStreamRequestStatus_copy(
            static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(destination),
            static_cast<const QEL_RoutingServiceOutputStreamRequestStatus *>(source));
    },
    [](void *buffer) {
        QEL_RoutingServiceOutputStreamRequestStatus_finalize(
            static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(buffer));
    },
};

// The session's threads run the route's events through the handler of the queue's condition.
int installConditionHandler(ROUTERTopicRoute *self) {
    // The handler is handed over by address, so it sits in the route itself and not on this
    // function's stack. Its data is the route, which is how the callback finds the route whose
    // events it has to process.
    self->_asConditionEventHandler = {self, ROUTERTopicRoute_onConditionTriggered};
    return DDS_Condition_set_handler(
               DDS_GuardCondition_as_condition(ROUTERTopicRoute_getOnEventCondition(self)),
               &self->_asConditionEventHandler) == DDS_RETCODE_OK;
}

// Builds inputs first, then outputs, each in configuration order, and gives up at the first
// failure. Ports created before that stay in the route's lists, where the finalize that follows a
// failed creation finds and deletes them.
int createPorts(ROUTERTopicRoute *self, ROUTERCfgFileTopicRoute *cfg) {
    for (ROUTERCfgFileRouteStreamPort *port = ROUTERCfgFileTopicRoute_getFirstInputStreamPort(cfg);
         port != nullptr; port = ROUTERCfgFileTopicRoute_getNextInputStreamPort(cfg, port)) {
        if (ROUTERTopicRoute_createInput(self, port) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "route input");
            return 0;
        }
    }
    // A transformation set on the route as a whole acts as a default for its outputs. It is
    // fetched once here and may be null, in which case the outputs keep just what their own
    // configuration gave them.
    ROUTERCfgFileTransformation *routeTransformation =
        ROUTERCfgFileAbstractRoute_getXmlTransformation(&cfg->_parent);
    for (ROUTERCfgFileRouteStreamPort *port = ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(cfg);
         port != nullptr; port = ROUTERCfgFileTopicRoute_getNextOutputStreamPort(cfg, port)) {
        ROUTERStreamWriter *output = ROUTERTopicRoute_createOutput(self, port);
        if (output == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "route output");
            return 0;
        }
        // The order of the three tests matters: an output that already has a transformation of its
        // own keeps it, and the route's one is loaded only when both earlier tests pass.
        if (routeTransformation != nullptr &&
            !ROUTERStreamPort_hasTransformation(&output->parent) &&
            !ROUTERStreamWriter_loadTransformation(output, routeTransformation,
                                                   self->_context->pluginLoader)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "set route transformation to output");
            return 0;
        }
    }
    return 1;
}

// Runs as the initializer that ROUTERTopicRoute_new hands to newObject. It leaves either a
// complete but still disabled route, or returns 0 after finalizing what had been set up.
int initialize(ROUTERTopicRoute *self, ROUTERSession *session, ROUTERCfgFileTopicRoute *cfg,
               ROUTERServiceContext *context) {
    *self = ROUTERTopicRoute{};
    // A failure here returns directly and does not go through finalize: the context is not stored
    // yet and the lists are not initialized, and finalize needs both.
    if (!ROUTERService_initializeResourceId(&self->_resourceId, session->_resourceId,
                                            QEL_ROUTING_SERVICE_ENTITY_KIND_TOPIC_ROUTE,
                                            cfg->_parent.name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    // The context, the resource identifier and the entity name must be set before the activity
    // scope below opens, because activity() reads all three from the route.
    self->_context = context;
    self->_entityListenerContext.entity_kind = QEL_ROUTING_SERVICE_ENTITY_KIND_TOPIC_ROUTE;
    self->_entityListenerContext.entity_name = qel::router::entityFullName(cfg->_parent.xmlObject);
    self->_entityListenerContext.entity_state_kind = QEL_Service_DISABLED_ENTITY_STATE;
    int ok = 0;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
        // Opens the creation report that onAfterCreateEntity closes. Every path from here runs
        // down to that second call, so a failed creation is reported too, with ok set to 0.
        ROUTERServiceContext_onBeforeCreateEntity(context, &self->_entityListenerContext);
        REDAInlineListNode_init(&self->_sessionListNode);
        self->_session = session;
        self->_topicRouteCfg = cfg;
        // The back pointer lets the configuration lead to its live route. Finalize clears it
        // again, but only while it still points at this route.
        cfg->_parent.object = self;
        copySettings(self, cfg);
        // Kept apart from copySettings on purpose of lifetime: copySettings also runs on updates,
        // while this value stays what it was when the route was created.
        self->_isFilterPropagationEnabledAtCreation = cfg->_parent.filterPropagation.enabled;
        // From here on a failure ends in finalize, which asks whether the route is enabled and
        // walks both port lists. The lists and the states therefore get their initial values
        // before the first step that can fail.
        REDAInlineList_init(&self->_inputInformationList);
        REDAInlineList_init(&self->_inputList);
        REDAInlineList_init(&self->_outputInformationList);
        REDAInlineList_init(&self->_outputList);
        ROUTERTopicRouteState_initialize(&self->_state);
        ROUTERTopicRouteState_initialize(&self->_requestedState);
        ROUTERCfgFileProcessor *processorCfg =
            ROUTERCfgFileAbstractRoute_getXmlProcessor(&cfg->_parent);
        // Each branch of this chain is one setup step that runs only if all steps before it
        // succeeded, so the order of the branches is the order of construction. The data kinds are
        // suspended before createPorts, since an input gets its data listener as soon as it is
        // created. The route object comes before the event and the processor, which are both built
        // on it, and the stream ports are set up only once the ports exist.
        if (!ROUTERProcessorEventScheduler_initialize(&self->_processorEventScheduler)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERProcessorEventScheduler");
        } else if (!ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
                       &self->_processorEventScheduler,
                       QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST,
                       &REQUEST_STATUS_PLUGIN,
                       static_cast<int>(sizeof(QEL_RoutingServiceOutputStreamRequestStatus)),
                       static_cast<int>(alignof(QEL_RoutingServiceOutputStreamRequestStatus)))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "register event data plug-in for output stream request event");
        } else if (!ROUTERTopicRoute_suspendDataEvents(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "suspend event");
        } else if (!installConditionHandler(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set event condition handler");
        } else if (!ROUTERTopicRouteState_initialize(&self->_state) ||
                   !ROUTERTopicRouteState_initialize(&self->_requestedState)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERTopicRouteState");
        } else if (!ROUTERTopicRoute_enableMonitoring(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        } else if ((self->_route = QEL_RoutingServiceRoute_new(self)) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERRoutingServiceRoute");
        } else if (!QEL_RoutingServiceRouteEvent_initialize(&self->_routeEvent, self->_route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QEL_RoutingServiceRouteEvent");
        } else if (!createPorts(self, cfg)) {
            // logged with the port
        } else if (!QEL_RoutingServiceRoute_setUpStreamPorts(self->_route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "setup StreamPorts in route implementation");
        } else if (processorCfg == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_PRECONDITION_FAILURE_s,
                                "\"processorCfg == ((void *)0)\"");
        } else if ((self->_processor = ROUTERProcessor_new(processorCfg, context->pluginLoader,
                                                           context, self->_route)) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERProcessor");
        } else {
            // Reached only when no step failed, so every failing branch just has to log and leave
            // ok at 0.
            ok = 1;
        }
        self->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterCreateEntity(context, &self->_entityListenerContext);
    }
    // Finalize comes after the creation report and outside its activity scope, so the deletion
    // report it makes is not nested in the creation.
    if (!ok) {
        ROUTERTopicRoute_finalize(self);
    }
    return ok;
}

// Deletes every port of one side. A port that cannot be deleted is skipped (and logged), so the
// walk always ends; 0 when one was left.
int deletePorts(ROUTERTopicRoute *self, const REDAInlineList *list, bool inputs) {
    int ok = 1;
    ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(list);
    while (port != nullptr) {
        // The successor is read first, because a successful deletion destroys the port together
        // with the list node that leads to the next one.
        ROUTERStreamPort *next = ROUTERStreamPort_getNext(port);
        // The casts rely on the port being the first member of both the reader and the writer. The
        // inputs flag must match the list passed in, since nothing in the port itself is checked
        // here.
        const int deleted =
            inputs
                ? ROUTERTopicRoute_deleteInput(self, reinterpret_cast<ROUTERStreamReader *>(port))
                : ROUTERTopicRoute_deleteOutput(self, reinterpret_cast<ROUTERStreamWriter *>(port));
        if (!deleted) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                inputs ? "route input (skipped)" : "route output (skipped)");
            ok = 0;
        }
        port = next;
    }
    return ok;
}

// Removes the configuration of a route that was generated from an auto route. A route written out
// in the configuration returns at once, because its element does not belong to the route.
void deleteGeneratedConfiguration(ROUTERCfgFileTopicRoute *cfg) {
    if (!cfg->_fromAutoRoute) {
        return;
    }
    // The parser is reached through the user data of the XML tree's root, so a configuration
    // without an XML object, or one without a root, gives a null parser.
    QELXMLUTILSObject *root = cfg->_parent.xmlObject != nullptr
                                  ? QELXMLUTILSObject_getRoot(cfg->_parent.xmlObject)
                                  : nullptr;
    ROUTERCfgFileParser *parser =
        root != nullptr ? static_cast<ROUTERCfgFileParser *>(QELXMLUTILSObject_getUserData(root))
                        : nullptr;
    ROUTERXmlDomGuard dom(parser, SUBMODULE);
    if (!dom.held()) {
        // Left in place rather than removed from a DOM another thread may be reading.
        return;
    }
    // Runs while the guard holds the DOM, which it does until this function returns. A failure is
    // only logged, because the route itself has already been taken down by then.
    if (!ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(cfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                            "generated route configuration");
    }
}

// An output that runs stays while a publication feeds its route, whether its subscribers come
// and go: its writer keeps the history that subscribers joining later get, as the publisher's
// own writer would.
bool keptWhileFed(const ROUTERTopicRouteStreamPortInfo *output, const REDAInlineList *inputs) {
    // An output that is neither enabled nor requested is never kept, so this rule can prolong an
    // output's life but not start it. For example, an enabled output in the domain match mode
    // whose last subscriber left has streamMatch 0 and would have to go, yet it stays if one of
    // two inputs still has streamMatch 1. Losing its type ends that at once.
    if ((!output->_enabledState && !output->_requestedEnabledState) ||
        !ROUTERStreamPort_isTypeAvailable(output->streamPort)) {
        return false;
    }
    for (ROUTERTopicRouteStreamPortInfo *input = firstInfo(inputs); input != nullptr;
         input = nextInfo(input)) {
        if (input->streamMatch) {
            return true;
        }
    }
    return false;
}

// The state evaluation: forced, every port with something to undo is disabled.
int evaluateState(ROUTERTopicRoute *self, int forceDisable) {
    // Success with nothing queued: streams may be discovered while the route is disabled, and
    // ROUTERTopicRoute_enable evaluates the state again once the route is enabled.
    if (!ROUTERTopicRoute_isEnabled(self)) {
        return 1;
    }
    // One side of the route as the loop below sees it: the entries to judge, the opposite entries
    // that route match conditions look at, and the events to queue for a change.
    struct Side {
        REDAInlineList *infos;
        const REDAInlineList *peers;
        QEL_RoutingServiceRouteEventKind enabled;
        QEL_RoutingServiceRouteEventKind disabled;
        bool outputs;
    };
    // Inputs are judged before outputs, so their events are queued first. Each side names the
    // other as its peers.
    const Side sides[] = {
        {&self->_inputInformationList, &self->_outputInformationList,
         QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED,
         QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED, false},
        {&self->_outputInformationList, &self->_inputInformationList,
         QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED,
         QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_DISABLED, true},
    };
    // Counts the ports of both sides that may run, whether they are enabled already or only being
    // asked for now. It is compared with the number of ports after the loop.
    int readyCount = 0;
    for (const Side &side : sides) {
        for (ROUTERTopicRouteStreamPortInfo *info = firstInfo(side.infos); info != nullptr;
             info = nextInfo(info)) {
            // Only outputs can be kept. For an output the peers are the inputs, which is the list
            // that keptWhileFed expects.
            const bool kept = side.outputs && keptWhileFed(info, side.peers);
            // A forced evaluation is tested first and overrides both the kept rule and the
            // creation mode, so that a stop reaches outputs that still hold history for late
            // subscribers.
            if (forceDisable || (!kept && ROUTERTopicRouteStreamPortInfo_needToDisableStreamPort(
                                              info, side.peers))) {
                // Neither enabled nor asked for, so there is nothing to undo. With either flag set
                // the port gets a DISABLED event, which also covers one whose ENABLED event is
                // queued but not processed yet.
                if (!info->_enabledState && !info->_requestedEnabledState) {
                    continue;
                }
                info->_requestedEnabledState = 0;
                // The route stops before any of its ports goes.
                if (!ROUTERTopicRoute_fireStop(self)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "check for stop");
                    return 0;
                }
                // The entry itself travels with the event and tells which port is meant, so it
                // must outlive the queued event.
                if (!ROUTERProcessorEventScheduler_fireEvent(&self->_processorEventScheduler,
                                                             side.disabled, info, nullptr)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire DISABLED event");
                    return 0;
                }
            } else if (kept ||
                       ROUTERTopicRouteStreamPortInfo_isReadyToEnableStreamPort(info, side.peers)) {
                // The condition given to the macro is the failing case: it returns 0 before the
                // increment below could overflow.
                ROUTERLog_precondition(SUBMODULE, readyCount == INT_MAX, return 0);
                ++readyCount;
                // Tested after the count, so a port that already runs still counts as ready.
                // Without that, a route with some ports enabled earlier could never reach its
                // total.
                if (info->_enabledState && info->_requestedEnabledState) {
                    continue;
                }
                if (!ROUTERProcessorEventScheduler_fireEvent(&self->_processorEventScheduler,
                                                             side.enabled, info, nullptr)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire ENABLED event");
                    return 0;
                }
                // Set only once the event is queued. If queuing fails the request stays unset, and
                // the next evaluation tries again.
                info->_requestedEnabledState = 1;
            }
        }
    }
    // The route starts only when every port is ready. With one input and two outputs the total is
    // 3, so if one output still waits for its type the count is 2 and no start is fired. A route
    // without ports has 0 of 0 ready and starts at once.
    const int total = ROUTERTopicRoute_getInputCount(self) + ROUTERTopicRoute_getOutputCount(self);
    // Stops are otherwise fired from inside the loop, ahead of a port's DISABLED event. A route
    // without ports never enters the loop, so a forced evaluation fires its stop here.
    if (forceDisable && total == 0) {
        if (!ROUTERTopicRoute_fireStop(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "check for stop");
            return 0;
        }
    } else if (readyCount == total && !ROUTERTopicRoute_fireStart(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "check for start");
        return 0;
    }
    return 1;
}

// The disable of an enabled route: stopped, detached, its ports checked and its events dropped.
int disableEnabled(ROUTERTopicRoute *self) {
    // The stop only queues events. The ports are really disabled when those events are processed,
    // which has to happen before the enabled ports are counted below.
    if (!ROUTERTopicRoute_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "force stop TopicRoute");
        return 0;
    }
    // The session's threads process what the stop queued once more on the way out.
    const int wasAttached = self->_isAttached;
    // Whether the route was attached is read before this call, since afterwards the route is
    // detached in either case.
    if (!ROUTERSession_detachTopicRoute(self->_session, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach TopicRoute");
        return 0;
    }
    if (!wasAttached && ROUTERSession_isStarted(self->_session)) {
        // Left detached by a deletion that could not disable it: no session thread will run
        // what the stop queued, so this thread does.
        ROUTERTopicRoute_onConditionTriggered(self, nullptr);
    }
    // Reporting begins only after the detach, so a stop or detach that fails returns above without
    // leaving a report opened and not closed.
    EntityActivity scope = activity(self, "DISABLE");
    qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                              QEL_Service_DISABLED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                              QEL_Service_DISABLED_ENTITY_STATE);
    int ok = 0;
    // Starts out true so that both "still enabled" branches end in a new attach below, without
    // each having to say so.
    bool portsLeft = true;
    if (ROUTERTopicRoute_getEnabledInputCount(self) > 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "inputs still enabled");
    } else if (ROUTERTopicRoute_getEnabledOutputCount(self) > 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "outputs still enabled");
    } else {
        portsLeft = false;
        // With every port disabled, the stop must have been processed as well. A route that is
        // still running or started ends here with 0, before its queues are dropped.
        ROUTERLog_precondition(SUBMODULE, ROUTERTopicRoute_isRunning(self), goto done);
        ROUTERLog_precondition(SUBMODULE, ROUTERTopicRoute_isStarted(self), goto done);
        // The data kinds stay suspended: a route enabled again gets them once it runs.
        if (!ROUTERProcessorEventScheduler_clearFiredEventQueue(&self->_processorEventScheduler)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "remove unprocessed fired events");
        } else if (!ROUTERProcessorEventScheduler_clearSuspendedEventQueue(
                       &self->_processorEventScheduler)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "remove unprocessed suspended events");
        } else if (!ROUTERTopicRouteState_setDisabled(&self->_state) ||
                   !ROUTERTopicRouteState_setDisabled(&self->_requestedState)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set disabled state");
        } else if (self->_processor != nullptr && !ROUTERProcessor_disable(self->_processor)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable processor");
        } else {
            ok = 1;
        }
    }
// Reached by every path after the opening report, so the closing report is made exactly once, with
// ok telling how the disable went.
done:
    qel::router::reportAfter(self->_context, &self->_entityListenerContext, ok);
    // Ports that are still enabled need a session thread to process their remaining events, so the
    // route goes back to the session and a later disable can finish the job. When no port is left
    // enabled the route stays detached, even if a later step failed.
    if (portsLeft && !ROUTERSession_attachTopicRoute(self->_session, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach TopicRoute");
    }
    return ok;
}

} // namespace

namespace qel::router::route {

// Flags are reduced to exactly 0 or 1, while the order and the period are taken as they are. The
// route reads these copies at run time, so a changed configuration has no effect on them until
// this is called again.
void copySettings(ROUTERTopicRoute *self, const ROUTERCfgFileTopicRoute *cfg) {
    self->_settings.slot = cfg->_parent.processingOrder.slot;
    self->_settings.configurationIndex = cfg->_parent.processingOrder.configurationIndex;
    self->_settings.periodicActionEnabled = cfg->_parent.periodicActionEnabled ? 1 : 0;
    self->_settings.periodicActionPeriod = cfg->_parent.periodicActionPeriod;
    self->_settings.dataAvailableEventEnabled = cfg->_parent.dataAvailableEventEnabled ? 1 : 0;
    self->_settings.routeTypes = cfg->_parent.routeTypes ? 1 : 0;
}

} // namespace qel::router::route

extern "C" {

// All three arguments are required. The new route is disabled: its ports exist, but nothing is
// attached to the session until ROUTERTopicRoute_enable.
struct ROUTERTopicRoute *ROUTERTopicRoute_new(struct ROUTERSession *session,
                                              struct ROUTERCfgFileTopicRoute *topicRouteCfg,
                                              struct ROUTERServiceContext *context) {
    ROUTERLog_preconditionNull(SUBMODULE, session, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, topicRouteCfg, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, context, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERTopicRoute object", initialize,
                                 session, topicRouteCfg, context);
}

// Takes the route down in stages, each needing the one before: disable, delete the ports, release
// what the route runs on, then free its identifier. A 0 means the route still exists in part and
// must not be freed. It also cleans up after a failed creation, so it has to cope with members
// that were never set.
int ROUTERTopicRoute_finalize(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // For a route that was never enabled this returns 1 without doing anything, unless the route
    // is started.
    if (!ROUTERTopicRoute_disable(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable TopicRoute");
        // Finalized no further; the session keeps it, and no session thread runs it any more.
        if (!ROUTERSession_detachTopicRoute(self->_session, self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach TopicRoute");
        }
        return 0;
    }
    int ok = 1;
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
        ROUTERServiceContext_onBeforeDeleteEntity(self->_context, &self->_entityListenerContext);
        ok = deletePorts(self, &self->_inputList, true);
        // The deletion stands before "&& ok" so that the outputs are deleted even when an input
        // was left. The other way round, the short circuit would skip them.
        ok = deletePorts(self, &self->_outputList, false) && ok;
        // With a port left, the scheduler, the processor and the route object stay, because that
        // port still refers to the route. Deletion can be tried again later.
        if (ok) {
            ROUTERTopicRoute_disableMonitoring(self);
            // The configuration may be pointing at another route by now, and that pointer must
            // survive.
            if (self->_topicRouteCfg != nullptr && self->_topicRouteCfg->_parent.object == self) {
                self->_topicRouteCfg->_parent.object = nullptr;
            }
            ROUTERProcessorEventScheduler_finalize(&self->_processorEventScheduler);
            ROUTERProcessor_delete(self->_processor);
            self->_processor = nullptr;
            QEL_RoutingServiceRoute_delete(self->_route);
            self->_route = nullptr;
            ROUTERTopicRouteState_finalize(&self->_state);
            ROUTERTopicRouteState_finalize(&self->_requestedState);
        }
        self->_entityListenerContext.ok = ok ? 1 : 0;
        ROUTERServiceContext_onAfterDeleteEntity(self->_context, &self->_entityListenerContext);
        // Comes after the closing report, since the entity name in that report was obtained from
        // the XML object of this configuration.
        if (ok && self->_topicRouteCfg != nullptr) {
            deleteGeneratedConfiguration(self->_topicRouteCfg);
            self->_topicRouteCfg = nullptr;
        }
    }
    if (ok) {
        // The activity scope above was built from this identifier and lives to the end of its
        // block, so the string is freed only after the block has closed.
        DDS_String_free(self->_resourceId);
        self->_resourceId = nullptr;
    }
    return ok;
}

// The outcome rests on finalize: a route that could not be disabled, or that still has a port,
// gives 0 there, and the caller has to treat it as existing.
int ROUTERTopicRoute_delete(struct ROUTERTopicRoute *self) {
    return qel::osapi::deleteObjectIfFinalized(ROUTERLog_path(SUBMODULE), self,
                                               ROUTERTopicRoute_finalize);
}

// Enabling an enabled route succeeds without a report. Otherwise the processor is enabled and the
// route attached before the state changes, so events queued by the evaluation at the end find both
// in place.
int ROUTERTopicRoute_enable(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (ROUTERTopicRoute_isEnabled(self)) {
        return 1;
    }
    EntityActivity scope = activity(self, "ENABLE");
    qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                              QEL_Service_ENABLED_ENTITY_STATE);
    int ok = 0;
    if (!ROUTERProcessor_enable(self->_processor)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable processor");
    } else if (!ROUTERSession_attachTopicRoute(self->_session, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach TopicRoute");
    } else if (!ROUTERTopicRouteState_setEnabled(&self->_state) ||
               !ROUTERTopicRouteState_setEnabled(&self->_requestedState)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set enabled state");
    } else {
        qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                                  QEL_Service_ENABLED_ENTITY_STATE);
        ok = 1;
    }
    qel::router::reportAfter(self->_context, &self->_entityListenerContext, ok);
    // Must follow the change of state, because the evaluation returns at once for a route that is
    // not enabled. This is the call that queues the first ENABLED events, for instance for ports
    // in the immediate mode whose type is known.
    if (ok && !ROUTERTopicRoute_updateState(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update state");
        ok = 0;
    }
    return ok;
}

// Disabling a disabled route succeeds, except when it is still started: that combination is
// refused as a broken precondition.
int ROUTERTopicRoute_disable(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERTopicRoute_isEnabled(self)) {
        ROUTERLog_precondition(SUBMODULE, ROUTERTopicRoute_isStarted(self), return 0);
        return 1;
    }
    // A session thread blocked writing to full readers lets go, so the detach below does not
    // wait for the readers; writes wait for them again once the route is disabled (or could
    // not be).
    ROUTERTopicRoute_interruptWrites(self, 1);
    // The result is held in a variable so that the interruption is lifted on every outcome before
    // returning.
    const int ok = disableEnabled(self);
    ROUTERTopicRoute_interruptWrites(self, 0);
    return ok;
}

// Has to be called after anything the creation modes depend on has changed, such as a stream match
// or a type. It queues events and does not enable or disable a port itself.
int ROUTERTopicRoute_updateState(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return evaluateState(self, 0);
}

// A forced evaluation: it asks every enabled or requested port to go, whatever its creation mode
// says. When it returns the events are queued, not necessarily processed.
int ROUTERTopicRoute_stop(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return evaluateState(self, 1);
}

// Suspends the kinds one by one and stops at the first failure, leaving the earlier ones
// suspended. Events about ports and the route's own state are not in the list and keep flowing.
int ROUTERTopicRoute_suspendDataEvents(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (QEL_RoutingServiceRouteEventKind kind : DATA_KINDS) {
        if (!ROUTERProcessorEventScheduler_suspendEvent(&self->_processorEventScheduler, kind)) {
            return 0;
        }
    }
    return 1;
}

int ROUTERTopicRoute_resumeDataEvents(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (QEL_RoutingServiceRouteEventKind kind : DATA_KINDS) {
        // A route configured without data events keeps this one kind suspended while it runs. The
        // periodic, request and wakeup kinds are resumed all the same.
        if (kind == QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS &&
            !self->_settings.dataAvailableEventEnabled) {
            continue;
        }
        if (!ROUTERProcessorEventScheduler_resumeEvent(&self->_processorEventScheduler, kind)) {
            return 0;
        }
    }
    return 1;
}

const char *ROUTERTopicRoute_getName(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // Null once finalize has let go of the configuration, so callers that print the name must
    // allow for that.
    return self->_topicRouteCfg != nullptr ? self->_topicRouteCfg->_parent.name : nullptr;
}

const char *ROUTERTopicRoute_getFullName(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_entityListenerContext.entity_name;
}

struct ROUTERTopicRoute *ROUTERTopicRoute_getNext(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The cast from node to route holds only while the session list node is the first member of
    // the route.
    return reinterpret_cast<ROUTERTopicRoute *>(
        REDAInlineListNode_getNext(&self->_sessionListNode));
}

struct ROUTERSession *ROUTERTopicRoute_getSession(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_session;
}

struct ROUTERProcessor *ROUTERTopicRoute_getProcessor(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // Null until the last step of the creation has succeeded, and again after finalize.
    return self->_processor;
}

} // extern "C"
