// DataReaders: samples come in as our raw serdata through dds_takecdr/dds_readcdr and are lent
// out as serialized samples or decoded into dynamic data.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "ContentFilter.hpp"
#include "Impl.hpp"
#include "RawType.hpp"
#include "TypeGlue.hpp"

using namespace qel::dds;

namespace qel::dds {
dds_listener_t *readerListenerCreate(DDS_DataReaderImpl *r);
void conditionDestroy(DDS_ConditionImpl *c);
} // namespace qel::dds

namespace {

constexpr uint32_t kAnyState = 127u; // every sample, view and instance state

void freeLoan(DDS_DataReaderImpl *, QelReaderLoan *loan) {
    for (auto *d : loan->serdatas)
        ddsi_serdata_unref(d);
    if (loan->builtinKind != 0)
        builtinSamplesFree(loan->builtinKind, loan->dynamic);
    else
        for (void *s : loan->dynamic)
            DDS_DynamicData_delete(static_cast<DDS_DynamicData *>(s));
    delete loan;
}

DDS_GUID_t publicationGuid(DDS_DataReaderImpl *r, dds_instance_handle_t ih) {
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        auto it = r->publicationGuids.find(ih);
        if (it != r->publicationGuids.end())
            return it->second;
    }
    DDS_GUID_t g = DDS_GUID_UNKNOWN;
    dds_builtintopic_endpoint_t *ep = dds_get_matched_publication_data(r->handle, ih);
    if (ep != nullptr) {
        guidFromCyclone(ep->key, g);
        dds_builtintopic_free_endpoint(ep);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->publicationGuids[ih] = g;
    }
    return g;
}

// The last publication seen in a read: samples come in runs from one writer.
struct PublicationCache {
    dds_instance_handle_t handle = 0;
    DDS_GUID_t guid = DDS_GUID_UNKNOWN;
};

std::array<unsigned char, 16> keyOf(const unsigned char *keyhash) {
    std::array<unsigned char, 16> k;
    std::memcpy(k.data(), keyhash, 16);
    return k;
}

void fillInfo(DDS_DataReaderImpl *r, const dds_sample_info_t &si, const ddsi_serdata *sd,
              DDS_SampleInfo &info, DDS_Time_t now, PublicationCache &pubs) {
    DDS_SampleInfo_initialize(&info);
    info.sample_state =
        si.sample_state == DDS_SST_READ ? DDS_READ_SAMPLE_STATE : DDS_NOT_READ_SAMPLE_STATE;
    info.view_state = si.view_state == DDS_VST_NEW ? DDS_NEW_VIEW_STATE : DDS_NOT_NEW_VIEW_STATE;
    info.instance_state = si.instance_state == DDS_IST_ALIVE ? DDS_ALIVE_INSTANCE_STATE
                          : si.instance_state == DDS_IST_NOT_ALIVE_DISPOSED
                              ? DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                              : DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
    info.source_timestamp = timeFromCyclone(si.source_timestamp);
    info.reception_timestamp = now;
    info.valid_data = si.valid_data ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    info.disposed_generation_count = static_cast<DDS_Long>(si.disposed_generation_count);
    info.no_writers_generation_count = static_cast<DDS_Long>(si.no_writers_generation_count);
    info.sample_rank = static_cast<DDS_Long>(si.sample_rank);
    info.generation_rank = static_cast<DDS_Long>(si.generation_rank);
    info.absolute_generation_rank = static_cast<DDS_Long>(si.absolute_generation_rank);
    if (isRawSerdata(sd)) {
        const auto *rs = reinterpret_cast<const RawSerdata *>(sd);
        handleFromKeyHash(rs->keyhash, info.instance_handle);
        if (rs->size >= 2)
            info.encapsulation_id =
                static_cast<DDS_UnsignedShort>((rs->data[0] << 8) | rs->data[1]);
        std::lock_guard<std::mutex> lock(r->mutex);
        auto [it, added] = r->instances.try_emplace(keyOf(rs->keyhash), si.instance_handle);
        if (!added)
            it->second = si.instance_handle;
    }
    if (pubs.handle != si.publication_handle) {
        pubs.guid = publicationGuid(r, si.publication_handle);
        pubs.handle = si.publication_handle;
    }
    const DDS_GUID_t &g = pubs.guid;
    handleFromGuid(g, info.publication_handle);
    info.original_publication_virtual_guid = g;
    info.source_guid = g;
}

struct ReadRequest {
    dds_entity_t from = 0; // reader or condition
    uint32_t mask = kAnyState;
    dds_instance_handle_t instance = 0;
    int32_t max = 0;
    bool take = false;
    // Cyclone applies a query condition's filter only to reads of samples, not of serdata.
    bool query = false;
};

// Reads samples (our RawSample views) and keeps a reference to each one's serdata.
dds_return_t readSamples(const ReadRequest &request, ddsi_serdata **buf, dds_sample_info_t *si,
                         uint32_t max) {
    std::vector<void *> ptrs(max, nullptr);
    dds_return_t n;
    if (request.instance != 0)
        n = request.take
                ? dds_take_instance(request.from, ptrs.data(), si, max, max, request.instance)
                : dds_read_instance(request.from, ptrs.data(), si, max, max, request.instance);
    else
        n = request.take ? dds_take(request.from, ptrs.data(), si, max, max)
                         : dds_read(request.from, ptrs.data(), si, max, max);
    if (n <= 0)
        return n;
    for (dds_return_t i = 0; i < n; ++i) {
        auto *s = static_cast<RawSample *>(ptrs[static_cast<size_t>(i)]);
        buf[i] = s->ref != nullptr ? ddsi_serdata_ref(s->ref) : nullptr;
    }
    dds_return_loan(request.from, ptrs.data(), n);
    return n;
}

// Reads into a new loan; NO_DATA when nothing matched.
DDS_ReturnCode_t readCore(DDS_DataReaderImpl *r, const ReadRequest &request, QelReaderLoan **out) {
    int32_t max = request.max;
    int32_t cap = r->qos.reader_resource_limits.max_samples_per_read;
    if (cap <= 0)
        cap = 1024;
    if (max < 0 || max > cap)
        max = cap;
    if (max == 0)
        return DDS_RETCODE_NO_DATA;
    std::vector<ddsi_serdata *> buf(static_cast<size_t>(max), nullptr);
    std::vector<dds_sample_info_t> si(static_cast<size_t>(max));
    dds_return_t n;
    auto umax = static_cast<uint32_t>(max);
    if (request.query)
        n = readSamples(request, buf.data(), si.data(), umax);
    else if (request.instance != 0)
        n = request.take ? dds_takecdr_instance(request.from, buf.data(), umax, si.data(),
                                                request.instance, request.mask)
                         : dds_readcdr_instance(request.from, buf.data(), umax, si.data(),
                                                request.instance, request.mask);
    else
        n = request.take ? dds_takecdr(request.from, buf.data(), umax, si.data(), request.mask)
                         : dds_readcdr(request.from, buf.data(), umax, si.data(), request.mask);
    if (n < 0)
        return fromCyclone(n);
    auto *loan = new (std::nothrow) QelReaderLoan();
    if (loan == nullptr) {
        for (dds_return_t i = 0; i < n; ++i)
            ddsi_serdata_unref(buf[static_cast<size_t>(i)]);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    DDS_Time_t now = DDS_Time_from_nanosecs(dds_time());
    PublicationCache pubs;
    loan->serdatas.reserve(static_cast<size_t>(n));
    loan->infos.reserve(static_cast<size_t>(n));
    for (dds_return_t i = 0; i < n; ++i) {
        ddsi_serdata *sd = buf[static_cast<size_t>(i)];
        if (sd == nullptr)
            continue;
        DDS_SampleInfo info;
        fillInfo(r, si[static_cast<size_t>(i)], sd, info, now, pubs);
        if (DDS_DomainParticipant_is_participant_ignored(r->participant, &info.source_guid)) {
            ddsi_serdata_unref(sd);
            continue;
        }
        loan->serdatas.push_back(sd);
        loan->infos.push_back(info);
    }
    if (loan->serdatas.empty()) {
        delete loan;
        return DDS_RETCODE_NO_DATA;
    }
    for (auto &info : loan->infos)
        loan->infoPtrs.push_back(&info);
    *out = loan;
    return DDS_RETCODE_OK;
}

} // namespace

namespace qel::dds {

void lendInfos(DDS_DataReaderImpl *r, QelReaderLoan *loan, DDS_SampleInfoSeq *infoSeq) {
    auto n = static_cast<DDS_Long>(loan->infos.size());
    infoSeq->_contiguous_buffer = nullptr;
    infoSeq->_discontiguous_buffer = loan->infoPtrs.data();
    infoSeq->_length = n;
    infoSeq->_maximum = n;
    infoSeq->_owned = DDS_BOOLEAN_FALSE;
    infoSeq->_read_token = loan;
    std::lock_guard<std::mutex> lock(r->mutex);
    r->loans.push_back(loan);
}

} // namespace qel::dds

namespace {

// Removes and returns the loan the info sequence holds; NULL when it is not one of this reader's.
QelReaderLoan *takeBackLoan(DDS_DataReaderImpl *r, DDS_SampleInfoSeq *infoSeq) {
    auto *loan = static_cast<QelReaderLoan *>(infoSeq->_read_token);
    std::lock_guard<std::mutex> lock(r->mutex);
    auto it = std::find(r->loans.begin(), r->loans.end(), loan);
    if (it == r->loans.end()) {
        // A caller may have rebuilt the sequence around our discontiguous buffer.
        it = std::find_if(r->loans.begin(), r->loans.end(), [&](QelReaderLoan *l) {
            return l->infoPtrs.data() == infoSeq->_discontiguous_buffer;
        });
        if (it == r->loans.end())
            return nullptr;
    }
    loan = *it;
    r->loans.erase(it);
    DDS_SampleInfoSeq_initialize(infoSeq);
    return loan;
}

bool checkOut(DDS_SampleInfoSeq *infoSeq) {
    // The info sequence receives a loan: it must not hold anything of its own.
    return infoSeq != nullptr && infoSeq->_length == 0 &&
           (infoSeq->_owned == DDS_BOOLEAN_FALSE || infoSeq->_maximum == 0);
}

DDS_ReturnCode_t lendDynamic(DDS_DataReaderImpl *r, const ReadRequest &request, DDS_Boolean *isLoan,
                             void ***received, DDS_Long *count, DDS_SampleInfoSeq *infoSeq) {
    DDSLog_precondition(r == nullptr || received == nullptr || count == nullptr ||
                            !checkOut(infoSeq),
                        return DDS_RETCODE_BAD_PARAMETER);
    *received = nullptr;
    *count = 0;
    if (isLoan != nullptr)
        *isLoan = DDS_BOOLEAN_TRUE;
    QelReaderLoan *loan = nullptr;
    if (r->builtinKind != 0) {
        DDS_ReturnCode_t brc =
            builtinRead(r, request.from, request.mask, request.max, request.take, &loan);
        if (brc != DDS_RETCODE_OK)
            return brc;
        lendInfos(r, loan, infoSeq);
        *received = loan->dynamic.data();
        *count = static_cast<DDS_Long>(loan->dynamic.size());
        return DDS_RETCODE_OK;
    }
    DDS_ReturnCode_t rc = readCore(r, request, &loan);
    if (rc != DDS_RETCODE_OK)
        return rc;
    const DDS_TypeCode *type = r->topic->typeCode;
    for (size_t i = 0; i < loan->serdatas.size(); ++i) {
        DDS_DynamicData *dd = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        loan->dynamic.push_back(dd);
        const auto *rs = reinterpret_cast<const RawSerdata *>(loan->serdatas[i]);
        if (dd == nullptr || !isRawSerdata(loan->serdatas[i]))
            continue;
        DDS_ReturnCode_t drc = rs->keyOnly
                                   ? DDS_DynamicData_from_key_cdr_buffer(
                                         dd, reinterpret_cast<const char *>(rs->data), rs->size)
                                   : DDS_DynamicData_from_cdr_buffer(
                                         dd, reinterpret_cast<const char *>(rs->data), rs->size);
        if (drc != DDS_RETCODE_OK) {
            DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "deserialize sample");
            loan->infos[i].valid_data = DDS_BOOLEAN_FALSE;
        }
    }
    lendInfos(r, loan, infoSeq);
    *received = loan->dynamic.data();
    *count = static_cast<DDS_Long>(loan->dynamic.size());
    return DDS_RETCODE_OK;
}

uint32_t maskOf(DDS_SampleStateMask s, DDS_ViewStateMask v, DDS_InstanceStateMask i) {
    return stateMaskToCyclone(s, v, i);
}

// Cyclone's instance handle of our key-hash handle; 0 when unknown.
dds_instance_handle_t instanceOf(DDS_DataReaderImpl *r, const DDS_InstanceHandle_t *h) {
    if (h == nullptr || !h->isValid || r->topic == nullptr)
        return 0;
    auto kh = keyOf(h->keyHash.value);
    // Looked up first: an instance that went and came back has a new Cyclone handle.
    std::vector<unsigned char> key;
    auto *st = reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(r->topic->sertype));
    if (rawSertypeKey(st, h->keyHash.value, key)) {
        RawSample s{key.data(), static_cast<uint32_t>(key.size()), 1, nullptr};
        dds_instance_handle_t ih = dds_lookup_instance(r->handle, &s);
        if (ih != 0) {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->instances[kh] = ih;
        }
        return ih;
    }
    std::lock_guard<std::mutex> lock(r->mutex);
    auto it = r->instances.find(kh);
    return it != r->instances.end() ? it->second : 0;
}

DDS_ReturnCode_t
readNextInstance(DDS_DataReaderImpl *r, ReadRequest request, const DDS_InstanceHandle_t *previous,
                 const std::function<DDS_ReturnCode_t(const ReadRequest &)> &lend) {
    if (r->topic == nullptr)
        return DDS_RETCODE_NO_DATA;
    auto *st = reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(r->topic->sertype));
    std::string after;
    if (previous != nullptr && previous->isValid)
        after.assign(reinterpret_cast<const char *>(previous->keyHash.value), 16);
    for (const std::string &kh : rawSertypeKeyHashes(st)) {
        if (!after.empty() && kh <= after)
            continue;
        DDS_InstanceHandle_t h;
        handleFromKeyHash(reinterpret_cast<const unsigned char *>(kh.data()), h);
        request.instance = instanceOf(r, &h);
        if (request.instance == 0)
            continue;
        DDS_ReturnCode_t rc = lend(request);
        if (rc != DDS_RETCODE_NO_DATA && rc != DDS_RETCODE_BAD_PARAMETER)
            return rc;
    }
    return DDS_RETCODE_NO_DATA;
}

DDS_ReturnCode_t lendSerialized(DDS_DataReaderImpl *r, const ReadRequest &request,
                                DDS_SerializedSample **samples, DDS_Long *count,
                                DDS_SampleInfoSeq *infoSeq) {
    DDSLog_precondition(samples == nullptr || count == nullptr || !checkOut(infoSeq),
                        return DDS_RETCODE_BAD_PARAMETER);
    *samples = nullptr;
    *count = 0;
    if (r->topic == nullptr)
        return DDS_RETCODE_PRECONDITION_NOT_MET; // built-in reader
    QelReaderLoan *loan = nullptr;
    DDS_ReturnCode_t rc = readCore(r, request, &loan);
    if (rc != DDS_RETCODE_OK)
        return rc;
    loan->raw.resize(loan->serdatas.size());
    for (size_t i = 0; i < loan->serdatas.size(); ++i) {
        DDS_SerializedSample &s = loan->raw[i];
        s = DDS_SerializedSample{};
        s._impl = loan->serdatas[i];
        if (isRawSerdata(loan->serdatas[i])) {
            const auto *rs = reinterpret_cast<const RawSerdata *>(loan->serdatas[i]);
            s.buffer = rs->data;
            s.length = rs->size;
            s.key_only = rs->keyOnly ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        }
    }
    lendInfos(r, loan, infoSeq);
    *samples = loan->raw.data();
    *count = static_cast<DDS_Long>(loan->raw.size());
    return DDS_RETCODE_OK;
}

} // namespace

namespace qel::dds {

void readerDestroy(DDS_DataReaderImpl *r) {
    {
        std::lock_guard<std::recursive_mutex> lock(r->participant->mutex);
        auto &v = r->subscriber->readers;
        v.erase(std::remove(v.begin(), v.end(), r), v.end());
        if (r->topic != nullptr)
            --r->topic->readerWriterCount;
        if (r->description != nullptr && r->description->kind == EntityKind::ContentFilteredTopic)
            --static_cast<DDS_ContentFilteredTopicImpl *>(r->description)->readerCount;
    }
    while (!r->conditions.empty())
        conditionDestroy(r->conditions.back());
    if (r->statusCondition != nullptr)
        conditionDestroy(r->statusCondition);
    if (r->handle > 0)
        dds_delete(r->handle);
    if (r->filterTopic > 0)
        dds_delete(r->filterTopic);
    for (auto *loan : r->loans)
        freeLoan(r, loan);
    DDS_DataReaderQos_finalize(&r->qos);
    delete r;
}

} // namespace qel::dds

extern "C" {

DDS_DataReader *DDS_Subscriber_create_datareader(DDS_Subscriber *self, DDS_TopicDescription *topic,
                                                 const struct DDS_DataReaderQos *qos,
                                                 const struct DDS_DataReaderListener *listener,
                                                 DDS_StatusMask mask) {
    DDSLog_precondition(self == nullptr || topic == nullptr ||
                            topic->participant != self->participant,
                        return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    DDS_ContentFilteredTopicImpl *cft = topic->kind == EntityKind::ContentFilteredTopic
                                            ? static_cast<DDS_ContentFilteredTopicImpl *>(topic)
                                            : nullptr;
    auto *r = new (std::nothrow) DDS_DataReaderImpl();
    if (r == nullptr)
        return nullptr;
    r->participant = self->participant;
    r->subscriber = self;
    r->description = topic;
    r->topic = cft != nullptr ? cft->related : static_cast<DDS_TopicImpl *>(topic);
    DDS_DataReaderQos_initialize(&r->qos);
    const DDS_DataReaderQos *src =
        (qos == nullptr || qos == DDS_DATAREADER_QOS_DEFAULT) ? &self->defaultReaderQos : qos;
    dds_qos_t *cq = nullptr;
    dds_listener_t *cl = nullptr;
    if (DDS_DataReaderQos_copy(&r->qos, src) != DDS_RETCODE_OK)
        goto fail;
    if (listener != nullptr) {
        r->listener = *listener;
        r->listenerMask = mask;
    }
    cq = readerQosToCyclone(r->qos);
    if (r->qos.representation.value._length == 0) {
        // Bytes are taken as they come: accept both encodings.
        dds_data_representation_id_t both[2] = {DDS_DATA_REPRESENTATION_XCDR1,
                                                DDS_DATA_REPRESENTATION_XCDR2};
        dds_qset_data_representation(cq, 2, both);
    }
    if (cft != nullptr) {
        // The filter sits on a topic entity of this reader's own.
        r->filter = cft->filter;
        r->filterTopic = topicEntityCreate(self->participant, r->topic->name, r->topic->typeName,
                                           r->topic->typeCode, r->topic->qos, nullptr);
        struct dds_topic_filter f;
        f.mode = DDS_TOPIC_FILTER_SAMPLE_ARG;
        f.f.sample_arg = topicFilterFn;
        f.arg = r->filter.get();
        if (r->filterTopic < 0 || dds_set_topic_filter_extended(r->filterTopic, &f) < 0) {
            dds_delete_qos(cq);
            if (r->filterTopic > 0)
                dds_delete(r->filterTopic);
            r->filterTopic = 0;
            goto fail;
        }
    }
    cl = readerListenerCreate(r);
    r->handle =
        dds_create_reader(self->handle, cft != nullptr ? r->filterTopic : r->topic->handle, cq, cl);
    dds_delete_qos(cq);
    dds_delete_listener(cl);
    if (r->handle < 0) {
        r->handle = 0;
        if (r->filterTopic > 0)
            dds_delete(r->filterTopic);
        r->filterTopic = 0;
        goto fail;
    }
    ++r->topic->readerWriterCount;
    if (cft != nullptr)
        ++cft->readerCount;
    self->readers.push_back(r);
    return r;
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DataReader");
    DDS_DataReaderQos_finalize(&r->qos);
    delete r;
    return nullptr;
}

DDS_ReturnCode_t DDS_Subscriber_delete_datareader(DDS_Subscriber *self, DDS_DataReader *reader) {
    if (self == nullptr || reader == nullptr || reader->subscriber != self)
        return DDS_RETCODE_BAD_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(reader->mutex);
        if (!reader->loans.empty())
            return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    readerDestroy(reader);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take) {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), 0,
                        max_samples, take != 0};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, DDS_Boolean take) {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    dds_instance_handle_t ih = instanceOf(self, handle);
    if (ih == 0)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), ih,
                        max_samples, take != 0};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_next_instance_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples,
    const DDS_InstanceHandle_t *previous_handle, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take) {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), 0,
                        max_samples, take != 0};
    return readNextInstance(self, request, previous_handle, [&](const ReadRequest &s) {
        return lendDynamic(self, s, is_loan, received_data, data_count, info_seq);
    });
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_ReadCondition *condition,
    DDS_Boolean take) {
    if (self == nullptr || condition == nullptr || condition->reader != self)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    ReadRequest request{condition->handle, 0,         0,
                        max_samples,       take != 0, condition->kind == QelConditionKind::Query};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_ReadCondition *condition, DDS_Boolean take) {
    if (self == nullptr || condition == nullptr || condition->reader != self)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    dds_instance_handle_t ih = instanceOf(self, handle);
    if (ih == 0)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{condition->handle, 0,         ih,
                        max_samples,       take != 0, condition->kind == QelConditionKind::Query};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_next_instance_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples,
    const DDS_InstanceHandle_t *previous_handle, DDS_ReadCondition *condition, DDS_Boolean take) {
    if (self == nullptr || condition == nullptr || condition->reader != self)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    ReadRequest request{condition->handle, 0,         0,
                        max_samples,       take != 0, condition->kind == QelConditionKind::Query};
    return readNextInstance(self, request, previous_handle, [&](const ReadRequest &s) {
        return lendDynamic(self, s, is_loan, received_data, data_count, info_seq);
    });
}

DDS_ReturnCode_t DDS_DataReader_return_loan_untypedI(DDS_DataReader *self, void **received_data,
                                                     DDS_Long, struct DDS_SampleInfoSeq *info_seq) {
    if (self == nullptr || info_seq == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    QelReaderLoan *loan = takeBackLoan(self, info_seq);
    if (loan == nullptr)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    if (received_data != nullptr && received_data != loan->dynamic.data()) {
        // Not the samples of this loan: keep it lent.
        lendInfos(self, loan, info_seq);
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    freeLoan(self, loan);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_serialized(
    DDS_DataReader *self, struct DDS_SerializedSample **samples, DDS_Long *count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take) {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), 0,
                        max_samples, take != 0};
    return lendSerialized(self, request, samples, count, info_seq);
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_serialized(
    DDS_DataReader *self, struct DDS_SerializedSample **samples, DDS_Long *count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, DDS_Boolean take) {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    dds_instance_handle_t ih = instanceOf(self, handle);
    if (ih == 0)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), ih,
                        max_samples, take != 0};
    return lendSerialized(self, request, samples, count, info_seq);
}

DDS_ReturnCode_t DDS_DataReader_return_loan_serialized(DDS_DataReader *self,
                                                       struct DDS_SerializedSample *samples,
                                                       struct DDS_SampleInfoSeq *info_seq) {
    if (self == nullptr || info_seq == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    QelReaderLoan *loan = takeBackLoan(self, info_seq);
    if (loan == nullptr)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    if (samples != nullptr && samples != loan->raw.data()) {
        lendInfos(self, loan, info_seq);
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    freeLoan(self, loan);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataReader_get_key_value_untypedI(DDS_DataReader *self, void *key_holder,
                                                       const DDS_InstanceHandle_t *handle) {
    if (self == nullptr || key_holder == nullptr || handle == nullptr || !handle->isValid ||
        self->topic == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    std::vector<unsigned char> key;
    auto *st = reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(self->topic->sertype));
    if (!rawSertypeKey(st, handle->keyHash.value, key))
        return DDS_RETCODE_BAD_PARAMETER;
    return DDS_DynamicData_from_key_cdr_buffer(static_cast<DDS_DynamicData *>(key_holder),
                                               reinterpret_cast<const char *>(key.data()),
                                               static_cast<DDS_UnsignedLong>(key.size()));
}

DDS_InstanceHandle_t DDS_DataReader_lookup_instance_untypedI(DDS_DataReader *self,
                                                             const void *key_holder) {
    DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
    if (self == nullptr || key_holder == nullptr)
        return h;
    DDS_KeyHash_t kh;
    if (DDS_DynamicData_get_key_hash(static_cast<const DDS_DynamicData *>(key_holder), &kh) !=
        DDS_RETCODE_OK)
        return h;
    DDS_InstanceHandle_t probe;
    handleFromKeyHash(kh.value, probe);
    if (instanceOf(self, &probe) != 0)
        h = probe;
    return h;
}

DDS_Boolean DDS_DataReader_is_instance_handle_compatibleI(DDS_DataReader *self,
                                                          const DDS_InstanceHandle_t *handle) {
    return self != nullptr && handle != nullptr && handle->keyHash.length == 16;
}

DDS_ReturnCode_t DDS_DataReader_get_matched_publications(DDS_DataReader *self,
                                                         struct DDS_InstanceHandleSeq *handles) {
    if (self == nullptr || handles == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    dds_return_t n = dds_get_matched_publications(self->handle, nullptr, 0);
    if (n < 0)
        return fromCyclone(n);
    std::vector<dds_instance_handle_t> ihs(static_cast<size_t>(n) + 1);
    n = dds_get_matched_publications(self->handle, ihs.data(), ihs.size());
    if (n < 0)
        return fromCyclone(n);
    std::vector<DDS_InstanceHandle_t> out;
    for (dds_return_t i = 0; i < n && i < static_cast<dds_return_t>(ihs.size()); ++i) {
        DDS_GUID_t g = publicationGuid(self, ihs[static_cast<size_t>(i)]);
        DDS_InstanceHandle_t h;
        handleFromGuid(g, h);
        out.push_back(h);
    }
    return handleSeqFromVector(handles, out);
}

DDS_ReturnCode_t
DDS_DataReader_get_subscription_matched_status(DDS_DataReader *self,
                                               struct DDS_SubscriptionMatchedStatus *s) {
    if (self == nullptr || s == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    dds_subscription_matched_status_t cs;
    dds_return_t rc = dds_get_subscription_matched_status(self->handle, &cs);
    if (rc < 0)
        return fromCyclone(rc);
    matchedStatusFromCyclone(*s, cs);
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataReader_set_listener(DDS_DataReader *self,
                                             const struct DDS_DataReaderListener *listener,
                                             DDS_StatusMask mask) {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(self->listenerMutex);
    self->listener = listener != nullptr ? *listener : DDS_DataReaderListener{};
    self->listenerMask = listener != nullptr ? mask : 0;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataReader_get_qos(DDS_DataReader *self, struct DDS_DataReaderQos *qos) {
    if (self == nullptr || qos == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_DataReaderQos_copy(qos, &self->qos);
}

DDS_ReturnCode_t DDS_DataReader_set_qos(DDS_DataReader *self, const struct DDS_DataReaderQos *qos) {
    if (self == nullptr || qos == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    DDS_DataReaderQos probe;
    DDS_DataReaderQos_initialize(&probe);
    DDS_DataReaderQos_copy(&probe, qos);
    probe.deadline = self->qos.deadline;
    probe.latency_budget = self->qos.latency_budget;
    probe.time_based_filter = self->qos.time_based_filter;
    probe.reader_data_lifecycle = self->qos.reader_data_lifecycle;
    DDS_OctetSeq_copy(&probe.user_data.value, &self->qos.user_data.value);
    bool same = DDS_DataReaderQos_equals(&probe, &self->qos);
    DDS_DataReaderQos_finalize(&probe);
    if (!same)
        return DDS_RETCODE_IMMUTABLE_POLICY;
    dds_qos_t *cq = dds_create_qos();
    dds_qset_deadline(cq, toCyclone(qos->deadline.period));
    dds_qset_latency_budget(cq, toCyclone(qos->latency_budget.duration));
    if (qos->user_data.value._length > 0)
        dds_qset_userdata(cq, qos->user_data.value._contiguous_buffer,
                          static_cast<size_t>(qos->user_data.value._length));
    dds_return_t rc = dds_set_qos(self->handle, cq);
    dds_delete_qos(cq);
    if (rc < 0)
        return fromCyclone(rc);
    return DDS_DataReaderQos_copy(&self->qos, qos);
}

DDS_TopicDescription *DDS_DataReader_get_topicdescription(DDS_DataReader *self) {
    return self != nullptr ? self->description : nullptr;
}

DDS_Subscriber *DDS_DataReader_get_subscriber(DDS_DataReader *self) {
    return self != nullptr ? self->subscriber : nullptr;
}

} // extern "C"
