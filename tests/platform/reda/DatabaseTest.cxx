// The in-memory table database: ordered walks, prefix searches, weak references that notice a
// removed record, read-write areas kept to one worker at a time, and table removal.
#include "reda/Database.h"
#include "reda/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Key {
    int group;
    int item;
};

// Ordering by group first keeps the records of a group next to each other, which the prefix search
// relies on. Comparing instead of subtracting avoids signed overflow for distant values.
int compareKey(const void *left, const void *right) {
    const Key *l = static_cast<const Key *>(left);
    const Key *r = static_cast<const Key *>(right);
    if (l->group != r->group) {
        return l->group < r->group ? -1 : 1;
    }
    return l->item < r->item ? -1 : (l->item > r->item ? 1 : 0);
}

// Larger than one allocation unit, so that a zeroed area is more than its first members.
struct Value {
    long long total;
    unsigned char rest[56];
};

// Each test gets a fresh database with one table, "0_items", and a cursor for the worker "main".
// add and walk start and finish that shared cursor themselves, so tests call them only while it is
// finished.
class DatabaseTest : public ::testing::Test {
protected:
    // Each step needs the results of earlier ones: the factory makes the worker and the exclusive
    // areas, the database takes the factory, the admin area and the worker, and the table is
    // created in the database.
    void SetUp() override {
        factory_ = REDAWorkerFactory_new(2);
        worker_ = REDAWorkerFactory_createWorker(factory_, "main");
        adminEA_ = REDAWorkerFactory_createExclusiveAreaEx(factory_, 50, "admin");
        tableEA_ = REDAWorkerFactory_createExclusiveAreaEx(factory_, 10, "table");
        rowEA_ = REDAWorkerFactory_createExclusiveAreaEx(factory_, 20, "row");
        db_ = REDADatabase_new(factory_, adminEA_, worker_);
        ASSERT_NE(db_, nullptr);
        REDAOrderedDataType key, ro, rw;
        // Only the key has a comparison function, since records are ordered and found by key
        // alone. The other two areas are just storage.
        REDAOrderedDataType_define(&key, sizeof(Key), 1, compareKey);
        REDAOrderedDataType_define(&ro, sizeof(int), 8, nullptr);
        REDAOrderedDataType_define(&rw, sizeof(Value), 8, nullptr);
        ASSERT_TRUE(
            REDADatabase_createTable(db_, &tableWR_, "0_items", &key, &ro, &rw, tableEA_, worker_));
        // createTable filled in tableWR_, and the cursors are reached through that reference.
        // There is one cursor for each worker, and assertCursor hands out the one that belongs to
        // the given worker.
        perWorker_ = REDADatabase_createCursorPerWorker(db_, &tableWR_);
        ASSERT_NE(perWorker_, nullptr);
        cursor_ = REDACursorPerWorker_assertCursor(perWorker_, worker_);
        ASSERT_NE(cursor_, nullptr);
    }

    // Undoes SetUp from the inside out. The table has to be locked before it can be removed, and
    // removed before the database can be deleted. The exclusive areas go only after the database
    // that used them, and the factory that made them goes last.
    void TearDown() override {
        // Google Test runs TearDown even after a fatal failure in SetUp, when there may be no
        // table cursor to clean up.
        if (perWorker_ != nullptr) {
            ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
            ASSERT_TRUE(REDACursor_lockTable(cursor_, nullptr));
            ASSERT_TRUE(REDACursor_removeTable(cursor_, nullptr));
            REDACursor_finish(cursor_);
            REDADatabase_destroyCursorPerWorker(db_, perWorker_);
        }
        // EXPECT rather than ASSERT, so that the remaining objects are still destroyed after a
        // failure.
        EXPECT_TRUE(REDADatabase_delete(db_, worker_));
        REDAWorkerFactory_destroyExclusiveArea(factory_, rowEA_);
        REDAWorkerFactory_destroyExclusiveArea(factory_, tableEA_);
        REDAWorkerFactory_destroyExclusiveArea(factory_, adminEA_);
        REDAWorkerFactory_destroyWorker(factory_, worker_);
        REDAWorkerFactory_delete(factory_);
    }

    // Creates a record and returns its weak reference, which stays invalid if creation fails. The
    // read-only area is copied from readOnly, and the new row is given rowEA_. The read-write area
    // comes back already open, so the total can be set at once, and finish closes it.
    REDAWeakReference add(int group, int item, int readOnly) {
        REDAWeakReference wr = REDA_WEAK_REFERENCE_INVALID;
        int reason = -1;
        EXPECT_TRUE(REDACursor_startFnc(cursor_, nullptr));
        Key key{group, item};
        auto *rw = static_cast<Value *>(REDACursor_assertAndModifyReadWriteArea(
            cursor_, &reason, &key, &readOnly, &wr, rowEA_));
        EXPECT_NE(rw, nullptr);
        if (rw != nullptr) {
            // The key as one number, (2, 1) giving 201, so that a test can tell which record an
            // area belongs to.
            rw->total = group * 100 + item;
        }
        REDACursor_finish(cursor_);
        return wr;
    }

    std::vector<int> walk() {
        std::vector<int> items;
        REDACursor_startFnc(cursor_, nullptr);
        // The top is a place before the first record, so the first gotoNext lands on the first
        // record rather than skipping it.
        REDACursor_gotoTopFnc(cursor_);
        while (REDACursor_gotoNextFnc(cursor_)) {
            const Key *key = static_cast<const Key *>(REDACursor_getKeyFnc(cursor_));
            items.push_back(key->group * 100 + key->item);
        }
        REDACursor_finish(cursor_);
        return items;
    }

    REDAWorkerFactory *factory_ = nullptr;
    REDAWorker *worker_ = nullptr;
    REDAExclusiveArea *adminEA_ = nullptr;
    REDAExclusiveArea *tableEA_ = nullptr;
    REDAExclusiveArea *rowEA_ = nullptr;
    REDADatabase *db_ = nullptr;
    REDAWeakReference tableWR_ = REDA_WEAK_REFERENCE_INVALID;
    REDACursorPerWorker *perWorker_ = nullptr;
    REDACursor *cursor_ = nullptr;
};

TEST_F(DatabaseTest, RecordsAreWalkedInKeyOrderAndFoundByPrefix) {
    // Added out of order on purpose, so the order of the walk can only come from the key
    // comparison.
    add(2, 1, 21);
    add(1, 5, 15);
    add(1, 2, 12);
    add(3, 0, 30);
    EXPECT_EQ(walk(), (std::vector<int>{102, 105, 201, 300}));

    int reason = -1;
    // Key (1, 2) is already in the table. The attempt must fail with the unique key reason and
    // leave the count at 4.
    Key duplicate{1, 2};
    ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
    EXPECT_FALSE(REDACursor_assertRecord(cursor_, &reason, &duplicate, nullptr, nullptr, nullptr));
    EXPECT_EQ(reason, REDA_CURSOR_FAIL_REASON_UNIQUE_KEY_VIOLATION);
    EXPECT_EQ(REDACursor_getTableRecordCountFnc(cursor_), 4);

    // The first record at or after (2, smallest item), then on to the next group.
    Key prefix{2, -1000};
    // No record has item -1000, so the search stops at (2, 1), the smallest key of group 2. Its
    // areas hold 21 and 201, and the next step leads to (3, 0), the last record.
    ASSERT_TRUE(REDACursor_gotoKeyLargerOrEqual(cursor_, &reason, &prefix));
    EXPECT_EQ(*static_cast<const int *>(REDACursor_getReadOnlyAreaFnc(cursor_)), 21);
    Value copy{};
    ASSERT_TRUE(REDACursor_copyReadWriteArea(cursor_, &reason, &copy, sizeof(copy)));
    EXPECT_EQ(copy.total, 201);
    ASSERT_TRUE(REDACursor_gotoNextFnc(cursor_));
    EXPECT_EQ(static_cast<const Key *>(REDACursor_getKeyFnc(cursor_))->group, 3);
    EXPECT_FALSE(REDACursor_gotoNextFnc(cursor_));

    // This key sorts after the whole table, so neither the exact search nor the one for a larger
    // key finds a record.
    Key missing{9, 9};
    EXPECT_FALSE(REDACursor_gotoKeyEqual(cursor_, &reason, &missing));
    EXPECT_EQ(reason, REDA_CURSOR_FAIL_REASON_NO_ROW);
    EXPECT_FALSE(REDACursor_gotoKeyLargerOrEqual(cursor_, &reason, &missing));
    REDACursor_finish(cursor_);
}

TEST_F(DatabaseTest, RemovingDuringAWalkGoesOnWithTheNextRecordAndWeakReferencesNoticeIt) {
    add(1, 1, 0);
    REDAWeakReference second = add(1, 2, 0);
    add(1, 3, 0);

    ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
    ASSERT_TRUE(REDACursor_lockTable(cursor_, nullptr));
    int reason = -1;
    ASSERT_TRUE(REDACursor_gotoWeakReference(cursor_, &reason, &second));
    // The record's read-write area is opened before the record is removed.
    ASSERT_NE(REDACursor_modifyReadWriteAreaSafe(cursor_, &reason), nullptr);
    ASSERT_TRUE(REDACursor_removeRecord(cursor_, &reason));
    REDACursor_finishReadWriteArea(cursor_);
    // Once removed, the record cannot be opened again.
    EXPECT_EQ(REDACursor_modifyReadWriteAreaSafe(cursor_, &reason), nullptr);
    EXPECT_EQ(reason, REDA_CURSOR_FAIL_REASON_NOT_AVAILABLE);
    // The cursor still stands at the removed (1, 2), and from there the walk continues to (1, 3).
    ASSERT_TRUE(REDACursor_gotoNextFnc(cursor_));
    EXPECT_EQ(static_cast<const Key *>(REDACursor_getKeyFnc(cursor_))->item, 3);
    REDACursor_finish(cursor_);

    ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
    EXPECT_FALSE(REDACursor_gotoWeakReference(cursor_, &reason, &second));
    EXPECT_EQ(reason, REDA_CURSOR_FAIL_REASON_NO_ROW);
    // A new record in the freed place has another weak reference.
    REDACursor_finish(cursor_);
    // The key is the same as before, but the old reference must not find the new record. Otherwise
    // a holder of a stale reference would change a record it never knew.
    REDAWeakReference again = add(1, 2, 0);
    EXPECT_NE(REDAWeakReference_compare(&again, &second), 0);
    ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
    EXPECT_FALSE(REDACursor_gotoWeakReference(cursor_, &reason, &second));
    EXPECT_TRUE(REDACursor_gotoWeakReference(cursor_, &reason, &again));
    REDAWeakReference none = REDA_WEAK_REFERENCE_INVALID;
    EXPECT_FALSE(REDAWeakReference_isValid(&none));
    // An invalid reference fails with the same reason as one whose record is gone, so callers can
    // treat both alike.
    EXPECT_FALSE(REDACursor_gotoWeakReference(cursor_, &reason, &none));
    EXPECT_EQ(reason, REDA_CURSOR_FAIL_REASON_NO_ROW);
    REDACursor_finish(cursor_);
    EXPECT_EQ(walk(), (std::vector<int>{101, 102, 103}));
}

TEST_F(DatabaseTest, AnOpenReadWriteAreaBelongsToOneWorkerAtATime) {
    add(1, 1, 0);
    constexpr int kRounds = 2000;
    // Both threads run this on the same record, each with its own worker and therefore its own
    // cursor. It captures by reference, which works because the thread is joined before the test
    // returns.
    auto addRounds = [&](REDAWorker *worker) {
        REDACursor *cursor = REDACursorPerWorker_assertCursor(perWorker_, worker);
        for (int i = 0; i < kRounds; ++i) {
            Key key{1, 1};
            REDACursor_startFnc(cursor, nullptr);
            ASSERT_TRUE(REDACursor_gotoKeyEqual(cursor, nullptr, &key));
            auto *rw = static_cast<Value *>(REDACursor_modifyReadWriteAreaSafe(cursor, nullptr));
            ASSERT_NE(rw, nullptr);
            // The addition is split into a read and a write with a yield between them, inviting
            // the other thread to run. If both could have the area open, they would read the same
            // total and one increment would be lost. The area stays open until finish, so that
            // must come after the write.
            const long long seen = rw->total;
            std::this_thread::yield();
            rw->total = seen + 1;
            REDACursor_finish(cursor);
        }
    };
    REDAWorker *other = REDAWorkerFactory_createWorker(factory_, "other");
    EXPECT_NE(REDACursorPerWorker_assertCursor(perWorker_, other), cursor_);
    std::thread thread(addRounds, other);
    addRounds(worker_);
    thread.join();
    // Only after the join, since the thread uses this worker until then.
    REDAWorkerFactory_destroyWorker(factory_, other);

    Key key{1, 1};
    Value value{};
    REDACursor_startFnc(cursor_, nullptr);
    ASSERT_TRUE(REDACursor_gotoKeyEqual(cursor_, nullptr, &key));
    ASSERT_TRUE(REDACursor_copyReadWriteArea(cursor_, nullptr, &value, sizeof(value)));
    REDACursor_finish(cursor_);
    // add stored 1 * 100 + 1 = 101, and two threads with 2000 rounds each bring it to 4101.
    EXPECT_EQ(value.total, 101 + 2 * kRounds);
}

TEST_F(DatabaseTest, ANewRecordsAreasAreZeroed) {
    // Many records, so that memory freed by earlier ones (filled by the sanitizer) is reused.
    for (int item = 0; item < 64; ++item) {
        Key key{7, item};
        ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
        // Viewed as bytes so that the whole area is checked, not just the total. No read-only
        // value is passed, so that area should be zero as well.
        auto *rw = static_cast<unsigned char *>(REDACursor_assertAndModifyReadWriteArea(
            cursor_, nullptr, &key, nullptr, nullptr, nullptr));
        ASSERT_NE(rw, nullptr);
        const auto *ro = static_cast<const unsigned char *>(REDACursor_getReadOnlyAreaFnc(cursor_));
        for (size_t i = 0; i < sizeof(Value); ++i) {
            ASSERT_EQ(rw[i], 0) << "item " << item << " octet " << i;
        }
        for (size_t i = 0; i < sizeof(int); ++i) {
            ASSERT_EQ(ro[i], 0);
        }
        // Removing the record in each round lets its memory be used again for the next one.
        ASSERT_TRUE(REDACursor_removeRecord(cursor_, nullptr));
        REDACursor_finish(cursor_);
    }
}

TEST_F(DatabaseTest, ADatabaseWithATableIsNotDeleted) {
    // The refusal must leave the database usable, because the steps below and TearDown go on
    // working with it.
    EXPECT_FALSE(REDADatabase_delete(db_, worker_));
    // An unlocked table is not removed either.
    ASSERT_TRUE(REDACursor_startFnc(cursor_, nullptr));
    EXPECT_FALSE(REDACursor_removeTable(cursor_, nullptr));
    REDACursor_finish(cursor_);
}

} // namespace
