/* Stream information records built by discovery; their strings come from the C allocator. */
#include "osapi/ObjectLifeCycle.hpp"
#include "qel/routing/Infrastructure.h"

#include "osapi/Heap.h"
#include "router/log/RouterLog.h"
#include "router/sdkLib/StringSeqCopy.h"

#include <cstdlib>
#include <cstring>

// Builds, copies and releases the records that describe a stream: its name, its type and its
// partition strings. Initialization first empties the whole record, so finalization can clean up
// after any partial failure, and the two constructors pass it to the object allocator as their
// initializer. The type representation is stored as a bare pointer and is not freed here.
// Partition sequences have a capacity separate from their count, and both the copy and the release
// depend on unused slots holding null or an allocated string.
#define SUBMODULE ROUTER_SUBMODULE_MASK_SERVICE

namespace {

// Null passes through, so the caller has to tell a missing input from a failed copy. The result
// must be released with free, as finalize does.
char *cDup(const char *text) {
    return text != nullptr ? strdup(text) : nullptr;
}

} // namespace

extern "C" {

DDS_Boolean QEL_RoutingServiceStreamInfo_initialize(QEL_RoutingServiceStreamInfo *self,
                                                    DDS_Boolean disposed, const char *stream_name,
                                                    const char *registered_type_name,
                                                    DDS_Long type_representation_kind,
                                                    void *type_representation) try {
    if (self == nullptr || stream_name == nullptr) {
        return DDS_BOOLEAN_FALSE;
    }
    // Every member, the partitions included: finalize frees them, and a caller's record on the
    // stack holds garbage until here.
    *self = QEL_RoutingServiceStreamInfo{};
    self->stream_name = cDup(stream_name);
    self->type_info.type_name = cDup(registered_type_name);
    // The type name is optional, so its null copy is an error only if a name was given. The stream
    // name was checked at the top and must have been copied.
    if (self->stream_name == nullptr ||
        (registered_type_name != nullptr && self->type_info.type_name == nullptr)) {
        // Works on the half-built record because members not yet set are null, and freeing null
        // does nothing.
        QEL_RoutingServiceStreamInfo_finalize(self);
        return DDS_BOOLEAN_FALSE;
    }
    self->disposed = disposed;
    self->type_info.can_be_optimized = DDS_BOOLEAN_TRUE;
    self->type_info.type_representation_kind = type_representation_kind;
    // Stored without copying and left alone by finalize, so its owner must keep it valid while the
    // record is in use.
    self->type_info.type_representation = type_representation;
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceStreamInfo_finalize(QEL_RoutingServiceStreamInfo *self) try {
    if (self == nullptr) {
        return;
    }
    QEL_RoutingServiceStringSeq *partition = &self->partition;
    if (partition->element_array != nullptr) {
        // Runs to the capacity, not the count, because slots beyond the count may still hold
        // strings from an earlier, longer copy. With capacity 5 and count 2, all 5 slots are
        // freed.
        for (DDS_Long i = 0; i < partition->element_count_max; ++i) {
            std::free(partition->element_array[i]);
        }
        std::free(partition->element_array);
    }
    // Clearing the pointers and counts makes a second finalize harmless and lets the sequence be
    // used again as an empty one.
    partition->element_array = nullptr;
    partition->element_count = 0;
    partition->element_count_max = 0;
    std::free(self->stream_name);
    self->stream_name = nullptr;
    std::free(self->type_info.type_name);
    self->type_info.type_name = nullptr;
}
ROUTER_C_BOUNDARY()

struct QEL_RoutingServiceStreamInfo *QEL_RoutingServiceStreamInfo_new_discovered(
    const char *stream_name, const char *registered_type_name, DDS_Long type_representation_kind,
    void *type_representation) try {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr,
                                 QEL_RoutingServiceStreamInfo_initialize, DDS_BOOLEAN_FALSE,
                                 stream_name, registered_type_name, type_representation_kind,
                                 type_representation);
}
ROUTER_C_BOUNDARY(nullptr)

struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceStreamInfo_new_disposed(const char *stream_name) try {
    // A disposed stream is described by its name alone, with no type name or representation.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr,
                                 QEL_RoutingServiceStreamInfo_initialize, DDS_BOOLEAN_TRUE,
                                 stream_name, nullptr, 0, nullptr);
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceStreamInfo_delete(QEL_RoutingServiceStreamInfo *self) try {
    if (self == nullptr) {
        return;
    }
    // The strings are separate allocations and can be reached only through the record, so they go
    // first.
    QEL_RoutingServiceStreamInfo_finalize(self);
    qel::osapi::freeObject(self);
}
ROUTER_C_BOUNDARY()

ROUTERStringSeqCopyResult ROUTERStringSeq_copyI(QEL_RoutingServiceStringSeq *dest,
                                                const QEL_RoutingServiceStringSeq *source,
                                                size_t *failedLength) {
    // A count of 0 with no array is a valid empty source; a positive count without an array is
    // refused.
    if (source->element_count < 0 ||
        (source->element_count > 0 && source->element_array == nullptr)) {
        *failedLength = 0;
        return ROUTER_STRING_SEQ_COPY_NULL_ELEMENT;
    }
    // Checks all elements before the first change to dest, so a refused source leaves it
    // untouched.
    for (DDS_Long i = 0; i < source->element_count; ++i) {
        if (source->element_array[i] == nullptr) {
            *failedLength = static_cast<size_t>(i);
            return ROUTER_STRING_SEQ_COPY_NULL_ELEMENT;
        }
    }
    // Grows only when the capacity is too small. Copying 2 strings into a capacity of 5 keeps the
    // array, sets the count to 2 and leaves slots 2 to 4 as they were.
    if (dest->element_count_max < source->element_count) {
        auto *array = static_cast<char **>(std::realloc(
            dest->element_array, sizeof(char *) * static_cast<size_t>(source->element_count)));
        // A failed realloc leaves the old block valid, and dest still points to it with its old
        // counts.
        if (array == nullptr) {
            return ROUTER_STRING_SEQ_COPY_NO_ARRAY;
        }
        // The added memory is uninitialized. Growing from 2 to 5 sets slots 2 to 4 to null, so the
        // realloc below acts as a first allocation there and finalize can free them.
        for (DDS_Long i = dest->element_count_max; i < source->element_count; ++i) {
            array[i] = nullptr;
        }
        // Recorded before any string is copied: realloc may have moved the block, and a later
        // failure must still leave dest pointing to the valid one.
        dest->element_array = array;
        dest->element_count_max = source->element_count;
    }
    dest->element_count = source->element_count;
    for (DDS_Long i = 0; i < source->element_count; ++i) {
        const size_t length = std::strlen(source->element_array[i]);
        // Reuses the slot's present string as the block to resize, with one extra byte for the
        // terminator. The result is held apart so that on failure the slot keeps its old string.
        // Earlier slots already have the new text by then, so dest is mixed but can still be
        // finalized.
        char *element = static_cast<char *>(std::realloc(dest->element_array[i], length + 1));
        if (element == nullptr) {
            *failedLength = length;
            return ROUTER_STRING_SEQ_COPY_NO_STRING;
        }
        std::memcpy(element, source->element_array[i], length + 1);
        dest->element_array[i] = element;
    }
    return ROUTER_STRING_SEQ_COPY_OK;
}

struct QEL_RoutingServiceStringSeq *
QEL_RoutingServiceStringSeq_copy(QEL_RoutingServiceStringSeq *dest,
                                 const QEL_RoutingServiceStringSeq *source) try {
    size_t failedLength = 0;
    // The null tests must come first, because the shared copy reads both pointers unchecked. The
    // kinds of failure all become a null result here, and failedLength is dropped.
    if (dest == nullptr || source == nullptr ||
        ROUTERStringSeq_copyI(dest, source, &failedLength) != ROUTER_STRING_SEQ_COPY_OK) {
        return nullptr;
    }
    return dest;
}
ROUTER_C_BOUNDARY(nullptr)

} // extern "C"
