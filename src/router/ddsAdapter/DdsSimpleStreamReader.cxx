/*
 * Serves the engine's read, take, loan-return, content-query and GUID calls from one untyped
 * DataReader, and passes that DataReader's events back to the engine. Initialization fills a
 * function table whose data pointer is the struct itself; the four read and take entries differ
 * only in what they hand to ROUTERDdsSimpleStreamReader_readOrTakeI, whose arrays stay on loan
 * until returnLoan gives them back. Arriving data goes the other way: the listener runs
 * onDataAvailable, which calls the engine, which can then read through the table. The callbacks
 * use the struct and its name, so the listener has to be removed before the struct is finalized.
 */
#include "router/ddsAdapter/DdsSimpleStreamReader.h"

#include "dds/Entity.h"
#include "osapi/Heap.h"
#include "router/ddsAdapter/DdsLog.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_DISCOVERY

namespace {

// The table's stream_reader_data and the listener's listener_data both hold the struct's own
// address, so one cast serves both. The address of _parent would not do here, since _node lies
// before it in the struct.
ROUTERDdsSimpleStreamReader *selfOf(void *listenerData) {
    return static_cast<ROUTERDdsSimpleStreamReader *>(listenerData);
}

// Formats one status line and logs it. The first %s of every format takes the input's name, and
// the remaining conversions must match args in number and type, because the format is an ordinary
// pointer here. The level is tested first, so a disabled log costs no formatting.
template <typename... Args> void status(void *listenerData, const char *format, Args... args) {
    if (!ROUTERLog_isEnabled(SUBMODULE, QEL_LOG_BIT_REMOTE)) {
        return;
    }
    // snprintf cuts a longer line at 511 characters plus the terminator, so a long input name
    // shortens the message and cannot overrun the array.
    char text[512];
    std::snprintf(text, sizeof(text), format, selfOf(listenerData)->_resourceIdFullName, args...);
    ROUTERLog_remote(SUBMODULE, ROUTER_LOG_DDS_STATUS_s, text);
}

void onRequestedDeadlineMissed(void *data, DDS_DataReader *,
                               const struct DDS_RequestedDeadlineMissedStatus *s) try {
    status(data, "[%s] requested deadline missed: total_count_change=%d, total_count=%d\n",
           s->total_count_change, s->total_count);
}
// The callback's body is a function-try-block, so this macro has to supply its handlers. The
// callbacks are called from the DDS library through C function pointers, where a C++ exception has
// no business passing.
ROUTER_C_BOUNDARY()

void onRequestedIncompatibleQos(void *data, DDS_DataReader *,
                                const struct DDS_RequestedIncompatibleQosStatus *s) try {
    status(data, "[%s] requested incompatible qos: policy id=%d, name=%s\n", s->last_policy_id,
           DDS_QosPolicyId_to_string(s->last_policy_id));
}
ROUTER_C_BOUNDARY()

void onSampleRejected(void *data, DDS_DataReader *, const struct DDS_SampleRejectedStatus *s) try {
    status(data, "[%s] sample rejected: last_reason=%d, total_count_change=%d, total_count=%d\n",
           static_cast<int>(s->last_reason), s->total_count_change, s->total_count);
}
ROUTER_C_BOUNDARY()

void onLivelinessChanged(void *data, DDS_DataReader *,
                         const struct DDS_LivelinessChangedStatus *s) try {
    status(data, "[%s] liveliness changed: alive_count=%d, not_alive_count=%d\n", s->alive_count,
           s->not_alive_count);
}
ROUTER_C_BOUNDARY()

void onSampleLost(void *data, DDS_DataReader *, const struct DDS_SampleLostStatus *s) try {
    status(data, "[%s] sample lost:last_reason=%d, total_count_change=%d, total_count=%d\n",
           s->last_reason, s->total_count_change, s->total_count);
}
ROUTER_C_BOUNDARY()

void onSubscriptionMatched(void *data, DDS_DataReader *,
                           const struct DDS_SubscriptionMatchedStatus *s) try {
    status(data, "[%s] subscription matched: current_count_change=%d, current_count=%d\n",
           s->current_count_change, s->current_count);
}
ROUTER_C_BOUNDARY()

void onDataAvailable(void *data, DDS_DataReader *) try {
    ROUTERDdsSimpleStreamReader *self = selfOf(data);
    // The engine gets the address of _parent, the table it knows, and its own listener_data, not
    // the struct. There is no null test because setReaderListener installs this callback only
    // after it has found on_data_available set and copied it into _rsInputListener.
    self->_rsInputListener.on_data_available(&self->_parent, self->_rsInputListener.listener_data);
}
ROUTER_C_BOUNDARY()

void take(void *streamReaderData, QEL_RoutingServiceSample **sampleList,
          QEL_RoutingServiceSampleInfo **infoList, int *count,
          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    // The 1 asks for a take, which removes the samples from the DataReader, where read passes 0
    // and leaves them there. The null selector means no limit on the count and any sample, view
    // and instance state.
    ROUTERDdsSimpleStreamReader_readOrTakeI(selfOf(streamReaderData), sampleList, infoList, count,
                                            1, nullptr, env);
}

void read(void *streamReaderData, QEL_RoutingServiceSample **sampleList,
          QEL_RoutingServiceSampleInfo **infoList, int *count,
          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERDdsSimpleStreamReader_readOrTakeI(selfOf(streamReaderData), sampleList, infoList, count,
                                            0, nullptr, env);
}

void takeWithSelector(void *streamReaderData, QEL_RoutingServiceSample **sampleList,
                      QEL_RoutingServiceSampleInfo **infoList, int *count,
                      const QEL_RoutingServiceSelectorState *selector,
                      struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    // A null selector has to stop here: readOrTakeI understands it as a plain take and would
    // remove everything the DataReader holds instead of a selection.
    ROUTERLog_preconditionNull(SUBMODULE, selector, return );
    ROUTERDdsSimpleStreamReader_readOrTakeI(selfOf(streamReaderData), sampleList, infoList, count,
                                            1, selector, env);
}

void readWithSelector(void *streamReaderData, QEL_RoutingServiceSample **sampleList,
                      QEL_RoutingServiceSampleInfo **infoList, int *count,
                      const QEL_RoutingServiceSelectorState *selector,
                      struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLog_preconditionNull(SUBMODULE, selector, return );
    ROUTERDdsSimpleStreamReader_readOrTakeI(selfOf(streamReaderData), sampleList, infoList, count,
                                            0, selector, env);
}

void returnLoan(void *streamReaderData, QEL_RoutingServiceSample *sampleList,
                QEL_RoutingServiceSampleInfo *infoList, int count,
                struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERDdsSimpleStreamReader_returnLoanI(selfOf(streamReaderData), sampleList, infoList, count,
                                            env);
}

} // namespace

// Prepares the struct and, when there is a reader, installs the listener. A null reader is
// accepted and gives a filled table without a listener. On failure nothing stays allocated, so the
// caller has nothing to finalize.
int ROUTERDdsSimpleStreamReader_initializeWithListener(
    struct ROUTERDdsSimpleStreamReader *self, DDS_DataReader *reader, const char *inputCfgName,
    const QEL_RoutingServiceStreamReaderListenerExt *rsInputListener) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // This also wipes the list node and the name pointer, so the struct must not be in a list or
    // still own a name from an earlier initialization.
    std::memset(self, 0, sizeof(*self));
    self->reader = reader;
    // A missing name becomes an empty one, so status always has a string for its %s. The copy
    // belongs to the struct and is freed in finalize.
    self->_resourceIdFullName = DDS_String_dup(inputCfgName != nullptr ? inputCfgName : "");
    if (self->_resourceIdFullName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy input configuration name");
        return 0;
    }
    // The table must be complete before the listener goes in: setReaderListener can call the
    // engine at once, and the engine may then call take through this very table.
    self->_parent.take = take;
    self->_parent.read = read;
    self->_parent.take_w_selector = takeWithSelector;
    self->_parent.read_w_selector = readWithSelector;
    self->_parent.return_loan = returnLoan;
    self->_parent.create_content_query = ROUTERDdsSimpleStreamReader_createContentQuery;
    self->_parent.delete_content_query = ROUTERDdsSimpleStreamReader_deleteContentQuery;
    self->_parent.get_guid = ROUTERDdsSimpleStreamReader_getGuid;
    self->_parent.stream_reader_data = self;
    if (reader != nullptr &&
        !ROUTERDdsSimpleStreamReader_setReaderListener(self, rsInputListener)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set default listener");
        ROUTERDdsSimpleStreamReader_finalize(self);
        return 0;
    }
    return 1;
}

// Frees the name only; the DataReader is not owned and its listener stays as it is. Callbacks
// still arriving would print the freed name, so removeReaderListener comes first. The pointer is
// cleared, which makes a second call harmless.
void ROUTERDdsSimpleStreamReader_finalize(struct ROUTERDdsSimpleStreamReader *self) {
    if (self == nullptr) {
        return;
    }
    DDS_String_free(self->_resourceIdFullName);
    self->_resourceIdFullName = nullptr;
}

// Fills a listener whose status callbacks only log, and adds the data callback when the engine
// asked for one. self->reader must be set by now. The function returns 0 when the DataReader
// refuses the listener, and then the engine is not called.
int ROUTERDdsSimpleStreamReader_setReaderListener(
    struct ROUTERDdsSimpleStreamReader *self,
    const QEL_RoutingServiceStreamReaderListenerExt *rsInputListener) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    struct DDS_DataReaderListener listener;
    std::memset(&listener, 0, sizeof(listener));
    listener.listener_data = self;
    listener.on_requested_deadline_missed = onRequestedDeadlineMissed;
    listener.on_requested_incompatible_qos = onRequestedIncompatibleQos;
    listener.on_sample_rejected = onSampleRejected;
    listener.on_liveliness_changed = onLivelinessChanged;
    listener.on_sample_lost = onSampleLost;
    listener.on_subscription_matched = onSubscriptionMatched;
    // Data-available is left out of the mask as long as no function is there to handle it. With a
    // callback in rsInputListener, the full mask is used instead.
    DDS_StatusMask mask = DDS_STATUS_MASK_ALL & ~DDS_DATA_AVAILABLE_STATUS;
    if (rsInputListener != nullptr && rsInputListener->on_data_available != nullptr) {
        // The engine's listener is stored before the DataReader gets its own, because
        // onDataAvailable may run on another thread as soon as the listener is installed and reads
        // this field.
        self->_rsInputListener = *rsInputListener;
        listener.on_data_available = onDataAvailable;
        mask = DDS_STATUS_MASK_ALL;
    }
    if (DDS_DataReader_set_listener(self->reader, &listener, mask) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "install DataReader listener");
        return 0;
    }
    /* Samples that arrived before the listener was there called nobody, and a writer that
     * sent all it had then sends nothing more to call it: the input reads them now. */
    if (listener.on_data_available != nullptr) {
        // This call is made on the caller's thread, before the function returns, and whether or
        // not there are samples. The engine's callback must therefore cope with a read that finds
        // nothing, which comes back as a count of 0.
        onDataAvailable(self, self->reader);
    }
    return 1;
}

int ROUTERDdsSimpleStreamReader_removeReaderListener(struct ROUTERDdsSimpleStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Without a reader no listener was ever installed, so there is nothing to remove and that
    // counts as success.
    if (self->reader == nullptr) {
        return 1;
    }
    if (DDS_DataReader_set_listener(self->reader, nullptr, DDS_STATUS_MASK_NONE) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove DataReader listener");
        return 0;
    }
    return 1;
}

// Picks one of the untyped DataReader calls by two questions: is there a condition, and which
// instances does the selector want. The three outputs are emptied first, so they are null, null
// and 0 on each path that brings no samples. On success the arrays are loans, to be returned with
// the same count through returnLoanI.
DDS_ReturnCode_t ROUTERDdsSimpleStreamReader_readOrTakeI(
    struct ROUTERDdsSimpleStreamReader *self, QEL_RoutingServiceSample **outSampleArray,
    QEL_RoutingServiceSampleInfo **outInfoArray, int *sampleCount, int take,
    const QEL_RoutingServiceSelectorState *selector, struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_RETCODE_BAD_PARAMETER);
    ROUTERLog_preconditionNull(SUBMODULE, outSampleArray, return DDS_RETCODE_BAD_PARAMETER);
    ROUTERLog_preconditionNull(SUBMODULE, outInfoArray, return DDS_RETCODE_BAD_PARAMETER);
    ROUTERLog_preconditionNull(SUBMODULE, sampleCount, return DDS_RETCODE_BAD_PARAMETER);
    ROUTERLog_preconditionNull(SUBMODULE, env, return DDS_RETCODE_BAD_PARAMETER);
    *outSampleArray = nullptr;
    *outInfoArray = nullptr;
    *sampleCount = 0;
    DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    DDS_Boolean doTake = take ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    DDS_ReadCondition *condition = nullptr;
    DDS_ReadCondition *temporary = nullptr;
    if (selector == nullptr) {
        rc = DDS_DataReader_read_or_take_untypedI(
            self->reader, &isLoan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
            DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, doTake);
    } else {
        // A prepared query from createContentQuery goes before an expression in the selector. It
        // carries the states it was created with, which are any state, because the calls that take
        // a condition are not given the selector's state masks.
        if (selector->query_data != nullptr) {
            condition = static_cast<DDS_ReadCondition *>(selector->query_data);
        } else if (selector->content.expression != nullptr) {
            // An expression without a prepared query gets a condition for this one call, built
            // with the selector's own states. Only this one is remembered in temporary; a
            // condition from query_data belongs to the caller and must outlive the call.
            DDS_QueryCondition *query = DDS_DataReader_create_querycondition(
                self->reader, selector->sample_state, selector->view_state,
                selector->instance_state, selector->content.expression,
                &selector->content.expression_parameters);
            if (query == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create QueryCondition");
                QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 1,
                                                                 "create QueryCondition");
                return DDS_RETCODE_ERROR;
            }
            temporary = condition = DDS_QueryCondition_as_readcondition(query);
        }
        DDS_Long max = selector->sample_count_max;
        const DDS_InstanceHandle_t *handle = &selector->instance_handle;
        // All three branches use the same limit and loan variables and differ in the instances
        // they cover: the one named by the handle, the one following it, or, by default, all of
        // them.
        switch (selector->instance_selection) {
        case QEL_ROUTING_SERVICE_INSTANCE_SELECTION_THIS:
            rc = condition != nullptr ? DDS_DataReader_read_or_take_instance_w_condition_untypedI(
                                            self->reader, &isLoan, &samples, &count, &infos, max,
                                            handle, condition, doTake)
                                      : DDS_DataReader_read_or_take_instance_untypedI(
                                            self->reader, &isLoan, &samples, &count, &infos, max,
                                            handle, selector->sample_state, selector->view_state,
                                            selector->instance_state, doTake);
            /* An instance that is gone is no error: there is just nothing to read. */
            if (rc == DDS_RETCODE_BAD_PARAMETER &&
                DDS_DataReader_is_instance_handle_compatibleI(self->reader, handle) &&
                (condition != nullptr || handle->isValid)) {
                // With a compatible, valid handle of an instance the DataReader no longer knows,
                // BAD_PARAMETER becomes NO_DATA, and the caller sees a count of 0 and no error. A
                // nil handle without a condition stays an error, since it names no instance.
                rc = DDS_RETCODE_NO_DATA;
            }
            break;
        case QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NEXT:
            rc = condition != nullptr
                     ? DDS_DataReader_read_or_take_next_instance_w_condition_untypedI(
                           self->reader, &isLoan, &samples, &count, &infos, max, handle, condition,
                           doTake)
                     : DDS_DataReader_read_or_take_next_instance_untypedI(
                           self->reader, &isLoan, &samples, &count, &infos, max, handle,
                           selector->sample_state, selector->view_state, selector->instance_state,
                           doTake);
            break;
        default:
            rc = condition != nullptr
                     ? DDS_DataReader_read_or_take_w_condition_untypedI(
                           self->reader, &isLoan, &samples, &count, &infos, max, condition, doTake)
                     : DDS_DataReader_read_or_take_untypedI(self->reader, &isLoan, &samples, &count,
                                                            &infos, max, selector->sample_state,
                                                            selector->view_state,
                                                            selector->instance_state, doTake);
            break;
        }
    }
    // NO_DATA is an ordinary outcome and leaves env untouched. Any other failure is both logged
    // and put in env, as the table functions drop the return code and env is all their callers
    // see.
    if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_NO_DATA) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "read error");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                         "read error");
    }
    // The info array is the sequence's own array of pointers, handed out as it is. The sequence is
    // just a local wrapper, and returnLoanI builds a new one around the same array.
    if (rc == DDS_RETCODE_OK) {
        *outSampleArray = samples;
        *outInfoArray = reinterpret_cast<QEL_RoutingServiceSampleInfo *>(
            DDS_SampleInfoSeq_get_discontiguous_buffer(&infos));
        *sampleCount = count;
    }
    // Deleted whether the read succeeded or not, since otherwise each call with an expression
    // would leave one more condition on the DataReader. A failure to delete is reported in env,
    // while rc remains the result of the read.
    if (temporary != nullptr) {
        DDS_ReturnCode_t drc = DDS_DataReader_delete_readcondition(self->reader, temporary);
        if (drc != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete QueryCondition");
            QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, drc,
                                                             "delete QueryCondition");
        }
    }
    return rc;
}

void ROUTERDdsSimpleStreamReader_returnLoanI(struct ROUTERDdsSimpleStreamReader *self,
                                             QEL_RoutingServiceSample *sampleArray,
                                             QEL_RoutingServiceSampleInfo *infoArray, int count,
                                             struct QEL_RoutingServiceEnvironment *env) {
    // A read that found nothing gave null arrays and a count of 0. Stopping here lets the caller
    // return such a result like any other without bothering the DataReader.
    if (count < 1) {
        return;
    }
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    // The DataReader wants its infos back as a sequence, so the bare array is wrapped again with
    // length and maximum both at count. For a read that gave 3 samples, both are 3.
    DDS_SampleInfoSeq_loan_discontiguous(&infos, reinterpret_cast<DDS_SampleInfo **>(infoArray),
                                         count, count);
    DDS_ReturnCode_t rc =
        DDS_DataReader_return_loan_untypedI(self->reader, sampleArray, count, &infos);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "Return loan error");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                         "Return loan error");
    }
}

// Creates a query or brings an existing one up to date, and returns the handle to use from now on.
// For an old query "x > %0", the same text with parameter 5 instead of 3 keeps the handle and sets
// the parameters, while "y > %0" deletes the query and creates another. The caller must replace
// its handle with the result, because the old one may be gone.
QEL_RoutingServiceSelectorStateQueryData ROUTERDdsSimpleStreamReader_createContentQuery(
    void *streamReaderData, QEL_RoutingServiceSelectorStateQueryData queryData,
    const QEL_RoutingServiceSelectorContent *content, struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, content, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERDdsSimpleStreamReader *self = selfOf(streamReaderData);
    if (queryData != nullptr) {
        auto *old = reinterpret_cast<DDS_QueryCondition *>(queryData);
        const char *expression = DDS_QueryCondition_get_query_expression(old);
        ROUTERLog_preconditionNull(SUBMODULE, expression, return nullptr);
        // A null expression counts as unchanged, so it renews the parameters only. The texts are
        // compared character by character, and a difference in spacing alone leads to a new query.
        if (content->expression != nullptr && std::strcmp(content->expression, expression) != 0) {
            if (DDS_DataReader_delete_readcondition(
                    self->reader, DDS_QueryCondition_as_readcondition(old)) != DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete QueryCondition");
                QEL_RoutingServiceEnvironment_set_error(env, "delete QueryCondition");
                // The old query still exists when its deletion failed, so its handle is returned
                // and the caller can go on using it or delete it later.
                return queryData;
            }
        } else {
            if (DDS_QueryCondition_set_query_parameters(old, &content->expression_parameters) !=
                DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set query parameters");
                QEL_RoutingServiceEnvironment_set_error(env, "set query parameters");
            }
            // The same handle comes back even when the parameters were refused; env is then the
            // only sign of the failure.
            return queryData;
        }
    }
    // The query accepts any state, so that it selects by content alone. If creation fails after an
    // old query was deleted, null is returned and no query is left.
    DDS_QueryCondition *query = DDS_DataReader_create_querycondition(
        self->reader, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
        content->expression, &content->expression_parameters);
    if (query == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create QueryCondition");
        QEL_RoutingServiceEnvironment_set_error(env, "create QueryCondition");
        return nullptr;
    }
    // The handle is the condition in its read-condition form, which is what readOrTakeI and
    // deleteContentQuery cast it back to.
    return DDS_QueryCondition_as_readcondition(query);
}

void ROUTERDdsSimpleStreamReader_deleteContentQuery(
    void *streamReaderData, QEL_RoutingServiceSelectorStateQueryData queryData,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLog_preconditionNull(SUBMODULE, queryData, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    DDS_ReturnCode_t rc = DDS_DataReader_delete_readcondition(
        selfOf(streamReaderData)->reader, static_cast<DDS_ReadCondition *>(queryData));
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete QueryCondition");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                         "delete QueryCondition");
    }
}

void ROUTERDdsSimpleStreamReader_getGuid(void *streamReaderData, DDS_GUID_t *guid,
                                         struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLog_preconditionNull(SUBMODULE, guid, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    // The instance handle of a DDS entity carries its GUID, so the GUID is converted from it
    // rather than kept in the struct.
    DDS_InstanceHandle_t handle =
        DDS_Entity_get_instance_handle(DDS_DataReader_as_entity(selfOf(streamReaderData)->reader));
    DDS_GUID_from_instance_handle(guid, &handle);
}
