#include "router/ddsAdapter/DdsStreamReader.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DomainParticipant.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/Utils.h"
#include "router/ddsAdapter/DdsAdapterAsParent.h"
#include "router/ddsAdapter/DdsConnectionAsParent.h"
#include "router/ddsAdapter/DdsEndpointQos.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsQosChange.h"
#include "router/ddsAdapter/DdsSession.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_DISCOVERY

const char ROUTERDdsSerializedSample_TAG[] = "serialized";

namespace {

const char *kEnableFastForwardProperty = "qel.routing_service.dds_adapter.enable_fast_forward";
const char *kEnableDataAvailableProperty = "qel.routing_service.dds_adapter.enable_data_available";
const char *kResourceNameProperty = "qel.routing_service.entity.resource_name";
const int kDefaultMaxSamplesPerRead = 1024;

ROUTERDdsStreamReader *selfOf(void *streamReaderData) {
    return static_cast<ROUTERDdsStreamReader *>(streamReaderData);
}

/* "true"/"1"/"yes" or "false"/"0"/"no"; -1 for anything else. */
int parseBoolean(const char *text) {
    for (const char *yes : {"true", "1", "yes"}) {
        if (strcasecmp(text, yes) == 0) {
            return 1;
        }
    }
    for (const char *no : {"false", "0", "no"}) {
        if (strcasecmp(text, no) == 0) {
            return 0;
        }
    }
    return -1;
}

ROUTERDdsLoanInfo *takeLoanInfo(ROUTERDdsStreamReader *self) {
    if (!self->_loanInfoPool.empty()) {
        ROUTERDdsLoanInfo *loan = self->_loanInfoPool.back();
        self->_loanInfoPool.pop_back();
        return loan;
    }
    auto *loan = qel::osapi::allocateObject<ROUTERDdsLoanInfo>(ROUTERLog_path(SUBMODULE));
    if (loan == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "loan info object from pool");
        return nullptr;
    }
    size_t room = static_cast<size_t>(self->_maxSamplesPerRead);
    loan->_sampleArray.reserve(2 * room + 1);
    loan->_infoArray.reserve(2 * room);
    loan->_serialized.reserve(room);
    loan->_stateInfos.reserve(room);
    loan->_statePositions.reserve(room);
    return loan;
}

void giveBackOriginal(ROUTERDdsStreamReader *self, ROUTERDdsLoanInfo *loan,
                      QEL_RoutingServiceEnvironment *env) {
    if (loan->_isSerialized) {
        DDS_ReturnCode_t rc = DDS_DataReader_return_loan_serialized(
            loan->_reader, loan->_originalSerializedArray, &loan->_originalInfoSeq);
        if (rc != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "Return loan error");
            QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                             "Return loan error");
        }
    } else {
        ROUTERDdsSimpleStreamReader_returnLoanI(
            &self->_simpleStreamReader, loan->_originalSampleArray,
            reinterpret_cast<QEL_RoutingServiceSampleInfo *>(loan->_originalInfoArray),
            loan->_originalCount, env);
    }
    self->_loanInfoPool.push_back(loan);
}

/* Whether a DataReader this one replaced delivered the sample already, by its original writer
 * and sequence number; every other sample is noted as delivered. That very sample, not any of a
 * lower number: a copy of a later sample (a persistence service's) may have been delivered before
 * its writer's own earlier samples arrived, which the next DataReader then gets. */
bool deliveredBefore(ROUTERDdsStreamReader *self, const DDS_SampleInfo &info) {
    const DDS_SequenceNumber_t &sn = info.original_publication_virtual_sequence_number;
    if (sn.high < 0) {
        return false;
    }
    const long long sequence = (static_cast<long long>(sn.high) << 32) | sn.low;
    const DDS_GUID_t &writer = info.original_publication_virtual_guid;
    if (!self->_deliveredBefore._writers.empty()) {
        const ROUTERDdsDeliveredRanges *before = self->_deliveredBefore.find(writer, false);
        if (before != nullptr && before->contains(sequence)) {
            return true;
        }
    }
    try {
        if (self->_taken.find(writer, true)->add(sequence)) {
            return false;
        }
    } catch (const std::bad_alloc &) {
    }
    /* Unnoted, a copy of it that a next DataReader gets goes out again: said, nothing lost. */
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "note a delivered sample");
    return false;
}

/* Whether the sample, of the DataReader in use, is one the next DataReader holds too: it came
 * after the next one was made, from a writer that one matches reliably. */
bool leftToNextReader(ROUTERDdsStreamReader *self, const DDS_SampleInfo &info) {
    if (!self->_handingOver.load() || info.sample_state != DDS_NOT_READ_SAMPLE_STATE ||
        info.publication_sequence_number.high < 0) {
        return false;
    }
    int *matched = &self->_matchedByNext.find(info.publication_virtual_guid, true)->matched;
    if (*matched < 0) {
        struct DDS_InstanceHandleSeq handles;
        DDS_InstanceHandleSeq_initialize(&handles);
        if (DDS_DataReader_get_matched_publications(self->_nextReader, &handles) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "matched publications");
        }
        *matched = ROUTERUtils_isHandleInSequence(&handles, &info.publication_handle);
        DDS_InstanceHandleSeq_finalize(&handles);
    }
    return *matched == 1;
}

/* Marks read what the DataReader in use holds, once the next one exists: what comes later the
 * next one gets as well. False when it could not. */
bool markArrivedBeforeNextReader(ROUTERDdsStreamReader *self) {
    for (;;) {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos;
        DDS_SampleInfoSeq_initialize(&infos);
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_serialized(
            self->_simpleStreamReader.reader, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
            DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
            DDS_BOOLEAN_FALSE);
        if (rc == DDS_RETCODE_NO_DATA) {
            return true;
        }
        if (rc != DDS_RETCODE_OK ||
            DDS_DataReader_return_loan_serialized(self->_simpleStreamReader.reader, samples,
                                                  &infos) != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "mark the samples read");
            return false;
        }
    }
}

/* The next DataReader takes the place of the one in use once that one is read empty and none of
 * its loans is out; the route is then told to read again. */
void replaceWhenDrained(ROUTERDdsStreamReader *self) {
    if (self->_nextReader == nullptr || self->_outstandingLoans > 0) {
        return;
    }
    ROUTERDdsSimpleStreamReader *simple = &self->_simpleStreamReader;
    {
        std::lock_guard<std::mutex> lock(self->_replaceMutex);
        if (!ROUTERDdsSimpleStreamReader_removeReaderListener(simple) ||
            DDS_Subscriber_delete_datareader(self->session->subscriber, simple->reader) !=
                DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "replaced data reader");
            return;
        }
        simple->reader = self->_nextReader;
        self->_nextReader = nullptr;
    }
    self->_handingOver = false;
    self->_matchedByNext = ROUTERDdsPerWriter<ROUTERDdsNextMatch>();
    self->_deliveredBefore = self->_taken;
    const QEL_RoutingServiceStreamReaderListenerExt listener = simple->_rsInputListener;
    if (!ROUTERDdsSimpleStreamReader_setReaderListener(simple, &listener)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set listener of the new reader");
    }
    if (listener.on_data_available != nullptr) {
        listener.on_data_available(&self->_parent, listener.listener_data);
    }
}

/* The copies of samples taken before that the DataReader's takes dropped so far. */
long long droppedCopies(DDS_DataReader *reader) {
    struct DDS_DataReaderProtocolStatus status {};
    return DDS_DataReader_get_datareader_protocol_status(reader, &status) == DDS_RETCODE_OK
               ? status.duplicate_sample_count
               : 0;
}

/* The route reads again without waiting for new data. */
void readAgain(ROUTERDdsStreamReader *self) {
    const QEL_RoutingServiceStreamReaderListenerExt &listener =
        self->_simpleStreamReader._rsInputListener;
    if (listener.on_data_available != nullptr) {
        listener.on_data_available(&self->_parent, listener.listener_data);
    }
}

/* What the engine receives of a loan: samples with data as they are, and after the last sample
 * of an instance its dispose or unregister (folded or not) when the input propagates it. `max`
 * is the most the take could return; `droppedAny`: the take dropped copies of samples taken
 * before, so that it returned fewer than it took. */
void postProcess(ROUTERDdsStreamReader *self, ROUTERDdsLoanInfo *loan, DDS_Long max, int take,
                 bool droppedAny, QEL_RoutingServiceSample **sampleArray,
                 QEL_RoutingServiceSampleInfo **infoArray, int *count,
                 QEL_RoutingServiceEnvironment *env) {
    int taken = loan->_originalCount;
    /* One notice of data may stand for several samples (a writer that goes unregisters all its
     * instances at once), so a take that got all it could leaves no sample without a reader;
     * so does one that dropped copies (beside a persistence service most of what arrives may be
     * its copies), which got fewer than it could while more may wait. And a next DataReader waits
     * until takes empty this one, whether more data comes or not. */
    if (taken > 0 && (taken >= max || droppedAny || (take && self->_nextReader != nullptr))) {
        readAgain(self);
    }
    loan->_sampleArray.clear();
    loan->_infoArray.clear();
    loan->_stateInfos.clear();
    self->_folding.fold(self->_simpleStreamReader.reader, loan->_originalInfoArray, taken,
                        loan->_statePositions);
    size_t next = 0;
    for (int i = 0; i < taken; ++i) {
        DDS_SampleInfo *info = loan->_originalInfoArray[i];
        void *sample = loan->_isSerialized ? static_cast<void *>(&loan->_serialized[i])
                                           : loan->_originalSampleArray[i];
        const bool left = take && leftToNextReader(self, *info);
        if (info->valid_data && !left && !deliveredBefore(self, *info)) {
            loan->_sampleArray.push_back(sample);
            loan->_infoArray.push_back(info);
        }
        for (; next < loan->_statePositions.size() && loan->_statePositions[next] == i; ++next) {
            bool propagate = info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                                 ? self->propagateDispose
                                 : self->propagateUnregister;
            if (!propagate || left) {
                continue;
            }
            loan->_stateInfos.push_back(*info);
            DDS_SampleInfo *stateInfo = &loan->_stateInfos.back();
            stateInfo->valid_data = DDS_BOOLEAN_FALSE;
            loan->_sampleArray.push_back(sample);
            loan->_infoArray.push_back(stateInfo);
        }
    }
    int delivered = static_cast<int>(loan->_infoArray.size());
    if (delivered == 0) {
        giveBackOriginal(self, loan, env);
        return;
    }
    ++self->_outstandingLoans;
    (loan->_isSerialized ? self->passThroughSampleCount : self->dynamicSampleCount) += delivered;
    loan->_sampleArray.push_back(loan); /* the record travels with the loan */
    *sampleArray = loan->_sampleArray.data();
    *infoArray = reinterpret_cast<QEL_RoutingServiceSampleInfo *>(loan->_infoArray.data());
    *count = delivered;
}

bool isPlainSelector(const QEL_RoutingServiceSelectorState *selector) {
    return selector == nullptr ||
           (selector->instance_selection == QEL_ROUTING_SERVICE_INSTANCE_SELECTION_NONE &&
            selector->query_data == nullptr && selector->content.expression == nullptr);
}

void readOrTake(ROUTERDdsStreamReader *self, QEL_RoutingServiceSample **sampleArray,
                QEL_RoutingServiceSampleInfo **infoArray, int *count, int take,
                const QEL_RoutingServiceSelectorState *selector,
                QEL_RoutingServiceEnvironment *env) {
    *sampleArray = nullptr;
    *infoArray = nullptr;
    *count = 0;
    ROUTERDdsLoanInfo *loan = takeLoanInfo(self);
    if (loan == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "out samples array");
        QEL_RoutingServiceEnvironment_set_error(env, "out samples array");
        return;
    }
    DDS_Long max = self->_maxSamplesPerRead;
    if (selector != nullptr && selector->sample_count_max >= 0 &&
        selector->sample_count_max < max) {
        max = selector->sample_count_max;
    }
    /* Pass-through applies to plain reads; reads of an instance or a content go through the
     * dynamic path. */
    loan->_isSerialized = self->optimizeSimpleRouting.load() && isPlainSelector(selector);
    /* A take that drops copies returns fewer samples than asked while more may wait, or none. */
    const long long copiesBefore = take ? droppedCopies(self->_simpleStreamReader.reader) : 0;
    auto droppedAny = [&] {
        return take && droppedCopies(self->_simpleStreamReader.reader) > copiesBefore;
    };
    if (loan->_isSerialized) {
        DDS_Long taken = 0;
        DDS_SampleInfoSeq_initialize(&loan->_originalInfoSeq);
        loan->_reader = self->_simpleStreamReader.reader;
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_serialized(
            self->_simpleStreamReader.reader, &loan->_originalSerializedArray, &taken,
            &loan->_originalInfoSeq, max,
            selector != nullptr ? selector->sample_state : DDS_ANY_SAMPLE_STATE,
            selector != nullptr ? selector->view_state : DDS_ANY_VIEW_STATE,
            selector != nullptr ? selector->instance_state : DDS_ANY_INSTANCE_STATE,
            take ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE);
        if (rc != DDS_RETCODE_OK) {
            if (rc != DDS_RETCODE_NO_DATA) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "read error");
                QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, rc,
                                                                 "read error");
            } else if (droppedAny()) {
                readAgain(self);
            } else if (take) {
                replaceWhenDrained(self);
            }
            self->_loanInfoPool.push_back(loan);
            return;
        }
        loan->_originalCount = taken;
        loan->_originalInfoArray =
            DDS_SampleInfoSeq_get_discontiguous_buffer(&loan->_originalInfoSeq);
        loan->_serialized.clear();
        for (DDS_Long i = 0; i < taken; ++i) {
            loan->_serialized.push_back(ROUTERDdsSerializedSample{
                ROUTERDdsSerializedSample_TAG, loan->_originalSerializedArray[i], 0});
        }
    } else {
        QEL_RoutingServiceSample *samples = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int taken = 0;
        DDS_ReturnCode_t rc = ROUTERDdsSimpleStreamReader_readOrTakeI(
            &self->_simpleStreamReader, &samples, &infos, &taken, take, selector, env);
        if (rc != DDS_RETCODE_OK || taken == 0) {
            if (take && taken == 0 && !QEL_RoutingServiceEnvironment_error_occurred(env)) {
                if (droppedAny()) {
                    readAgain(self);
                } else {
                    replaceWhenDrained(self);
                }
            }
            self->_loanInfoPool.push_back(loan);
            return;
        }
        loan->_originalSampleArray = samples;
        loan->_originalInfoArray = reinterpret_cast<DDS_SampleInfo **>(infos);
        loan->_originalCount = taken;
    }
    postProcess(self, loan, max, take, droppedAny(), sampleArray, infoArray, count, env);
}

#define ROUTER_DDS_READER_ENTRY(name, takeFlag)                                                    \
    void name(void *streamReaderData, QEL_RoutingServiceSample **sampleArray,                      \
              QEL_RoutingServiceSampleInfo **infoArray, int *count,                                \
              struct QEL_RoutingServiceEnvironment *env) {                                         \
        ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );                          \
        ROUTERLog_preconditionNull(SUBMODULE, sampleArray, return );                               \
        ROUTERLog_preconditionNull(SUBMODULE, infoArray, return );                                 \
        ROUTERLog_preconditionNull(SUBMODULE, count, return );                                     \
        ROUTERLog_preconditionNull(SUBMODULE, env, return );                                       \
        readOrTake(selfOf(streamReaderData), sampleArray, infoArray, count, takeFlag, nullptr,     \
                   env);                                                                           \
    }
ROUTER_DDS_READER_ENTRY(takeEntry, 1)
ROUTER_DDS_READER_ENTRY(readEntry, 0)

#define ROUTER_DDS_READER_SELECTOR_ENTRY(name, takeFlag)                                           \
    void name(void *streamReaderData, QEL_RoutingServiceSample **sampleArray,                      \
              QEL_RoutingServiceSampleInfo **infoArray, int *count,                                \
              const QEL_RoutingServiceSelectorState *selector,                                     \
              struct QEL_RoutingServiceEnvironment *env) {                                         \
        ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );                          \
        ROUTERLog_preconditionNull(SUBMODULE, sampleArray, return );                               \
        ROUTERLog_preconditionNull(SUBMODULE, infoArray, return );                                 \
        ROUTERLog_preconditionNull(SUBMODULE, count, return );                                     \
        ROUTERLog_preconditionNull(SUBMODULE, selector, return );                                  \
        ROUTERLog_preconditionNull(SUBMODULE, env, return );                                       \
        readOrTake(selfOf(streamReaderData), sampleArray, infoArray, count, takeFlag, selector,    \
                   env);                                                                           \
    }
ROUTER_DDS_READER_SELECTOR_ENTRY(takeWithSelectorEntry, 1)
ROUTER_DDS_READER_SELECTOR_ENTRY(readWithSelectorEntry, 0)

void returnLoanEntry(void *streamReaderData, QEL_RoutingServiceSample *sampleArray,
                     QEL_RoutingServiceSampleInfo *, int count,
                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    if (sampleArray == nullptr || count < 0) {
        return;
    }
    auto *loan = static_cast<ROUTERDdsLoanInfo *>(sampleArray[count]);
    ROUTERLog_preconditionNull(SUBMODULE, loan, return );
    ROUTERDdsStreamReader *self = selfOf(streamReaderData);
    --self->_outstandingLoans;
    giveBackOriginal(self, loan, env);
}

void unsupportedStreamRequest(void *, QEL_RoutingServiceStreamRequest *streamRequest,
                              const QEL_RoutingServiceSampleInfo *,
                              struct QEL_RoutingServiceEnvironment *env) {
    /* Topic queries do not exist on this platform. */
    QEL_RoutingServiceEnvironment_set_error(
        env, "unsupported service_id=%d", streamRequest != nullptr ? streamRequest->service_id : 0);
}

void unsupportedDeleteStreamRequest(void *, int serviceId, const DDS_GUID_t *,
                                    struct QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceEnvironment_set_error(env, "unsupported service_id: %d", serviceId);
}

/* What the topic's publications offer, in the QoS of the input's DataReader. */
bool followPublications(const ROUTERDiscoveredTopic &topic, const DDS_DataReaderQos &defaults,
                        DDS_DataReaderQos *qos) {
    ROUTERDiscoveredTopic_applyQos(&topic, *qos, defaults, qos);
    /* Whatever latency budget a publisher offers, the reader accepts it. */
    if (qos->latency_budget.duration.sec == defaults.latency_budget.duration.sec &&
        qos->latency_budget.duration.nanosec == defaults.latency_budget.duration.nanosec) {
        qos->latency_budget.duration = DDS_DURATION_INFINITE;
    }
    /* Every representation is taken (a sample passes in the bytes it came in, or is encoded
     * again for the writer), so the reader matches every publisher whatever it offers, and one
     * coming or going never makes it again. */
    if (DDS_DataRepresentationIdSeq_equals(&qos->representation.value,
                                           &defaults.representation.value)) {
        DDS_DataRepresentationIdSeq_ensure_length(&qos->representation.value, 2, 2);
        qos->representation.value._contiguous_buffer[0] = DDS_XCDR_DATA_REPRESENTATION;
        qos->representation.value._contiguous_buffer[1] = DDS_XCDR2_DATA_REPRESENTATION;
    }
    return true;
}

/* The QoS of a DataReader for the configuration, as creation and every update build it. */
bool configureReaderQos(ROUTERDdsStreamReader *self, ROUTERCfgFileRouteStreamPort *cfg,
                        DDS_DataReaderQos *qos, ROUTERCfgFileTopicRoute *route) {
    return ROUTERDdsEndpointQos_configure(self->connection, cfg, route, qos, followPublications);
}

/* A DataReader with the QoS on the description (NULL: that of the one in use), waiting to take
 * the place of the one in use; one that was waiting already goes (it was never read). The route
 * is told to read, so that the replacement happens even when nothing more arrives. */
bool prepareNextReader(ROUTERDdsStreamReader *self, const DDS_DataReaderQos *qos,
                       DDS_TopicDescription *description = nullptr) {
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        self->session->subscriber,
        description != nullptr
            ? description
            : DDS_DataReader_get_topicdescription(self->_simpleStreamReader.reader),
        qos, nullptr, DDS_STATUS_MASK_NONE);
    if (reader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS data reader");
        return false;
    }
    self->_handingOver = false;
    if (self->_nextReader != nullptr) {
        DDS_Subscriber_delete_datareader(self->session->subscriber, self->_nextReader);
    }
    self->_nextReader = reader;
    self->_matchedByNext = ROUTERDdsPerWriter<ROUTERDdsNextMatch>();
    /* Without the marks the next reader would get what it never had. */
    self->_handingOver =
        qos->reliability.kind == DDS_RELIABLE_RELIABILITY_QOS && markArrivedBeforeNextReader(self);
    const QEL_RoutingServiceStreamReaderListenerExt &listener =
        self->_simpleStreamReader._rsInputListener;
    if (listener.on_data_available != nullptr) {
        listener.on_data_available(&self->_parent, listener.listener_data);
    }
    return true;
}

/* Gives the DataReader the QoS the configuration now builds; when a policy it cannot change
 * changes and the input follows discovery, a DataReader made with the new QoS takes the place of
 * the one in use (see _nextReader). */
bool applyReaderQos(ROUTERDdsStreamReader *self, ROUTERCfgFileRouteStreamPort *cfg,
                    QEL_RoutingServiceEnvironment *env) {
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(cfg);
    return ROUTERDdsEndpointQos_apply<DDS_DataReaderQos>(
        self->_simpleStreamReader.reader, cfg,
        [&](DDS_DataReaderQos *wanted) {
            return route != nullptr && configureReaderQos(self, cfg, wanted, route);
        },
        [&](const DDS_DataReaderQos *wanted) {
            return prepareNextReader(self, wanted) ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
        },
        [](const DDS_DataReaderQos &) {}, env);
}

/* Copies the text into `to`; false when there is no memory for it. */
bool copyText(std::string *to, const char *text) {
    try {
        *to = text;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

/* The filter of an input that had none: a DataReader of the input's QoS on a content-filtered
 * topic takes the place of the one in use (nothing lost, nothing twice). What the input keeps of
 * the filter is copied first: once that DataReader waits to take over nothing may fail, or the
 * content-filtered topic would stay behind and refuse every later filter of the input. */
bool filterUnfilteredInput(ROUTERDdsStreamReader *self, ROUTERCfgFileRouteStreamPort *cfg,
                           QEL_RoutingServiceEnvironment *env) {
    const ROUTERCfgFileStreamPortContentFilter &filter = cfg->_parent.contentFilter;
    char cftName[64];
    std::snprintf(cftName, sizeof(cftName), "CFT_%p", static_cast<void *>(self));
    char *keptName = DDS_String_dup(cftName);
    std::string keptExpression;
    struct DDS_StringSeq keptParameters;
    DDS_StringSeq_initialize(&keptParameters);
    bool ok = keptName != nullptr && copyText(&keptExpression, filter.expression) &&
              DDS_StringSeq_copy(&keptParameters, &filter.parameterSeq) != nullptr;
    DDS_ContentFilteredTopic *cft = nullptr;
    if (ok) {
        DDS_Topic *topic =
            DDS_Topic_narrow(DDS_DataReader_get_topicdescription(self->_simpleStreamReader.reader));
        cft = topic == nullptr ? nullptr
                               : DDS_DomainParticipant_create_contentfilteredtopic(
                                     self->connection->ddsParticipant, cftName, topic,
                                     filter.expression, &filter.parameterSeq);
        struct DDS_DataReaderQos qos;
        DDS_DataReaderQos_initialize(&qos);
        ok = cft != nullptr &&
             DDS_DataReader_get_qos(self->_nextReader != nullptr ? self->_nextReader
                                                                 : self->_simpleStreamReader.reader,
                                    &qos) == DDS_RETCODE_OK &&
             prepareNextReader(self, &qos, DDS_ContentFilteredTopic_as_topicdescription(cft));
        DDS_DataReaderQos_finalize(&qos);
    }
    if (ok) {
        std::lock_guard<std::mutex> lock(self->_filterMutex);
        std::swap(self->_cftName, keptName);
        self->isFilterSetByConfiguration = 1;
        self->cfgFileContentFilter.expression.swap(keptExpression);
        std::swap(self->cfgFileContentFilter.parameterSeq, keptParameters);
    } else if (cft != nullptr) {
        DDS_DomainParticipant_delete_contentfilteredtopic(self->connection->ddsParticipant, cft);
    }
    DDS_String_free(keptName);
    DDS_StringSeq_finalize(&keptParameters);
    if (!ok) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "add a content filter to the input");
        QEL_RoutingServiceEnvironment_set_error_w_params(
            env, DDS_BOOLEAN_FALSE, 1, 0, "cannot add the content filter to the running input");
    }
    return ok;
}

/* A new configuration of the input, or its own again when discovery changed what its automatic
 * QoS follows. The route is detached meanwhile. */
void updateEntry(void *entityData, const struct QEL_RoutingServiceProperties *properties,
                 struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, entityData, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERDdsStreamReader *self = selfOf(entityData);
    if (properties == nullptr || properties->count < 1 ||
        std::strcmp(properties->properties[0].name,
                    ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME) != 0 ||
        properties->properties[0].value == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "Not a dds input");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0,
                                                         "Not a dds input");
        return;
    }
    auto *cfg = static_cast<ROUTERCfgFileRouteStreamPort *>(properties->properties[0].value);
    if (!applyReaderQos(self, cfg, env)) {
        return;
    }
    const char *expression = cfg->_parent.contentFilter.expression;
    const bool filtering =
        self->_cftName == nullptr && expression != nullptr && expression[0] != '\0';
    if (filtering && !filterUnfilteredInput(self, cfg, env)) {
        return;
    }
    self->propagateDispose = cfg->_parent.propagateDispose;
    self->propagateUnregister = cfg->_parent.propagateUnregister;
    if (self->_cftName != nullptr && !filtering &&
        !ROUTERDdsStreamReader_updateFilterInformation(self, cfg, env)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "error updating filter information");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0,
                                                         "error updating filter information");
    }
}

int initialize(ROUTERDdsStreamReader *self, ROUTERDdsConnection *connection,
               ROUTERDdsSession *session, ROUTERCfgFileRouteStreamPort *cfg,
               const QEL_RoutingServiceStreamInfo *streamInfo, const ROUTERTypeInfo *typeInfo,
               const char *resourceName,
               const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, session->subscriber, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo->stream_name, return 0);
    ROUTERCfgFileTopicRoute *route = ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(cfg);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    self->connection = connection;
    self->session = session;
    self->cfg = cfg;
    self->_typeCode = ROUTERTypeInfo_getTypeCode(typeInfo);
    ROUTERLog_preconditionNull(SUBMODULE, self->_typeCode, return 0);
    self->propagateDispose = cfg->_parent.propagateDispose;
    self->propagateUnregister = cfg->_parent.propagateUnregister;
    self->_maxSamplesPerRead = cfg->_parent.readerQos.reader_resource_limits.max_samples_per_read;
    if (self->_maxSamplesPerRead < 1) {
        self->_maxSamplesPerRead = kDefaultMaxSamplesPerRead;
    }

    if (!ROUTERDdsStreamReader_initializeFilterPropagation(self, &cfg->_parent)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERFilterBuilder");
        return 0;
    }
    /* With filter propagation the input reads nothing until a filter is provided, except what
     * its own filter lets through. */
    struct DDS_StringSeq noParameters;
    DDS_StringSeq_initialize(&noParameters);
    ROUTERFilterDescriptor filter =
        self->isFilterSetByConfiguration
            ? ROUTERFilterDescriptor{DDS_SQLFILTER_NAME,
                                     self->cfgFileContentFilter.expression.c_str(),
                                     &self->cfgFileContentFilter.parameterSeq}
            : ROUTERFilterDescriptor{DDS_SQLFILTER_NAME, ROUTER_FILTER_STOP_BAND_EXPRESSION,
                                     &noParameters};
    bool filtered =
        self->isFilterSetByConfiguration || ROUTERDdsStreamReader_isFilterPropagationEnabled(cfg);
    char cftName[64];
    std::snprintf(cftName, sizeof(cftName), "CFT_%p", static_cast<void *>(self));
    DDS_TopicDescription *description = ROUTERDdsConnection_assertTopicDescription(
        connection, streamInfo->stream_name, typeInfo, filtered ? &filter : nullptr, cftName);
    if (description == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "TopicDescription");
        return 0;
    }
    if (filtered) {
        self->_cftName = DDS_String_dup(cftName);
    }

    struct DDS_DataReaderQos qos;
    DDS_DataReaderQos_initialize(&qos);
    int ok = 0;
    DDS_DataReader *reader = nullptr;
    const DDS_Property_t *property = nullptr;
    QEL_RoutingServiceStreamReaderListenerExt engineListener = *listener;
    if (!configureReaderQos(self, cfg, &qos, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "reader QoS from configuration");
        goto done;
    }
    self->_maxSamplesPerRead = qos.reader_resource_limits.max_samples_per_read > 0
                                   ? qos.reader_resource_limits.max_samples_per_read
                                   : kDefaultMaxSamplesPerRead;
    if ((property = DDS_PropertyQosPolicyHelper_lookup_property(
             &qos.property, kEnableFastForwardProperty)) != nullptr) {
        int value = parseBoolean(property->value);
        if (value < 0) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_PARSER_FAILURE_ss,
                                "boolean value for fast-forward property", property->value);
            goto done;
        }
        cfg->_parent.optimizeSimpleRouting = value ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    }
    if ((property = DDS_PropertyQosPolicyHelper_lookup_property(
             &qos.property, kEnableDataAvailableProperty)) != nullptr &&
        parseBoolean(property->value) == 0) {
        engineListener.on_data_available = nullptr;
    }
    reader = DDS_Subscriber_create_datareader(session->subscriber, description, &qos, nullptr,
                                              DDS_STATUS_MASK_NONE);
    if (reader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS data reader");
        goto done;
    }
    if (!ROUTERDdsSimpleStreamReader_initializeWithListener(&self->_simpleStreamReader, reader,
                                                            resourceName, &engineListener)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "parent ROUTERDdsSimpleStreamReader");
        DDS_Subscriber_delete_datareader(session->subscriber, reader);
        goto done;
    }
    self->_parent = self->_simpleStreamReader._parent;
    self->_parent.take = takeEntry;
    self->_parent.read = readEntry;
    self->_parent.take_w_selector = takeWithSelectorEntry;
    self->_parent.read_w_selector = readWithSelectorEntry;
    self->_parent.return_loan = returnLoanEntry;
    self->_parent.create_stream_request = unsupportedStreamRequest;
    self->_parent.delete_stream_request = unsupportedDeleteStreamRequest;
    self->_parent.update = updateEntry;
    self->_parent.stream_reader_data = self;
    /* The simple reader's content queries and GUID act on the same DataReader. */
    self->_simpleStreamReader._parent.stream_reader_data = &self->_simpleStreamReader;
    ok = 1;

done:
    DDS_DataReaderQos_finalize(&qos);
    return ok;
}

} // namespace

namespace {

/* initialize, and on failure what it made that the reader's delete would not find undone. */
int initializeOrUndo(ROUTERDdsStreamReader *self, ROUTERDdsConnection *connection,
                     ROUTERDdsSession *session, ROUTERCfgFileRouteStreamPort *cfg,
                     const QEL_RoutingServiceStreamInfo *streamInfo, const ROUTERTypeInfo *typeInfo,
                     const char *streamName,
                     const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    REDAInlineListNode_init(&self->_node);
    if (initialize(self, connection, session, cfg, streamInfo, typeInfo, streamName, listener)) {
        return 1;
    }
    if (self->_cftName != nullptr) {
        DDS_TopicDescription *cft = DDS_DomainParticipant_lookup_topicdescription(
            connection->ddsParticipant, self->_cftName);
        if (cft != nullptr && DDS_ContentFilteredTopic_narrow(cft) != nullptr) {
            DDS_DomainParticipant_delete_contentfilteredtopic(connection->ddsParticipant,
                                                              DDS_ContentFilteredTopic_narrow(cft));
        }
        DDS_String_free(self->_cftName);
    }
    ROUTERDdsStreamReader_finalizeFilterPropagation(self);
    return 0;
}

} // namespace

struct ROUTERDdsStreamReader *
ROUTERDdsStreamReader_new(struct ROUTERDdsConnection *connection, struct ROUTERDdsSession *session,
                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                          const struct ROUTERTypeInfo *typeInfo,
                          const struct QEL_RoutingServiceProperties *properties,
                          const QEL_RoutingServiceStreamReaderListenerExt *listener,
                          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connection, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, session, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, listener, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    /* The port's configuration comes first; the engine may add its resource name after it. */
    if (properties == nullptr || properties->count < 1 ||
        std::strcmp(properties->properties[0].name,
                    ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME) != 0 ||
        properties->properties[0].value == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Not a dds input");
        QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0,
                                                         "Not a dds input");
        return nullptr;
    }
    auto *cfg = static_cast<ROUTERCfgFileRouteStreamPort *>(properties->properties[0].value);
    const char *resourceName = nullptr;
    for (DDS_Long i = 1; i < properties->count; ++i) {
        if (std::strcmp(properties->properties[i].name, kResourceNameProperty) == 0 &&
            properties->string_values) {
            resourceName = static_cast<const char *>(properties->properties[i].value);
        }
    }
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERDdsStreamReader object",
                                 initializeOrUndo, connection, session, cfg, streamInfo, typeInfo,
                                 resourceName != nullptr ? resourceName : cfg->streamName,
                                 listener);
}

namespace {

/* The listener goes first, so no callback can reach the reader once it is freed. A reader whose
 * listener or DataReader cannot go stays allocated (its loans may still come back); the deletion
 * can be tried again. */
int deleteDataReader(ROUTERDdsStreamReader *self) {
    if (!ROUTERDdsSimpleStreamReader_removeReaderListener(&self->_simpleStreamReader)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "data reader");
        return 0;
    }
    if (self->_nextReader != nullptr) {
        if (DDS_Subscriber_delete_datareader(self->session->subscriber, self->_nextReader) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "next data reader");
            return 0;
        }
        self->_nextReader = nullptr;
    }
    DDS_DataReader *reader = self->_simpleStreamReader.reader;
    if (reader == nullptr) {
        return 1;
    }
    if (DDS_Subscriber_delete_datareader(self->session->subscriber, reader) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "data reader");
        return 0;
    }
    self->_simpleStreamReader.reader = nullptr;
    if (self->_cftName != nullptr) {
        DDS_TopicDescription *cft = DDS_DomainParticipant_lookup_topicdescription(
            self->connection->ddsParticipant, self->_cftName);
        if (cft != nullptr && DDS_ContentFilteredTopic_narrow(cft) != nullptr) {
            DDS_DomainParticipant_delete_contentfilteredtopic(self->connection->ddsParticipant,
                                                              DDS_ContentFilteredTopic_narrow(cft));
        }
    }
    return 1;
}

void freeReader(ROUTERDdsStreamReader *self) {
    ROUTERDdsSimpleStreamReader_finalize(&self->_simpleStreamReader);
    for (ROUTERDdsLoanInfo *loan : self->_loanInfoPool) {
        qel::osapi::freeObject(loan);
    }
    DDS_String_free(self->_cftName);
    ROUTERDdsStreamReader_finalizeFilterPropagation(self);
    qel::osapi::freeObject(self);
}

} // namespace

int ROUTERDdsStreamReader_delete(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!deleteDataReader(self)) {
        return 0;
    }
    freeReader(self);
    return 1;
}

int ROUTERDdsStreamReader_deleteAfterSynchronization(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_synchronization.load() == ROUTERFilterSynchronization_NONE &&
        !ROUTERDdsStreamReader_synchronize(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "synchronize StreamReader");
        ROUTERDdsSimpleStreamReader_removeReaderListener(&self->_simpleStreamReader);
        return 0;
    }
    {
        /* A filter being given to the reader on the tracker's thread is given first; later ones
         * find no port. */
        std::lock_guard<std::mutex> lock(self->_filterMutex);
        if (!deleteDataReader(self)) {
            return 0;
        }
        self->cfg = nullptr;
    }
    if (!ROUTERFilterSynchronization_abandon(&self->_synchronization)) {
        freeReader(self); /* dispatched meanwhile */
    }
    return 1;
}

void ROUTERDdsStreamReader_onSynchronized(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (ROUTERFilterSynchronization_dispatch(&self->_synchronization)) {
        freeReader(self);
    }
}

void ROUTERDdsStreamReader_enableSimpleRouteOptimization(struct ROUTERDdsStreamReader *self) {
    if (self != nullptr) {
        self->optimizeSimpleRouting = 1;
    }
}

void ROUTERDdsStreamReader_disableSimpleRouteOptimization(struct ROUTERDdsStreamReader *self) {
    if (self != nullptr) {
        self->optimizeSimpleRouting = 0;
    }
}

DDS_DataReader *ROUTERDdsStreamReader_getDDSReader(void *streamReaderData) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return nullptr);
    return selfOf(streamReaderData)->_simpleStreamReader.reader;
}

int ROUTERDdsStreamReader_matchesPublication(struct ROUTERDdsStreamReader *self,
                                             const DDS_InstanceHandle_t *publicationHandle) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, publicationHandle, return 0);
    struct DDS_SubscriptionMatchedStatus status;
    struct DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    std::unique_lock<std::mutex> lock(self->_replaceMutex);
    /* Status first: Cyclone takes a departing writer off the list, then unregisters its
     * instances in the reader, then counts the departure in the status. */
    if (DDS_DataReader_get_subscription_matched_status(self->_simpleStreamReader.reader, &status) !=
            DDS_RETCODE_OK ||
        DDS_DataReader_get_matched_publications(self->_simpleStreamReader.reader, &handles) !=
            DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "matched publications");
        DDS_InstanceHandleSeq_finalize(&handles);
        return 0;
    }
    lock.unlock();
    DDS_InstanceHandle_t unnamed;
    DDS_GUID_to_instance_handle(&DDS_GUID_UNKNOWN, &unnamed);
    const int matched = status.current_count > DDS_InstanceHandleSeq_get_length(&handles) ||
                        ROUTERUtils_isHandleInSequence(&handles, publicationHandle) ||
                        ROUTERUtils_isHandleInSequence(&handles, &unnamed);
    DDS_InstanceHandleSeq_finalize(&handles);
    return matched;
}

const char *ROUTERDdsStreamReader_getTopicName(struct ROUTERDdsStreamReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    DDS_TopicDescription *description =
        DDS_DataReader_get_topicdescription(self->_simpleStreamReader.reader);
    DDS_ContentFilteredTopic *cft = DDS_ContentFilteredTopic_narrow(description);
    if (cft != nullptr) {
        description =
            DDS_Topic_as_topicdescription(DDS_ContentFilteredTopic_get_related_topic(cft));
    }
    return DDS_TopicDescription_get_name(description);
}

const DDS_TypeCode *ROUTERDdsStreamReader_getTypeCode(struct ROUTERDdsStreamReader *self) {
    return self != nullptr ? self->_typeCode : nullptr;
}
