// What the layer keeps about instances and writers goes when they go: a service runs for months
// while discovery brings and takes writers and instances.
#include <gtest/gtest.h>

#include <string>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "dds/CacheStatistics.h"

using namespace qel::dds::testing;

namespace {

DDS_CacheStatisticsI statisticsOf(DDS_DomainParticipant *p) {
    DDS_CacheStatisticsI s{};
    EXPECT_EQ(DDS_DomainParticipant_get_cache_statisticsI(p, &s), DDS_RETCODE_OK);
    return s;
}

bool sameKept(const DDS_CacheStatisticsI &a, const DDS_CacheStatisticsI &b) {
    return a.type_keys == b.type_keys && a.reader_publications == b.reader_publications &&
           a.writer_instances == b.writer_instances;
}

TEST(DdsCaches, ChurnOfWritersAndInstancesLeavesTheCachesAtTheirBaseline) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataReader *r = b.reader();
    ASSERT_NE(r, nullptr);
    DDS_CacheStatisticsI baseA = statisticsOf(a.participant);
    DDS_CacheStatisticsI baseB = statisticsOf(b.participant);

    constexpr int kWriters = 200;
    constexpr int kInstancesPerWriter = 15;
    std::vector<ShapeSample> got;
    size_t valid = 0;
    for (int wi = 0; wi < kWriters; ++wi) {
        DDS_DataWriter *w = a.writer();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
        for (int i = 0; i < kInstancesPerWriter; ++i) {
            DDS_DynamicData *d =
                a.sample("c" + std::to_string(wi) + "-" + std::to_string(i), i, wi);
            ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
        if (wi == kWriters / 2) {
            // While the writer and its instances live, the caches hold them.
            ASSERT_TRUE(waitFor([&] {
                takeAll(r, got);
                return statisticsOf(b.participant).reader_publications == 1;
            }));
            DDS_CacheStatisticsI mid = statisticsOf(a.participant);
            EXPECT_EQ(mid.writer_instances, kInstancesPerWriter);
            EXPECT_GE(mid.type_keys, kInstancesPerWriter);
        }
        // Deleting it disposes and unregisters its instances.
        ASSERT_EQ(DDS_Publisher_delete_datawriter(a.publisher, w), DDS_RETCODE_OK);
        takeAll(r, got);
    }
    // Everything arrives and is taken; the instances, now empty and without writers, are purged.
    ASSERT_TRUE(waitFor(
        [&] {
            takeAll(r, got);
            return sameKept(statisticsOf(a.participant), baseA) &&
                   sameKept(statisticsOf(b.participant), baseB);
        },
        std::chrono::seconds(60)))
        << "keys " << statisticsOf(b.participant).type_keys << ", publications "
        << statisticsOf(b.participant).reader_publications;
    for (const auto &s : got)
        valid += s.valid ? 1 : 0;
    EXPECT_EQ(valid, static_cast<size_t>(kWriters * kInstancesPerWriter));
    EXPECT_LE(statisticsOf(b.participant).reader_free_loans, 4);
}

// A writer that lives long while its instances come and go (each written, then disposed) keeps
// none of them: a disposed instance needs no dispose when the writer goes.
TEST(DdsCaches, AWriterKeepsNoInstanceItDisposed) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain);
    DDS_DataWriter *w = a.writer();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 50; ++i) {
        DDS_DynamicData *d = a.sample("c" + std::to_string(i), i, 0);
        ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
        ASSERT_EQ(DDS_DataWriter_dispose_w_params_untyped_generalI(w, d, nullptr), DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    }
    EXPECT_EQ(statisticsOf(a.participant).writer_instances, 0);
    // Written again, an instance is registered again.
    DDS_DynamicData *d = a.sample("c0", 1, 0);
    ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
    EXPECT_EQ(statisticsOf(a.participant).writer_instances, 1);
}

// A transient writer's history holds the instances it keeps samples of, as Cyclone's own history
// does: their keys stay known (next-instance reads, keys recovered from handles) while it keeps
// them, are not made anew for each sample, and go with the writer.
TEST(DdsCaches, ATransientWritersHistoryHoldsItsInstancesUntilTheWriterGoes) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain);
    const DDS_Long base = statisticsOf(a.participant).type_keys;
    DDS_DataWriterQos q;
    Node::reliableKeepAll(q);
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    q.history.depth = 1;
    q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(a.publisher, a.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    ASSERT_NE(w, nullptr);
    constexpr int kInstances = 20;
    // Twice each: the second sample replaces the first in the history, the instance stays one.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kInstances; ++i) {
            DDS_DynamicData *d = a.sample("c" + std::to_string(i), i, round);
            ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
        EXPECT_EQ(statisticsOf(a.participant).type_keys, base + kInstances);
    }
    ASSERT_EQ(DDS_Publisher_delete_datawriter(a.publisher, w), DDS_RETCODE_OK);
    EXPECT_TRUE(waitFor([&] { return statisticsOf(a.participant).type_keys == base; }))
        << "keys " << statisticsOf(a.participant).type_keys;
}

} // namespace
