// DataReaders: samples come in as our raw serdata through dds_takecdr/dds_readcdr and are lent
// out as serialized samples or decoded into dynamic data.
//
// A read or take takes the reader's mutex once: Cyclone fills the reader's scratch buffers, and
// the samples go into a loan from the reader's free list, whose buffers keep their capacity. In
// the steady state a read of serialized samples allocates nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ContentFilter.hpp"
#include "CycloneReader.h"
#include "FilterInDiscovery.hpp"
#include "Impl.hpp"
#include "ListenerRelay.hpp"
#include "RawType.hpp"
#include "TypeGlue.hpp"

using namespace qel::dds;

namespace qel::dds {
dds_listener_t *readerListenerCreate(DDS_DataReaderImpl *r);
void conditionDestroy(DDS_ConditionImpl *c);

// The sending writer's sequence number and, for a sample sent under another writer's identity,
// that identity and the services it passed through.
void fillIdentity(DDS_SampleInfo &info, int64_t writerSeq, const SampleOrigin *origin) {
    if (writerSeq > 0) {
        DDS_SequenceNumber_t sn{static_cast<DDS_Long>(writerSeq >> 32),
                                static_cast<DDS_UnsignedLong>(writerSeq & 0xffffffffu)};
        info.publication_sequence_number = sn;
        info.original_publication_virtual_sequence_number = sn;
        info.publication_virtual_sequence_number = sn;
    }
    if (origin != nullptr) {
        info.original_publication_virtual_guid = origin->originalGuid;
        if (origin->originalSeq > 0)
            info.original_publication_virtual_sequence_number =
                DDS_SequenceNumber_t{static_cast<DDS_Long>(origin->originalSeq >> 32),
                                     static_cast<DDS_UnsignedLong>(origin->originalSeq)};
        if (origin->withSources) {
            info.source_guid = origin->sourceGuid;
            info.related_source_guid = origin->relatedSourceGuid;
        }
    }
}
} // namespace qel::dds

namespace {

constexpr uint32_t kAnyState = 127u; // every sample, view and instance state
// Returned loans kept per reader for reuse; more are freed.
constexpr size_t kFreeLoansKept = 4;

// Gives back what the loan holds and empties it; its buffers keep their capacity.
void loanRelease(QelReaderLoan *loan) {
    for (auto *d : loan->serdatas)
        ddsi_serdata_unref(d);
    if (loan->builtinKind != 0)
        builtinSamplesFree(loan->builtinKind, loan->dynamic);
    else
        for (void *s : loan->dynamic)
            DDS_DynamicData_delete(static_cast<DDS_DynamicData *>(s));
    loan->serdatas.clear();
    loan->dynamic.clear();
    loan->infos.clear();
    loan->infoPtrs.clear();
    loan->raw.clear();
    loan->builtinKind = 0;
}

// A loan from the free list, or a new one. Called with the reader's mutex held.
QelReaderLoan *loanAcquire(DDS_DataReaderImpl *r) {
    if (!r->freeLoans.empty()) {
        QelReaderLoan *loan = r->freeLoans.back();
        r->freeLoans.pop_back();
        return loan;
    }
    return new (std::nothrow) QelReaderLoan();
}

// Back to the free list (or freed). Called with the reader's mutex held.
void loanRecycle(DDS_DataReaderImpl *r, QelReaderLoan *loan) {
    loanRelease(loan);
    if (r->freeLoans.size() < kFreeLoansKept) {
        try {
            r->freeLoans.push_back(loan);
            return;
        } catch (const std::bad_alloc &) {
        }
    }
    delete loan;
}

// The publication of Cyclone's handle, its GUID fetched the first time. Called with the reader's
// mutex held: the listener that retires publications takes it too, and holds no Cyclone lock
// while it waits.
QelPublication publicationOf(DDS_DataReaderImpl *r, dds_instance_handle_t ih) {
    DDS_DomainParticipantImpl *p = r->participant;
    unsigned generation = p->ignoreGeneration.load();
    auto it = r->publications.find(ih);
    if (it == r->publications.end()) {
        QelPublication pub;
        pub.guid = DDS_GUID_UNKNOWN;
        dds_builtintopic_endpoint_t *ep = dds_get_matched_publication_data(r->handle, ih);
        if (ep == nullptr)
            return pub; // not (or no longer) matched: nothing to keep
        guidFromCyclone(ep->key, pub.guid);
        dds_builtintopic_free_endpoint(ep);
        pub.ignored = DDS_DomainParticipant_is_endpoint_ignored(p, &pub.guid);
        pub.ignoreGeneration = generation;
        try {
            r->publications.emplace(ih, pub);
        } catch (const std::bad_alloc &) {
            // Looked up again next time.
        }
        return pub;
    }
    if (it->second.ignoreGeneration != generation) {
        it->second.ignored = DDS_DomainParticipant_is_endpoint_ignored(p, &it->second.guid);
        it->second.ignoreGeneration = generation;
    }
    return it->second;
}

// Drops the first `count` retired publications: a take that emptied the reader has delivered
// everything they sent before they went. Called with the reader's mutex held.
void publicationsPrune(DDS_DataReaderImpl *r, size_t count) {
    auto &retired = r->retiredPublications;
    count = std::min(count, retired.size());
    for (size_t i = 0; i < count; ++i)
        r->publications.erase(retired[i]);
    retired.erase(retired.begin(), retired.begin() + static_cast<long>(count));
}

// The last publication seen in a read: samples come in runs from one writer.
struct PublicationCache {
    dds_instance_handle_t handle = 0;
    QelPublication publication;
};

// Fills an info that holds the "unknown" values (DDS_SampleInfo_initialize). `take`: a
// dispose's or unregister's identity is handed out once.
void fillInfo(DDS_DataReaderImpl *r, const dds_sample_info_t &si, const ddsi_serdata *sd,
              DDS_SampleInfo &info, DDS_Time_t now, PublicationCache &pubs, bool take) {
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
    if (pubs.handle != si.publication_handle) {
        pubs.publication = publicationOf(r, si.publication_handle);
        pubs.handle = si.publication_handle;
    }
    const DDS_GUID_t &g = pubs.publication.guid;
    handleFromGuid(g, info.publication_handle);
    info.original_publication_virtual_guid = g;
    info.publication_virtual_guid = g;
    info.source_guid = g;
    if (!isRawSerdata(sd))
        return;
    const auto *rs = reinterpret_cast<const RawSerdata *>(sd);
    handleFromKeyHash(rs->keyhash, info.instance_handle);
    if (rs->size >= 2)
        info.encapsulation_id = static_cast<DDS_UnsignedShort>((rs->data[0] << 8) | rs->data[1]);
    // The sample standing for a dispose or an unregister is the instance's key: the identity is
    // that of the dispose or unregister received, when one was.
    InstanceEnds::End end;
    if (!si.valid_data && r->ends.find(g.value, rs->keyhash, take, end))
        fillIdentity(info, end.writerSeq, end.hasOrigin ? &end.origin : nullptr);
    else if (si.valid_data)
        fillIdentity(info, rs->writerSeq, originOf(rs));
}

// Whether the reader's drop hook (test support) drops the sample arriving from the writer: what
// the hook sees of it is what a take would show.
bool lostOnArrival(DDS_DataReaderImpl *r, const unsigned char writerGuid[16],
                   const ddsi_serdata *sd) {
    DDS_DomainParticipantImpl *p = r->participant;
    if (!r->hasDropHook.load() && !p->anyDropHook.load())
        return false;
    DDS_DataReaderDropHookI hook = nullptr;
    void *arg = nullptr;
    {
        std::lock_guard<std::mutex> lock(r->dropHookMutex);
        hook = r->dropHook;
        arg = r->dropHookArg;
    }
    if (hook == nullptr && r->topic != nullptr) {
        std::lock_guard<std::mutex> lock(p->dropHooksMutex);
        auto it = p->dropHooks.find(r->topic->name);
        if (it != p->dropHooks.end()) {
            hook = it->second.first;
            arg = it->second.second;
        }
    }
    if (hook == nullptr)
        return false;
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.valid_data = sd->kind == SDK_DATA ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    info.instance_state =
        (sd->statusinfo & NN_STATUSINFO_DISPOSE) != 0      ? DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
        : (sd->statusinfo & NN_STATUSINFO_UNREGISTER) != 0 ? DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE
                                                           : DDS_ALIVE_INSTANCE_STATE;
    info.source_timestamp = timeFromCyclone(sd->timestamp.v);
    DDS_GUID_t writer;
    std::memcpy(writer.value, writerGuid, 16);
    handleFromGuid(writer, info.publication_handle);
    info.original_publication_virtual_guid = writer;
    info.publication_virtual_guid = writer;
    info.source_guid = writer;
    DDS_SerializedSample sample{nullptr, 0, DDS_BOOLEAN_TRUE, const_cast<ddsi_serdata *>(sd)};
    if (isRawSerdata(sd)) {
        const auto *rs = reinterpret_cast<const RawSerdata *>(sd);
        handleFromKeyHash(rs->keyhash, info.instance_handle);
        fillIdentity(info, rs->writerSeq, originOf(rs));
        sample.buffer = rs->data;
        sample.length = rs->size;
        sample.key_only = rs->keyOnly ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    }
    return hook(arg, &info, &sample) != 0;
}

// Writers whose announcements a reader remembers at most; more empty the cache.
constexpr size_t kWriterVerdictsKept = 256;

// What a writer announces that matters to a reader: the service kind the reader refuses, or
// identity records (from another process: a writer of this one puts the identity on the sample).
enum : uint8_t { kPlainWriter = 0, kRefusedWriter = 1, kRecordsWriter = 2 };

bool announces(const ddsi_serdata *sample, const unsigned char writerGuid[16], const char *name,
               const char *value, int *remote) {
    char found[16];
    return qelCycloneWriterProperty(sample, writerGuid, name, found, sizeof found, remote) &&
           std::strcmp(found, value) == 0;
}

// Looked up in Cyclone when the writer's first sample arrives: a writer that delivers is surely
// known, so the answer never depends on when discovery reached anyone else.
uint8_t writerVerdict(DDS_DataReaderImpl *r, uint64_t writerIid, const unsigned char writerGuid[16],
                      const ddsi_serdata *sample) {
    if (r->lastAcceptedWriter.load(std::memory_order_relaxed) == writerIid)
        return kPlainWriter;
    if (r->lastRecordsWriter.load(std::memory_order_relaxed) == writerIid)
        return kRecordsWriter;
    uint8_t verdict = kPlainWriter;
    bool cached = false;
    {
        std::lock_guard<std::mutex> lock(r->refusedWritersMutex);
        auto it = r->writerVerdicts.find(writerIid);
        if (it != r->writerVerdicts.end()) {
            verdict = it->second;
            cached = true;
        }
    }
    if (!cached) {
        const std::string refused = std::to_string(static_cast<int>(r->refusedServiceKind));
        int remote = 0;
        if (r->refusedServiceKind != DDS_NO_SERVICE_QOS &&
            announces(sample, writerGuid, DDS_SERVICE_KIND_PROPERTY_NAME, refused.c_str(), nullptr))
            verdict = kRefusedWriter;
        else if (r->identity != nullptr &&
                 announces(sample, writerGuid, DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1", &remote) &&
                 remote)
            verdict = kRecordsWriter;
        try {
            std::lock_guard<std::mutex> lock(r->refusedWritersMutex);
            if (r->writerVerdicts.size() >= kWriterVerdictsKept)
                r->writerVerdicts.clear();
            r->writerVerdicts.emplace(writerIid, verdict);
        } catch (const std::bad_alloc &) {
            // Looked up again at the writer's next sample.
        }
    }
    if (verdict == kPlainWriter)
        r->lastAcceptedWriter.store(writerIid, std::memory_order_relaxed);
    else if (verdict == kRecordsWriter)
        r->lastRecordsWriter.store(writerIid, std::memory_order_relaxed);
    return verdict;
}

DDS_ServiceQosPolicyKind refusedServiceKindOf(const DDS_DataReaderQos &qos) {
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(
        &qos.property, DDS_REFUSED_WRITER_SERVICE_KIND_PROPERTY_NAME);
    return p != nullptr && p->value != nullptr
               ? static_cast<DDS_ServiceQosPolicyKind>(std::atoi(p->value))
               : DDS_NO_SERVICE_QOS;
}

// Cyclone's history of the reader calls it for each sample it is given (on a receive thread, or
// on the thread that writes or injects the sample). A sample of a writer that sends identity
// records waits for its record (see IdentityChannel.hpp).
int readerStored(void *reader, const QelArrival *arrival, uint64_t writerIid,
                 const unsigned char writerGuid[16], const ddsi_serdata *sample) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(reader);
    if (r->deleting.load(std::memory_order_relaxed))
        return QEL_STORE_LOSE;
    // Sequentially consistent with DDS_DataReader_refuse_arrivalsI's wait for `storing`.
    if (r->refusing.load())
        return QEL_STORE_REFUSE;
    const uint8_t verdict = writerVerdict(r, writerIid, writerGuid, sample);
    if (verdict == kRefusedWriter)
        return QEL_STORE_LOSE;
    const bool lost = lostOnArrival(r, writerGuid, sample);
    r->protocol.arrived(
        writerIid, writerGuid,
        isRawSerdata(sample) ? reinterpret_cast<const RawSerdata *>(sample)->writerSeq : 0, lost);
    if (lost)
        return QEL_STORE_LOSE;
    if (isRawSerdata(sample))
        r->adopted.forget(reinterpret_cast<const RawSerdata *>(sample)->keyhash);
    if (verdict == kRecordsWriter) {
        const int held = identityArrive(r->identity, r, arrival, writerGuid, sample);
        if (held != QEL_STORE_NOW)
            return held;
    }
    r->ends.stored(writerGuid, sample);
    return QEL_STORE_NOW;
}
QEL_DDS_C_BOUNDARY(QEL_STORE_NOW)

// The reader lost a writer: what it holds of it, and the ends of the instances it adopted from
// it, go into its history before the loss does.
void readerLost(void *reader, const QelLoss *loss, const unsigned char writerGuid[16],
                int autodispose) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(reader);
    if (r->identity != nullptr)
        identityWriterLost(r->identity, r, writerGuid);
    r->protocol.writerLost(writerGuid);
    // A reader being deleted loses its writers too, which ends nothing they wrote.
    r->adopted.lost(loss, writerGuid, autodispose != 0 && !r->deleting.load());
}
QEL_DDS_C_BOUNDARY()

// Whether a take has handed out the valid sample of this original identity before; records it
// when not. Samples without a full identity (e.g. from a writer gone before its GUID was looked
// up) are never dropped. Called with the reader's mutex held.
bool redundantSample(DDS_DataReaderImpl *r, const DDS_SampleInfo &info) {
    const int64_t seq = seqOf(info.original_publication_virtual_sequence_number);
    if (!info.valid_data || seq <= 0 ||
        DDS_GUID_equals(&info.original_publication_virtual_guid, &DDS_GUID_UNKNOWN))
        return false;
    TakenSamples::Guid writer, key;
    std::memcpy(writer.data(), info.original_publication_virtual_guid.value, 16);
    std::memcpy(key.data(), info.instance_handle.keyHash.value, 16);
    if (!r->taken.takenBefore(writer, key, seq))
        return false;
    r->protocol.duplicate(info.publication_virtual_guid.value);
    return true;
}

// Whether the copy's original writer disposed the instance after the copy's sample. The dispose
// reached the history first, and the copy, of another writer, made the instance alive again
// there: Cyclone then drops the dispose's own sample, and nothing else shows it. Called with the
// reader's mutex held.
bool disposedByOriginalSince(DDS_DataReaderImpl *r, const ddsi_serdata *sd,
                             const DDS_SampleInfo &info) {
    if (!isRawSerdata(sd))
        return false;
    InstanceEnds::End end;
    const int64_t seq = seqOf(info.original_publication_virtual_sequence_number);
    return r->ends.find(info.original_publication_virtual_guid.value,
                        reinterpret_cast<const RawSerdata *>(sd)->keyhash, false, end) &&
           end.disposed && end.writerSeq > seq;
}

// Whether the sample `i` of the scratch buffers, a copy the take drops, is the last one the reader
// holds of its instance while the instance is not alive, or while the copy hides a dispose of
// its original writer (disposedByOriginalSince). A dispose or unregister that arrives while the
// instance has unread samples is no sample of its own, only their instance state: when those
// samples are all copies, it would go with them. A sample that follows in the batch carries the
// state itself; at the batch's end, the reader is asked for more of the instance. Called with the
// reader's mutex held.
bool endsInstance(DDS_DataReaderImpl *r, size_t count, size_t i, const DDS_SampleInfo &info) {
    const dds_sample_info_t &si = r->scratchInfos[i];
    if (si.instance_state == DDS_IST_ALIVE &&
        !disposedByOriginalSince(r, r->scratchSerdatas[i], info))
        return false;
    if (i + 1 < count)
        return r->scratchInfos[i + 1].instance_handle != si.instance_handle;
    ddsi_serdata *more = nullptr;
    dds_sample_info_t moreInfo;
    const dds_return_t n =
        dds_readcdr_instance(r->handle, &more, 1, &moreInfo, si.instance_handle, DDS_ANY_STATE);
    if (n > 0)
        ddsi_serdata_unref(more);
    return n <= 0;
}

// The copy handed out as its instance's end: a sample without data, with the identity of the
// dispose or unregister that ended the instance, kept by the writer that sent it (the copy's
// original writer, or the writer of the copy), else none: it is no copy of anything.
void asInstanceEnd(DDS_DataReaderImpl *r, const ddsi_serdata *sd, DDS_SampleInfo &info) {
    const DDS_GUID_t writers[2] = {info.original_publication_virtual_guid,
                                   info.publication_virtual_guid};
    info.valid_data = DDS_BOOLEAN_FALSE;
    info.publication_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    info.original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    info.publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    info.original_publication_virtual_guid = info.publication_virtual_guid;
    info.source_guid = info.publication_virtual_guid;
    info.related_source_guid = DDS_GUID_t{};
    if (!isRawSerdata(sd))
        return;
    const unsigned char *keyhash = reinterpret_cast<const RawSerdata *>(sd)->keyhash;
    InstanceEnds::End end;
    for (const DDS_GUID_t &writer : writers) {
        if (r->ends.find(writer.value, keyhash, true, end)) {
            if (end.disposed)
                info.instance_state = DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
            info.original_publication_virtual_guid = writer;
            info.source_guid = writer;
            fillIdentity(info, end.writerSeq, end.hasOrigin ? &end.origin : nullptr);
            return;
        }
    }
}

// A filtered topic's filter, as the reader applies it to what arrives (counting what it drops).
bool readerFilterFn(const void *sample, const dds_sample_info_t *info, void *reader) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(reader);
    if (topicFilterFn(sample, r->filter.get()))
        return true;
    r->protocol.filtered(info->publication_handle);
    return false;
}
QEL_DDS_C_BOUNDARY(true)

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
dds_return_t readSamples(DDS_DataReaderImpl *r, const ReadRequest &request, uint32_t max) {
    void **ptrs = r->scratchSamples.data();
    std::fill(ptrs, ptrs + max, nullptr);
    dds_sample_info_t *si = r->scratchInfos.data();
    dds_return_t n;
    if (request.instance != 0)
        n = request.take ? dds_take_instance(request.from, ptrs, si, max, max, request.instance)
                         : dds_read_instance(request.from, ptrs, si, max, max, request.instance);
    else
        n = request.take ? dds_take(request.from, ptrs, si, max, max)
                         : dds_read(request.from, ptrs, si, max, max);
    if (n <= 0)
        return n;
    for (dds_return_t i = 0; i < n; ++i) {
        auto *s = static_cast<RawSample *>(ptrs[i]);
        r->scratchSerdatas[static_cast<size_t>(i)] =
            s->ref != nullptr ? ddsi_serdata_ref(s->ref) : nullptr;
    }
    dds_return_loan(request.from, ptrs, n);
    return n;
}

// Cyclone's read of the request into the reader's scratch buffers. Called with the reader's mutex
// held.
dds_return_t readIntoScratch(DDS_DataReaderImpl *r, const ReadRequest &request, uint32_t max) {
    if (r->scratchSerdatas.size() < max) {
        try {
            r->scratchSerdatas.resize(max);
            r->scratchInfos.resize(max);
            r->scratchSamples.resize(max);
        } catch (const std::bad_alloc &) {
            DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "read buffers");
            return -DDS_RETCODE_OUT_OF_RESOURCES;
        }
    }
    ddsi_serdata **buf = r->scratchSerdatas.data();
    dds_sample_info_t *si = r->scratchInfos.data();
    if (request.query)
        return readSamples(r, request, max);
    if (request.instance != 0)
        return request.take ? dds_takecdr_instance(request.from, buf, max, si, request.instance,
                                                   request.mask)
                            : dds_readcdr_instance(request.from, buf, max, si, request.instance,
                                                   request.mask);
    return request.take ? dds_takecdr(request.from, buf, max, si, request.mask)
                        : dds_readcdr(request.from, buf, max, si, request.mask);
}

// Names the `count` samples of the scratch buffers and lends them in a loan registered as lent;
// NO_DATA when the reader drops them all. Called with the reader's mutex held.
DDS_ReturnCode_t lendScratch(DDS_DataReaderImpl *r, const ReadRequest &request, size_t count,
                             QelReaderLoan **out) {
    QelReaderLoan *loan = loanAcquire(r);
    try {
        if (loan == nullptr)
            throw std::bad_alloc();
        // No-ops once the loan and the list have grown to the batches the reader sees.
        loan->serdatas.reserve(count);
        loan->infos.reserve(count);
        loan->infoPtrs.reserve(count);
        r->loans.reserve(r->loans.size() + 1);
    } catch (const std::bad_alloc &) {
        for (size_t i = 0; i < count; ++i)
            if (r->scratchSerdatas[i] != nullptr)
                ddsi_serdata_unref(r->scratchSerdatas[i]);
        if (loan != nullptr)
            loanRecycle(r, loan);
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "loan of samples");
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    DDS_Time_t now = DDS_Time_from_nanosecs(dds_time());
    PublicationCache pubs;
    // Copied into each sample's info: initialized once, not on every read.
    static const DDS_SampleInfo blank = [] {
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        return info;
    }();
    for (size_t i = 0; i < count; ++i) {
        ddsi_serdata *sd = r->scratchSerdatas[i];
        if (sd == nullptr)
            continue;
        loan->infos.push_back(blank);
        fillInfo(r, r->scratchInfos[i], sd, loan->infos.back(), now, pubs, request.take);
        const bool copy =
            !pubs.publication.ignored && request.take && redundantSample(r, loan->infos.back());
        if (copy && endsInstance(r, count, i, loan->infos.back())) {
            asInstanceEnd(r, sd, loan->infos.back());
        } else if (pubs.publication.ignored || copy) {
            ddsi_serdata_unref(sd);
            loan->infos.pop_back();
            continue;
        }
        loan->serdatas.push_back(sd);
    }
    if (loan->serdatas.empty()) {
        loanRecycle(r, loan);
        return DDS_RETCODE_NO_DATA;
    }
    for (auto &info : loan->infos)
        loan->infoPtrs.push_back(&info);
    r->loans.push_back(loan);
    *out = loan;
    return DDS_RETCODE_OK;
}

// Reads into a loan registered as lent; NO_DATA when nothing matched.
DDS_ReturnCode_t readCore(DDS_DataReaderImpl *r, const ReadRequest &request, QelReaderLoan **out) {
    int32_t max = request.max;
    int32_t cap = r->qos.reader_resource_limits.max_samples_per_read;
    if (cap <= 0)
        cap = 1024;
    if (max < 0 || max > cap)
        max = cap;
    if (max == 0)
        return DDS_RETCODE_NO_DATA;
    auto umax = static_cast<uint32_t>(max);
    // A take of everything empties the reader: publications retired before it can go after it.
    bool empties = request.take && request.instance == 0 && !request.query &&
                   request.from == r->handle && request.mask == kAnyState;
    std::lock_guard<std::mutex> lock(r->mutex);
    size_t retired = r->retiredPublications.size();
    dds_return_t n = readIntoScratch(r, request, umax);
    if (n < 0)
        return fromCyclone(n);
    DDS_ReturnCode_t rc =
        n == 0 ? DDS_RETCODE_NO_DATA : lendScratch(r, request, static_cast<size_t>(n), out);
    // After the naming: the last samples of a retired publication, and the unregister its loss
    // left, got its GUID from the entry this drops.
    if (empties && static_cast<uint32_t>(n) < umax)
        publicationsPrune(r, retired);
    return rc;
}

} // namespace

namespace qel::dds {

DDS_GUID_t matchedPublicationGuid(DDS_DataReaderImpl *r, dds_instance_handle_t ih) {
    std::lock_guard<std::mutex> lock(r->mutex);
    return publicationOf(r, ih).guid;
}

void lendInfos(QelReaderLoan *loan, DDS_SampleInfoSeq *infoSeq) {
    auto n = static_cast<DDS_Long>(loan->infos.size());
    infoSeq->_contiguous_buffer = nullptr;
    infoSeq->_discontiguous_buffer = loan->infoPtrs.data();
    infoSeq->_length = n;
    infoSeq->_maximum = n;
    infoSeq->_owned = DDS_BOOLEAN_FALSE;
    infoSeq->_read_token = loan;
}

DDS_ReturnCode_t loanRegister(DDS_DataReaderImpl *r, QelReaderLoan *loan) {
    std::lock_guard<std::mutex> lock(r->mutex);
    try {
        r->loans.push_back(loan);
    } catch (const std::bad_alloc &) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    return DDS_RETCODE_OK;
}

} // namespace qel::dds

namespace {

// Takes back the loan the info sequence holds when `isItsData` accepts it, and recycles it.
// PRECONDITION_NOT_MET (the loan stays lent) when the sequence holds none of this reader's loans
// or the samples are not the loan's.
template <typename Check>
DDS_ReturnCode_t loanReturn(DDS_DataReaderImpl *r, DDS_SampleInfoSeq *infoSeq, Check isItsData) {
    auto *token = static_cast<QelReaderLoan *>(infoSeq->_read_token);
    std::lock_guard<std::mutex> lock(r->mutex);
    auto it = std::find(r->loans.begin(), r->loans.end(), token);
    if (it == r->loans.end()) {
        // A caller may have rebuilt the sequence around our discontiguous buffer.
        it = std::find_if(r->loans.begin(), r->loans.end(), [&](QelReaderLoan *l) {
            return l->infoPtrs.data() == infoSeq->_discontiguous_buffer;
        });
        if (it == r->loans.end())
            return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    QelReaderLoan *loan = *it;
    if (!isItsData(loan))
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    r->loans.erase(it);
    DDS_SampleInfoSeq_initialize(infoSeq);
    loanRecycle(r, loan);
    return DDS_RETCODE_OK;
}

bool checkOut(DDS_SampleInfoSeq *infoSeq) {
    // The info sequence receives a loan: it must not hold anything of its own.
    return infoSeq != nullptr && infoSeq->_length == 0 &&
           (infoSeq->_owned == DDS_BOOLEAN_FALSE || infoSeq->_maximum == 0);
}

DDS_ReturnCode_t lendDynamic(DDS_DataReaderImpl *r, const ReadRequest &request, DDS_Boolean *isLoan,
                             void ***received, DDS_Long *count, DDS_SampleInfoSeq *infoSeq) {
    DDSLog_precondition(received == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(count == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!checkOut(infoSeq), return DDS_RETCODE_BAD_PARAMETER);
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
        if (loanRegister(r, loan) != DDS_RETCODE_OK) {
            loanRelease(loan);
            delete loan;
            return DDS_RETCODE_OUT_OF_RESOURCES;
        }
    } else {
        DDS_ReturnCode_t rc = readCore(r, request, &loan);
        if (rc != DDS_RETCODE_OK)
            return rc;
        const DDS_TypeCode *type = r->topic->typeCode;
        // Grown once to the largest batch: the samples themselves are new objects.
        loan->dynamic.reserve(loan->serdatas.size());
        for (size_t i = 0; i < loan->serdatas.size(); ++i) {
            DDS_DynamicData *dd = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
            loan->dynamic.push_back(dd);
            const auto *rs = reinterpret_cast<const RawSerdata *>(loan->serdatas[i]);
            if (dd == nullptr || !isRawSerdata(loan->serdatas[i]))
                continue;
            const auto *bytes = reinterpret_cast<const char *>(rs->data);
            DDS_ReturnCode_t drc = rs->keyOnly
                                       ? DDS_DynamicData_from_key_cdr_buffer(dd, bytes, rs->size)
                                       : DDS_DynamicData_from_cdr_buffer(dd, bytes, rs->size);
            if (drc != DDS_RETCODE_OK) {
                DDSLog_exception(QEL_LOG_ANY_FAILURE_ss,
                                 "deserialize sample: ", DDS_DynamicData_get_last_error(dd));
                loan->infos[i].valid_data = DDS_BOOLEAN_FALSE;
            }
        }
    }
    lendInfos(loan, infoSeq);
    *received = loan->dynamic.data();
    *count = static_cast<DDS_Long>(loan->dynamic.size());
    return DDS_RETCODE_OK;
}

uint32_t maskOf(DDS_SampleStateMask s, DDS_ViewStateMask v, DDS_InstanceStateMask i) {
    return stateMaskToCyclone(s, v, i);
}

RawSertype *sertypeOf(DDS_DataReaderImpl *r) {
    return reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(r->topic->sertype));
}

// Cyclone's instance handle of the instance whose key-only buffer this is; 0 when the reader
// does not have it.
dds_instance_handle_t instanceOfKey(DDS_DataReaderImpl *r, std::vector<unsigned char> &key) {
    RawSample s{key.data(), static_cast<uint32_t>(key.size()), 1, nullptr};
    return dds_lookup_instance(r->handle, &s);
}

// Cyclone's instance handle of our key-hash handle; 0 when unknown. Looked up every time: an
// instance that went and came back has a new Cyclone handle.
dds_instance_handle_t instanceOf(DDS_DataReaderImpl *r, const DDS_InstanceHandle_t *h) {
    if (h == nullptr || !h->isValid || r->topic == nullptr)
        return 0;
    std::vector<unsigned char> key;
    if (!rawSertypeKey(sertypeOf(r), h->keyHash.value, key))
        return 0;
    return instanceOfKey(r, key);
}

DDS_ReturnCode_t
readNextInstance(DDS_DataReaderImpl *r, ReadRequest request, const DDS_InstanceHandle_t *previous,
                 const std::function<DDS_ReturnCode_t(const ReadRequest &)> &lend) {
    if (r->topic == nullptr)
        return DDS_RETCODE_NO_DATA;
    KeyHash kh;
    std::vector<unsigned char> key;
    const unsigned char *after =
        previous != nullptr && previous->isValid ? previous->keyHash.value : nullptr;
    // One key at a time, in key-hash order, among the instances the domain knows.
    while (rawSertypeNextKey(sertypeOf(r), after, kh, key)) {
        after = kh.data();
        request.instance = instanceOfKey(r, key);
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
    DDSLog_precondition(samples == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(count == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!checkOut(infoSeq), return DDS_RETCODE_BAD_PARAMETER);
    *samples = nullptr;
    *count = 0;
    DDSLog_precondition(r->topic == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    QelReaderLoan *loan = nullptr;
    DDS_ReturnCode_t rc = readCore(r, request, &loan);
    if (rc != DDS_RETCODE_OK)
        return rc;
    // The raw records fit in the capacity the loan's buffers were grown to.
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
    lendInfos(loan, infoSeq);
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
    // Deleting the Cyclone reader (and with it its conditions) waits for its running listener
    // calls and stops new ones: only then do the conditions such a listener may have made or
    // deleted stay as they are.
    // A built-in reader's listener runs on the relay: it ends (and no new call starts) first.
    if (r->builtinKind != 0 && r->participant->relay != nullptr)
        listenerRelayForget(*r->participant->relay, r);
    r->deleting = true;
    if (r->handle > 0)
        dds_delete(r->handle);
    if (r->identity != nullptr)
        identityReaderGone(r->identity, r);
    std::vector<DDS_ConditionImpl *> conditions;
    {
        std::lock_guard<std::recursive_mutex> lock(r->participant->mutex);
        conditions.swap(r->conditions);
    }
    for (auto it = conditions.rbegin(); it != conditions.rend(); ++it)
        conditionDestroy(*it);
    if (r->statusCondition != nullptr)
        conditionDestroy(r->statusCondition);
    if (r->filterTopic > 0)
        dds_delete(r->filterTopic);
    for (auto *loan : r->loans) {
        loanRelease(loan);
        delete loan;
    }
    for (auto *loan : r->freeLoans)
        delete loan;
    DDS_DataReaderQos_finalize(&r->qos);
    delete r;
}

} // namespace qel::dds

extern "C" {

DDS_DataReader *DDS_Subscriber_create_datareader(DDS_Subscriber *self, DDS_TopicDescription *topic,
                                                 const struct DDS_DataReaderQos *qos,
                                                 const struct DDS_DataReaderListener *listener,
                                                 DDS_StatusMask mask) try {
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
    r->refusedServiceKind = refusedServiceKindOf(r->qos);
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
        f.mode = DDS_TOPIC_FILTER_SAMPLE_SAMPLEINFO_ARG;
        f.f.sample_sampleinfo_arg = readerFilterFn;
        f.arg = r;
        if (r->filterTopic < 0 || dds_set_topic_filter_extended(r->filterTopic, &f) < 0) {
            dds_delete_qos(cq);
            if (r->filterTopic > 0)
                dds_delete(r->filterTopic);
            r->filterTopic = 0;
            goto fail;
        }
    }
    setAnnouncedUserData(r, cq);
    cl = readerListenerCreate(r);
    // Before the reader: it matches the writers' companions first.
    r->identity = identityChannelForReaders(self->participant, r->topic->name);
    r->handle =
        qelCycloneCreateReader(self->handle, cft != nullptr ? r->filterTopic : r->topic->handle, cq,
                               cl, readerStored, readerLost, r, &r->storing);
    dds_delete_qos(cq);
    dds_delete_listener(cl);
    if (r->handle > 0) {
        dds_guid_t g;
        if (dds_get_guid(r->handle, &g) == 0) {
            std::memcpy(r->guid.data(), g.v, 16);
            r->guidKnown.store(true, std::memory_order_release);
        }
        r->made.store(true, std::memory_order_release);
    }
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
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_DataReader_get_datareader_protocol_status(DDS_DataReader *self,
                                              struct DDS_DataReaderProtocolStatus *status) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(status == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    const ProtocolCounts::Counts c = self->protocol.total();
    *status = DDS_DataReaderProtocolStatus{c.received, c.filtered, c.duplicates};
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_get_matched_publication_datareader_protocol_status(
    DDS_DataReader *self, struct DDS_DataReaderProtocolStatus *status,
    const DDS_InstanceHandle_t *publication_handle) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(status == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(publication_handle == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_GUID_t writer;
    DDS_GUID_from_instance_handle(&writer, publication_handle);
    ProtocolCounts::Counts c;
    if (!self->protocol.ofWriter(writer.value, c))
        return DDS_RETCODE_BAD_PARAMETER;
    *status = DDS_DataReaderProtocolStatus{c.received, c.filtered, c.duplicates};
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Subscriber_delete_datareader(DDS_Subscriber *self,
                                                  DDS_DataReader *reader) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(reader == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(reader->subscriber != self, return DDS_RETCODE_BAD_PARAMETER);
    {
        std::lock_guard<std::mutex> lock(reader->mutex);
        if (!reader->loans.empty())
            return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    readerDestroy(reader);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), 0,
                        max_samples, take != 0};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handle == nullptr || !handle->isValid, return DDS_RETCODE_BAD_PARAMETER);
    // An instance the reader no longer knows (gone with its last sample and writer) is an
    // answer, not the caller's mistake.
    dds_instance_handle_t ih = instanceOf(self, handle);
    if (ih == 0)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), ih,
                        max_samples, take != 0};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_next_instance_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples,
    const DDS_InstanceHandle_t *previous_handle, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), 0,
                        max_samples, take != 0};
    return readNextInstance(self, request, previous_handle, [&](const ReadRequest &s) {
        return lendDynamic(self, s, is_loan, received_data, data_count, info_seq);
    });
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_ReadCondition *condition,
    DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition->reader != self, return DDS_RETCODE_PRECONDITION_NOT_MET);
    ReadRequest request{condition->handle, 0,         0,
                        max_samples,       take != 0, condition->kind == QelConditionKind::Query};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_ReadCondition *condition, DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition->reader != self, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(handle == nullptr || !handle->isValid, return DDS_RETCODE_BAD_PARAMETER);
    // An instance the reader no longer knows (gone with its last sample and writer) is an
    // answer, not the caller's mistake.
    dds_instance_handle_t ih = instanceOf(self, handle);
    if (ih == 0)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{condition->handle, 0,         ih,
                        max_samples,       take != 0, condition->kind == QelConditionKind::Query};
    return lendDynamic(self, request, is_loan, received_data, data_count, info_seq);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_next_instance_w_condition_untypedI(
    DDS_DataReader *self, DDS_Boolean *is_loan, void ***received_data, DDS_Long *data_count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples,
    const DDS_InstanceHandle_t *previous_handle, DDS_ReadCondition *condition,
    DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition->reader != self, return DDS_RETCODE_PRECONDITION_NOT_MET);
    ReadRequest request{condition->handle, 0,         0,
                        max_samples,       take != 0, condition->kind == QelConditionKind::Query};
    return readNextInstance(self, request, previous_handle, [&](const ReadRequest &s) {
        return lendDynamic(self, s, is_loan, received_data, data_count, info_seq);
    });
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_return_loan_untypedI(DDS_DataReader *self, void **received_data,
                                                     DDS_Long,
                                                     struct DDS_SampleInfoSeq *info_seq) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(info_seq == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Samples not of this loan: it stays lent.
    return loanReturn(self, info_seq, [received_data](QelReaderLoan *loan) {
        return received_data == nullptr || received_data == loan->dynamic.data();
    });
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_serialized(
    DDS_DataReader *self, struct DDS_SerializedSample **samples, DDS_Long *count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, DDS_SampleStateMask sample_states,
    DDS_ViewStateMask view_states, DDS_InstanceStateMask instance_states, DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), 0,
                        max_samples, take != 0};
    return lendSerialized(self, request, samples, count, info_seq);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_read_or_take_instance_serialized(
    DDS_DataReader *self, struct DDS_SerializedSample **samples, DDS_Long *count,
    struct DDS_SampleInfoSeq *info_seq, DDS_Long max_samples, const DDS_InstanceHandle_t *handle,
    DDS_SampleStateMask sample_states, DDS_ViewStateMask view_states,
    DDS_InstanceStateMask instance_states, DDS_Boolean take) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handle == nullptr || !handle->isValid, return DDS_RETCODE_BAD_PARAMETER);
    // An instance the reader no longer knows (gone with its last sample and writer) is an
    // answer, not the caller's mistake.
    dds_instance_handle_t ih = instanceOf(self, handle);
    if (ih == 0)
        return DDS_RETCODE_BAD_PARAMETER;
    ReadRequest request{self->handle, maskOf(sample_states, view_states, instance_states), ih,
                        max_samples, take != 0};
    return lendSerialized(self, request, samples, count, info_seq);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_return_loan_serialized(DDS_DataReader *self,
                                                       struct DDS_SerializedSample *samples,
                                                       struct DDS_SampleInfoSeq *info_seq) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(info_seq == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return loanReturn(self, info_seq, [samples](QelReaderLoan *loan) {
        return samples == nullptr || samples == loan->raw.data();
    });
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_get_key_value_untypedI(DDS_DataReader *self, void *key_holder,
                                                       const DDS_InstanceHandle_t *handle) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(key_holder == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handle == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!handle->isValid, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->topic == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::vector<unsigned char> key;
    if (!rawSertypeKey(sertypeOf(self), handle->keyHash.value, key))
        return DDS_RETCODE_BAD_PARAMETER;
    return DDS_DynamicData_from_key_cdr_buffer(static_cast<DDS_DynamicData *>(key_holder),
                                               reinterpret_cast<const char *>(key.data()),
                                               static_cast<DDS_UnsignedLong>(key.size()));
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_InstanceHandle_t DDS_DataReader_lookup_instance_untypedI(DDS_DataReader *self,
                                                             const void *key_holder) try {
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
QEL_DDS_C_BOUNDARY(DDS_HANDLE_NIL)

DDS_Boolean DDS_DataReader_is_instance_handle_compatibleI(DDS_DataReader *self,
                                                          const DDS_InstanceHandle_t *handle) try {
    return self != nullptr && handle != nullptr && handle->keyHash.length == 16;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_ReturnCode_t
DDS_DataReader_get_matched_publications(DDS_DataReader *self,
                                        struct DDS_InstanceHandleSeq *handles) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handles == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    dds_return_t n = dds_get_matched_publications(self->handle, nullptr, 0);
    if (n < 0)
        return fromCyclone(n);
    std::vector<dds_instance_handle_t> ihs(static_cast<size_t>(n) + 1);
    n = dds_get_matched_publications(self->handle, ihs.data(), ihs.size());
    if (n < 0)
        return fromCyclone(n);
    std::vector<DDS_InstanceHandle_t> out;
    for (dds_return_t i = 0; i < n && i < static_cast<dds_return_t>(ihs.size()); ++i) {
        DDS_GUID_t g;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            g = publicationOf(self, ihs[static_cast<size_t>(i)]).guid;
        }
        DDS_InstanceHandle_t h;
        handleFromGuid(g, h);
        out.push_back(h);
    }
    return handleSeqFromVector(handles, out);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataReader_get_subscription_matched_status(DDS_DataReader *self,
                                               struct DDS_SubscriptionMatchedStatus *s) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(s == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    dds_subscription_matched_status_t cs;
    dds_return_t rc = dds_get_subscription_matched_status(self->handle, &cs);
    if (rc < 0)
        return fromCyclone(rc);
    matchedStatusFromCyclone(*s, cs);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_set_listener(DDS_DataReader *self,
                                             const struct DDS_DataReaderListener *listener,
                                             DDS_StatusMask mask) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->listenerMutex);
    self->listener = listener != nullptr ? *listener : DDS_DataReaderListener{};
    self->listenerMask = listener != nullptr ? mask : 0;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_set_drop_hookI(DDS_DataReader *self, DDS_DataReaderDropHookI drop,
                                               void *arg) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->dropHookMutex);
    self->dropHook = drop;
    self->dropHookArg = arg;
    self->hasDropHook = drop != nullptr;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_take_instance_end_identityI(DDS_DataReader *self,
                                                            struct DDS_SampleInfo *info) try {
    DDSLog_precondition(self == nullptr || info == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_GUID_t writer;
    DDS_GUID_from_instance_handle(&writer, &info->publication_handle);
    InstanceEnds::End end;
    if (!self->ends.find(writer.value, info->instance_handle.keyHash.value, true, end))
        return DDS_RETCODE_NO_DATA;
    info->publication_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    info->original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    info->publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    info->original_publication_virtual_guid = writer;
    info->source_guid = writer;
    info->related_source_guid = DDS_GUID_t{};
    fillIdentity(*info, end.writerSeq, end.hasOrigin ? &end.origin : nullptr);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

namespace {

// Records the sample `sn` of the writer `original` as taken, or every one up to it (of the
// instance `instance` alone when given).
DDS_ReturnCode_t skipTaken(DDS_DataReader *self, const DDS_GUID_t *original,
                           const DDS_SequenceNumber_t *sn, bool upTo,
                           const DDS_InstanceHandle_t *instance) {
    DDSLog_precondition(self == nullptr || original == nullptr || sn == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    const int64_t seq = seqOf(*sn);
    if (seq <= 0)
        return DDS_RETCODE_OK;
    TakenSamples::Guid writer;
    std::memcpy(writer.data(), original->value, 16);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (instance != nullptr) {
        TakenSamples::Guid key;
        std::memcpy(key.data(), instance->keyHash.value, 16);
        self->taken.takenUpTo(writer, key, seq);
    } else if (upTo) {
        self->taken.takenUpTo(writer, seq);
    } else {
        self->taken.takenBefore(writer, seq);
    }
    return DDS_RETCODE_OK;
}

} // namespace

DDS_ReturnCode_t DDS_DataReader_skip_up_toI(DDS_DataReader *self, const DDS_GUID_t *original,
                                            const DDS_SequenceNumber_t *sn) try {
    return skipTaken(self, original, sn, true, nullptr);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_skip_instance_up_toI(DDS_DataReader *self,
                                                     const DDS_GUID_t *original,
                                                     const DDS_InstanceHandle_t *instance,
                                                     const DDS_SequenceNumber_t *sn) try {
    DDSLog_precondition(instance == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    return skipTaken(self, original, sn, true, instance);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_refuse_arrivalsI(DDS_DataReader *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    self->refusing = true;
    // A sample that came before is stored within moments: a store never waits.
    while (std::atomic_ref<int>(self->storing).load() != 0)
        std::this_thread::yield();
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_skip_sampleI(DDS_DataReader *self, const DDS_GUID_t *original,
                                             const DDS_SequenceNumber_t *sn) try {
    return skipTaken(self, original, sn, false, nullptr);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DomainParticipant_set_drop_hookI(DDS_DomainParticipant *self,
                                                      const char *topic_name,
                                                      DDS_DataReaderDropHookI drop, void *arg) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(topic_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->dropHooksMutex);
    if (drop == nullptr)
        self->dropHooks.erase(topic_name);
    else
        self->dropHooks[topic_name] = {drop, arg};
    self->anyDropHook = !self->dropHooks.empty();
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_get_qos(DDS_DataReader *self, struct DDS_DataReaderQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    return DDS_DataReaderQos_copy(qos, &self->qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_set_qos(DDS_DataReader *self,
                                        const struct DDS_DataReaderQos *qos) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(qos == nullptr, return DDS_RETCODE_BAD_PARAMETER);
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
    DDS_OctetSeq ownUserData;
    DDS_OctetSeq_initialize(&ownUserData);
    DDS_OctetSeq_copy(&ownUserData, &self->qos.user_data.value);
    DDS_OctetSeq_copy(&self->qos.user_data.value, &qos->user_data.value);
    setAnnouncedUserData(self, cq);
    DDS_OctetSeq_copy(&self->qos.user_data.value, &ownUserData);
    DDS_OctetSeq_finalize(&ownUserData);
    dds_return_t rc = dds_set_qos(self->handle, cq);
    dds_delete_qos(cq);
    if (rc < 0)
        return fromCyclone(rc);
    return DDS_DataReaderQos_copy(&self->qos, qos);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_TopicDescription *DDS_DataReader_get_topicdescription(DDS_DataReader *self) try {
    return self != nullptr ? self->description : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Subscriber *DDS_DataReader_get_subscriber(DDS_DataReader *self) try {
    return self != nullptr ? self->subscriber : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
