// Damped delivery of selection changes to the persisted topics' filters.
#include "SyncStateFixture.hpp"

#include "persistence/sync/SyncContentFilterBuilder.h"

namespace qel::persistence::sync::testing {
namespace {

class SyncStateFilterTest : public SyncStateTest {
protected:
    struct Delivery {
        int pass;
        int force;
        std::vector<DDS_GUID_t> remotes;
        std::vector<unsigned> lows;
    };

    int onFilterChange(PERSISTENCESyncFilterChangeInfoList *list, int force) override {
        Delivery delivery{passes_, force, {}, {}};
        for (REDAInlineListNode *node = REDAInlineList_getFirst(&list->list); node != nullptr;
             node = REDAInlineListNode_getNext(node)) {
            auto *info = reinterpret_cast<PERSISTENCESyncFilterChangeInfo *>(node);
            delivery.remotes.push_back(info->selectedRemoteProviderVirtualGuid);
            delivery.lows.push_back(info->lastPublishedVirtualSN.low);
        }
        deliveries_.push_back(delivery);
        return accept_;
    }

    // Provider L = guid(1) persists S up to 5; remote R announces S at 10 and matches L's reader.
    void selectR(unsigned stable, unsigned maxChange) {
        ASSERT_NE(createState(0, 1, stable, maxChange), nullptr);
        createTopic(1);
        writtenRun(1, S, 1, 5);
        announce(R, S, 1, sn(0, 10), {R});
        DDS_GUID_t reader = guid(101);
        ASSERT_TRUE(
            PERSISTENCESyncState_onSubscriptionMatched(state_, &physical, &R, &reader, 0, worker_));
    }

    void runPasses(int count) {
        for (int i = 0; i < count; ++i) {
            ++passes_;
            ASSERT_EQ(PERSISTENCESyncState_onSelectionEvaluationTimer(state_, worker_), 1);
        }
    }

    std::vector<int> deliveredPasses() const {
        std::vector<int> passes;
        for (const Delivery &d : deliveries_) {
            passes.push_back(d.pass);
        }
        return passes;
    }

    const DDS_GUID_t L = guid(1);
    const DDS_GUID_t S = guid(50);
    const DDS_GUID_t R = guid(60);
    const DDS_GUID_t physical = guid(70);
    std::vector<Delivery> deliveries_;
    int passes_ = 0;
    int accept_ = 1;
};

TEST_F(SyncStateFilterTest, WithDefaultCountsANewSelectionIsDeliveredInThePassThatMadeIt) {
    selectR(1, 1);
    runPasses(1);
    ASSERT_EQ(deliveredPasses(), std::vector<int>{1});
    ASSERT_EQ(deliveries_[0].remotes.size(), 1u);
    EXPECT_TRUE(DDS_GUID_equals(&deliveries_[0].remotes[0], &R));
    EXPECT_EQ(deliveries_[0].lows[0], 5u);
    EXPECT_EQ(deliveries_[0].force, 0);

    // Only the number moves: the signature does not, nothing is delivered.
    writtenRun(1, S, 6, 8);
    runPasses(2);
    EXPECT_EQ(deliveredPasses(), std::vector<int>{1});

    // A forced change delivers the selection in force with the current number.
    ASSERT_TRUE(PERSISTENCESyncState_forceFilterChange(state_, &L, worker_));
    ASSERT_EQ(deliveries_.size(), 2u);
    EXPECT_EQ(deliveries_[1].force, 1);
    EXPECT_EQ(deliveries_[1].lows[0], 8u);
}

TEST_F(SyncStateFilterTest, AStableSelectionWaitsForTheStableCount) {
    selectR(3, 10);
    runPasses(5);
    EXPECT_EQ(deliveredPasses(), std::vector<int>{4});
}

TEST_F(SyncStateFilterTest, AChangeTheTopicCouldNotApplyIsDeliveredAgain) {
    selectR(2, 10);
    accept_ = 0;
    runPasses(3);
    EXPECT_EQ(deliveredPasses(), std::vector<int>{3});
    // The signature was not recorded as applied, and a count past the mark still delivers.
    accept_ = 1;
    runPasses(3);
    EXPECT_EQ(deliveredPasses(), (std::vector<int>{3, 4}));
}

TEST_F(SyncStateFilterTest, ASelectionOfAnUnmatchedProviderIsNotDelivered) {
    selectR(1, 1);
    runPasses(1);
    ASSERT_EQ(deliveries_.size(), 1u);
    // The association goes, the selection stays until the next pass clears it through the
    // source the unmatch made dirty: no list naming R is delivered.
    DDS_GUID_t reader = guid(101);
    ASSERT_TRUE(
        PERSISTENCESyncState_onSubscriptionUnmatched(state_, &physical, &R, &reader, 0, worker_));
    ASSERT_EQ(forced_.size(), 1u);
    runPasses(1);
    for (size_t i = 1; i < deliveries_.size(); ++i) {
        EXPECT_TRUE(deliveries_[i].remotes.empty());
    }
}

// A topic restored with samples of S up to 8, held without a gap through `held`: one whose run
// stopped while it filled a range from its peers asks R for S from where the gap starts, and
// still does once later samples of S came; one restored whole asks from its last.
TEST_F(SyncStateFilterTest, ARestoredTopicAsksFromWhereItsHistoryHasAGap) {
    const struct Case {
        std::vector<DDS_SequenceNumber_t> held;
        unsigned from;
    } cases[] = {{{}, 8}, {{sn(0, 8)}, 8}, {{sn(0, 3)}, 3}, {{sn(0, 0)}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        deleteState();
        deliveries_.clear();
        ASSERT_NE(createState(), nullptr);
        createTopic(1, {{S, sn(0, 8)}}, c.held);
        PERSISTENCESyncProviderSourceRW rw;
        ASSERT_TRUE(providerSource(L, S, &rw));
        EXPECT_EQ(rw.lastPublishedVirtualSN.low, 8u);
        EXPECT_EQ(PERSISTENCESyncProviderSource_missesRange(&rw), c.from < 8 ? 1 : 0);
        announce(R, S, 1, sn(0, 10), {R});
        DDS_GUID_t reader = guid(101);
        ASSERT_TRUE(
            PERSISTENCESyncState_onSubscriptionMatched(state_, &physical, &R, &reader, 0, worker_));
        runPasses(1);
        ASSERT_EQ(deliveries_.size(), 1u);
        EXPECT_EQ(deliveries_[0].lows, std::vector<unsigned>{c.from});
        written(1, S, sn(0, 9));
        ASSERT_TRUE(PERSISTENCESyncState_forceFilterChange(state_, &L, worker_));
        ASSERT_EQ(deliveries_.size(), 2u);
        EXPECT_EQ(deliveries_[1].lows, std::vector<unsigned>{c.from < 8 ? c.from : 9u});
    }
}

} // namespace
} // namespace qel::persistence::sync::testing
