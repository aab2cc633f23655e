// Remote-writer queues of readers: injected samples go into the Cyclone reader's own history
// under an instance id of ours, so reads, conditions and listeners treat them as received, and
// their instances as registered by the writers the samples are copies of.
#include <cstring>

#include "CycloneReader.h"
#include "Impl.hpp"
#include "RawType.hpp"
#include "TypeGlue.hpp"

using namespace qel::dds;

namespace {

using GuidKey = std::array<unsigned char, 16>;

GuidKey keyOf(const DDS_GUID_t &guid) {
    GuidKey k;
    std::memcpy(k.data(), guid.value, 16);
    return k;
}

enum class Injected { Sample, Dispose, Unregister };

// A serdata of the reader's type for the sample: key only for a dispose or unregister.
RawSerdata *serdataFor(const ddsi_sertype *type, const DDS_SerializedSample *s, Injected kind) {
    const auto *st = reinterpret_cast<const RawSertype *>(type);
    if (kind == Injected::Sample || s->key_only || !st->keyed)
        return rawSerdataNew(type, kind != Injected::Sample || s->key_only, s->buffer, s->length);
    std::vector<unsigned char> key;
    if (!glue::keyOnlyBuffer(st->type, s->buffer, s->length, key))
        return nullptr;
    return rawSerdataNew(type, true, key.data(), static_cast<uint32_t>(key.size()));
}

DDS_ReturnCode_t inject(DDS_DataReader *self, const DDS_GUID_t *writerGuid,
                        const DDS_SerializedSample *sample, const DDS_WriteParams_t *params,
                        Injected kind);

// The sample stored is a copy of one the writer `original` wrote: the reader takes its instance as
// registered by that writer, as a reader that had received the sample from it would, so that the
// instance ends when that writer leaves; when it left with autodispose already, the instance is
// disposed in its name at once. (Storing the copy made the reader forget what it had adopted of
// the instance before.) Out of memory, the instance is left to the queue's writer.
void endAsOriginal(DDS_DataReader *self, const DDS_GUID_t *writerGuid,
                   const DDS_SerializedSample *sample, const DDS_WriteParams_t *params) {
    DDS_SampleInfo info{};
    info.valid_data = DDS_BOOLEAN_TRUE;
    info.instance_state = DDS_ALIVE_INSTANCE_STATE;
    info.original_publication_virtual_guid = params->identity.writer_guid;
    if (DDS_DataReader_adopt_instanceI(self, &info, sample) == DDS_RETCODE_ALREADY_DELETED) {
        DDS_WriteParams_t end = *params;
        end.identity.sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
        inject(self, writerGuid, sample, &end, Injected::Dispose);
    }
}

DDS_ReturnCode_t inject(DDS_DataReader *self, const DDS_GUID_t *writerGuid,
                        const DDS_SerializedSample *sample, const DDS_WriteParams_t *params,
                        Injected kind) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(writerGuid == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(sample == nullptr || sample->buffer == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(params == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->topic == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    uint64_t iid = 0;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        auto it = self->remoteQueues.find(keyOf(*writerGuid));
        DDSLog_precondition(it == self->remoteQueues.end(),
                            return DDS_RETCODE_PRECONDITION_NOT_MET);
        iid = it->second;
    }
    RawSerdata *d = serdataFor(self->topic->sertype, sample, kind);
    if (d == nullptr) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "sample for the remote writer queue");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    auto *origin = new (std::nothrow)
        SampleOrigin{params->identity.writer_guid, seqOf(params->identity.sequence_number),
                     params->source_guid, params->related_source_guid, true};
    d->origin.store(origin, std::memory_order_relaxed);
    if (origin == nullptr) {
        ddsi_serdata_unref(&d->c);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    d->c.statusinfo = kind == Injected::Dispose      ? NN_STATUSINFO_DISPOSE
                      : kind == Injected::Unregister ? NN_STATUSINFO_UNREGISTER
                                                     : 0;
    d->c.timestamp.v = DDS_Time_is_invalid(&params->source_timestamp)
                           ? dds_time()
                           : DDS_Time_to_nanosecs(&params->source_timestamp);
    int stored = qelCycloneReaderStore(self->handle, writerGuid->value, iid, &d->c);
    ddsi_serdata_unref(&d->c);
    if (!stored)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    if (kind == Injected::Sample)
        endAsOriginal(self, writerGuid, sample, params);
    return DDS_RETCODE_OK;
}

} // namespace

extern "C" {

DDS_ReturnCode_t DDS_DataReader_assert_remote_writer_queue(DDS_DataReader *self,
                                                           const DDS_GUID_t *writer_guid,
                                                           const struct DDS_DataWriterQos *) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(writer_guid == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    const GuidKey key = keyOf(*writer_guid);
    if (self->remoteQueues.count(key) > 0)
        return DDS_RETCODE_OK;
    const uint64_t iid = qelCycloneNewInstanceId();
    // The reads name the queue's writer as the publication of its samples.
    QelPublication pub;
    pub.guid = *writer_guid;
    pub.ignoreGeneration = self->participant->ignoreGeneration.load();
    self->publications.emplace(iid, pub);
    self->remoteQueues.emplace(key, iid);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(
    DDS_DataReader *self, const DDS_GUID_t *writer_guid, const struct DDS_SerializedSample *sample,
    const struct DDS_WriteParams_t *params) try {
    return inject(self, writer_guid, sample, params, Injected::Sample);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(
    DDS_DataReader *self, const DDS_GUID_t *writer_guid, const struct DDS_SerializedSample *sample,
    const struct DDS_WriteParams_t *params) try {
    return inject(self, writer_guid, sample, params, Injected::Dispose);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(
    DDS_DataReader *self, const DDS_GUID_t *writer_guid, const struct DDS_SerializedSample *sample,
    const struct DDS_WriteParams_t *params) try {
    return inject(self, writer_guid, sample, params, Injected::Unregister);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
