// The remote side of the synchronisation state: announcements, matches of remote providers with
// local readers, the links between them, and how a link's removal clears a selection.
#include "SyncStateFixture.hpp"

namespace qel::persistence::sync::testing {
namespace {

// A local provider L, with its reader guid(101), receives what a remote provider causes:
// announcements of sources, matches of its writers with that reader, and the removal of both. A
// test feeds in such events, runs a selection pass where a choice is needed, then reads the rows
// back. Announcements and matches meet in the link tables, a pass turns links and numbers into a
// selection and an announcement of L's own, and removing a link or an announcement undoes this.
// The tests work on the fixture's state_, apart from the ranking test, which calls its function
// directly.
class SyncStateRemoteTest : public SyncStateTest {
protected:
    void SetUp() override {
        SyncStateTest::SetUp();
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // a state.
        ASSERT_NE(createState(), nullptr);
        createTopic(1); // provider L = guid(1), reader guid(101)
    }

    // Reports that the writer `physical`, publishing under `virtualGuid`, matched L's reader.
    // `sourceProvider` is 1 for an application writer that publishes its own samples, and 0 for a
    // provider that forwards them. The result is checked here, so callers need not look at it.
    void match(const DDS_GUID_t &virtualGuid, const DDS_GUID_t &physical, int sourceProvider = 0,
               int expected = 1) {
        DDS_GUID_t reader = guid(101);
        EXPECT_EQ(PERSISTENCESyncState_onSubscriptionMatched(state_, &physical, &virtualGuid,
                                                             &reader, sourceProvider, worker_),
                  expected);
    }

    // Unlike match(), this hands the result back, because one test needs it to be 0.
    int unmatch(const DDS_GUID_t &virtualGuid, const DDS_GUID_t &physical, int sourceProvider = 0) {
        DDS_GUID_t reader = guid(101);
        return PERSISTENCESyncState_onSubscriptionUnmatched(state_, &physical, &virtualGuid,
                                                            &reader, sourceProvider, worker_);
    }

    // Looks the link up from both sides. The two tables hold the same three GUIDs in a different
    // key order, so each call also checks that they agree, whatever answer the caller expects.
    bool linked(const DDS_GUID_t &remote, const DDS_GUID_t &source, const DDS_GUID_t &provider) {
        PERSISTENCESyncRemoteProviderSourceProviderKey key4{remote, source, provider};
        PERSISTENCESyncSourceProviderRemoteProviderKey key5{source, provider, remote};
        int in4 = 0, in5 = 0;
        // Null buffers of size 0 ask for no row contents, just whether the row exists.
        PERSISTENCESyncState_copyRecordByKey(state_, &in4, nullptr, 0, nullptr, 0,
                                             PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_PROVIDER_TABLE,
                                             &key4, worker_);
        PERSISTENCESyncState_copyRecordByKey(state_, &in5, nullptr, 0, nullptr, 0,
                                             PERSISTENCE_SYNC_SOURCE_PROVIDER_REMOTE_PROVIDER_TABLE,
                                             &key5, worker_);
        EXPECT_EQ(in4, in5) << "a link is one row in each table";
        return in4 != 0;
    }

    // Runs one selection round directly instead of waiting for a timer, so a test decides exactly
    // which events come before it. A result of 1 is success.
    int pass() { return PERSISTENCESyncState_onSelectionEvaluationTimer(state_, worker_); }

    // The entries of the map from announcement instance handles to their rows.
    int handles() { return REDASkiplist_getNodeCount(state_->handleToAnnouncementKeyList); }

    // The row for this provider and source must exist; its absence is reported as a failure here
    // and not at the caller.
    DDS_GUID_t selectionOf(const DDS_GUID_t &provider, const DDS_GUID_t &source) {
        PERSISTENCESyncProviderSourceRW rw;
        EXPECT_TRUE(providerSource(provider, source, &rw));
        return rw.selectedRemoteProviderVirtualGuid;
    }

    // L must stay in step with createTopic(1) in SetUp(). The physical GUIDs name writers, and
    // both may publish under the one virtual GUID R.
    const DDS_GUID_t L = guid(1);
    const DDS_GUID_t S = guid(50);
    const DDS_GUID_t S2 = guid(51);
    const DDS_GUID_t R = guid(60);
    const DDS_GUID_t physicalA = guid(70);
    const DDS_GUID_t physicalB = guid(71);
};

TEST_F(SyncStateRemoteTest, AnAnnouncementLinksOnlyOnceItsProviderIsMatched) {
    announce(R, S, 1, sn(0, 10), {R});
    PERSISTENCESyncRemoteProviderSourceRW remote;
    ASSERT_TRUE(remoteProviderSource(R, S, &remote));
    EXPECT_EQ(remote.lastPublishedVirtualSN.low, 10u);
    EXPECT_EQ(remote.distance, 1);
    EXPECT_FALSE(linked(R, S, L));
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE), 0);

    // A second source is announced before the match, so a single match has to link every source R
    // has announced so far.
    announce(R, S2, 2, sn(0, 3), {guid(62), R});
    match(R, physicalA);
    EXPECT_TRUE(linked(R, S, L));
    EXPECT_TRUE(linked(R, S2, L));
    PERSISTENCESyncProviderSourceRW local;
    ASSERT_TRUE(providerSource(L, S, &local));
    // The link created L's row for the source, and L has none of its samples yet. Its number is
    // therefore 0, not the 10 that R announced.
    EXPECT_EQ(local.lastPublishedVirtualSN.low, 0u);
    EXPECT_EQ(marks(L, S, PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND), 1u);

    // A later announcement that states no number keeps the stored one; each alive announcement
    // of a linked provider makes the source dirty again.
    announce(R, S, 4, PERSISTENCESyncState_g_unknownSN, {guid(63), R});
    ASSERT_TRUE(remoteProviderSource(R, S, &remote));
    EXPECT_EQ(remote.lastPublishedVirtualSN.low, 10u);
    EXPECT_EQ(remote.distance, 4);
    EXPECT_EQ(DDS_GUIDSeq_get_length(&remote.pathRemoteProviderGuids), 2);
    EXPECT_EQ(marks(L, S, PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND), 2u);

    // The pointer is an identity to compare and is not dereferenced here. The lookup needs the
    // right local provider as well as the remote one: guid(2) has no link with R and gets null.
    EXPECT_EQ(PERSISTENCESyncState_getServiceTopicForRemoteProvider(state_, &L, &R, worker_),
              reinterpret_cast<PERSISTENCEServiceTopic *>(1));
    const DDS_GUID_t other = guid(2);
    EXPECT_EQ(PERSISTENCESyncState_getServiceTopicForRemoteProvider(state_, &other, &R, worker_),
              nullptr);
}

TEST_F(SyncStateRemoteTest, ANotAliveAnnouncementRemovesItsRowLinksAndSelection) {
    // A provider that never announced a source alive may dispose it: nothing to remove.
    DDS_InstanceHandle_t never = handleOf(guid(90), guid(91));
    EXPECT_TRUE(PERSISTENCESyncState_onNotAliveDataAnnouncement(
        state_, &never, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, worker_));
    EXPECT_EQ(count(PERSISTENCE_SYNC_REMOTE_PROVIDER_SOURCE_TABLE), 0);

    // Both turns use the same state, so each has to clean up after itself: the forced filters are
    // cleared first and the writer is unmatched last.
    for (DDS_InstanceStateKind state :
         {DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE}) {
        forced_.clear();
        // L holds up to 2 and R announces 10, so the pass selects R and there is a selection for
        // the removal to clear.
        written(1, S, sn(0, 2));
        announce(R, S, 1, sn(0, 10), {R});
        match(R, physicalA);
        ASSERT_EQ(pass(), 1);
        ASSERT_TRUE(DDS_GUID_equals(&(const DDS_GUID_t &)selectionOf(L, S), &R));

        DDS_InstanceHandle_t handle = handleOf(R, S);
        ASSERT_TRUE(
            PERSISTENCESyncState_onNotAliveDataAnnouncement(state_, &handle, state, worker_));
        PERSISTENCESyncRemoteProviderSourceRW remote;
        EXPECT_FALSE(remoteProviderSource(R, S, &remote));
        EXPECT_FALSE(linked(R, S, L));
        const DDS_GUID_t cleared = selectionOf(L, S);
        EXPECT_TRUE(DDS_GUID_equals(&cleared, &DDS_GUID_UNKNOWN));
        // The source is still marked dirty after losing its selection, which gives a later pass a
        // reason to look at it again.
        EXPECT_GE(marks(L, S, PERSISTENCE_SYNC_STATE_SOURCE_DIRTY_LIST_KIND), 1u);
        // A provider that lost its writers may come back with less: the filter is forced at once.
        EXPECT_EQ(forced_.size(), state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE ? 1u : 0u);
        EXPECT_EQ(handles(), 0) << "the handle went with the row";
        // Losing the announcement does not end the match: the association with the reader is still
        // there, and this call has to find it.
        ASSERT_TRUE(unmatch(R, physicalA));
    }
}

TEST_F(SyncStateRemoteTest, AHandleWhoseRowWentAnotherWayLeavesTheMapWithItsNotAlive) {
    // Two instance handles came to stand for one row; the row goes with the first.
    DDS_InstanceHandle_t first = handleOf(R, S), second = handleOf(R, S);
    // One changed byte makes a different handle, while the announcement still names the same R and
    // S. The table then has one row and the map two entries.
    second.keyHash.value[3] = 1;
    announceAs(first, R, S, 1, sn(0, 1), {R});
    announceAs(second, R, S, 1, sn(0, 2), {R});
    ASSERT_EQ(handles(), 2);
    // The first turn removes the row together with its own entry. The second finds no row, yet
    // must succeed and drop its entry, or the map would keep it for good.
    for (DDS_InstanceHandle_t *handle : {&first, &second}) {
        EXPECT_TRUE(PERSISTENCESyncState_onNotAliveDataAnnouncement(
            state_, handle, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, worker_));
    }
    EXPECT_EQ(handles(), 0) << "the second handle's entry went too";
}

TEST_F(SyncStateRemoteTest, AWriterThatTookOverAVirtualGuidBansThePreviousOne) {
    announce(R, S, 1, sn(0, 10), {R});
    match(R, physicalA);
    match(R, physicalB);
    // The association is keyed by virtual GUID and reader, not by writer. Both writers therefore
    // share one row, which holds the latest physical GUID and bans the one it replaced.
    PERSISTENCESyncRemoteProviderReaderKey key{R, guid(101)};
    PERSISTENCESyncRemoteProviderReaderRW rw;
    int exists = 0;
    ASSERT_TRUE(PERSISTENCESyncState_copyRecordByKey(state_, &exists, &rw, sizeof(rw), nullptr, 0,
                                                     PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE,
                                                     &key, worker_));
    ASSERT_TRUE(exists);
    EXPECT_TRUE(DDS_GUID_equals(&rw.remoteProviderPhysicalGuid, &physicalB));
    EXPECT_TRUE(PERSISTENCESyncState_isGuidBanned(&rw, &physicalA));
    EXPECT_TRUE(linked(R, S, L));

    // Late events of the banned writer change nothing.
    match(R, physicalA);
    // The call succeeds but the link stays, because the association now belongs to physicalB.
    EXPECT_TRUE(unmatch(R, physicalA));
    EXPECT_TRUE(linked(R, S, L));

    // Removing the current writer takes the association and the link away. A repeat then returns
    // 0, whereas the banned writer's removal succeeded because the row was still there.
    EXPECT_TRUE(unmatch(R, physicalB));
    EXPECT_FALSE(linked(R, S, L));
    EXPECT_EQ(count(PERSISTENCE_SYNC_REMOTE_PROVIDER_READER_TABLE), 0);
    EXPECT_FALSE(unmatch(R, physicalB)) << "no association left";
}

TEST_F(SyncStateRemoteTest, AnApplicationWriterIsAProviderOfItsOwnSamples) {
    // No announcement is made here: the match alone must create the row, with the writer as both
    // provider and source, at distance 0 and with an empty path.
    match(S, physicalA, 1);
    PERSISTENCESyncRemoteProviderSourceRW own;
    ASSERT_TRUE(remoteProviderSource(S, S, &own));
    EXPECT_EQ(own.distance, 0);
    EXPECT_EQ(DDS_GUIDSeq_get_length(&own.pathRemoteProviderGuids), 0);
    EXPECT_TRUE(linked(S, S, L));

    // With no announcements to carry a number, the row advances through the samples received from
    // the writer.
    DDS_SequenceNumber_t seven = sn(0, 7);
    ASSERT_TRUE(PERSISTENCESyncState_onAfterSampleReceivedFromSource(state_, &S, &seven, readerEa_,
                                                                     worker_));
    ASSERT_TRUE(remoteProviderSource(S, S, &own));
    EXPECT_EQ(own.lastPublishedVirtualSN.low, 7u);
    // Taken after 7 (another instance's sample): the row keeps the furthest.
    DDS_SequenceNumber_t five = sn(0, 5);
    ASSERT_TRUE(PERSISTENCESyncState_onAfterSampleReceivedFromSource(state_, &S, &five, readerEa_,
                                                                     worker_));
    ASSERT_TRUE(remoteProviderSource(S, S, &own));
    EXPECT_EQ(own.lastPublishedVirtualSN.low, 7u);

    // The match created this row, so the unmatch removes it along with the link.
    EXPECT_TRUE(unmatch(S, physicalA, 1));
    EXPECT_FALSE(remoteProviderSource(S, S, &own));
    EXPECT_FALSE(linked(S, S, L));
}

TEST(SyncSelectionRule, RanksCandidatesAsTheSituationOfTheCurrentSelectionAsks) {
    const auto none = PERSISTENCE_SYNC_NO_CURRENT_SELECTION;
    const auto stalled = PERSISTENCE_SYNC_CURRENT_SELECTION_STALLED;
    const auto advancing = PERSISTENCE_SYNC_CURRENT_SELECTION_ADVANCING;
    const DDS_Long MAX = PERSISTENCE_SYNC_MAX_DISTANCE;
    // A candidate lists its last number, its distance and its path length, in that order.
    // `replaces` is 1 when `candidate` must take the place of `best`.
    struct Case {
        const char *what;
        PERSISTENCESyncSelectionSituation situation;
        PERSISTENCESyncCandidate best;
        PERSISTENCESyncCandidate candidate;
        unsigned threshold;
        int replaces;
    } cases[] = {
        {"none: any first candidate beats the initial best",
         none,
         {{0, 0}, MAX, MAX},
         {{0, 0}, MAX, 0},
         1,
         1},
        {"none: full tie keeps the first", none, {{0, 5}, 2, 1}, {{0, 5}, 2, 1}, 1, 0},
        {"none: higher number wins whatever the distance",
         none,
         {{0, 5}, 1, 1},
         {{0, 6}, 9, 9},
         1,
         1},
        {"none: closer wins at equal number", none, {{0, 5}, 3, 1}, {{0, 5}, 2, 5}, 1, 1},
        {"advancing: ahead but not closer", advancing, {{0, 10}, 3, 2}, {{0, 20}, 3, 2}, 1, 0},
        {"advancing: ahead and closer", advancing, {{0, 10}, 3, 2}, {{0, 20}, 2, 2}, 1, 1},
        {"advancing: behind never", advancing, {{0, 10}, 3, 2}, {{0, 9}, 0, 0}, 1, 0},
        {"advancing: shorter path by the threshold",
         advancing,
         {{0, 10}, 3, 3},
         {{0, 10}, 3, 2},
         1,
         1},
        {"advancing: closer by less than the threshold",
         advancing,
         {{0, 10}, 3, 3},
         {{0, 10}, 2, 3},
         2,
         0},
        {"stalled: ahead, farther", stalled, {{0, 10}, 1, 1}, {{0, 11}, 5, 5}, 1, 1},
        {"stalled: equal and not closer", stalled, {{0, 10}, 1, 1}, {{0, 10}, 1, 1}, 1, 0},
        {"unsigned low halves", none, {{0, 0x7FFFFFFFu}, 1, 1}, {{0, 0x80000000u}, 1, 1}, 1, 1},
        // Distances come from the network: a negative one counts as 0 and must not wrap the
        // difference with the initial 2147483647.
        {"negative distance counts as zero", none, {{0, 5}, MAX, 1}, {{0, 5}, -1, 1}, 1, 1},
        {"most negative distance", advancing, {{0, 5}, 2, 1}, {{0, 6}, -2147483647 - 1, 1}, 1, 1},
    };
    // While the selection advances, a gain in distance or path must reach the threshold. Distance
    // 3 to 2 gains 1, which falls short of 2, so the best stays; path 3 to 2 with a threshold of 1
    // is enough. Without a selection or with a stalled one, a higher number wins even at a greater
    // distance.
    for (const Case &c : cases) {
        EXPECT_EQ(
            PERSISTENCESyncState_isBetterCandidate(c.situation, &c.best, &c.candidate, c.threshold),
            c.replaces)
            << c.what;
    }
}

TEST_F(SyncStateRemoteTest, APassSelectsAnnouncesAndDeliversTheFilterChange) {
    written(1, S, sn(0, 5));
    announce(R, S, 1, sn(0, 10), {R});
    match(R, physicalA);
    // R is at 10 and L at 5, so R is ahead and gets selected.
    ASSERT_EQ(pass(), 1);
    const DDS_GUID_t selected = selectionOf(L, S);
    EXPECT_TRUE(DDS_GUID_equals(&selected, &R));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_FALSE(sent_[0].dispose);
    EXPECT_EQ(sent_[0].distance, 1) << "the remote's distance; the sender adds one";
    // L announces what it holds itself, 5, and not the 10 of the provider it selected.
    EXPECT_EQ(sent_[0].last.low, 5u);
    ASSERT_EQ(sent_[0].path.size(), 1u);
    EXPECT_TRUE(DDS_GUID_equals(&sent_[0].path[0], &R));

    // Nothing new: nothing sent again.
    ASSERT_EQ(pass(), 1);
    EXPECT_EQ(sent_.size(), 1u);
    // More samples: one announcement with the latest number.
    written(1, S, sn(0, 6));
    written(1, S, sn(0, 7));
    ASSERT_EQ(pass(), 1);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[1].last.low, 7u);
}

TEST_F(SyncStateRemoteTest, AProviderWhosePathHoldsThisOneIsACandidateOnlyWhenAhead) {
    // R's path says it gets the source's samples through L; when R is nevertheless ahead of L it
    // has samples L lacks, and L must be able to take them from it.
    const struct {
        const char *what;
        unsigned remoteLast;
        bool selected;
    } cases[] = {{"ahead: selected", 21, true}, {"level: a loop, passed over", 11, false}};
    // Each case starts from a new state, so a selection made in the first cannot influence the
    // second.
    for (const auto &c : cases) {
        deleteState();
        ASSERT_NE(createState(), nullptr);
        createTopic(1);
        // L holds 1 to 11. Against 21 R has ten samples more and is worth selecting despite the
        // loop; at 11 it has nothing to offer.
        writtenRun(1, S, 1, 11);
        announce(R, S, PERSISTENCE_SYNC_MAX_DISTANCE, sn(0, c.remoteLast), {L, R});
        match(R, physicalA);
        ASSERT_EQ(pass(), 1) << c.what;
        const DDS_GUID_t selected = selectionOf(L, S);
        EXPECT_EQ(DDS_GUID_equals(&selected, &R), c.selected) << c.what;
    }
}

TEST_F(SyncStateRemoteTest, ASelectionThisProviderOvertookLetsGoOnceItsPathHoldsThisOne) {
    // L selected R, then got ahead of it on its own. R, now selecting L, would otherwise wait
    // for samples that only L has while L keeps announcing that it gets them through R.
    writtenRun(1, S, 1, 5);
    announce(R, S, 1, sn(0, 10), {R});
    match(R, physicalA);
    ASSERT_EQ(pass(), 1);
    DDS_GUID_t selected = selectionOf(L, S);
    ASSERT_TRUE(DDS_GUID_equals(&selected, &R));
    // L moves from 5 to 20, past R's 10, while R is still selected. The next announcement then
    // puts L into R's path, and both facts together make the pass drop the selection.
    writtenRun(1, S, 6, 20);
    announce(R, S, PERSISTENCE_SYNC_MAX_DISTANCE, sn(0, 10), {R, L, R});
    ASSERT_EQ(pass(), 1);
    selected = selectionOf(L, S);
    const DDS_GUID_t zero = DDS_GUID_ZERO;
    EXPECT_TRUE(DDS_GUID_equals(&selected, &zero));
}

TEST_F(SyncStateRemoteTest, ASourceThatEmptiesWithNothingSelectedIsDisposedAndPurged) {
    written(1, S, sn(0, 5));
    ASSERT_EQ(pass(), 1);
    ASSERT_EQ(sent_.size(), 1u);
    // With no provider selected, the announcement carries the maximum distance and an empty path.
    EXPECT_EQ(sent_[0].distance, PERSISTENCE_SYNC_MAX_DISTANCE);
    EXPECT_EQ(sent_[0].path.size(), 0u);

    // The emptied number equals L's last one, 5, so nothing of the source is left. The next pass
    // sends the dispose and removes the row; the one after it finds no row and must not send a
    // second dispose.
    DDS_VirtualWriterInfo emptied{S, sn(0, 5)};
    ASSERT_TRUE(PERSISTENCESyncState_onEmptyVirtualWriter(state_, &L, &emptied, worker_));
    ASSERT_EQ(pass(), 1);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_TRUE(sent_[1].dispose);
    EXPECT_EQ(count(PERSISTENCE_SYNC_PROVIDER_SOURCE_TABLE), 0);
    ASSERT_EQ(pass(), 1);
    EXPECT_EQ(sent_.size(), 2u);
}

} // namespace
} // namespace qel::persistence::sync::testing
