// What a TRANSIENT or PERSISTENT writer's history does beyond keeping samples: it purges a
// disposed instance once its dispose was acknowledged and the writer data lifecycle's delay
// passed (in memory and in storage), and it keeps which virtual writers (the writers whose
// identity its samples were written under) it holds samples of, telling when the last one left;
// and a KEEP_LAST history lets go of the samples it replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "odbc/OdbcDriver.h"

#include <sqlite3.h>

using namespace qel::dds::testing;

namespace {

DDS_GUID_t virtualWriter(unsigned char tag) {
    DDS_GUID_t g{};
    for (unsigned char &b : g.value)
        b = tag;
    return g;
}

DDS_SequenceNumber_t sn(int64_t seq) {
    return DDS_SequenceNumber_t{static_cast<DDS_Long>(seq >> 32),
                                static_cast<DDS_UnsignedLong>(seq)};
}

// One line per sample a late joiner gets: "RED 1" for a valid one, "RED -" for a dispose.
std::vector<std::string> lines(const std::vector<ShapeSample> &got) {
    std::vector<std::string> out;
    for (const ShapeSample &s : got)
        out.push_back(s.color + (s.valid ? " " + std::to_string(s.x) : " -"));
    return out;
}

class WriterLifecycle : public ::testing::Test {
protected:
    // A TRANSIENT writer (PERSISTENT in `database` when given) with the history and the purge
    // delay given (negative: infinite), tracking virtual writers when asked.
    DDS_DataWriter *makeWriter(bool keepAll, int purgeMillis, bool track = false,
                               const DDS_DataWriterListener *listener = nullptr,
                               const std::string &database = "") {
        DDS_DataWriterQos q;
        Node::reliableKeepAll(q);
        q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
        q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
        if (!keepAll) {
            q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
            q.history.depth = 1;
        }
        if (purgeMillis >= 0)
            q.writer_data_lifecycle.autopurge_disposed_instances_delay = DDS_Duration_t{
                purgeMillis / 1000, static_cast<DDS_UnsignedLong>(purgeMillis % 1000) * 1000000u};
        if (track)
            DDS_PropertyQosPolicyHelper_add_property(
                &q.property, "dds.data_writer.history.enable_virtual_writer_info_tracking", "1",
                DDS_BOOLEAN_FALSE);
        if (!database.empty()) {
            std::snprintf(driverPtr_, sizeof driverPtr_, "%p", static_cast<void *>(&driver_));
            storedHistory(q, driverPtr_, "Database=" + database, {{"restore", "1"}});
        }
        DDS_DataWriter *w = DDS_Publisher_create_datawriter(
            node_.publisher, node_.topic, &q, listener,
            listener != nullptr ? DDS_DATA_WRITER_EMPTY_VIRTUAL_WRITER_STATUS : 0);
        DDS_DataWriterQos_finalize(&q);
        return w;
    }
    // Written under the identity (vw, seq) when vw is not 0.
    void write(DDS_DataWriter *w, const char *color, int x, unsigned char vw = 0, int64_t seq = 0,
               bool dispose = false) {
        DDS_DynamicData *d = node_.sample(color, x, 0);
        DDS_WriteParams_t params;
        DDS_WriteParams_t_initialize(&params);
        if (vw != 0) {
            params.identity.writer_guid = virtualWriter(vw);
            params.identity.sequence_number = sn(seq);
        }
        EXPECT_EQ(dispose ? DDS_DataWriter_dispose_w_params_untyped_generalI(w, d, &params)
                          : DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params),
                  DDS_RETCODE_OK);
        DDS_DynamicData_delete(d);
    }
    // What a reader joining `node`'s topic now gets, once `count` samples arrived and nothing
    // more came.
    static std::vector<std::string> lateJoinerGets(Node &node, size_t count) {
        DDS_DataReader *r = transientReader(node);
        const std::vector<ShapeSample> got = takeLateJoined(r, count);
        DDS_Subscriber_delete_datareader(node.subscriber, r);
        return lines(got);
    }
    std::vector<std::string> lateJoinerGets(size_t count) { return lateJoinerGets(node_, count); }

    const int domain_ = qel::testing::reserveDomainId();
    Node node_{domain_, "Lifecycle"};
    DLDRIVEROdbc driver_{};
    char driverPtr_[32] = "";
};

struct PurgeCase {
    const char *what;
    bool keepAll;
    int purgeMillis;
    std::vector<std::string> expected;
};

// RED 1 and RED 2, BLUE 1, RED disposed, GREEN 1 disposed and written again (GREEN 2): with no
// reader, every dispose counts as acknowledged when written.
TEST_F(WriterLifecycle, ADisposedInstanceGoesOnceItsDisposeWasAcknowledged) {
    const PurgeCase cases[] = {
        {"keep last, purged", false, 0, {"BLUE 1", "GREEN 2"}},
        {"keep last, kept", false, -1, {"BLUE 1", "RED -", "GREEN 2"}},
        {"keep all, purged", true, 0, {"BLUE 1", "GREEN 2"}},
        // A reader gets a dispose that comes after unread samples of its instance as their
        // instance state, not as a sample of its own.
        {"keep all, kept", true, -1, {"RED 1", "RED 2", "BLUE 1", "GREEN 1", "GREEN 2"}},
    };
    for (const PurgeCase &c : cases) {
        SCOPED_TRACE(c.what);
        DDS_DataWriter *w = makeWriter(c.keepAll, c.purgeMillis);
        ASSERT_NE(w, nullptr);
        write(w, "RED", 1);
        write(w, "RED", 2);
        write(w, "BLUE", 1);
        write(w, "RED", 0, 0, 0, true);
        write(w, "GREEN", 1);
        write(w, "GREEN", 0, 0, 0, true);
        write(w, "GREEN", 2);
        ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
        std::vector<std::string> got = lateJoinerGets(c.expected.size());
        std::sort(got.begin(), got.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    }
}

// A purged instance leaves the stored history too: a writer restoring it writes nothing of it.
TEST_F(WriterLifecycle, APurgedInstanceLeavesTheStoredHistory) {
    ASSERT_EQ(DLDRIVEROdbc_load(&driver_), 1);
    char dir[] = "/tmp/writer_lifecycle_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string database = std::string(dir) + "/wh.db";
    DDS_DataWriter *w = makeWriter(false, 0, false, nullptr, database);
    ASSERT_NE(w, nullptr);
    write(w, "RED", 1);
    write(w, "BLUE", 1);
    write(w, "RED", 0, 0, 0, true);
    ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    w = makeWriter(false, 0, false, nullptr, database);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(lateJoinerGets(1), (std::vector<std::string>{"BLUE 1"}));
    ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    std::filesystem::remove_all(dir);
}

// A virtual writer as the tag its GUID is filled with, and a sequence number.
using Tagged = std::vector<std::pair<int, int64_t>>;

struct Emptied {
    Tagged reports;
};

void onEmpty(void *data, DDS_DataWriter *, const DDS_VirtualWriterInfo *info) {
    static_cast<Emptied *>(data)->reports.emplace_back(
        info->guid.value[0], (static_cast<int64_t>(info->last_sequence_number.high) << 32) |
                                 info->last_sequence_number.low);
}

Tagged heldVirtualWriters(DDS_DataWriter *w) {
    Tagged held;
    DDS_VirtualWriterInfoSeq infos;
    DDS_VirtualWriterInfoSeq_initialize(&infos);
    if (DDS_DataWriter_get_virtual_writer_infoI(w, &infos) == DDS_RETCODE_OK) {
        for (DDS_Long i = 0; i < DDS_VirtualWriterInfoSeq_get_length(&infos); ++i) {
            const DDS_VirtualWriterInfo *info = DDS_VirtualWriterInfoSeq_get_reference(&infos, i);
            held.emplace_back(info->guid.value[0],
                              (static_cast<int64_t>(info->last_sequence_number.high) << 32) |
                                  info->last_sequence_number.low);
        }
    }
    DDS_VirtualWriterInfoSeq_finalize(&infos);
    return held;
}

// Samples of virtual writer 1 (RED 1, BLUE 2) are replaced by virtual writer 2's: the history
// then holds writer 2's alone, up to its sequence number 7, and reports writer 1 emptied at its 2
// by the write that replaced its last sample. A sample of the writer's own is no virtual writer's.
TEST_F(WriterLifecycle, TheHistoryKnowsItsVirtualWritersAndTellsWhenOneEmptied) {
    Emptied emptied;
    DDS_DataWriterListener listener = {};
    listener.listener_data = &emptied;
    listener.on_empty_virtual_writer = onEmpty;
    DDS_DataWriter *w = makeWriter(false, -1, true, &listener);
    ASSERT_NE(w, nullptr);
    write(w, "RED", 1, 1, 1);
    write(w, "BLUE", 1, 1, 2);
    write(w, "GREEN", 1);
    EXPECT_EQ(heldVirtualWriters(w), (Tagged{{1, 2}}));
    write(w, "RED", 2, 2, 6);
    EXPECT_TRUE(emptied.reports.empty());
    write(w, "BLUE", 2, 2, 7);
    EXPECT_EQ(emptied.reports, (Tagged{{1, 2}}));
    EXPECT_EQ(heldVirtualWriters(w), (Tagged{{2, 7}}));
    // Without tracking there is no list.
    DDS_DataWriter *untracked = makeWriter(false, -1);
    ASSERT_NE(untracked, nullptr);
    DDS_VirtualWriterInfoSeq infos;
    DDS_VirtualWriterInfoSeq_initialize(&infos);
    EXPECT_EQ(DDS_DataWriter_get_virtual_writer_infoI(untracked, &infos),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    DDS_VirtualWriterInfoSeq_finalize(&infos);
}

// A TRANSIENT, KEEP_LAST 1 writer of `node`'s topic that keeps each sample until the durable
// subscription "ds" has it; `more` may change its QoS first.
template <typename More = void (*)(DDS_DataWriterQos &)>
DDS_DataWriter *requiringWriter(
    Node &node, More more = [](DDS_DataWriterQos &) {}) {
    DDS_DataWriterQos q;
    Node::reliableKeepAll(q);
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    more(q);
    q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    q.history.depth = 1;
    q.availability.enable_required_subscriptions = DDS_BOOLEAN_TRUE;
    DDS_EndpointGroupSeq &groups = q.availability.required_matched_endpoint_groups;
    DDS_EndpointGroupSeq_ensure_length(&groups, 1, 1);
    DDS_String_replace(&DDS_EndpointGroupSeq_get_reference(&groups, 0)->role_name, "ds");
    DDS_EndpointGroupSeq_get_reference(&groups, 0)->quorum_count = 1;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    return w;
}

// What the durable subscription "ds" acknowledged at one writer is told by the identity the
// samples were written under: another writer that holds copies of them (a redundant persistence
// service) lets them go once it is given that state, though no reader of "ds" acknowledged them
// there.
TEST_F(WriterLifecycle, WhatADurableSubscriptionAcknowledgedElsewhereLetsCopiesGo) {
    Node copies(domain_, "LifecycleCopies");
    ASSERT_NE(copies.topic, nullptr);
    DDS_DataWriter *first = requiringWriter(node_);
    DDS_DataWriter *second = requiringWriter(copies);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    auto writeCopies = [&](DDS_DataWriter *w, Node &node) {
        for (int x = 1; x <= 3; ++x) {
            DDS_DynamicData *d = node.sample("RED", x, 0);
            DDS_WriteParams_t params;
            DDS_WriteParams_t_initialize(&params);
            params.identity.writer_guid = virtualWriter(1);
            params.identity.sequence_number = sn(x);
            EXPECT_EQ(DDS_DataWriter_write_w_params_untyped_generalI(w, d, &params),
                      DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
        EXPECT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
    };
    writeCopies(first, node_);
    writeCopies(second, copies);
    // A reader of "ds" takes the first writer's three samples.
    DDS_DataReader *durable = transientReader(node_, "ds");
    std::vector<ShapeSample> taken;
    ASSERT_TRUE(waitFor([&] {
        takeAll(durable, taken);
        return taken.size() == 3;
    }));
    DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    auto ackedAll = [&] {
        if (DDS_DataWriter_get_durable_subscription_infoI(first, "ds", &acked) != DDS_RETCODE_OK ||
            DDS_VirtualWriterIntervalSeq_get_length(&acked) != 1)
            return false;
        const DDS_VirtualWriterInterval *run =
            DDS_VirtualWriterIntervalSeq_get_reference(&acked, 0);
        return run->virtual_writer.value[0] == 1 && run->first_sn.low == 1 && run->last_sn.low == 3;
    };
    EXPECT_TRUE(waitFor(ackedAll)) << [&] {
        std::string runs;
        for (DDS_Long i = 0; i < DDS_VirtualWriterIntervalSeq_get_length(&acked); ++i) {
            const DDS_VirtualWriterInterval *run =
                DDS_VirtualWriterIntervalSeq_get_reference(&acked, i);
            runs += std::to_string(run->virtual_writer.value[0]) + ":" +
                    std::to_string(run->first_sn.low) + ".." + std::to_string(run->last_sn.low) +
                    " ";
        }
        return runs;
    }();
    // The copies wait for "ds" until the state comes; then the depth applies.
    EXPECT_EQ(lateJoinerGets(copies, 3), (std::vector<std::string>{"RED 1", "RED 2", "RED 3"}));
    ASSERT_EQ(DDS_DataWriter_set_durable_subscription_infoI(second, "ds", &acked), DDS_RETCODE_OK);
    EXPECT_EQ(lateJoinerGets(copies, 1), (std::vector<std::string>{"RED 3"}));
    // A writer without that group has no state of it.
    EXPECT_EQ(DDS_DataWriter_get_durable_subscription_infoI(second, "other", &acked),
              DDS_RETCODE_NO_DATA);
    EXPECT_EQ(DDS_DataWriter_set_durable_subscription_infoI(second, "other", &acked),
              DDS_RETCODE_NO_DATA);
    DDS_VirtualWriterIntervalSeq_finalize(&acked);
}

// The runs "ds" acknowledged of virtual writer 1 at `w`, as "first..last" each.
std::vector<std::string> dsRuns(DDS_DataWriter *w) {
    std::vector<std::string> runs;
    DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    if (DDS_DataWriter_get_durable_subscription_infoI(w, "ds", &acked) == DDS_RETCODE_OK) {
        for (DDS_Long i = 0; i < DDS_VirtualWriterIntervalSeq_get_length(&acked); ++i) {
            const DDS_VirtualWriterInterval *run =
                DDS_VirtualWriterIntervalSeq_get_reference(&acked, i);
            runs.push_back(std::to_string(run->first_sn.low) + ".." +
                           std::to_string(run->last_sn.low));
        }
    }
    DDS_VirtualWriterIntervalSeq_finalize(&acked);
    return runs;
}

// The acknowledged runs another connection sees committed in the stored history.
int committedAckRows(const std::string &database) {
    sqlite3 *db = nullptr;
    int rows = -1;
    sqlite3_stmt *count = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM WH_ACK", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

struct AckPeriodCase {
    const char *ackPeriod;
    const char *inMemoryState;
    // What "ds" acknowledged at the restored writer, and what a late joiner gets once one more
    // sample came.
    std::vector<std::string> restoredRuns;
    std::vector<std::string> afterNext;
};

// The durable subscription "ds" took RED 1 to 3 of a stored KEEP_LAST 1 history, which then
// holds RED 3. With an acknowledgment period its state is stored once the period passed, and a
// writer restoring the history gives it back to "ds": RED 3 no longer waits for "ds" once RED 4
// comes. Without one, the restored RED 3 waits for "ds" again. The same with the samples' bytes
// in storage only, restored a row at a time.
TEST_F(WriterLifecycle, ADurableSubscriptionsAcknowledgmentsOutliveTheWriterWithAPeriod) {
    ASSERT_EQ(DLDRIVEROdbc_load(&driver_), 1);
    std::snprintf(driverPtr_, sizeof driverPtr_, "%p", static_cast<void *>(&driver_));
    char dir[] = "/tmp/writer_lifecycle_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const AckPeriodCase cases[] = {
        {"0", "1", {}, {"RED 3", "RED 4"}},
        {"50", "1", {"1..3"}, {"RED 4"}},
        {"0", "0", {}, {"RED 3", "RED 4"}},
        {"50", "0", {"1..3"}, {"RED 4"}},
    };
    for (const AckPeriodCase &c : cases) {
        SCOPED_TRACE(std::string("ack_period ") + c.ackPeriod + ", in_memory_state " +
                     c.inMemoryState);
        const std::string database =
            std::string(dir) + "/ack" + c.ackPeriod + "-" + c.inMemoryState + ".db";
        // As a persistence service's writer, it leaves its instances alive when it goes.
        auto stored = [&](DDS_DataWriterQos &q) {
            q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
            storedHistory(q, driverPtr_, "Database=" + database,
                          {{"restore", "1"},
                           {"ack_period", c.ackPeriod},
                           {"in_memory_state", c.inMemoryState},
                           {"read_batch", "1"}});
        };
        DDS_DataWriter *w = requiringWriter(node_, stored);
        ASSERT_NE(w, nullptr);
        for (int x = 1; x <= 3; ++x)
            write(w, "RED", x, 1, x);
        ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
        DDS_DataReader *durable = transientReader(node_, "ds");
        std::vector<ShapeSample> taken;
        ASSERT_TRUE(waitFor([&] {
            takeAll(durable, taken);
            return dsRuns(w) == std::vector<std::string>{"1..3"};
        }));
        // Stored at a period, not only when the writer goes (a killed process has no end).
        if (std::string(c.ackPeriod) != "0") {
            EXPECT_TRUE(waitFor([&] { return committedAckRows(database) == 1; }));
        }
        ASSERT_EQ(DDS_Subscriber_delete_datareader(node_.subscriber, durable), DDS_RETCODE_OK);
        ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
        w = requiringWriter(node_, stored);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dsRuns(w), c.restoredRuns);
        write(w, "RED", 4, 1, 4);
        ASSERT_EQ(DDS_DataWriter_flush(w), DDS_RETCODE_OK);
        EXPECT_EQ(lateJoinerGets(c.afterNext.size()), c.afterNext);
        ASSERT_EQ(DDS_Publisher_delete_datawriter(node_.publisher, w), DDS_RETCODE_OK);
    }
    std::filesystem::remove_all(dir);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator's count (GCC ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The octets the process's heap has in use (as the sanitizer counts them, in a sanitized build).
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// A Shape with a payload: its samples are larger than the blocks the DDS layer pools, so that the
// heap shows every one a history keeps.
DDS_TypeCode *shapeWithPayload() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = makeShapeType();
    DDS_TypeCode *text = DDS_TypeCodeFactory_create_string_tc(f, 0, &ex);
    DDS_TypeCode_add_member(tc, "payload", DDS_TYPECODE_MEMBER_ID_INVALID, text,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCodeFactory_delete_tc(f, text, &ex);
    return tc;
}

TEST(WriterHistoryMemory, AKeepLastHistoryKeepsNoSampleItReplaced) {
    Node node(qel::testing::reserveDomainId(), "Replaced", shapeWithPayload(), "ShapeWithPayload");
    DDS_DataWriterQos q;
    Node::reliableKeepAll(q);
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    q.history.depth = 1;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(node.publisher, node.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    ASSERT_NE(w, nullptr);
    constexpr int kInstances = 200;
    const std::string payload(16 * 1024, 'p');
    auto writeAll = [&](int x) {
        for (int i = 0; i < kInstances; ++i) {
            DDS_DynamicData *d = node.sample("C" + std::to_string(i), x, 0);
            DDS_DynamicData_set_string(d, "payload", 0, payload.c_str());
            ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
    };
    writeAll(1);
    const size_t firstRound = heapInUse();
    writeAll(2);
    writeAll(3);
    // An instance's first sample went when the second replaced it: what the heap gained since
    // is far below one payload per instance.
    EXPECT_LT(heapInUse(), firstRound + kInstances * payload.size() / 2);
    DDS_DataReader *r = transientReader(node);
    const std::vector<ShapeSample> got = takeLateJoined(r, kInstances);
    EXPECT_EQ(got.size(), size_t{kInstances});
    for (const ShapeSample &s : got)
        EXPECT_EQ(s.x, 3) << s.color;
    DDS_Subscriber_delete_datareader(node.subscriber, r);
}

} // namespace
