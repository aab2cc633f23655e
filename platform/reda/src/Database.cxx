/*
 * Keeps keyed records in ordered in-memory tables and gives each worker a cursor to find, walk,
 * insert, change and remove them. A caller creates a table, obtains a cursor through a per-worker
 * holder, starts it, optionally locks the table, positions it, works on the record and finishes
 * it. Records are shared between the table's map and the cursors standing on them, so removal only
 * unlinks a record and flags it. Two kinds of lock are at work: short std::mutex sections protect
 * the containers, while exclusive areas, held across calls, protect read-write data and table-wide
 * locking.
 */
#include "reda/Database.h"

#include "RedaLog.hpp"

#include "log/Log.h"
#include "reda/Worker.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Storage of one key or area, aligned for any of the types a table may hold.
struct Area {
    // Elements of max_align_t give the start of the block the strictest fundamental alignment,
    // which a plain byte array held as a member would not promise.
    std::unique_ptr<std::max_align_t[]> data;
    size_t size = 0;

    // Rounds the byte count up to whole max_align_t elements. If an element takes 32 bytes, a
    // request for 40 gives (40 + 31) / 32 = 2 elements, 64 bytes, of which size still records 40.
    void allocate(size_t bytes, const void *initial) {
        size = bytes;
        // A size of zero means that the table has no such area: nothing is allocated and get()
        // returns null.
        if (bytes == 0) {
            return;
        }
        const size_t count = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        data.reset(new std::max_align_t[count]);
        // Byte by byte: value-initialising the elements may leave their padding as it was.
        std::memset(data.get(), 0, count * sizeof(std::max_align_t));
        // Without initial content the block stays zeroed, which is how every read-write area
        // begins.
        if (initial != nullptr) {
            std::memcpy(data.get(), initial, bytes);
        }
    }
    void *get() const { return size == 0 ? nullptr : data.get(); }
};

// One row with its storage. The map entry points at the bytes in key, so the record has to live at
// least as long as its entry; the RecordPtr stored beside that pointer ensures it.
struct Record {
    Area key;
    Area readOnly;
    Area readWrite;
    // Slot in the table's slots vector; together with epoch it identifies the record in a weak
    // reference. Slots are reused, so the index alone is not enough.
    unsigned int index = 0;
    unsigned int epoch = 0;
    // Set under the table's mutex when the record leaves the table; cursors that still stand on
    // it keep it alive and see it gone.
    bool removed = false;
    // Area entered while the read-write data is copied or modified: the one passed at insertion,
    // or the table's own area when none was passed.
    REDAExclusiveArea *ea = nullptr;
};

using RecordPtr = std::shared_ptr<Record>;

// Turns the three-way comparison of the key type into the strict "less than" that std::map needs.
// Two keys are the same row when neither compares below the other.
struct KeyLess {
    REDAOrderedDataType_compareFunction compare;
    bool operator()(const void *left, const void *right) const { return compare(left, right) < 0; }
};

void setReason(int *failReason, REDACursorFailReason reason) {
    if (failReason != nullptr) {
        *failReason = reason;
    }
}

} // namespace

// A table, its area layouts and its rows. An area whose descriptor has size zero is absent from
// the records.
struct REDATable {
    REDADatabase *database;
    std::string name;
    REDAOrderedDataType key;
    REDAOrderedDataType readOnly;
    REDAOrderedDataType readWrite;
    // Area entered by REDACursor_lockTable, and the default for records inserted without one of
    // their own. It is separate from the mutex below and is held for as long as the caller wishes.
    REDAExclusiveArea *ea;
    // Guards the containers below; held only for the length of one container operation.
    std::mutex mutex;
    // The keys are pointers into the records' own key areas, not to caller memory. Erasing an
    // entry drops pointer and owning reference together.
    std::map<const void *, RecordPtr, KeyLess> rows;
    // Weak references name a slot and the epoch of the record that had it.
    std::vector<std::weak_ptr<Record>> slots;
    // Indices in slots that a new record may take, last freed first, so the vector grows only when
    // no slot is free.
    std::vector<unsigned int> freeSlots;
    // Advances with each insertion, so a new record in a reused slot differs from the previous
    // one. It starts at 1 because the table's own reference carries epoch 0 and must not match the
    // first record.
    unsigned int nextEpoch = 1;

    REDATable(REDADatabase *db, const char *tableName, const REDAOrderedDataType &keyType,
              REDAExclusiveArea *tableEA)
        : database(db), name(tableName), key(keyType), readOnly{}, readWrite{}, ea(tableEA),
          rows(KeyLess{keyType.compare}) {}
};

// Registry of the live tables. Its mutex guards the set alone; the content of a table is guarded
// by that table's mutex.
struct REDADatabase {
    REDAWorkerFactory *workerFactory;
    REDAExclusiveArea *adminEA;
    std::mutex mutex;
    std::set<REDATable *> tables;
};

// Position and locks of one worker in one table. Three positions exist: before the first record
// (beforeFirst set), on a record (current set), and past the end (neither).
struct REDACursor {
    REDATable *table = nullptr;
    REDAWorker *worker = nullptr;
    // The area the locks were taken on: it outlives a table removed while locked.
    REDAExclusiveArea *lockedEA = nullptr;
    // Number of lockTable calls not yet undone; the area is entered once for each, so it must be
    // left as many times.
    int lockCount = 0;
    bool beforeFirst = true;
    RecordPtr current;
    // The record whose read-write area is open, with its area entered.
    RecordPtr modifying;
};

// Owns one cursor per worker. The mutex covers the map only; a cursor itself has no lock and
// belongs to its worker.
struct REDACursorPerWorker {
    REDATable *table;
    std::mutex mutex;
    std::map<REDAWorker *, std::unique_ptr<REDACursor>> cursors;
};

extern "C" {

// Checks the form of the reference only. Whether the record still exists is found out by
// REDACursor_gotoWeakReference.
int REDAWeakReference_isValid(const struct REDAWeakReference *self) try {
    return self != nullptr && self->_manager != nullptr &&
           self->_index != REDA_WEAK_REFERENCE_INDEX_INVALID;
}
// The body is a function try block, which C++ does not accept without a handler, so this macro
// supplies it for each entry point.
QEL_REDA_C_BOUNDARY(0)

void REDAWeakReference_invalidate(struct REDAWeakReference *self) try {
    if (self != nullptr) {
        *self = REDA_WEAK_REFERENCE_INVALID;
    }
}
QEL_REDA_C_BOUNDARY()

int REDAWeakReference_compare(const void *left, const void *right) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, left, return -1);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, right, return 1);
    const auto *l = static_cast<const REDAWeakReference *>(left);
    const auto *r = static_cast<const REDAWeakReference *>(right);
    // Orders by table, then slot, then epoch: within one table, index 3 with epoch 9 comes before
    // index 4 with epoch 2. Epochs matter only for references to the same slot.
    if (l->_manager != r->_manager) {
        // The built-in < on pointers to unrelated objects has no specified result, whereas
        // std::less guarantees a total order.
        return std::less<void *>()(l->_manager, r->_manager) ? -1 : 1;
    }
    if (l->_index != r->_index) {
        return l->_index < r->_index ? -1 : 1;
    }
    if (l->_epoch != r->_epoch) {
        return l->_epoch < r->_epoch ? -1 : 1;
    }
    return 0;
}
QEL_REDA_C_BOUNDARY(-1)

void REDAOrderedDataType_define(struct REDAOrderedDataType *self, size_t size, size_t alignment,
                                REDAOrderedDataType_compareFunction compare) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return );
    self->size = size;
    self->alignment = alignment;
    self->compare = compare;
}
QEL_REDA_C_BOUNDARY()

struct REDADatabase *REDADatabase_new(struct REDAWorkerFactory *workerFactory,
                                      struct REDAExclusiveArea *adminEA,
                                      struct REDAWorker *worker) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, workerFactory,
                            return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, worker, return nullptr);
    auto *self = new (std::nothrow) REDADatabase;
    if (self != nullptr) {
        self->workerFactory = workerFactory;
        self->adminEA = adminEA;
    }
    return self;
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDADatabase_delete(struct REDADatabase *self, struct REDAWorker *worker) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, worker, return 0);
    {
        // The guard has a scope of its own because the mutex is a member: it must be unlocked
        // before self is deleted below.
        std::lock_guard<std::mutex> guard(self->mutex);
        // Tables point back to their database, so it can go only after each of them has been
        // removed with REDACursor_removeTable.
        QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, !self->tables.empty(),
                            return 0);
    }
    delete self;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDADatabase_createTable(struct REDADatabase *self, struct REDAWeakReference *tableWR,
                             const char *name, const struct REDAOrderedDataType *key,
                             const struct REDAOrderedDataType *readOnlyArea,
                             const struct REDAOrderedDataType *readWriteArea,
                             struct REDAExclusiveArea *tableEA, struct REDAWorker *worker) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, tableWR, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, name, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, key, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, key->compare, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, tableEA, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, worker, return 0);
    // The key descriptor is copied and its comparison function is fixed in the map here, so the
    // caller's descriptor need not outlive the call.
    auto *table = new (std::nothrow) REDATable(self, name, *key, tableEA);
    if (table == nullptr) {
        return 0;
    }
    // The descriptors start zeroed, so a null argument leaves size zero and the records get no
    // such area.
    if (readOnlyArea != nullptr) {
        table->readOnly = *readOnlyArea;
    }
    if (readWriteArea != nullptr) {
        table->readWrite = *readWriteArea;
    }
    std::lock_guard<std::mutex> guard(self->mutex);
    // The set holds table pointers and names are not compared, so tables with equal names can
    // exist side by side.
    self->tables.insert(table);
    // A table reference is the table's address with index and epoch zero; createCursorPerWorker
    // uses only the address.
    tableWR->_manager = table;
    tableWR->_index = 0;
    tableWR->_epoch = 0;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

struct REDACursorPerWorker *
REDADatabase_createCursorPerWorker(struct REDADatabase *self,
                                   const struct REDAWeakReference *tableWR) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return nullptr);
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE,
                        !REDAWeakReference_isValid(tableWR), return nullptr);
    auto *table = static_cast<REDATable *>(tableWR->_manager);
    {
        // The address is looked up among the live tables before anything reads through it, so a
        // reference to a table already taken out of the set is turned down.
        std::lock_guard<std::mutex> guard(self->mutex);
        if (self->tables.count(table) == 0) {
            return nullptr;
        }
    }
    auto *cursorPerWorker = new (std::nothrow) REDACursorPerWorker;
    if (cursorPerWorker != nullptr) {
        cursorPerWorker->table = table;
    }
    return cursorPerWorker;
}
QEL_REDA_C_BOUNDARY(nullptr)

void REDADatabase_destroyCursorPerWorker(struct REDADatabase *self,
                                         struct REDACursorPerWorker *cursorPerWorker) try {
    (void)self;
    // Destroying a cursor releases its record references but leaves no exclusive area. Each cursor
    // must therefore be finished before its holder is destroyed.
    delete cursorPerWorker;
}
QEL_REDA_C_BOUNDARY()

struct REDACursor *REDACursorPerWorker_assertCursor(struct REDACursorPerWorker *self,
                                                    struct REDAWorker *worker) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, worker, return nullptr);
    std::lock_guard<std::mutex> guard(self->mutex);
    // The lookup inserts an empty entry for a new worker. Later calls by that worker return the
    // same cursor, so nested uses of one holder share position and locks.
    std::unique_ptr<REDACursor> &cursor = self->cursors[worker];
    if (cursor == nullptr) {
        cursor.reset(new (std::nothrow) REDACursor);
        if (cursor == nullptr) {
            // Takes out the empty entry just made, so a failed allocation leaves the map as it
            // was.
            self->cursors.erase(worker);
            return nullptr;
        }
        cursor->table = self->table;
        cursor->worker = worker;
    }
    return cursor.get();
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDACursor_startFnc(struct REDACursor *self, int *failReason) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    // A cursor left in use (a caller that did not finish) is reset rather than refused.
    REDACursor_finish(self);
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDACursor_lockTable(struct REDACursor *self, int *failReason) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self->table, return 0);
    // The count and the remembered area change only after the area was entered, so a failed lock
    // needs no undoing. Nesting works because areas are re-entrant for their holder.
    if (!REDAWorker_enterExclusiveArea(self->worker, self->table->ea)) {
        return 0;
    }
    self->lockedEA = self->table->ea;
    ++self->lockCount;
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

void REDACursor_unlockTable(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return );
    // With no lock held the call does nothing. The count falls before the area is left and
    // whatever the result of leaving, so the loop in REDACursor_finish ends.
    if (self->lockCount > 0) {
        --self->lockCount;
        REDAWorker_leaveExclusiveArea(self->worker, self->lockedEA);
    }
}
QEL_REDA_C_BOUNDARY()

int REDACursor_isTableLocked(const struct REDACursor *self) try {
    return self != nullptr && self->lockCount > 0;
}
QEL_REDA_C_BOUNDARY(0)

void REDACursor_finish(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return );
    // The record's area is entered after the table's in the usual sequence, so it is left first.
    // Nothing here reads the table pointer, which lets a cursor be finished after
    // REDACursor_removeTable cleared it.
    REDACursor_finishReadWriteArea(self);
    while (self->lockCount > 0) {
        REDACursor_unlockTable(self);
    }
    self->current.reset();
    self->beforeFirst = true;
}
QEL_REDA_C_BOUNDARY()

void REDACursor_gotoTopFnc(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return );
    self->current.reset();
    self->beforeFirst = true;
}
QEL_REDA_C_BOUNDARY()

int REDACursor_gotoNextFnc(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    REDATable *table = self->table;
    std::lock_guard<std::mutex> guard(table->mutex);
    auto next = table->rows.end();
    // If neither branch applies, the walk has already run off the end and next stays at end(), so
    // repeated calls return 0 until the cursor is repositioned. With keys 10, 20 and 30 and the
    // cursor on 20, upper_bound gives 30 whether or not 20 is still in the table.
    if (self->beforeFirst) {
        next = table->rows.begin();
    } else if (self->current != nullptr) {
        // The record's key stays readable after its removal, so a walk goes on past it.
        next = table->rows.upper_bound(self->current->key.get());
    }
    self->beforeFirst = false;
    if (next == table->rows.end()) {
        self->current.reset();
        return 0;
    }
    self->current = next->second;
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

static int gotoKey(struct REDACursor *self, int *failReason, const void *key, bool equal) {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, key, return 0);
    REDATable *table = self->table;
    std::lock_guard<std::mutex> guard(table->mutex);
    // With keys 10 and 20, asking for 15 finds nothing under equality but lands on 20 with
    // lower_bound; asking for 25 fails either way. A failed search leaves the cursor where it was.
    auto found = equal ? table->rows.find(key) : table->rows.lower_bound(key);
    if (found == table->rows.end()) {
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NO_ROW);
        return 0;
    }
    self->current = found->second;
    self->beforeFirst = false;
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}

int REDACursor_gotoKeyEqual(struct REDACursor *self, int *failReason, const void *key) try {
    return gotoKey(self, failReason, key, true);
}
QEL_REDA_C_BOUNDARY(0)

int REDACursor_gotoKeyLargerOrEqual(struct REDACursor *self, int *failReason, const void *key) try {
    return gotoKey(self, failReason, key, false);
}
QEL_REDA_C_BOUNDARY(0)

int REDACursor_gotoWeakReference(struct REDACursor *self, int *failReason,
                                 const struct REDAWeakReference *wr) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, wr, return 0);
    REDATable *table = self->table;
    // A well-formed reference to another table is a caller error, while an invalid one is reported
    // as an ordinary missing row.
    if (wr->_manager != table) {
        setReason(failReason, REDAWeakReference_isValid(wr) ? REDA_CURSOR_FAIL_REASON_ERROR
                                                            : REDA_CURSOR_FAIL_REASON_NO_ROW);
        return 0;
    }
    std::lock_guard<std::mutex> guard(table->mutex);
    // Locking the weak pointer yields a strong reference, or null when the slot is empty. An index
    // beyond the vector is treated the same way.
    RecordPtr record =
        wr->_index < table->slots.size() ? table->slots[wr->_index].lock() : RecordPtr();
    // The epoch exposes a reused slot: if the record with epoch 7 left slot 3 and a new one took
    // it with epoch 8, a reference to slot 3, epoch 7 finds no row.
    if (record == nullptr || record->epoch != wr->_epoch || record->removed) {
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NO_ROW);
        return 0;
    }
    self->current = record;
    self->beforeFirst = false;
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDACursor_getWeakReference(struct REDACursor *self, int *failReason,
                                struct REDAWeakReference *wr) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, wr, return 0);
    // Standing on no record is an error; standing on a removed one is a missing row, so the caller
    // can tell the two apart.
    if (self->current == nullptr) {
        return 0;
    }
    if (self->current->removed) {
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NO_ROW);
        return 0;
    }
    wr->_manager = self->table;
    wr->_index = self->current->index;
    wr->_epoch = self->current->epoch;
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

const void *REDACursor_getKeyFnc(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return nullptr);
    // The pointer leads into the record's storage, not to a copy. For a removed record it lasts
    // only while some cursor still holds that record.
    return self->current == nullptr ? nullptr : self->current->key.get();
}
QEL_REDA_C_BOUNDARY(nullptr)

const void *REDACursor_getReadOnlyAreaFnc(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return nullptr);
    return self->current == nullptr ? nullptr : self->current->readOnly.get();
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDACursor_copyReadWriteArea(struct REDACursor *self, int *failReason, void *destination,
                                 size_t size) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, destination, return 0);
    // A strong reference of its own keeps the record alive for the whole call.
    RecordPtr record = self->current;
    if (record == nullptr || record->readWrite.size == 0) {
        return 0;
    }
    if (record->removed) {
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE);
        return 0;
    }
    // Inside the record's area, so that a copy never sees half of a modification.
    if (!REDAWorker_enterExclusiveArea(self->worker, record->ea)) {
        return 0;
    }
    // Copies the smaller of the two sizes: from a 24-byte area, an 8-byte destination gets the
    // first 8 bytes and a 32-byte one keeps its last 8 unchanged. Both count as success.
    std::memcpy(destination, record->readWrite.get(),
                size < record->readWrite.size ? size : record->readWrite.size);
    REDAWorker_leaveExclusiveArea(self->worker, record->ea);
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

void *REDACursor_modifyReadWriteAreaSafe(struct REDACursor *self, int *failReason) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return nullptr);
    RecordPtr record = self->current;
    if (record == nullptr || record->readWrite.size == 0) {
        return nullptr;
    }
    // A cursor has at most one read-write area open. The previous one is closed before the next is
    // entered, since debug builds refuse a second area of the same level while the first is held.
    REDACursor_finishReadWriteArea(self);
    if (record->removed) {
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE);
        return nullptr;
    }
    if (!REDAWorker_enterExclusiveArea(self->worker, record->ea)) {
        return nullptr;
    }
    // Removed while this worker waited for the area.
    if (record->removed) {
        REDAWorker_leaveExclusiveArea(self->worker, record->ea);
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE);
        return nullptr;
    }
    // The area stays entered after the return, until finishReadWriteArea, finish or the next
    // modification closes it. This reference also keeps the returned memory alive if the cursor
    // moves on.
    self->modifying = record;
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return record->readWrite.get();
}
QEL_REDA_C_BOUNDARY(nullptr)

void REDACursor_finishReadWriteArea(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return );
    if (self->modifying != nullptr) {
        // The record is still needed to name its area, and dropping the reference may free the
        // record, so the area is left first.
        REDAWorker_leaveExclusiveArea(self->worker, self->modifying->ea);
        self->modifying.reset();
    }
}
QEL_REDA_C_BOUNDARY()

int REDACursor_getTableRecordCountFnc(struct REDACursor *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    std::lock_guard<std::mutex> guard(self->table->mutex);
    return static_cast<int>(self->table->rows.size());
}
QEL_REDA_C_BOUNDARY(0)

int REDACursor_assertRecord(struct REDACursor *self, int *failReason, const void *key,
                            const void *readOnlyArea, struct REDAWeakReference *wr,
                            struct REDAExclusiveArea *recordEA) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, key, return 0);
    REDATable *table = self->table;
    RecordPtr record;
    // The record is built before the table's mutex is taken, which keeps allocation and copying of
    // its areas out of the locked section. Running out of memory here leaves the table untouched.
    try {
        record = std::make_shared<Record>();
        record->key.allocate(table->key.size, key);
        record->readOnly.allocate(table->readOnly.size, readOnlyArea);
        record->readWrite.allocate(table->readWrite.size, nullptr);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    record->ea = recordEA != nullptr ? recordEA : table->ea;
    {
        std::lock_guard<std::mutex> guard(table->mutex);
        // An existing key is never overwritten. The new record is discarded, and the cursor and
        // *wr keep their values.
        if (table->rows.count(key) != 0) {
            setReason(failReason, REDA_CURSOR_FAIL_REASON_UNIQUE_KEY_VIOLATION);
            return 0;
        }
        try {
            // In an empty table this adds slot 0 and lists it as free; the record then gets index
            // 0 and epoch 1.
            if (table->freeSlots.empty()) {
                table->slots.emplace_back();
                table->freeSlots.push_back(static_cast<unsigned int>(table->slots.size() - 1));
            }
            record->index = table->freeSlots.back();
            record->epoch = table->nextEpoch++;
            // The entry is keyed by the record's own copy of the key, so the caller may reuse its
            // buffer afterwards.
            table->rows.emplace(record->key.get(), record);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        // The slot leaves the free list only once the row is in the map. If emplace throws, the
        // slot is still listed for the next insertion and only an epoch number is spent.
        table->freeSlots.pop_back();
        table->slots[record->index] = record;
    }
    self->current = record;
    self->beforeFirst = false;
    if (wr != nullptr) {
        *wr = REDAWeakReference{table, record->index, record->epoch};
    }
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

void *REDACursor_assertAndModifyReadWriteArea(struct REDACursor *self, int *failReason,
                                              const void *key, const void *readOnlyArea,
                                              struct REDAWeakReference *wr,
                                              struct REDAExclusiveArea *recordEA) try {
    // Insertion and opening are two steps. If the second one fails, as it does for a table without
    // a read-write area, the result is null although the record remains in the table.
    if (!REDACursor_assertRecord(self, failReason, key, readOnlyArea, wr, recordEA)) {
        return nullptr;
    }
    return REDACursor_modifyReadWriteAreaSafe(self, failReason);
}
QEL_REDA_C_BOUNDARY(nullptr)

int REDACursor_removeRecord(struct REDACursor *self, int *failReason) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    RecordPtr record = self->current;
    if (record == nullptr) {
        return 0;
    }
    REDATable *table = self->table;
    std::lock_guard<std::mutex> guard(table->mutex);
    // Two workers may stand on the same record; the mutex lets one of them remove it, and the
    // other finds the flag set and gets NO_ROW.
    if (record->removed) {
        setReason(failReason, REDA_CURSOR_FAIL_REASON_NO_ROW);
        return 0;
    }
    record->removed = true;
    // The key passed to erase lies inside the record, which the local reference keeps alive while
    // the map drops its own.
    table->rows.erase(record->key.get());
    table->slots[record->index].reset();
    // The index can be handed out again at once, because the next record in it gets a new epoch.
    // The cursor stays on the removed record, so gotoNext continues from its key.
    table->freeSlots.push_back(record->index);
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

int REDACursor_removeTable(struct REDACursor *self, int *failReason) try {
    setReason(failReason, REDA_CURSOR_FAIL_REASON_ERROR);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self->table, return 0);
    // The cursor must hold the table lock. That lock is not released here: lockCount and lockedEA
    // stay, and REDACursor_finish leaves the area later.
    QELLog_precondition(QEL_LOG_MODULE_REDA, REDA_SUBMODULE_DATABASE, self->lockCount == 0,
                        return 0);
    REDATable *table = self->table;
    REDACursor_finishReadWriteArea(self);
    self->current.reset();
    {
        // Leaving the registry first means that createCursorPerWorker no longer accepts references
        // to this table while it is being taken down.
        std::lock_guard<std::mutex> guard(table->database->mutex);
        table->database->tables.erase(table);
    }
    {
        std::lock_guard<std::mutex> guard(table->mutex);
        // Records that cursors still hold outlive the table, and the flag tells those cursors that
        // the rows are gone.
        for (auto &row : table->rows) {
            row.second->removed = true;
        }
    }
    delete table;
    // With the pointer cleared, a later lockTable or removeTable on this cursor fails its
    // precondition instead of reaching the freed table.
    self->table = nullptr;
    setReason(failReason, REDA_CURSOR_FAIL_REASON_NONE);
    return 1;
}
QEL_REDA_C_BOUNDARY(0)

} // extern "C"
