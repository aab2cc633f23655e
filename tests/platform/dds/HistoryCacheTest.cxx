// The in-process history cache: what is added is read or taken as from a DataReader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DdsTestSupport.hpp"
#include "dds/HistoryCache.h"

using namespace qel::dds::testing;

namespace {

// Drives a DDS_HistoryCache directly, with no participant, topic or reader. Each test first calls
// make to choose the history policy, then adds samples or disposes instances, and checks what a
// read or take returns. readOrTake copies lent samples and their infos into Got values and gives
// the loan back at once, so the checks work on plain copies. Only the loan test holds a loan open,
// and it must return it before TearDown, because the cache refuses deletion while one is out.
struct Got {
    std::string color;
    int x = 0;
    bool valid = true;
    DDS_InstanceStateKind instance = DDS_ALIVE_INSTANCE_STATE;
    DDS_ViewStateKind view = DDS_NEW_VIEW_STATE;
    DDS_SampleStateKind sample = DDS_NOT_READ_SAMPLE_STATE;
};

class HistoryCacheTest : public ::testing::Test {
  protected:
    // The cache was created from type_, so it goes first. Expecting OK here also proves that the
    // test left no loan open.
    void TearDown() override {
        EXPECT_EQ(DDS_RETCODE_OK, DDS_HistoryCache_delete(cache_));
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type_, &ex);
    }
    // Depth matters for KEEP_LAST only, so the KEEP_ALL tests pass 0. A failed ASSERT in here ends
    // make, not the test that called it.
    void make(DDS_HistoryQosPolicyKind kind, DDS_Long depth) {
        struct DDS_HistoryQosPolicy history = {kind, depth};
        cache_ = DDS_HistoryCache_new(type_, &history);
        ASSERT_NE(nullptr, cache_);
    }
    // The caller owns the sample and has to delete it.
    DDS_DynamicData *sample(const char *color, int x) {
        DDS_DynamicData *d = DDS_DynamicData_new(type_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        DDS_DynamicData_set_string(d, "color", 0, color);
        DDS_DynamicData_set_long(d, "x", 0, x);
        return d;
    }
    void add(const char *color, int x) {
        DDS_DynamicData *d = sample(color, x);
        EXPECT_EQ(DDS_RETCODE_OK, DDS_HistoryCache_add_sample(cache_, d, nullptr));
        // Deleted right after the add, yet read back later: the cache must hold a copy of its own.
        DDS_DynamicData_delete(d);
    }
    void dispose(const char *color) {
        // The color is the key and alone names the instance, so the x given here does not matter.
        DDS_DynamicData *d = sample(color, 0);
        EXPECT_EQ(DDS_RETCODE_OK, DDS_HistoryCache_add_dispose(cache_, d, nullptr));
        DDS_DynamicData_delete(d);
    }
    std::vector<Got> readOrTake(bool take, DDS_SampleStateMask states = DDS_ANY_SAMPLE_STATE) {
        DDS_DynamicData **samples = nullptr;
        DDS_SampleInfo **infos = nullptr;
        DDS_Long count = 0;
        std::vector<Got> got;
        // Without a matching sample the call does not return OK and lends nothing, so an empty
        // vector is returned and no loan is given back.
        if (DDS_HistoryCache_read_or_take(cache_, &samples, &infos, &count, DDS_LENGTH_UNLIMITED,
                                          states, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                          take) != DDS_RETCODE_OK)
            return got;
        for (DDS_Long i = 0; i < count; ++i) {
            Got g;
            char *color = nullptr;
            DDS_UnsignedLong size = 0;
            DDS_DynamicData_get_string(samples[i], &color, &size, "color", 0);
            g.color = color != nullptr ? color : "";
            // color was null on entry, so the get allocated the string; it is freed once copied
            // into g.
            DDS_String_free(color);
            DDS_Long x = 0;
            DDS_DynamicData_get_long(samples[i], &x, "x", 0);
            g.x = x;
            g.valid = infos[i]->valid_data;
            g.instance = infos[i]->instance_state;
            g.view = infos[i]->view_state;
            g.sample = infos[i]->sample_state;
            got.push_back(g);
        }
        EXPECT_EQ(DDS_RETCODE_OK, DDS_HistoryCache_return_loan(cache_, samples, infos));
        return got;
    }

    DDS_TypeCode *type_ = makeShapeType();
    DDS_HistoryCache *cache_ = nullptr;
};

TEST_F(HistoryCacheTest, KeepLastKeepsTheNewestOfEachInstance) {
    make(DDS_KEEP_LAST_HISTORY_QOS, 5);
    for (int x = 1; x <= 8; ++x) {
        add("RED", x);
    }
    add("BLUE", 100);
    std::vector<Got> got = readOrTake(true);
    // Depth counts per instance: of RED 1..8 the last five remain, 4..8, and BLUE adds one of its
    // own, which makes 6.
    ASSERT_EQ(6u, got.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("RED", got[i].color);
        EXPECT_EQ(4 + i, got[i].x);
    }
    EXPECT_EQ(100, got[5].x);
    EXPECT_TRUE(readOrTake(true).empty());
}

TEST_F(HistoryCacheTest, ReadKeepsTakeRemovesAndStatesFollow) {
    make(DDS_KEEP_ALL_HISTORY_QOS, 0);
    add("RED", 1);
    add("RED", 2);
    std::vector<Got> first = readOrTake(false);
    ASSERT_EQ(2u, first.size());
    // The states returned are those from before this read; the read itself then marks the samples
    // as read and the instance as seen.
    EXPECT_EQ(DDS_NOT_READ_SAMPLE_STATE, first[0].sample);
    EXPECT_EQ(DDS_NEW_VIEW_STATE, first[0].view);
    add("RED", 3);
    // Only what was not read yet; the instance is no longer new.
    std::vector<Got> unread = readOrTake(false, DDS_NOT_READ_SAMPLE_STATE);
    ASSERT_EQ(1u, unread.size());
    EXPECT_EQ(3, unread[0].x);
    EXPECT_EQ(DDS_NOT_NEW_VIEW_STATE, unread[0].view);
    // A take with the default mask also returns samples already read, so all three come back and
    // the cache is empty.
    EXPECT_EQ(3u, readOrTake(true).size());
    EXPECT_EQ(0, DDS_HistoryCache_get_sample_count(cache_));
}

TEST_F(HistoryCacheTest, DisposeMarksTheInstanceAndNewDataStartsAfresh) {
    make(DDS_KEEP_ALL_HISTORY_QOS, 0);
    add("RED", 1);
    dispose("RED");
    dispose("GREEN"); // never written: nothing to dispose
    std::vector<Got> got = readOrTake(true);
    // The dispose of RED adds an entry without valid data behind x = 1; the one of GREEN succeeds
    // but adds nothing.
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].valid);
    // The instance state is the one at the time of the take, so even the sample written before the
    // dispose reports it.
    EXPECT_EQ(DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, got[0].instance);
    EXPECT_FALSE(got[1].valid);
    EXPECT_EQ("RED", got[1].color);
    add("RED", 2);
    got = readOrTake(true);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(DDS_ALIVE_INSTANCE_STATE, got[0].instance);
    // Data after a dispose makes the instance alive and new again, although it was seen before.
    EXPECT_EQ(DDS_NEW_VIEW_STATE, got[0].view);
}

TEST_F(HistoryCacheTest, LoansOutliveTakenSamplesAndListenersHearEveryChange) {
    make(DDS_KEEP_LAST_HISTORY_QOS, 1);
    int calls = 0;
    // Set before the first add so that both adds are counted. The lambda captures nothing, as a C
    // callback requires, and reaches calls through the data pointer.
    DDS_HistoryCache_set_listener(
        cache_, [](void *data) { ++*static_cast<int *>(data); }, &calls);
    add("RED", 1);
    DDS_DynamicData **samples = nullptr;
    DDS_SampleInfo **infos = nullptr;
    DDS_Long count = 0;
    ASSERT_EQ(DDS_RETCODE_OK,
              DDS_HistoryCache_read_or_take(cache_, &samples, &infos, &count, 1,
                                            DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                            DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_FALSE));
    add("RED", 2); // pushes the lent sample out of the history
    DDS_Long x = 0;
    DDS_DynamicData_get_long(samples[0], &x, "x", 0);
    EXPECT_EQ(1, x);
    // Refused because of the open loan; the cache stays usable, as the calls below show.
    EXPECT_EQ(DDS_RETCODE_PRECONDITION_NOT_MET, DDS_HistoryCache_delete(cache_));
    // A mismatched pair of arrays is refused and leaves the loan open, so the proper return after
    // it still succeeds.
    EXPECT_EQ(DDS_RETCODE_BAD_PARAMETER, DDS_HistoryCache_return_loan(cache_, nullptr, infos));
    EXPECT_EQ(DDS_RETCODE_OK, DDS_HistoryCache_return_loan(cache_, samples, infos));
    // One call for each of the two adds; the read, the refused delete and the returned loan cause
    // none.
    EXPECT_EQ(2, calls);
}

} // namespace
