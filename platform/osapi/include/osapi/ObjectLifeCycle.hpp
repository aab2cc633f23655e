// How the engine's and the persistence service's objects are made and deleted: allocate the
// record, initialize it, free it again when that fails; finalize and free it on the way out. A
// class's `_new` and `_delete` say only what is theirs (preconditions, which initialize and
// finalize, what its failures are called) and leave the skeleton here. Failures are logged
// through the caller's log path (QELLogPath).
//
// A plain C record (trivially constructible and destructible) comes zeroed from the OS layer's
// heap; a record with C++ members is value-initialized by `new (std::nothrow)`. freeObject and
// the deletes release each the way it was made.
#pragma once

#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Heap.h"
#include "osapi/Messages.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace qel::osapi {

// What a failed allocation logs: by default the OS layer's out-of-heap message with the record's
// size; a kind of object whose failure is named otherwise gives a template of one string and the
// object's name (named), or of a string and a size (namedWithSize).
struct OutOfMemory {
    enum class Form { heapStructure, named, namedWithSize };
    Form form = Form::heapStructure;
    const QELLogMessage *message = nullptr;
    const char *text = nullptr;

    static OutOfMemory named(const QELLogMessage &message, const char *text) {
        return {Form::named, &message, text};
    }
    static OutOfMemory namedWithSize(const QELLogMessage &message, const char *text) {
        return {Form::namedWithSize, &message, text};
    }
};

template <typename Record>
inline constexpr bool kPlainRecord =
    std::is_trivially_default_constructible_v<Record> &&std::is_trivially_destructible_v<Record>;

inline void logOutOfMemory(const QELLogPath &log, const OutOfMemory &outOfMemory, size_t size) {
    switch (outOfMemory.form) {
    case OutOfMemory::Form::heapStructure:
        QELLogPath_exception(&log, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                             static_cast<int>(size));
        break;
    case OutOfMemory::Form::named:
        QELLogPath_exception(&log, *outOfMemory.message, outOfMemory.text);
        break;
    case OutOfMemory::Form::namedWithSize:
        QELLogPath_exception(&log, *outOfMemory.message, outOfMemory.text, size);
        break;
    }
}

// A zeroed (value-initialized) Record, or NULL after logging the failed allocation.
template <typename Record>
Record *allocateObject(const QELLogPath &log, const OutOfMemory &outOfMemory = {}) {
    Record *self = nullptr;
    if constexpr (kPlainRecord<Record>) {
        self = static_cast<Record *>(QELOsapiHeap_allocateStructure(sizeof(Record)));
    } else {
        self = new (std::nothrow) Record();
    }
    if (self == nullptr) {
        logOutOfMemory(log, outOfMemory, sizeof(Record));
    }
    return self;
}

// Releases what allocateObject made (NULL: nothing).
template <typename Record> void freeObject(Record *self) {
    if constexpr (kPlainRecord<Record>) {
        QELOsapiHeap_free(self);
    } else {
        delete self;
    }
}

// A new Record initialized by `initialize(record, args...)`; NULL when either step fails, the
// failed initialization logged as that of `description` (NULL: the initialize logs its own). An
// exception out of the initialize frees the record on its way to the caller's boundary.
template <typename Record, typename Result, typename... Params, typename... Args>
Record *newObject(const QELLogPath &log, const char *description, const OutOfMemory &outOfMemory,
                  Result (*initialize)(Record *, Params...), Args &&...args) {
    Record *self = allocateObject<Record>(log, outOfMemory);
    if (self == nullptr) {
        return nullptr;
    }
    bool initialized = false;
    try {
        initialized = initialize(self, std::forward<Args>(args)...);
    } catch (...) {
        freeObject(self);
        throw;
    }
    if (!initialized) {
        if (description != nullptr) {
            QELLogPath_exception(&log, QEL_LOG_INIT_FAILURE_s, description);
        }
        freeObject(self);
        return nullptr;
    }
    return self;
}

template <typename Record, typename Result, typename... Params, typename... Args>
Record *newObject(const QELLogPath &log, const char *description,
                  Result (*initialize)(Record *, Params...), Args &&...args) {
    return newObject(log, description, OutOfMemory{}, initialize, std::forward<Args>(args)...);
}

// Finalizes and frees an object made by newObject, whatever the finalize says; NULL is a logged
// precondition failure. The object may be passed as the base record it starts with.
template <typename Record, typename Result>
void deleteObject(const QELLogPath &log, void *self, Result (*finalize)(Record *)) {
    QELLogPath_preconditionNull(&log, self, return );
    finalize(static_cast<Record *>(self));
    freeObject(static_cast<Record *>(self));
}

// The same where NULL stands for no object: nothing to delete, nothing logged.
template <typename Record, typename Result>
void deleteObjectIfAny(Record *self, Result (*finalize)(Record *)) {
    if (self != nullptr) {
        finalize(self);
        freeObject(self);
    }
}

// The same for an object whose finalize can refuse (0: the object still runs and stays
// allocated); 1 when the object was finalized and freed, 0 otherwise.
template <typename Record, typename Result>
int deleteObjectIfFinalized(const QELLogPath &log, void *self, Result (*finalize)(Record *)) {
    QELLogPath_preconditionNull(&log, self, return 0);
    if (!finalize(static_cast<Record *>(self))) {
        return 0;
    }
    freeObject(static_cast<Record *>(self));
    return 1;
}

} // namespace qel::osapi
