/*
 * Routes samples between the inputs and outputs of a route, as a plugin whose processor is driven
 * by route events. The plugin creates a processor from the route's parsed configuration, and every
 * later call arrives through ROUTERRoutingProcessor_onRouteEvent, which picks a handler by event
 * kind. Data and periodic events take a loan from each input, write it out and give it back. With
 * propagation on, samples go one at a time, and those answering a stream query are matched against
 * the routing table that the enable, disable and stream request handlers maintain. Initialization
 * must succeed before events are handled, and finalization must precede freeing.
 */
#include "router/routingProcessor/RoutingProcessor.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/SampleInfo.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileProcessor.h"
#include "router/ddsAdapter/DdsLog.h"

#include <cstring>
#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_ROUTING_PROCESSOR

namespace {

// Compares the whole struct as bytes, so one differing byte makes the GUID known.
bool isUnknown(const DDS_GUID_t &guid) {
    return std::memcmp(&guid, &DDS_GUID_UNKNOWN, sizeof(guid)) == 0;
}

/* A proxied stream query's reply goes to the one output and reader that asked for it. */
void writeQueryReply(ROUTERRoutingProcessor *self, QEL_RoutingServiceInput *input,
                     const QEL_RoutingServiceSample sample, const DDS_SampleInfo *info) {
    // Zeroed before the defaults are copied in, since the defaults cover just the base part and
    // the destination reader lies outside it.
    QEL_RoutingServiceWriteParams params;
    std::memset(&params, 0, sizeof(params));
    params.base = DDS_WRITEPARAMS_DEFAULT;
    ROUTERStreamQueryRoutingTableProxyRecord *record =
        ROUTERStreamQueryRoutingTable_lookUpProxyRecord(&self->_topicQueryRoutingTable, input,
                                                        &info->topic_query_guid);
    // The record can be gone before its last replies are taken, because deleting the stream
    // request also removes the record. Such a sample is dropped with a warning and reaches no
    // output.
    if (record == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                       "no record in stream query table found for received sample");
        return;
    }
    // Without a source GUID the sample is not forwarded on any path. It is expected to be a "no
    // writers" notice without data; anything else is logged as a broken precondition.
    if (isUnknown(info->source_guid)) {
        ROUTERLog_precondition(SUBMODULE, info->valid_data, return );
        ROUTERLog_precondition(
            SUBMODULE, info->instance_state != DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE, return );
        return;
    }
    ROUTERLog_precondition(SUBMODULE, record->affectedInput != input, return );
    // The input received the reply under the id of the proxy's own request. The ids are swapped
    // here for those of the reader that asked, which knows only its original query.
    params.destination_output_stream_reader = record->relatedSubscriptionGuid;
    params.base.topic_query_guid = record->originalStreamQueryId;
    params.base.source_guid = info->source_guid;
    params.base.flag = info->flag;
    params.base.handle = info->instance_handle;
    params.write_action = QEL_ROUTING_SERVICE_WRITE_ACTION_WRITE;
    // A sample without data carries just a change of instance state, so the action must say which:
    // disposed gives DISPOSE, no writers gives UNREGISTER. With valid data the action stays WRITE
    // whatever the state.
    if (!info->valid_data && info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
        params.write_action = QEL_ROUTING_SERVICE_WRITE_ACTION_DISPOSE;
    } else if (!info->valid_data &&
               info->instance_state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE) {
        params.write_action = QEL_ROUTING_SERVICE_WRITE_ACTION_UNREGISTER;
    }
    // Identity and timestamp are carried over only when the route asks for it; otherwise the
    // defaults copied above stay in place. The source GUID is passed on in either case.
    if (self->publishWithOriginalInfo) {
        DDS_SampleInfo_get_sample_identity(info, &params.base.identity);
        DDS_SampleInfo_get_related_sample_identity(info, &params.base.related_sample_identity);
    }
    if (self->publishWithOriginalTimestamp) {
        params.base.source_timestamp = info->source_timestamp;
    }
    // A failed write is logged and goes no further: the caller continues with the next sample of
    // the loan.
    if (!QEL_RoutingServiceOutput_write_w_params(record->affectedOutput, sample, &params)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "write_w_params");
    }
}

/* A failed step is logged and told to the engine as an ordinary error. */
void failWith(int ok, const char *step, const char *error, QEL_RoutingServiceEnvironment *env) {
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, step);
        // The text is passed as an argument to "%s", so a percent sign in it is not read as a
        // format.
        QEL_RoutingServiceEnvironment_set_error(env, "%s", error);
    }
}

/* Stream-query proxying on: every sample by itself, live data to every output. */
void routeOneByOne(ROUTERRoutingProcessor *self, QEL_RoutingServiceRoute *route,
                   QEL_RoutingServiceInput *input, const QEL_RoutingServiceLoanedSamples &loan) {
    int outputCount = QEL_RoutingServiceRoute_get_output_count(route);
    for (int i = 0; i < loan.length; ++i) {
        const auto *info = static_cast<const DDS_SampleInfo *>(loan.info_array[i]);
        // A sample without info cannot be tied to a query and is treated as live data.
        if (info != nullptr && !isUnknown(info->topic_query_guid)) {
            writeQueryReply(self, input, loan.data_array[i], info);
            continue;
        }
        for (int o = 0; o < outputCount; ++o) {
            // A failure on one output does not keep the sample from the others, and it does not
            // change the result of the route event. The logged 1 is the number of samples lost.
            if (!QEL_RoutingServiceOutput_write_sample(
                    QEL_RoutingServiceRoute_get_output_at(route, o), loan.data_array[i],
                    loan.info_array[i])) {
                ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ROUTING_PROCESSOR_WRITE_ERROR_dd, o, 1);
            }
        }
    }
}

int initializePlugin(QEL_RoutingServiceProcessorPlugin *plugin) {
    QEL_RoutingServicePlugin_initialize_class(&plugin->_init, &plugin->_rs_version,
                                              QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID);
    // Copied after the class initialization, which is given the address of _rs_version to fill in.
    plugin->plugin_version = plugin->_rs_version;
    plugin->plugin_delete = ROUTERRoutingProcessorPlugin_delete;
    plugin->create_processor = ROUTERRoutingProcessorPlugin_createProcessor;
    plugin->delete_processor = ROUTERRoutingProcessorPlugin_deleteProcessor;
    plugin->processor_plugin_data = plugin;
    return 1;
}

} // namespace

extern "C" {

// Returns a plugin the caller releases with ROUTERRoutingProcessorPlugin_delete, or null with the
// error set in env when it cannot be created.
QEL_RoutingServiceProcessorPlugin *
ROUTERRoutingProcessorPlugin_new(const struct QEL_RoutingServiceProperties *,
                                 struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    QEL_RoutingServiceProcessorPlugin *plugin =
        qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializePlugin);
    if (plugin == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "Memory allocation error");
    }
    return plugin;
}

void ROUTERRoutingProcessorPlugin_delete(QEL_RoutingServiceProcessorPlugin *plugin,
                                         struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, plugin, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    qel::osapi::freeObject(plugin);
}

// The first property must bear the built-in processor's name, and its value is not text but a
// pointer to the parsed configuration, cast back below. The conditions given to the precondition
// macros describe the violation, so a nonzero strcmp, meaning another name, refuses the call.
QEL_RoutingServiceProcessor *
ROUTERRoutingProcessorPlugin_createProcessor(void *, QEL_RoutingServiceRoute *,
                                             const struct QEL_RoutingServiceProperties *properties,
                                             struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    // Checked before the lines below index the first property.
    ROUTERLog_precondition(SUBMODULE, properties->count == 0, return nullptr);
    ROUTERLog_precondition(
        SUBMODULE, strcmp(properties->properties[0].name, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME),
        return nullptr);
    ROUTERLog_precondition(SUBMODULE, properties->properties[0].value == ((void *)0),
                           return nullptr);
    auto *self = qel::osapi::allocateObject<ROUTERRoutingProcessor>(ROUTERLog_path(SUBMODULE));
    if (self == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "Memory allocation error");
        return nullptr;
    }
    // On failure only the memory is freed here, because initialization finalizes what it had set
    // up itself.
    if (!ROUTERRoutingProcessor_initialize(
            self, static_cast<ROUTERCfgFileProcessor *>(properties->properties[0].value), env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                            "ROUTERRoutingProcessor");
        QEL_RoutingServiceEnvironment_set_error(env, "initialize routing processor error");
        qel::osapi::freeObject(self);
        return nullptr;
    }
    // The engine gets the embedded parent struct; processor_data, set during initialization, leads
    // back to the whole object.
    return &self->_parent;
}

void ROUTERRoutingProcessorPlugin_deleteProcessor(void *, QEL_RoutingServiceProcessor *processor,
                                                  QEL_RoutingServiceRoute *,
                                                  struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, processor, return );
    ROUTERLog_preconditionNull(SUBMODULE, processor->processor_data, return );
    auto *self = static_cast<ROUTERRoutingProcessor *>(processor->processor_data);
    // Finalized before the memory goes, since the output list and the routing table are reached
    // through the object.
    ROUTERRoutingProcessor_finalize(self);
    qel::osapi::freeObject(self);
}

// Takes the route's settings over into the processor once; events read these copies, not the
// configuration. Returns 0 on failure.
int ROUTERRoutingProcessor_initialize(struct ROUTERRoutingProcessor *self,
                                      struct ROUTERCfgFileProcessor *cfg,
                                      struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERCfgFileAbstractRoute *cfgFileTopicRoute =
        ROUTERCfgFileProcessor_getParentXmlTopicRoute(cfg);
    ROUTERLog_preconditionNull(SUBMODULE, cfgFileTopicRoute, return 0);
    // Both conditions are needed: a proxy that is enabled but in another mode leaves this 0, so
    // data goes out in batches and the stream query handlers do nothing.
    self->isStreamQueryPropagationEnabled =
        cfgFileTopicRoute->streamQueryProxy.isEnabled &&
        cfgFileTopicRoute->streamQueryProxy.mode == ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION;
    self->publishWithOriginalInfo = cfgFileTopicRoute->publishWithOriginalInfo ? 1 : 0;
    self->publishWithOriginalTimestamp = cfgFileTopicRoute->publishWithOriginalTimestamp ? 1 : 0;
    // Must come before the routing table, because the failure path below finalizes the processor
    // and that walks this list.
    REDAInlineList_init(&self->_outputInfoList);
    if (!ROUTERStreamQueryRoutingTable_initialize(&self->_topicQueryRoutingTable)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERStreamQueryRoutingTable");
        if (env != nullptr) {
            QEL_RoutingServiceEnvironment_set_error(
                env, "Error initializing Stream Query routing table");
        }
        ROUTERRoutingProcessor_finalize(self);
        return 0;
    }
    self->_parent.on_route_event = ROUTERRoutingProcessor_onRouteEvent;
    self->_parent.processor_data = self;
    return 1;
}

// Frees the output records and the table's contents but not the processor itself, which its
// creator frees. Null is accepted.
void ROUTERRoutingProcessor_finalize(struct ROUTERRoutingProcessor *self) {
    if (self == nullptr) {
        return;
    }
    REDAInlineListNode *node = nullptr;
    while ((node = REDAInlineList_getFirst(&self->_outputInfoList)) != nullptr) {
        // Unlinked before it is freed, so the list never points at released memory and the loop
        // ends once it is empty. The cast relies on the node being the first member of the record.
        REDAInlineList_removeNodeEA(&self->_outputInfoList, node);
        auto *info = reinterpret_cast<ROUTERRoutingProcessorOutputInfo *>(node);
        ROUTERRoutingProcessorOutputInfo_finalize(info);
        qel::osapi::freeObject(info);
    }
    ROUTERStreamQueryRoutingTable_finalize(&self->_topicQueryRoutingTable);
}

void ROUTERRoutingProcessor_onRouteEvent(void *processorData, QEL_RoutingServiceRouteEvent *event,
                                         struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, processorData, return );
    ROUTERLog_preconditionNull(SUBMODULE, event, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    auto *self = static_cast<ROUTERRoutingProcessor *>(processorData);
    QEL_RoutingServiceRoute *route = event->route;
    // The same pointer is viewed as both types; the event kind decides which one is real, so each
    // case may use only the view that matches it.
    auto *input = static_cast<QEL_RoutingServiceInput *>(event->affectedEntity);
    auto *output = static_cast<QEL_RoutingServiceOutput *>(event->affectedEntity);
    switch (QEL_RoutingServiceRouteEvent_get_kind(event)) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED:
        failWith(ROUTERRoutingProcessor_onInputEnabled(self, route, input, env),
                 "process input enabled", "input enabled processing error", env);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED:
        // The disable handlers return nothing, so their failures are logged but not set as an
        // error in env.
        ROUTERRoutingProcessor_onInputDisabled(self, route, input, env);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED:
        failWith(ROUTERRoutingProcessor_onOutputEnabled(self, output, env),
                 "process output enabled", "output enabled processing error", env);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_DISABLED:
        ROUTERRoutingProcessor_onOutputDisabled(self, route, output, env);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS:
    // A periodic event runs the same path as data, so samples still held by an input are picked up
    // without a new data notification.
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION:
        failWith(ROUTERRoutingProcessor_onRouteData(self, route), "route data",
                 "route data processing error", env);
        break;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST:
        failWith(
            ROUTERRoutingProcessor_onOutputStreamRequestReceived(
                self, route, output,
                static_cast<const QEL_RoutingServiceOutputStreamRequestStatus *>(event->eventData),
                env),
            "process output stream request", "output stream request processing error", env);
        break;
    default:
        break;
    }
}

// Works through the inputs in index order and stops at the first failure. With three inputs and a
// failure on input 1, input 2 is not taken from during this event.
int ROUTERRoutingProcessor_onRouteData(struct ROUTERRoutingProcessor *self,
                                       QEL_RoutingServiceRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    int inputCount = QEL_RoutingServiceRoute_get_input_count(route);
    for (int i = 0; i < inputCount; ++i) {
        if (!ROUTERRoutingProcessor_routeToMatchingOutputs(
                self, route, QEL_RoutingServiceRoute_get_input_at(route, i))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "route from input to matching outputs");
            return 0;
        }
    }
    return 1;
}

int ROUTERRoutingProcessor_routeToMatchingOutputs(struct ROUTERRoutingProcessor *self,
                                                  QEL_RoutingServiceRoute *route,
                                                  QEL_RoutingServiceInput *input) {
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    QEL_RoutingServiceLoanedSamples loan = {nullptr, nullptr, 0};
    if (!QEL_RoutingServiceInput_take(input, &loan)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                            "Error taking samples from input");
        // Reported as success so that the remaining inputs are still served; nothing was taken, so
        // there is no loan to return.
        return 1;
    }
    int result = 1;
    if (loan.length > 0) {
        if (self->isStreamQueryPropagationEnabled) {
            // The infos tell query replies from live data, so without them nothing is written. The
            // loan is still returned below.
            if (loan.info_array == nullptr) {
                ROUTERLog_precondition(SUBMODULE, loan.info_array == ((void *)0), result = 0);
            } else {
                routeOneByOne(self, route, input, loan);
            }
        } else {
            int outputCount = QEL_RoutingServiceRoute_get_output_count(route);
            for (int o = 0; o < outputCount; ++o) {
                // Goes in as the number of samples offered and comes back as the number written:
                // 10 offered and 7 written makes 3 lost.
                int written = loan.length;
                if (!QEL_RoutingServiceOutput_write(QEL_RoutingServiceRoute_get_output_at(route, o),
                                                    loan.data_array, loan.info_array, &written)) {
                    ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ROUTING_PROCESSOR_WRITE_ERROR_dd, o,
                                        loan.length - written);
                    // Leaves the loop rather than the method, so later outputs miss this batch but
                    // the loan is still returned.
                    result = 0;
                    break;
                }
                /* An output that wrote fewer than it was given without an error still lost
                 * samples: say so and count them. */
                if (written < loan.length) {
                    ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ROUTING_PROCESSOR_SHORTFALL_ddd, o,
                                        written, loan.length);
                    // Counts per output, not per sample: 10 samples of which two outputs write 7
                    // and 9 add 3 + 1 = 4. Samples lost to a reported error are not counted.
                    self->droppedSampleCount += loan.length - written;
                }
            }
        }
    }
    // Reached after every successful take, even an empty one or one whose writes failed. It must
    // follow the writes, which read directly from the loaned arrays.
    if (!QEL_RoutingServiceInput_return_loan(input, &loan)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "return_loan");
        result = 0;
    }
    return result;
}

} // extern "C"
