/* Stream-query proxying of the routing processor: a query seen on an output's connection as a
 * service request becomes a stream request on each enabled input of the output's type; the
 * routing table remembers both so that replies find their way back and requests go when the
 * query or a port does. */
#include "dds/SampleInfo.h"
#include "dds/ServiceRequest.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/ddsAdapter/DdsLog.h"
#include "router/routingProcessor/RoutingProcessor.h"

#include <cstring>
#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_ROUTING_PROCESSOR

namespace {

// A request record stands for one query on one output; a proxy record stands for the stream
// request made for that query on one input. One query on an output with three matching inputs thus
// has three proxy records. The two kinds are removed separately, which lets a request outlive an
// input that goes away.
typedef ROUTERStreamQueryRoutingTableRequestRecord RequestRecord;
typedef ROUTERStreamQueryRoutingTableProxyRecord ProxyRecord;

/* One request instance in any state, however many samples it holds. */
QEL_RoutingServiceSelectorState instanceSelector(const DDS_InstanceHandle_t &handle) {
    QEL_RoutingServiceSelectorState selector;
    std::memset(&selector, 0, sizeof(selector));
    // Any sample state is accepted because a request is read when it arrives and read again when
    // an input is enabled later. By then it is no longer unread, and a narrower selector would
    // miss it.
    selector.sample_state = DDS_ANY_SAMPLE_STATE;
    selector.view_state = DDS_ANY_VIEW_STATE;
    selector.instance_state = DDS_ANY_INSTANCE_STATE;
    // Limits the call to the instance named by the handle, so other queries cached in the same
    // reader stay untouched.
    selector.instance_selection = QEL_ROUTING_SERVICE_INSTANCE_SELECTION_THIS;
    selector.instance_handle = handle;
    selector.sample_count_max = -1;
    return selector;
}

/* The loan of one read or take on the built-in service-request reader. */
struct RequestLoan {
    // A null samples pointer means that nothing was lent; returnRequestLoan relies on this default
    // to know whether there is something to give back.
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;

    // Looks at the first sample only and is null for an empty loan. The pointer belongs to the
    // loan and must not be used once that is returned.
    const DDS_ServiceRequest *request() const {
        return count > 0 ? static_cast<const DDS_ServiceRequest *>(samples[0]) : nullptr;
    }
    const DDS_SampleInfo *info() const {
        return count > 0 ? static_cast<const DDS_SampleInfo *>(infos[0]) : nullptr;
    }
};

/* Reads (take: takes) the request instance; 0 when the reader reported an error. */
int readRequest(const ROUTERRoutingProcessorOutputInfo *info, const DDS_InstanceHandle_t &handle,
                bool take, RequestLoan *loan, QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceStreamReaderExt *reader = info->builtinStreamRequestStreamReader;
    const QEL_RoutingServiceSelectorState selector = instanceSelector(handle);
    // The reader reports failure only through env, so an error left there by an earlier call has
    // to be cleared or it would be taken for this one's.
    QEL_RoutingServiceEnvironment_clear_error(env);
    (take ? reader->take_w_selector : reader->read_w_selector)(
        reader->stream_reader_data, &loan->samples, &loan->infos, &loan->count, &selector, env);
    return !QEL_RoutingServiceEnvironment_error_occurred(env);
}

/* Gives a loan back when there is one; 0 when the reader reported an error. */
int returnRequestLoan(const ROUTERRoutingProcessorOutputInfo *info, const RequestLoan &loan,
                      QEL_RoutingServiceEnvironment *env) {
    // Nothing lent counts as success, which lets callers call this without checking first.
    if (loan.samples == nullptr) {
        return 1;
    }
    QEL_RoutingServiceStreamReaderExt *reader = info->builtinStreamRequestStreamReader;
    // Cleared for the same reason as in readRequest: the check below must see only what
    // return_loan reports.
    QEL_RoutingServiceEnvironment_clear_error(env);
    reader->return_loan(reader->stream_reader_data, loan.samples, loan.infos, loan.count, env);
    if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                            "ServiceRequest Stream Reader return loan error");
        return 0;
    }
    return 1;
}

// Builds the stream request without copying the body: request_body points into the service
// request's own buffer. The result may therefore be used only while the loan that holds the
// service request is out. The request id stays zeroed here and is read by createProxied after the
// input has created the request.
QEL_RoutingServiceStreamRequest streamRequestOf(const DDS_ServiceRequest &serviceRequest) {
    QEL_RoutingServiceStreamRequest request;
    std::memset(&request, 0, sizeof(request));
    request.service_id = serviceRequest.service_id;
    request.request_body =
        reinterpret_cast<char *>(DDS_OctetSeq_get_contiguous_buffer(&serviceRequest.request_body));
    request.request_body_length = DDS_OctetSeq_get_length(&serviceRequest.request_body);
    return request;
}

// Types match by exact name, so "Shape" and "shape" differ. A missing name on either side is no
// match, even when both are missing.
bool sameType(const QEL_RoutingServiceStreamInfo *input,
              const QEL_RoutingServiceStreamInfo *output) {
    const char *inputType = input->type_info.type_name;
    const char *outputType = output->type_info.type_name;
    return inputType != nullptr && outputType != nullptr && std::strcmp(inputType, outputType) == 0;
}

/* Deletes the stream request a proxy record stands for and the record; 0 when the input refused
 * (the record stays, so that a later attempt finds it). */
int deleteProxied(ROUTERRoutingProcessor *self, ProxyRecord *record) {
    // The input goes first because the record holds the service id and the request id needed to
    // delete there. After success the record is gone and the caller must not touch it again.
    if (!QEL_RoutingServiceInput_delete_stream_request(record->affectedInput, record->serviceId,
                                                       &record->proxyStreamQueryId)) {
        return 0;
    }
    ROUTERStreamQueryRoutingTable_removeProxyRecord(&self->_topicQueryRoutingTable, record);
    return 1;
}

/* Creates the request's stream request on the input and records it. A request already proxied
 * to that input (the query changed) replaces the earlier stream request, which would otherwise
 * stay on the input unrecorded; a stream request that cannot be recorded is deleted again. */
int createProxied(ROUTERRoutingProcessor *self, ROUTERRoutingProcessorOutputInfo *outputInfo,
                  QEL_RoutingServiceInput *input, const DDS_ServiceRequest &serviceRequest,
                  const DDS_SampleInfo &sampleInfo, bool *recorded) {
    *recorded = false;
    // The output, the request's instance handle and the input together identify a proxy record, so
    // there is at most one stream request per query and input.
    ProxyRecord *earlier = ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(
        &self->_topicQueryRoutingTable, outputInfo->output, &sampleInfo.instance_handle, input);
    if (earlier != nullptr && !deleteProxied(self, earlier)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                            "stream request from input");
        // Stops before creating anything: the old stream request is still on the input, and a
        // second one would make the query's replies arrive twice.
        return 0;
    }
    QEL_RoutingServiceStreamRequest request = streamRequestOf(serviceRequest);
    // The input takes the address of an untyped, non-const info pointer, hence the cast and the
    // local variable.
    const QEL_RoutingServiceSampleInfo requestInfo = const_cast<DDS_SampleInfo *>(&sampleInfo);
    // The request is passed by address, and its request_id is what gets recorded next; replies are
    // later matched to the query by that id.
    if (QEL_RoutingServiceInput_create_stream_request(input, &request, &requestInfo) == nullptr) {
        return 0;
    }
    *recorded = ROUTERStreamQueryRoutingTable_addProxyRecord(
                    &self->_topicQueryRoutingTable, outputInfo->output, input, request.service_id,
                    &sampleInfo.instance_handle, &serviceRequest.instance_id, &request.request_id,
                    &sampleInfo.related_subscription_guid) != nullptr;
    // Without a record the replies could not be matched to an output and the request could not be
    // deleted later, so it is withdrawn at once.
    if (!*recorded) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s,
                            "record to stream query routing table");
        if (!QEL_RoutingServiceInput_delete_stream_request(input, request.service_id,
                                                           &request.request_id)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                "stream request from input");
        }
    }
    // Success here means that the input accepted the stream request; whether it still stands is
    // told by recorded. ROUTERRoutingProcessor_proxyStreamQuery treats an unrecorded one as a
    // failure, while replayRequest goes on.
    return 1;
}

/* The first request record of an output, the start of a walk over its records. */
RequestRecord *firstRequestRecord(ROUTERRoutingProcessor *self, QEL_RoutingServiceOutput *output) {
    RequestRecord key;
    // Cleared so that the members not set below hold no leftover stack contents when the table
    // compares the key with its records.
    std::memset(&key, 0, sizeof(key));
    key.affectedOutput = output;
    key.requestHandle.keyHash.length = 16;
    auto *record = static_cast<RequestRecord *>(ROUTERStreamQueryRoutingTable_startIteratorForKey(
        &self->_topicQueryRoutingTable, &key,
        ROUTER_REQUEST_HANDLE_STREAM_QUERY_ROUTING_TABLE_SORT));
    // The iterator may land on a record of another output when this one has none. Checking the
    // output turns that into an empty walk.
    return record != nullptr && record->affectedOutput == output ? record : nullptr;
}

// Continues the walk begun by firstRequestRecord and gives null as soon as a record of another
// output comes up, since the records of one output lie together in this sort order. The position
// is kept in the routing table, not by the caller, so a second walk must not start before this one
// is done.
RequestRecord *nextRequestRecord(ROUTERRoutingProcessor *self, QEL_RoutingServiceOutput *output) {
    auto *record = static_cast<RequestRecord *>(
        ROUTERStreamQueryRoutingTable_getNextRecord(&self->_topicQueryRoutingTable));
    return record != nullptr && record->affectedOutput == output ? record : nullptr;
}

/* Replays one recorded request onto a newly enabled input; 0 only when the built-in reader
 * failed. */
int replayRequest(ROUTERRoutingProcessor *self, ROUTERRoutingProcessorOutputInfo *outputInfo,
                  const RequestRecord &record, QEL_RoutingServiceInput *input,
                  QEL_RoutingServiceEnvironment *env) {
    RequestLoan loan;
    // Read and not taken, so that the request stays in the reader for the next input that is
    // enabled.
    if (!readRequest(outputInfo, record.requestHandle, false, &loan, env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "take service request instance");
        return 0;
    }
    // The reader reported no error but gave no arrays: the replay counts as failed and the caller
    // stops its walk.
    if (loan.samples == nullptr || loan.infos == nullptr) {
        ROUTERLog_precondition(SUBMODULE, loan.samples == nullptr || loan.infos == nullptr, );
        returnRequestLoan(outputInfo, loan, env);
        return 0;
    }
    const DDS_ServiceRequest *request = loan.request();
    const DDS_SampleInfo *info = loan.info();
    const QEL_RoutingServiceStreamInfo *inputStream =
        QEL_RoutingServiceInput_get_stream_info(input);
    /* As when the request arrived: only live requests, and only to an input of the output's
     * type, whose replies the output can carry. */
    if (request != nullptr && info != nullptr && info->valid_data && inputStream != nullptr &&
        sameType(inputStream, outputInfo->streamInfo)) {
        bool recorded = false;
        // A refusal by the input is logged but does not change the result, so the other recorded
        // requests still get their turn.
        if (!createProxied(self, outputInfo, input, *request, *info, &recorded)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "stream request from input");
        }
    }
    // Returned only after the stream request was created, because its body points into the loaned
    // sample.
    return returnRequestLoan(outputInfo, loan, env);
}

} // namespace

extern "C" {

// Ties a record to its output and finds the reader through which queries are seen. On failure it
// returns 0 and leaves the record to the caller, which finalizes and frees it.
int ROUTERRoutingProcessorOutputInfo_initialize(struct ROUTERRoutingProcessorOutputInfo *self,
                                                QEL_RoutingServiceOutput *output,
                                                struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    REDAInlineListNode_init(&self->_node);
    self->output = output;
    self->streamInfo = QEL_RoutingServiceOutput_get_stream_info(output);
    // Set to null before the first check that can fail, so an early return leaves no stale pointer
    // behind.
    self->builtinStreamRequestStreamReader = nullptr;
    QEL_RoutingServiceConnectionExt *connection = QEL_RoutingServiceOutput_get_connection(output);
    ROUTERLog_preconditionNull(SUBMODULE, connection, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->streamInfo, return 0);
    QEL_RoutingServiceStreamReaderExt *reader = nullptr;
    // The lookup function is optional in the connection's table. A connection without it ends in
    // the same failure as one that has no such reader.
    if (connection->lookup_builtin_stream_reader != nullptr) {
        QEL_RoutingServiceEnvironment_clear_error(env);
        reader = connection->lookup_builtin_stream_reader(connection->connection_data,
                                                          DDS_SERVICE_REQUEST_TOPIC_NAME, env);
    }
    if (reader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "lookup StreameRequest built-in StreamWriter");
        return 0;
    }
    self->builtinStreamRequestStreamReader = reader;
    // The three functions are checked once here, which is why readRequest and returnRequestLoan
    // call them without a check.
    ROUTERLog_preconditionNull(SUBMODULE, self->builtinStreamRequestStreamReader->take_w_selector,
                               return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->builtinStreamRequestStreamReader->read_w_selector,
                               return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->builtinStreamRequestStreamReader->return_loan,
                               return 0);
    return 1;
}

// Only forgets the pointers: the output, its stream info and the reader are not owned by the
// record. The record's own memory is freed by the caller.
void ROUTERRoutingProcessorOutputInfo_finalize(struct ROUTERRoutingProcessorOutputInfo *self) {
    if (self != nullptr) {
        self->output = nullptr;
        self->streamInfo = nullptr;
        self->builtinStreamRequestStreamReader = nullptr;
    }
}

// Searches the list from the front and compares output addresses. The result stays owned by the
// list; null means that the output has no record, for instance because its initialization failed.
// The cast from node to record holds because the node is the first member.
struct ROUTERRoutingProcessorOutputInfo *
ROUTERRoutingProcessor_lookUpOutputInfo(struct ROUTERRoutingProcessor *self,
                                        QEL_RoutingServiceOutput *output) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_outputInfoList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        auto *info = reinterpret_cast<ROUTERRoutingProcessorOutputInfo *>(node);
        if (info->output == output) {
            return info;
        }
    }
    return nullptr;
}

// Prepares an output for proxying by giving it a record in the list, which
// ROUTERRoutingProcessor_onOutputStreamRequestReceived needs before it can handle a query there.
int ROUTERRoutingProcessor_onOutputEnabled(struct ROUTERRoutingProcessor *self,
                                           QEL_RoutingServiceOutput *output,
                                           struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->isStreamQueryPropagationEnabled) {
        return 1;
    }
    /* An output enabled again keeps its one record: the list would otherwise grow with every
     * enable for as long as the route lives. */
    ROUTERRoutingProcessorOutputInfo *info = ROUTERRoutingProcessor_lookUpOutputInfo(self, output);
    const bool known = info != nullptr;
    if (!known) {
        info =
            qel::osapi::allocateObject<ROUTERRoutingProcessorOutputInfo>(ROUTERLog_path(SUBMODULE));
        if (info == nullptr) {
            return 0;
        }
    } else {
        // Unlinked before it is initialized again, because that resets the node's links and would
        // cut the list apart. It also lets the failure path free the record without leaving it in
        // the list.
        REDAInlineList_removeNodeEA(&self->_outputInfoList, &info->_node);
    }
    // A failure drops a known record as well as a new one, so the output then has none and later
    // stream requests on it are refused.
    if (!ROUTERRoutingProcessorOutputInfo_initialize(info, output, env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERRoutingProcessorOutputInfo");
        ROUTERRoutingProcessorOutputInfo_finalize(info);
        qel::osapi::freeObject(info);
        return 0;
    }
    // Added last, so the list holds only records whose reader and stream info are usable.
    REDAInlineList_addNodeToBackEA(&self->_outputInfoList, &info->_node);
    return 1;
}

// Turns a change in the number of requests on an output into new or deleted stream requests on the
// inputs. A change of 1 reads the request and proxies it, -1 is handled as a disposal, and 2 is
// refused, because the status names only one request handle.
int ROUTERRoutingProcessor_onOutputStreamRequestReceived(
    struct ROUTERRoutingProcessor *self, QEL_RoutingServiceRoute *route,
    QEL_RoutingServiceOutput *output, const QEL_RoutingServiceOutputStreamRequestStatus *status,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, status, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    if (status->service_id != DDS_TOPIC_QUERY_SERVICE_REQUEST_ID) {
        ROUTERLog_debug(SUBMODULE, ROUTER_LOG_DDS_UNSUPPORTED_SERVICE_ID_d, status->service_id);
        // Requests for other services are not for this processor, so they are passed over without
        // an error.
        return 1;
    }
    if (!self->isStreamQueryPropagationEnabled) {
        return 1;
    }
    ROUTERRoutingProcessorOutputInfo *outputInfo =
        ROUTERRoutingProcessor_lookUpOutputInfo(self, output);
    ROUTERLog_preconditionNull(SUBMODULE, outputInfo, return 0);
    ROUTERLog_precondition(SUBMODULE, status->current_count_change > 1, return 0);
    RequestLoan loan;
    int proxied = 0;
    if (status->current_count_change == 1) {
        // Read and not taken: the sample has to stay cached for replayRequest, which fetches it
        // again for inputs enabled later.
        if (!readRequest(outputInfo, status->last_request_handle, false, &loan, env)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                "read service request instance");
            return 0;
        }
        const DDS_ServiceRequest *serviceRequest = loan.request();
        const DDS_SampleInfo *sampleInfo = loan.info();
        // With no usable sample proxied stays 0, so the event fails, but the loan is still
        // returned at the end.
        if (loan.samples == nullptr || loan.infos == nullptr || serviceRequest == nullptr ||
            sampleInfo == nullptr) {
            ROUTERLog_precondition(SUBMODULE, serviceRequest == nullptr || sampleInfo == nullptr, );
        } else {
            proxied = ROUTERRoutingProcessor_proxyStreamQuery(self, route, outputInfo,
                                                              serviceRequest, sampleInfo, env);
        }
    } else {
        /* Taken so that nothing of the request stays cached; a failure changes nothing. */
        readRequest(outputInfo, status->last_request_handle, true, &loan, env);
        // The disposal is put together from the status alone, so the stream requests are deleted
        // even when the take failed or brought no sample.
        DDS_SampleInfo disposal;
        DDS_SampleInfo_initialize(&disposal);
        disposal.instance_state = DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
        disposal.instance_handle = status->last_request_handle;
        disposal.valid_data = DDS_BOOLEAN_FALSE;
        proxied = ROUTERRoutingProcessor_proxyStreamQuery(self, route, outputInfo, nullptr,
                                                          &disposal, env);
    }
    if (!proxied) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "proxy received stream query");
    }
    // The loan is returned first in this expression on purpose: with the operands swapped, a
    // failed proxying would skip the return.
    return returnRequestLoan(outputInfo, loan, env) && proxied;
}

// Applies one request to the inputs of the route: valid data creates, a disposal deletes, and a
// sample that is neither leaves the inputs alone and succeeds. It stops at the first failure
// without undoing earlier inputs. With three inputs and a failed creation on input 1, input 0
// keeps its recorded stream request and input 2 is not tried.
int ROUTERRoutingProcessor_proxyStreamQuery(struct ROUTERRoutingProcessor *self,
                                            QEL_RoutingServiceRoute *route,
                                            struct ROUTERRoutingProcessorOutputInfo *outputInfo,
                                            const struct DDS_ServiceRequest *serviceRequest,
                                            const struct DDS_SampleInfo *sampleInfo,
                                            struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, outputInfo, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sampleInfo, return 0);
    const bool disposal = sampleInfo->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    if (disposal) {
        RequestRecord *request = ROUTERStreamQueryRoutingTable_lookUpRequestRecord(
            &self->_topicQueryRoutingTable, outputInfo->output, &sampleInfo->instance_handle);
        // A disposal can name a query that was never recorded or was already removed; there is
        // nothing to delete, so it is a success.
        if (request == nullptr) {
            ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "no record found for disposed stream query");
            return 1;
        }
        // Removed before the inputs are visited, so a query that has ended is not replayed onto an
        // input enabled later, even if a deletion below fails.
        ROUTERStreamQueryRoutingTable_removeRequestRecord(&self->_topicQueryRoutingTable, request);
    } else {
        ROUTERLog_preconditionNull(SUBMODULE, serviceRequest, return 0);
    }
    for (int i = 0; i < QEL_RoutingServiceRoute_get_input_count(route); ++i) {
        // A disabled input needs nothing here: ROUTERRoutingProcessor_onInputEnabled replays the
        // recorded requests when it comes up, and ROUTERRoutingProcessor_onInputDisabled deletes
        // its stream requests when it goes.
        if (!QEL_RoutingServiceRoute_is_input_enabled(route, i)) {
            continue;
        }
        QEL_RoutingServiceInput *input = QEL_RoutingServiceRoute_get_input_at(route, i);
        const QEL_RoutingServiceStreamInfo *inputStream =
            input != nullptr ? QEL_RoutingServiceInput_get_stream_info(input) : nullptr;
        if (inputStream == nullptr) {
            ROUTERLog_preconditionNull(SUBMODULE, inputStream, );
            // An input without stream info cannot be compared by type. It is logged and skipped,
            // and the remaining inputs are still served.
            continue;
        }
        if (!sameType(inputStream, outputInfo->streamInfo)) {
            continue;
        }
        if (sampleInfo->valid_data) {
            bool recorded = false;
            if (!createProxied(self, outputInfo, input, *serviceRequest, *sampleInfo, &recorded)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                    "stream request from input");
                return 0;
            }
            // The stream request was withdrawn again because it could not be recorded, so the
            // query is not proxied on this input and the caller must hear of it.
            if (!recorded) {
                return 0;
            }
        } else if (disposal) {
            ProxyRecord *record = ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(
                &self->_topicQueryRoutingTable, outputInfo->output, &sampleInfo->instance_handle,
                input);
            // No record means that this input has no stream request for the query, which is fine.
            // A refused deletion keeps its proxy record but ends the loop.
            if (record != nullptr && !deleteProxied(self, record)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "stream request from input");
                return 0;
            }
        }
    }
    return 1;
}

// Brings a new input up to date: each query recorded for an output in the list is replayed onto
// it, so readers that asked before the input existed get its replies too. A failure of the
// built-in reader ends both loops, while an input's refusal of one request does not.
int ROUTERRoutingProcessor_onInputEnabled(struct ROUTERRoutingProcessor *self,
                                          QEL_RoutingServiceRoute *, QEL_RoutingServiceInput *input,
                                          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->isStreamQueryPropagationEnabled) {
        return 1;
    }
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_outputInfoList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        auto *outputInfo = reinterpret_cast<ROUTERRoutingProcessorOutputInfo *>(node);
        for (RequestRecord *record = firstRequestRecord(self, outputInfo->output);
             record != nullptr; record = nextRequestRecord(self, outputInfo->output)) {
            if (!replayRequest(self, outputInfo, *record, input, env)) {
                return 0;
            }
        }
    }
    return 1;
}

// Withdraws the stream requests that were placed on the input, whichever output they came from.
// The request records stay, which is what allows the queries to be replayed if the input is
// enabled again.
void ROUTERRoutingProcessor_onInputDisabled(struct ROUTERRoutingProcessor *self,
                                            QEL_RoutingServiceRoute *,
                                            QEL_RoutingServiceInput *input,
                                            struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (!self->isStreamQueryPropagationEnabled) {
        return;
    }
    ROUTERLog_preconditionNull(SUBMODULE, input, return );
    ProxyRecord key;
    std::memset(&key, 0, sizeof(key));
    key.affectedInput = input;
    key.requestHandle.keyHash.length = 16;
    // This sort order keeps the proxy records of one input together, so the walk can begin at the
    // input and end at the first record of another.
    auto *record = static_cast<ProxyRecord *>(ROUTERStreamQueryRoutingTable_startIteratorForKey(
        &self->_topicQueryRoutingTable, &key, ROUTER_PROXY_ID_STREAM_QUERY_ROUTING_TABLE_SORT));
    while (record != nullptr && record->affectedInput == input) {
        // Fetched before the deletion, because deleteProxied removes the current record from the
        // table the iterator walks.
        auto *next = static_cast<ProxyRecord *>(
            ROUTERStreamQueryRoutingTable_getNextRecord(&self->_topicQueryRoutingTable));
        if (!deleteProxied(self, record)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DELETE_s, "stream request");
            // The records not yet reached stay in the table along with the refused one, so they
            // can still be found by a later attempt.
            return;
        }
        record = next;
    }
}

// Forgets the queries of an output and withdraws their stream requests from the inputs. The
// output's own record stays in the list, to be reused if the output is enabled again or freed when
// the processor is finalized.
void ROUTERRoutingProcessor_onOutputDisabled(struct ROUTERRoutingProcessor *self,
                                             QEL_RoutingServiceRoute *route,
                                             QEL_RoutingServiceOutput *output,
                                             struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (!self->isStreamQueryPropagationEnabled) {
        return;
    }
    ROUTERLog_preconditionNull(SUBMODULE, route, return );
    RequestRecord *record = firstRequestRecord(self, output);
    while (record != nullptr) {
        // The proxy records go before the request record, whose handle is needed to find them.
        // Disabled inputs are passed over, since their stream requests are withdrawn when they are
        // disabled.
        for (int i = 0; i < QEL_RoutingServiceRoute_get_input_count(route); ++i) {
            if (!QEL_RoutingServiceRoute_is_input_enabled(route, i)) {
                continue;
            }
            ProxyRecord *proxy = ROUTERStreamQueryRoutingTable_lookUpProxyRecordbyRequestMap(
                &self->_topicQueryRoutingTable, output, &record->requestHandle,
                QEL_RoutingServiceRoute_get_input_at(route, i));
            if (proxy != nullptr && !deleteProxied(self, proxy)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_DELETE_s, "stream request");
                // The current request record is kept as well, so what could not be deleted remains
                // on record.
                return;
            }
        }
        // The walk moves on before the current record is removed, as it could not continue from a
        // record that no longer exists.
        RequestRecord *next = nextRequestRecord(self, output);
        ROUTERStreamQueryRoutingTable_removeRequestRecord(&self->_topicQueryRoutingTable, record);
        record = next;
    }
}

} // extern "C"
