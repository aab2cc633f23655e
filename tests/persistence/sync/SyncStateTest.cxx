// The synchronisation state's tables: creation and deletion, stored paths, dirty lists, the
// reader state and the local providers' bookkeeping.
#include "SyncStateFixture.hpp"

#include "persistence/sync/SyncReaderState.h"

namespace qel::persistence::sync::testing {
namespace {

// The refused and the bare state are made directly through PERSISTENCESyncState_new(), because
// they need properties and a missing listener of their own. The second half fills the fixture's
// state, so that deleting it has to release something of each kind.
TEST_F(SyncStateTest, CreationRefusesANegativePathLengthAndDeletionReleasesEveryRow) {
    // The two properties differ in their first field alone: a path length of -1 is refused, while
    // 0 is a valid limit.
    PERSISTENCESyncStateProperty refused{-1, 1, 0, 1, 1};
    EXPECT_EQ(PERSISTENCESyncState_new(factory_, &refused, nullptr, worker_), nullptr);

    PERSISTENCESyncStateProperty property{0, 1, 0, 1, 1};
    PERSISTENCESyncState *bare = PERSISTENCESyncState_new(factory_, &property, nullptr, worker_);
    ASSERT_NE(bare, nullptr);
    // Without a listener the state is still created, and its callbacks stay null.
    EXPECT_EQ(bare->syncStateListener.onFilterChange, nullptr);
    // A name that no table has gives a null cursor and a count of 0.
    EXPECT_EQ(PERSISTENCESyncState_getCursorPerWorker(bare, "7_none"), nullptr);
    EXPECT_EQ(PERSISTENCESyncState_getTableRecordCount(bare, "9_none", worker_), 0);
    // This state is not the fixture's, so the test has to delete it itself.
    PERSISTENCESyncState_delete(bare, worker_);

    // A state full of rows, paths, reader states and dirty nodes is deleted without a leak (the
    // sanitizer checks).
    ASSERT_NE(createState(), nullptr);
    createTopic(1, {{guid(50), sn(0, 10)}});
    createTopic(2);
    written(2, guid(51), sn(0, 3));
    announce(guid(60), guid(50), 1, sn(0, 12), {guid(61), guid(62)});
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_TABLE), 2);
    EXPECT_EQ(count(PERSISTENCE_SYNC_READER_TABLE), 2);
    // One row comes from the virtual writer given to createTopic(1), the other from the sample
    // written to topic 2. The announcement adds none here, because its provider was never matched.
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE), 2);
    EXPECT_EQ(count(PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE), 1);
}

// The copy takes its source in one of two sequence types, and the other argument stays null. The
// steps go through an empty source, a first copy, one of equal length, one of another length and a
// clearing, all on the same `path`.
TEST_F(SyncStateTest, StoredPathsAreCopiedInPlaceOrReplaced) {
    ASSERT_NE(createState(), nullptr);
    DDS_GUIDSeq path = DDS_SEQUENCE_INITIALIZER;
    DDS_GUIDSeq three = DDS_SEQUENCE_INITIALIZER;
    DDS_GUIDSeq two = DDS_SEQUENCE_INITIALIZER;
    DDS_GUIDSeq_ensure_length(&three, 3, 3);
    DDS_GUIDSeq_ensure_length(&two, 2, 2);
    for (int i = 0; i < 3; ++i) {
        *DDS_GUIDSeq_get_reference(&three, i) = guid(static_cast<unsigned char>(i + 1));
    }
    *DDS_GUIDSeq_get_reference(&two, 0) = guid(9);
    *DDS_GUIDSeq_get_reference(&two, 1) = guid(8);

    // With both sources null, an empty path stays empty and no buffer is allocated.
    EXPECT_TRUE(PERSISTENCESyncState_copyGuidSeq(state_, &path, nullptr, nullptr, worker_));
    EXPECT_EQ(DDS_GUIDSeq_get_contiguous_buffer(&path), nullptr);
    ASSERT_TRUE(PERSISTENCESyncState_copyGuidSeq(state_, &path, &three, nullptr, worker_));
    // The address is kept to tell a copy in place from a new allocation.
    DDS_GUID_t *buffer = DDS_GUIDSeq_get_contiguous_buffer(&path);
    *DDS_GUIDSeq_get_reference(&three, 2) = guid(7);
    // The last element was changed from 3 to 7, so equal contents show that the elements were
    // copied even though the buffer stayed.
    ASSERT_TRUE(PERSISTENCESyncState_copyGuidSeq(state_, &path, &three, nullptr, worker_));
    EXPECT_EQ(DDS_GUIDSeq_get_contiguous_buffer(&path), buffer) << "same length: in place";
    EXPECT_TRUE(DDS_GUIDSeq_equals(&path, &three));
    // Going from three elements to two replaces the stored path, so the contents are compared and
    // the buffer address is not.
    ASSERT_TRUE(PERSISTENCESyncState_copyGuidSeq(state_, &path, &two, nullptr, worker_));
    EXPECT_TRUE(DDS_GUIDSeq_equals(&path, &two));
    // Clearing also releases the buffer, which is why `path` is not finalized at the end.
    ASSERT_TRUE(PERSISTENCESyncState_copyGuidSeq(state_, &path, nullptr, nullptr, worker_));
    EXPECT_EQ(DDS_GUIDSeq_get_length(&path), 0);
    EXPECT_EQ(DDS_GUIDSeq_get_contiguous_buffer(&path), nullptr);
    // Two sources at once are refused. The cast just supplies a second pointer that is not null.
    EXPECT_FALSE(PERSISTENCESyncState_copyGuidSeq(
        state_, &path, &two, reinterpret_cast<const QEL_PersistenceService_Sync_GUIDSeq *>(&two),
        worker_));
    DDS_GUIDSeq_finalize(&three);
    DDS_GUIDSeq_finalize(&two);
}

// A mark counts one reason to visit a source, and the node stays listed until each mark has been
// taken. A sample that arrives while the source is being handled therefore leaves it listed for
// another visit.
TEST_F(SyncStateTest, ADirtySourceLeavesItsListAfterAsManyTakesAsMarks) {
    ASSERT_NE(createState(), nullptr);
    createTopic(1);
    const DDS_GUID_t source = guid(50);
    for (unsigned low : {1u, 2u, 3u}) {
        written(1, source, sn(0, low));
    }
    written(1, source, sn(0, 2)); // not newer: no mark
    // The two lists count differently. Three newer samples leave three marks in this list but a
    // single one in the other, which is not marked again by each sample.
    EXPECT_EQ(marks(guid(1), source, PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND), 3u);
    EXPECT_EQ(marks(guid(1), source, PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND), 1u);

    // This is a copy of the provider's row, but it leads to the same lists: the marks read back
    // after the loop are gone from the stored row too.
    PERSISTENCESyncProviderRW rw = provider(guid(1));
    REDASkiplistNode *position = nullptr;
    for (int take = 1; take <= 3; ++take) {
        ASSERT_TRUE(PERSISTENCESyncState_deleteNodeFromDirtyList(
            &rw, &position, PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND, 1, &source,
            worker_));
        // Takes 1 and 2 leave two marks and then one, so `position` stays on the source. Take 3
        // removes the node, and `position` moves to the one before it, which does not exist here.
        if (take < 3) {
            ASSERT_NE(position, nullptr);
            EXPECT_TRUE(DDS_GUID_equals(
                static_cast<DDS_GUID_t *>(REDASkiplistNode_getUserData(position)), &source));
        } else {
            EXPECT_EQ(position, nullptr) << "no node before it";
        }
    }
    EXPECT_EQ(marks(guid(1), source, PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND), 0u);
    // Taking a mark off a source that is not listed succeeds and changes nothing.
    position = reinterpret_cast<REDASkiplistNode *>(&rw);
    EXPECT_TRUE(PERSISTENCESyncState_deleteNodeFromDirtyList(
        &rw, &position, PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND, 1, &source,
        worker_));
    EXPECT_EQ(position, nullptr);
}

// The state keeps the highest number recorded for each pair of source and instance, and a sample
// counts as received when its number is not above that.
TEST(SyncReaderState, ReportsOnlySamplesNotAboveTheLastWrittenForTheSourceAndInstance) {
    PERSISTENCESyncReaderState *state = PERSISTENCESyncReaderState_new();
    ASSERT_NE(state, nullptr);
    const DDS_GUID_t source = guid(1);
    DDS_InstanceHandle_t a = DDS_HANDLE_NIL, b = DDS_HANDLE_NIL;
    a.keyHash.value[0] = 1;
    b.keyHash.value[0] = 2;
    struct Case {
        DDS_SequenceNumber_t recorded;
        DDS_SequenceNumber_t asked;
        int received;
    } cases[] = {
        {{0, 7}, {0, 7}, 1},           {{0, 7}, {0, 8}, 0},  {{0, 0xFFFFFFFFu}, {1, 0}, 0},
        {{0, 5}, {0, 0x80000000u}, 0}, {{-1, 5}, {0, 0}, 0}, {{0, 9}, {0, 3}, 1},
    };
    for (const Case &c : cases) {
        // A new state for each case is needed because a record never goes down: the 7 of the first
        // case would hide the 5 of a later one.
        PERSISTENCESyncReaderState_delete(state);
        state = PERSISTENCESyncReaderState_new();
        // Before anything is recorded for the pair, no number counts as received.
        EXPECT_FALSE(
            PERSISTENCESyncReaderState_isSampleAlreadyReceived(state, &source, &a, &c.asked));
        ASSERT_TRUE(
            PERSISTENCESyncReaderState_assertSourceInstanceState(state, &source, &c.recorded, &a));
        // The high half decides first, so {1, 0} is above {0, 0xFFFFFFFF}. It is signed, which
        // puts {-1, 5} below {0, 0}, while the low half is unsigned, which puts 0x80000000 above
        // 5.
        EXPECT_EQ(PERSISTENCESyncReaderState_isSampleAlreadyReceived(state, &source, &a, &c.asked),
                  c.received)
            << c.recorded.high << "," << c.recorded.low << " vs " << c.asked.high << ","
            << c.asked.low;
    }
    // Recording an older number keeps the newer; instances are apart.
    DDS_SequenceNumber_t three{0, 3}, nine{0, 9}, five{0, 5};
    // The last case left 9 recorded for instance a. Recording 3 must not lower it, so 9 still
    // counts as received, while b has no record and even 5 is new to it.
    ASSERT_TRUE(PERSISTENCESyncReaderState_assertSourceInstanceState(state, &source, &three, &a));
    EXPECT_TRUE(PERSISTENCESyncReaderState_isSampleAlreadyReceived(state, &source, &a, &nine));
    EXPECT_FALSE(PERSISTENCESyncReaderState_isSampleAlreadyReceived(state, &source, &b, &five));
    PERSISTENCESyncReaderState_delete(state);
    // Deleting null is allowed and does nothing.
    PERSISTENCESyncReaderState_delete(nullptr);
}

TEST(SyncReaderState, ForgetsTheInstancesOfASourceOrOneInstance) {
    PERSISTENCESyncReaderState *state = PERSISTENCESyncReaderState_new();
    DDS_SequenceNumber_t number{0, 1};
    // Three sources with three instances each give 9 entries, enough to see that a removal leaves
    // the neighbours on both sides alone.
    for (unsigned char source : {1, 2, 3}) {
        for (unsigned char instance : {1, 2, 3}) {
            DDS_GUID_t s = guid(source);
            DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
            h.keyHash.value[0] = instance;
            PERSISTENCESyncReaderState_assertSourceInstanceState(state, &s, &number, &h);
        }
    }
    DDS_GUID_t two = guid(2);
    // A null instance removes all three of source 2, leaving 9 - 3 = 6. The call below names one
    // instance of source 1 and leaves 5.
    PERSISTENCESyncReaderState_removeSourceInstances(state, &two, nullptr);
    EXPECT_EQ(PERSISTENCESyncReaderState_getSourceInstanceCount(state), 6);
    DDS_GUID_t one = guid(1);
    DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
    h.keyHash.value[0] = 2;
    PERSISTENCESyncReaderState_removeSourceInstances(state, &one, &h);
    EXPECT_EQ(PERSISTENCESyncReaderState_getSourceInstanceCount(state), 5);
    EXPECT_FALSE(PERSISTENCESyncReaderState_isSampleAlreadyReceived(state, &one, &h, &number));
    PERSISTENCESyncReaderState_delete(state);
}

TEST_F(SyncStateTest, ATopicIsCreatedOnceWithARecordPerVirtualWriter) {
    ASSERT_NE(createState(), nullptr);
    createTopic(1, {{guid(50), sn(0, 10)}, {guid(51), sn(0, 0)}});
    // Repeating the creation must add no rows and no marks; the counts below would otherwise be
    // doubled.
    createTopic(1, {{guid(50), sn(0, 10)}, {guid(51), sn(0, 0)}});
    EXPECT_EQ(count(PERSISTENCE_SYNC_READER_TABLE), 1);
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_TABLE), 1);
    PERSISTENCESyncProviderSourceRW rw;
    ASSERT_TRUE(providerSource(guid(1), guid(50), &rw));
    EXPECT_EQ(rw.lastPublishedVirtualSN.low, 10u);
    // A new row has no selection and no valid previous announcement, so nothing counts as already
    // announced for it.
    EXPECT_TRUE(DDS_GUID_equals(&rw.selectedRemoteProviderVirtualGuid, &DDS_GUID_UNKNOWN));
    EXPECT_FALSE(REDAWeakReference_isValid(&rw.selectedRemoteProviderWR));
    EXPECT_FALSE(rw.prevAnnouncementInfo.isValid);
    // A virtual writer that has no samples yet still gets its row, with number 0.
    ASSERT_TRUE(providerSource(guid(1), guid(51), &rw));
    EXPECT_EQ(rw.lastPublishedVirtualSN.low, 0u);
    for (unsigned char source : {50, 51}) {
        EXPECT_EQ(marks(guid(1), guid(source), PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND), 1u);
        EXPECT_EQ(
            marks(guid(1), guid(source), PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND),
            1u);
    }
}

TEST_F(SyncStateTest, AnInterruptedTopicCreationIsCompletedByTheNextOne) {
    ASSERT_NE(createState(), nullptr);
    // The reader row alone, as a creation that failed after its first step leaves it.
    DDS_GUID_t reader = guid(101), providerGuid = guid(1);
    // This creates the provider row as well, which is then removed by hand below to reach the
    // interrupted state.
    PERSISTENCESyncState_onServiceTopicCreation(state_, &reader, &providerGuid, providerEa_,
                                                readerEa_, nullptr, nullptr, nullptr, 0, worker_);
    REDACursor *cursor = nullptr;
    ASSERT_TRUE(PERSISTENCESyncState_startCursor(state_, &cursor, PERSISTENCE_SYNC_PROVIDER_TABLE,
                                                 worker_));
    // The table is locked before the cursor moves to its single row and changes it.
    ASSERT_TRUE(REDACursor_lockTable(cursor, nullptr));
    ASSERT_TRUE(REDACursor_gotoNextFnc(cursor));
    auto *rw = static_cast<PERSISTENCESyncProviderRW *>(
        REDACursor_modifyReadWriteAreaSafe(cursor, nullptr));
    // Whatever the row's area owns is released first, since it could no longer be reached once the
    // record is gone.
    PERSISTENCESyncProviderRW_finalize(rw);
    ASSERT_TRUE(REDACursor_removeRecord(cursor, nullptr));
    PERSISTENCESyncState_finishCursor(cursor);
    ASSERT_EQ(count(PERSISTENCE_SYNC_PROVIDER_TABLE), 0);

    // The reader row is already there, and finding it must not make the creation stop before the
    // provider row.
    createTopic(1);
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_TABLE), 1);
    // A written sample shows that the completed topic works: it reaches the provider and creates
    // the source's row.
    written(1, guid(50), sn(0, 1));
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE), 1);
}

TEST_F(SyncStateTest, AnEmptiedVirtualWriterZeroesItsSourceAndFreesTheReaderState) {
    ASSERT_NE(createState(), nullptr);
    createTopic(1);
    const DDS_GUID_t source = guid(50);
    written(1, source, sn(0, 5), 1);
    written(1, source, sn(0, 6), 2);
    ASSERT_TRUE(duplicate(1, source, sn(0, 5), 1));

    const DDS_GUID_t providerGuid = guid(1);
    // The writer emptied up to 4, but the provider has published up to 6. Samples 5 and 6 came
    // later, so the source is not empty and both its number and its reader state must stay.
    DDS_VirtualWriterInfo behind{source, sn(0, 4)};
    ASSERT_TRUE(PERSISTENCESyncState_onEmptyVirtualWriter(state_, &providerGuid, &behind, worker_));
    PERSISTENCESyncProviderSourceRW rw;
    ASSERT_TRUE(providerSource(providerGuid, source, &rw));
    EXPECT_EQ(rw.lastPublishedVirtualSN.low, 6u) << "behind: unchanged";
    EXPECT_TRUE(duplicate(1, source, sn(0, 5), 1));

    // A source the provider does not know is accepted, and no row is created for it.
    DDS_VirtualWriterInfo unknown{guid(77), sn(0, 9)};
    EXPECT_TRUE(
        PERSISTENCESyncState_onEmptyVirtualWriter(state_, &providerGuid, &unknown, worker_));
    EXPECT_FALSE(providerSource(providerGuid, guid(77), &rw));

    // Earlier samples already left marks, so the test compares with this count and not with a
    // fixed number.
    const unsigned long long before =
        marks(providerGuid, source, PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND);
    // Now the emptied number equals the last published one, 6. The number goes back to zero, and
    // one more mark lets the change be noticed.
    DDS_VirtualWriterInfo last{source, sn(0, 6)};
    ASSERT_TRUE(PERSISTENCESyncState_onEmptyVirtualWriter(state_, &providerGuid, &last, worker_));
    ASSERT_TRUE(providerSource(providerGuid, source, &rw));
    EXPECT_EQ(rw.lastPublishedVirtualSN.high, 0);
    EXPECT_EQ(rw.lastPublishedVirtualSN.low, 0u);
    EXPECT_EQ(marks(providerGuid, source, PERSISTENCE_SYNC_STATE_PROVIDER_SOURCE_DIRTY_LIST_KIND),
              before + 1);
    // The reader state no longer holds the source's instances: memory does not grow with
    // writers that come and go.
    PERSISTENCESyncReaderRO reader;
    PERSISTENCESyncReaderKey readerKey{guid(101)};
    int exists = 0;
    // The read-only area holds a pointer to the reader state, so the copy still leads to the live
    // one.
    ASSERT_TRUE(PERSISTENCESyncState_copyRecordByKey(state_, &exists, nullptr, 0, &reader,
                                                     sizeof(reader), PERSISTENCE_SYNC_READER_TABLE,
                                                     &readerKey, worker_));
    EXPECT_EQ(PERSISTENCESyncReaderState_getSourceInstanceCount(reader.readerState), 0);
}

TEST_F(SyncStateTest, WithDatabaseStorageThereIsNoReaderStateAndNoDuplicate) {
    // The argument 1 selects database storage. No received numbers are kept in memory then, so
    // even the sample just written is not reported as a duplicate.
    ASSERT_NE(createState(1), nullptr);
    createTopic(1);
    written(1, guid(50), sn(0, 5));
    EXPECT_FALSE(duplicate(1, guid(50), sn(0, 5)));
}

// A service that matched a source late misses the samples between the last it got and the next
// one: those filled in from another service are written even after later ones of their
// instance when the history keeps all, and stay out of a keep-last history, whose latest of the
// instance they would become.
TEST_F(SyncStateTest, ASampleOfAMissedRangeOlderThanItsInstancesLatestIsKeptOnlyByKeepAll) {
    ASSERT_NE(createState(), nullptr);
    createTopic(1);
    const DDS_GUID_t source = guid(50);
    written(1, source, sn(0, 1), 1);
    // Going from 1 to 5 opens the missed range 2 to 4. The last argument of duplicate() tells
    // whether the history keeps all.
    written(1, source, sn(0, 5), 1);
    // Sample 3 is in the range but below the 5 recorded for its instance. Keep-all takes it, while
    // keep-last treats it as a duplicate.
    EXPECT_FALSE(duplicate(1, source, sn(0, 3), 1, true));
    EXPECT_TRUE(duplicate(1, source, sn(0, 3), 1, false));
    // Of an instance nothing later came for, either history takes it.
    EXPECT_FALSE(duplicate(1, source, sn(0, 4), 2, false));
    // Outside the range, what was received is a duplicate.
    EXPECT_TRUE(duplicate(1, source, sn(0, 1), 1, true));
}

// The range 2..4 of a source is missed; its samples come from other services, some twice (a
// dispose forwarded by two peers). Each number leaves the range once, written by a keep-all
// history or left behind a later sample of its instance by a keep-last one, so a copy never
// closes the range while a number is still missing, and a keep-last range does close. A range
// of a source emptied from the writer closes.
TEST_F(SyncStateTest, AMissedRangeClosesOnlyWhenEachOfItsNumbersIsSettled) {
    const DDS_GUID_t source = guid(50);
    for (const bool keepsAll : {true, false}) {
        SCOPED_TRACE(keepsAll ? "keep all" : "keep last");
        deleteState();
        ASSERT_NE(createState(), nullptr);
        createTopic(1);
        written(1, source, sn(0, 1), 1);
        written(1, source, sn(0, 5), 1);
        // Gives the number after which the missed range starts, or 0 when there is none. The two
        // cannot be confused here, because the ranges in this test start after 1 and after 5.
        auto range = [&] {
            PERSISTENCESyncProviderSourceRW rw{};
            EXPECT_TRUE(providerSource(guid(1), source, &rw));
            return PERSISTENCESyncProviderSource_missesRange(&rw) ? rw.missingAfterVirtualSN.low
                                                                  : 0u;
        };
        // Samples 1, 2, 3 and 5 are of instance 1, sample 4 of instance 2.
        auto arrives = [&](unsigned low) {
            const int instance = low == 4 ? 2 : 1;
            if (!duplicate(1, source, sn(0, low), instance, keepsAll)) {
                written(1, source, sn(0, low), instance);
            }
        };
        arrives(3);
        EXPECT_TRUE(duplicate(1, source, sn(0, 3), 1, keepsAll));
        // Even written twice, it counts once.
        written(1, source, sn(0, 3), 1);
        arrives(2);
        // Number 3 has now come three times and 2 once. Counting arrivals would give four for a
        // range of three numbers and close it, although 4 is still missing.
        EXPECT_EQ(range(), 1u);
        // Nothing later came for instance 2, so both histories want sample 4. Asking does not use
        // that answer up: arrives() asks again and must still be told to write it.
        EXPECT_FALSE(duplicate(1, source, sn(0, 4), 2, keepsAll));
        arrives(4);
        EXPECT_EQ(range(), 0u);
        // A source whose samples all left the writer has nothing left to fill.
        written(1, source, sn(0, 8), 1);
        // Going from 5 to 8 opens a new range, 6 to 7, which starts after 5.
        ASSERT_EQ(range(), 5u);
        const DDS_GUID_t provider = guid(1);
        const DDS_VirtualWriterInfo emptied{source, sn(0, 8)};
        ASSERT_TRUE(
            PERSISTENCESyncState_onEmptyVirtualWriter(state_, &provider, &emptied, worker_));
        EXPECT_EQ(range(), 0u);
    }
}

TEST_F(SyncStateTest, GenericRecordAccessAnswersMissingRowsEmpty) {
    ASSERT_NE(createState(), nullptr);
    PERSISTENCESyncProviderKey missing{guid(9)};
    // The reference starts with arbitrary contents, so an invalid one afterwards shows that the
    // call reset it. `exists` starts at -1 below for the same reason.
    REDAWeakReference wr = {reinterpret_cast<void *>(1), 3, 4};
    ASSERT_TRUE(PERSISTENCESyncState_getRecordWR(state_, &wr, PERSISTENCE_SYNC_PROVIDER_TABLE,
                                                 &missing, worker_));
    EXPECT_FALSE(REDAWeakReference_isValid(&wr));
    int exists = -1;
    ASSERT_TRUE(PERSISTENCESyncState_copyRecordByKey(state_, &exists, nullptr, 0, nullptr, 0,
                                                     PERSISTENCE_SYNC_PROVIDER_TABLE, &missing,
                                                     worker_));
    EXPECT_EQ(exists, 0);

    REDACursor *cursor = nullptr;
    ASSERT_TRUE(PERSISTENCESyncState_startCursor(state_, &cursor, PERSISTENCE_SYNC_PROVIDER_TABLE,
                                                 worker_));
    // Starts as a pointer that is not null, because a null key is how the walk reports its end.
    const void *key = &missing;
    void *rw = nullptr;
    ASSERT_TRUE(PERSISTENCESyncState_nextRecord(cursor, &key, nullptr, &rw, worker_));
    EXPECT_EQ(key, nullptr) << "an empty table ends the walk at once";
    PERSISTENCESyncState_finishCursor(cursor);

    // A walk over two providers opens each row in turn.
    createTopic(1);
    createTopic(2);
    ASSERT_TRUE(PERSISTENCESyncState_startCursor(state_, &cursor, PERSISTENCE_SYNC_PROVIDER_TABLE,
                                                 worker_));
    std::vector<unsigned char> seen;
    // Reaching the end is a success too, so the return value tells errors apart and the null key
    // ends the loop. The key has to be tested before `rw` and the key's contents are used.
    for (;;) {
        ASSERT_TRUE(PERSISTENCESyncState_nextRecord(cursor, &key, nullptr, &rw, worker_));
        if (key == nullptr) {
            break;
        }
        ASSERT_NE(rw, nullptr);
        seen.push_back(
            static_cast<const PERSISTENCESyncProviderKey *>(key)->providerVirtualGuid.value[0]);
    }
    PERSISTENCESyncState_finishCursor(cursor);
    // Each provider appears once, and the walk gives 1 before 2.
    EXPECT_EQ(seen, (std::vector<unsigned char>{1, 2}));
}

} // namespace
} // namespace qel::persistence::sync::testing
