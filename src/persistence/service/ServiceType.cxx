/*
 * Moves application samples as opaque octets: deserialization copies a received stream into a
 * sample, serialization appends that sample to an outgoing stream, and neither interprets more
 * than the header's identifier. The batchSample flag set on reception tells the later calls
 * whether data begins with a header. In a batch the header is read once into the reader's option,
 * so that call has to precede the calls for the members, which take their identifier from there.
 * The data sequence either borrows desDataBuffer or owns its buffer, and which of the two holds is
 * settled before the sequence is enlarged or its memory freed.
 */
#include "persistence/service/ServiceType.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"

#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

constexpr DDS_Long kHeaderSize = 4;

/* Leaves `data` empty and owning no buffer: an owned buffer is freed, a loan given back. */
bool releaseData(struct DDS_OctetSeq *data) {
    if (DDS_OctetSeq_has_ownership(data)) {
        return DDS_OctetSeq_finalize(data);
    }
    return DDS_OctetSeq_unloan(data);
}

/* Appends `count` octets to `stream`; the stream keeps its length when this fails. */
bool append(struct DDS_OctetSeq *stream, const DDS_Octet *octets, DDS_Long count) {
    // The old length is the write position. The buffer pointer is fetched only after the length is
    // set, because growing may move the buffer: with 4 octets present and 16 to add, the length
    // becomes 20 and the copy starts at offset 4.
    DDS_Long length = DDS_OctetSeq_get_length(stream);
    if (!DDS_OctetSeq_set_length(stream, length + count)) {
        return false;
    }
    // An empty body may come with a null pointer, which memcpy must not be given.
    if (count > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(stream) + length, octets,
                    static_cast<size_t>(count));
    }
    return true;
}

/* A header of our own making must be one a reader can decode. */
bool appendHeader(struct DDS_OctetSeq *stream, const DDS_Octet *header) {
    return ServiceType_isValidEncapsulation(header) && append(stream, header, kHeaderSize);
}

} // namespace

extern "C" {

// Expects raw memory: desDataBuffer is overwritten without being freed, so calling this on a
// sample in use would leak its reception buffer.
int ServiceType_initialize(struct ServiceType *sample) {
    PERSISTENCELog_preconditionNull(SUBMODULE, sample, return 0);
    sample->key = DDS_HANDLE_NIL;
    sample->batchSample = 0;
    std::memset(sample->encapsulation, 0, sizeof(sample->encapsulation));
    sample->desDataBuffer = nullptr;
    return DDS_OctetSeq_initialize(&sample->data) ? 1 : 0;
}

int ServiceType_finalize(struct ServiceType *sample) {
    PERSISTENCELog_preconditionNull(SUBMODULE, sample, return 0);
    int ok = 1;
    // The sequence goes first because it may still be borrowing desDataBuffer, which is freed
    // below. A failed release is reported in the result but does not stop that free.
    if (!releaseData(&sample->data)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "Sample unloan");
        ok = 0;
    }
    QELOsapiHeap_free(sample->desDataBuffer);
    sample->desDataBuffer = nullptr;
    return ok;
}

int ServiceType_copy(struct ServiceType *dst, const struct ServiceType *src) {
    PERSISTENCELog_preconditionNull(SUBMODULE, dst, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, src, return 0);
    // Copying a sample onto itself would hand memcpy overlapping regions.
    if (dst == src) {
        return 1;
    }
    dst->key = src->key;
    dst->batchSample = src->batchSample;
    std::memcpy(dst->encapsulation, src->encapsulation, sizeof(dst->encapsulation));
    DDS_Long length = DDS_OctetSeq_get_length(&src->data);
    // A large enough destination buffer is reused, borrowed or owned. Otherwise it is released
    // first, since a loaned sequence cannot be resized: with 64 octets on loan and 100 to copy,
    // the loan ends and data gets its own 100, while desDataBuffer stays with dst for later
    // receptions.
    if (length > DDS_OctetSeq_get_maximum(&dst->data)) {
        if (!releaseData(&dst->data) || !DDS_OctetSeq_set_maximum(&dst->data, length)) {
            return 0;
        }
    }
    if (!DDS_OctetSeq_set_length(&dst->data, length)) {
        return 0;
    }
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&dst->data),
                    DDS_OctetSeq_get_contiguous_buffer(&src->data), static_cast<size_t>(length));
    }
    return 1;
}

struct ServiceType *ServiceTypePluginSupport_create_data(void) {
    struct ServiceType *sample = nullptr;
    (sample = qel::osapi::allocateObject<ServiceType>(PERSISTENCELog_path(SUBMODULE)));
    if (sample == nullptr) {
        return nullptr;
    }
    if (!ServiceType_initialize(sample)) {
        QELOsapiHeap_free(sample);
        return nullptr;
    }
    return sample;
}

void ServiceTypePluginSupport_destroy_data(struct ServiceType *sample) {
    if (sample == nullptr) {
        return;
    }
    ServiceType_finalize(sample);
    QELOsapiHeap_free(sample);
}

int ServiceType_isValidEncapsulation(const DDS_Octet *header) {
    // Only the first two octets count, so the options octets never make a header invalid: 00 07 is
    // accepted, 00 04 is not. The caller guarantees that the octets exist.
    if (header[0] != 0) {
        return 0;
    }
    /* CDR, PL_CDR (BE, LE), then CDR2, D_CDR2, PL_CDR2 (BE, LE); 4 and 5 are not data. */
    return header[1] <= 3 || (header[1] >= 6 && header[1] <= 11);
}

int ServiceTypePlugin_deserialize(struct ServiceType **sample, const DDS_Octet *stream,
                                  DDS_Long streamLength, int deserialize_encapsulation,
                                  int deserialize_sample,
                                  struct ServiceTypeDeserializeOption *option) {
    // These macros take the condition that must not hold. A null sample pointer is therefore
    // accepted only when the header alone is read, and the check below does not dereference it in
    // that case.
    PERSISTENCELog_precondition(SUBMODULE, sample == ((void *)0) && !deserialize_encapsulation,
                                return 0);
    PERSISTENCELog_precondition(SUBMODULE, sample == ((void *)0) && deserialize_sample, return 0);
    if (option == nullptr || streamLength < 0 || (stream == nullptr && streamLength > 0) ||
        ((deserialize_sample || !deserialize_encapsulation) && *sample == nullptr)) {
        return 0;
    }
    if (deserialize_encapsulation) {
        if (streamLength < kHeaderSize || !ServiceType_isValidEncapsulation(stream)) {
            return 0;
        }
        // The option keeps the header beyond this call, so batch members that arrive later without
        // one can still be given its identifier.
        std::memcpy(option->encapsulation, stream, kHeaderSize);
        if (deserialize_sample) {
            (*sample)->batchSample = 0;
        }
    } else {
        (*sample)->batchSample = 1;
    }
    if (!deserialize_sample) {
        return 1;
    }
    struct ServiceType *s = *sample;
    const DDS_Long minSize = option->min_serialized_buffer_size;
    /* A limit of 0 means a buffer per sample, never a zero-length reception buffer. */
    if (s->desDataBuffer == nullptr && minSize > 0) {
        s->desDataBuffer = static_cast<DDS_Octet *>(
            QELOsapiHeap_allocateArray(static_cast<size_t>(minSize), sizeof(DDS_Octet)));
        if (s->desDataBuffer == nullptr) {
            return 0;
        }
    }
    // Frees the buffer a previous larger sample may have left, so that the sequence is empty and
    // can take a loan. A loan still in place from an earlier sample is kept and used again.
    if (DDS_OctetSeq_has_ownership(&s->data) && !DDS_OctetSeq_finalize(&s->data)) {
        return 0;
    }
    const DDS_Long n = streamLength;
    // The size compared includes the header for a sample that has one. With a limit of 16, a
    // 12-octet body plus header fits exactly, while 13 octets of body make 17 and end the loan, so
    // that setting the length works on a buffer of the sequence's own.
    if (n > minSize || s->desDataBuffer == nullptr) {
        if (!DDS_OctetSeq_has_ownership(&s->data) && !DDS_OctetSeq_unloan(&s->data)) {
            return 0;
        }
    } else if (DDS_OctetSeq_has_ownership(&s->data) &&
               !DDS_OctetSeq_loan_contiguous(&s->data, s->desDataBuffer, 0, minSize)) {
        return 0;
    }
    // Only the identifier is kept here, with the options zeroed. The received options octets
    // survive in data when the sample carries its own header.
    s->encapsulation[0] = option->encapsulation[0];
    s->encapsulation[1] = option->encapsulation[1];
    s->encapsulation[2] = 0;
    s->encapsulation[3] = 0;
    if (!DDS_OctetSeq_set_length(&s->data, n)) {
        return 0;
    }
    DDS_Octet *data = DDS_OctetSeq_get_contiguous_buffer(&s->data);
    if (s->batchSample) {
        if (n > 0) {
            std::memcpy(data, stream, static_cast<size_t>(n));
        }
    } else {
        // This branch is reached only when the header was read in this same call, so the option
        // holds this sample's header and n is at least 4.
        std::memcpy(data, option->encapsulation, kHeaderSize);
        std::memcpy(data + kHeaderSize, stream + kHeaderSize, static_cast<size_t>(n - kHeaderSize));
    }
    return 1;
}

int ServiceTypePlugin_serialize(int batching, const struct ServiceType *sample,
                                struct DDS_OctetSeq *stream, int serialize_encapsulation,
                                int serialize_sample,
                                const struct ServiceTypeSerializeOption *option) {
    PERSISTENCELog_preconditionNull(SUBMODULE, stream, return 0);
    const DDS_Long startLength = DDS_OctetSeq_get_length(stream);
    const DDS_Octet *data = nullptr;
    DDS_Long length = 0;
    // The body is looked at only if it will be written, so a batching call for the header alone
    // succeeds whatever the sample holds.
    if (sample != nullptr && (!batching || serialize_sample)) {
        data = DDS_OctetSeq_get_contiguous_buffer(&sample->data);
        length = DDS_OctetSeq_get_length(&sample->data);
        /* A sample with its own header but too short to hold it has nothing to re-send. */
        if (!sample->batchSample && length < kHeaderSize) {
            return 0;
        }
    }
    bool ok = true;
    // Without batching the two serialize flags and the option are ignored, and header and body are
    // always written together. Without a sample, the branch below can still write the option's
    // header.
    if (!batching && sample != nullptr) {
        if (sample->batchSample) {
            ok = appendHeader(stream, sample->encapsulation) && append(stream, data, length);
        } else {
            ok = appendHeader(stream, data) &&
                 append(stream, data + kHeaderSize, length - kHeaderSize);
        }
    } else {
        if (serialize_encapsulation) {
            ok = option != nullptr && appendHeader(stream, option->encapsulation);
        }
        if (ok && serialize_sample && sample != nullptr) {
            // In a batch the body follows a header shared by all members, so a sample's own header
            // is skipped: 20 octets of data add 16. The length check above keeps this subtraction
            // from going negative.
            ok = sample->batchSample ? append(stream, data, length)
                                     : append(stream, data + kHeaderSize, length - kHeaderSize);
        }
    }
    if (!ok) {
        // The header may already have been appended when the body fails. Starting from 12 octets,
        // the stream could stand at 16 and is cut back to 12.
        DDS_OctetSeq_set_length(stream, startLength);
        return 0;
    }
    return 1;
}

int ServiceType_getSerialized(const struct ServiceType *sample, const DDS_Octet **octets,
                              DDS_Long *length) {
    PERSISTENCELog_precondition(
        SUBMODULE, sample == nullptr || octets == nullptr || length == nullptr, return 0);
    const DDS_Octet *data = DDS_OctetSeq_get_contiguous_buffer(&sample->data);
    const DDS_Long n = DDS_OctetSeq_get_length(&sample->data);
    // The length is tested before the identifier so that the header octets are known to exist. On
    // failure the outputs stay untouched; on success the pointer refers to the sample's own buffer
    // and holds only until its data is changed or released.
    if (sample->batchSample || n < kHeaderSize || !ServiceType_isValidEncapsulation(data)) {
        return 0;
    }
    *octets = data;
    *length = n;
    return 1;
}

} // extern "C"
