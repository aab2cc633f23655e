// The cache adapter through its plug-in tables: streams kept between the routes of a connection.
#include "router/cacheAdapter/CacheAdapter.h"
#include "DdsTestSupport.hpp"
#include "TypeCodeHolder.hpp"
#include "qel/routing/Infrastructure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using qel::dds::testing::makeShapeType;

namespace {

// Holds one adapter and records each connection, reader and writer made through its helpers, so
// that a test can leave them to TearDown. Calls on the test thread share env_, so an error set by
// one of them remains visible to a later check of that environment.
class CacheAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        adapter_ = reinterpret_cast<QEL_RoutingServiceAdapterPluginExt *>(
            ROUTERCacheAdapter_create(nullptr, &env_));
        ASSERT_NE(nullptr, adapter_);
        QEL_RoutingServiceStreamInfo_initialize(
            &info_, DDS_BOOLEAN_FALSE, "Square", "ShapeType",
            QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE, type_);
    }
    void TearDown() override {
        // Readers and writers go first because deleting them needs their connection's data, and
        // connections go before the adapter that made them. The type code goes last because info_
        // was initialized with it.
        for (auto &r : readers_) {
            r.first->delete_stream_reader(r.first->connection_data, r.second, &env_);
        }
        for (auto &w : writers_) {
            w.first->delete_stream_writer(w.first->connection_data, w.second, &env_);
        }
        for (auto *c : connections_) {
            adapter_->delete_connection(adapter_->adapter_plugin_data, c, &env_);
        }
        adapter_->plugin_delete(adapter_, &env_);
        QEL_RoutingServiceStreamInfo_finalize(&info_);
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type_, &ex);
    }

    QEL_RoutingServiceConnectionExt *connect(const char *depth = nullptr) {
        QEL_RoutingServiceNameValue property{
            const_cast<char *>(ROUTER_CACHE_ADAPTER_HISTORY_DEPTH_PROPERTY_NAME),
            const_cast<char *>(depth)};
        // The property is always built, but a count of 0 hides it when depth is null. connect()
        // therefore exercises the adapter's default depth, while connect("5") passes one property.
        QEL_RoutingServiceProperties properties{&property, depth != nullptr ? 1 : 0,
                                                DDS_BOOLEAN_TRUE};
        QEL_RoutingServiceConnectionExt *c =
            adapter_->create_connection(adapter_->adapter_plugin_data, "S", "G", nullptr, nullptr,
                                        nullptr, 0, &properties, &env_);
        // Failed creations are not recorded, because TearDown dereferences or deletes every entry.
        // The caller still gets the null to check.
        if (c != nullptr) {
            connections_.push_back(c);
        }
        return c;
    }
    QEL_RoutingServiceStreamWriterExt *writer(QEL_RoutingServiceConnectionExt *c) {
        QEL_RoutingServiceProperties none{nullptr, 0, DDS_BOOLEAN_TRUE};
        // The connection data is passed twice: the second one fills the session argument, since a
        // connection serves as its own session.
        QEL_RoutingServiceStreamWriterExt *w = c->create_stream_writer(
            c->connection_data, c->connection_data, &info_, &none, nullptr, &env_);
        if (w != nullptr) {
            writers_.push_back({c, w});
        }
        return w;
    }
    QEL_RoutingServiceStreamReaderExt *reader(QEL_RoutingServiceConnectionExt *c) {
        QEL_RoutingServiceProperties none{nullptr, 0, DDS_BOOLEAN_TRUE};
        // Each reader gets the same listener, so notified_ adds up the notifications of all
        // readers in a test.
        QEL_RoutingServiceStreamReaderExt *r = c->create_stream_reader(
            c->connection_data, c->connection_data, &info_, &none, &listener_, &env_);
        if (r != nullptr) {
            readers_.push_back({c, r});
        }
        return r;
    }
    void forget(QEL_RoutingServiceStreamReaderExt *r) {
        for (auto it = readers_.begin(); it != readers_.end(); ++it) {
            if (it->second == r) {
                // Deletes the reader through the connection that made it, then drops the entry so
                // that TearDown does not delete it a second time. The return right after erase
                // matters, as the iterator is no longer valid. A reader that is not recorded is
                // left alone.
                it->first->delete_stream_reader(it->first->connection_data, r, &env_);
                readers_.erase(it);
                return;
            }
        }
    }

    // The caller owns the returned data and must delete it.
    DDS_DynamicData *sample(const char *color, int x) {
        DDS_DynamicData *d = DDS_DynamicData_new(type_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        DDS_DynamicData_set_string(d, "color", 0, color);
        DDS_DynamicData_set_long(d, "x", 0, x);
        return d;
    }
    // Writes (color, x) samples; an x below 0 is a dispose of the color.
    int write(QEL_RoutingServiceStreamWriterExt *w,
              std::vector<std::pair<const char *, int>> batch) {
        std::vector<QEL_RoutingServiceSample> samples;
        // Sized in full before the loop because infoPointers keeps addresses of its elements;
        // growing it step by step could move them and leave dangling pointers.
        std::vector<DDS_SampleInfo> infos(batch.size());
        std::vector<QEL_RoutingServiceSampleInfo> infoPointers;
        for (size_t i = 0; i < batch.size(); ++i) {
            samples.push_back(sample(batch[i].first, batch[i].second));
            DDS_SampleInfo_initialize(&infos[i]);
            // A dispose still carries a sample with its color, which tells the instance: {"RED",
            // -1} becomes a RED sample with valid_data false and a disposed state.
            infos[i].valid_data = batch[i].second >= 0;
            infos[i].instance_state = batch[i].second >= 0 ? DDS_ALIVE_INSTANCE_STATE
                                                           : DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
            infoPointers.push_back(&infos[i]);
        }
        int n = w->write(w->stream_writer_data, samples.data(), infoPointers.data(),
                         static_cast<int>(samples.size()), &env_);
        // The samples are gone once write returns, so a take that finds their values later shows
        // that the cache does not depend on the writer's memory.
        for (auto s : samples) {
            DDS_DynamicData_delete(static_cast<DDS_DynamicData *>(s));
        }
        return n;
    }
    struct Got {
        std::vector<int> xs;
        std::vector<DDS_InstanceStateKind> states;
        int invalid = 0;
    };
    // Copies out what a test compares. Every sample adds a state, but only valid ones add an x, so
    // indexes in states and xs can differ: RED 1, a RED dispose and BLUE 2 give three states, two
    // xs and invalid 1.
    Got take(QEL_RoutingServiceStreamReaderExt *r) {
        Got got;
        QEL_RoutingServiceSample *samples = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int count = 0;
        r->take(r->stream_reader_data, &samples, &infos, &count, &env_);
        for (int i = 0; i < count; ++i) {
            auto *info = static_cast<DDS_SampleInfo *>(infos[i]);
            got.states.push_back(info->instance_state);
            if (!info->valid_data) {
                ++got.invalid;
                continue;
            }
            DDS_Long x = 0;
            DDS_DynamicData_get_long(static_cast<DDS_DynamicData *>(samples[i]), &x, "x", 0);
            got.xs.push_back(x);
        }
        // The loan goes back only after the values are copied, as the sample and info arrays
        // belong to the reader.
        r->return_loan(r->stream_reader_data, samples, infos, count, &env_);
        return got;
    }

    static void onData(QEL_RoutingServiceStreamReaderExt *, void *data) {
        ++*static_cast<std::atomic<int> *>(data);
    }

    QEL_RoutingServiceEnvironment env_{};
    DDS_TypeCode *type_ = makeShapeType();
    QEL_RoutingServiceStreamInfo info_{};
    QEL_RoutingServiceAdapterPluginExt *adapter_ = nullptr;
    // Atomic because a listener call can come from a writing thread while the test thread reads
    // the count. It is declared before listener_, which stores its address.
    std::atomic<int> notified_{0};
    QEL_RoutingServiceStreamReaderListenerExt listener_{onData, &notified_};
    std::vector<QEL_RoutingServiceConnectionExt *> connections_;
    std::vector<std::pair<QEL_RoutingServiceConnectionExt *, QEL_RoutingServiceStreamReaderExt *>>
        readers_;
    std::vector<std::pair<QEL_RoutingServiceConnectionExt *, QEL_RoutingServiceStreamWriterExt *>>
        writers_;
};

TEST_F(CacheAdapterTest, ALateReaderIsToldAtOnceAndTakesTheHistory) {
    EXPECT_EQ(8283884, adapter_->_init);
    QEL_RoutingServiceConnectionExt *c = connect();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(nullptr, c->create_session); // the connection is its own session
    QEL_RoutingServiceStreamWriterExt *w = writer(c);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(3, write(w, {{"RED", 1}, {"RED", 2}, {"BLUE", 3}}));
    QEL_RoutingServiceStreamReaderExt *r = reader(c);
    ASSERT_NE(nullptr, r);
    // Three samples were already waiting, yet creating the reader raises a single notification.
    EXPECT_EQ(1, notified_.load());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), take(r).xs);
    EXPECT_EQ(2, write(w, {{"RED", 4}, {"RED", 5}}));
    // The count rises once per sample, not per write call: 1 from the reader's creation plus 2 for
    // this batch makes 3.
    EXPECT_EQ(3, notified_.load());
    EXPECT_FALSE(QEL_RoutingServiceEnvironment_error_occurred(&env_));
}

TEST_F(CacheAdapterTest, DepthFiveKeepsTheLastFivePerInstance) {
    QEL_RoutingServiceConnectionExt *c = connect("5");
    QEL_RoutingServiceStreamWriterExt *w = writer(c);
    ASSERT_NE(nullptr, w);
    for (int x = 1; x <= 8; ++x) {
        write(w, {{"RED", x}});
    }
    write(w, {{"BLUE", 100}});
    QEL_RoutingServiceStreamReaderExt *r = reader(c);
    // Depth applies per instance: of RED 1 to 8 the last five, 4 to 8, remain, and BLUE 100 takes
    // no room from them.
    EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8, 100}), take(r).xs);
}

TEST_F(CacheAdapterTest, ConnectionsAreIsolated) {
    QEL_RoutingServiceConnectionExt *one = connect();
    QEL_RoutingServiceConnectionExt *two = connect();
    QEL_RoutingServiceStreamWriterExt *w = writer(one);
    // Both connections use the same stream name and type from info_, so only the connection can
    // keep the data apart.
    QEL_RoutingServiceStreamReaderExt *other = reader(two);
    QEL_RoutingServiceStreamReaderExt *same = reader(one);
    ASSERT_TRUE(w && other && same);
    write(w, {{"RED", 1}});
    EXPECT_TRUE(take(other).xs.empty());
    EXPECT_EQ(std::vector<int>{1}, take(same).xs);
}

TEST_F(CacheAdapterTest, ADisposeInABatchMarksTheInstanceAndIsNotCounted) {
    QEL_RoutingServiceConnectionExt *c = connect();
    QEL_RoutingServiceStreamWriterExt *w = writer(c);
    QEL_RoutingServiceStreamReaderExt *r = reader(c);
    ASSERT_TRUE(w && r);
    // Three entries go in and 2 comes back, because the dispose is applied but not counted as a
    // written sample.
    EXPECT_EQ(2, write(w, {{"RED", 1}, {"RED", -1}, {"BLUE", 2}}));
    Got got = take(r);
    EXPECT_EQ((std::vector<int>{1, 2}), got.xs);
    EXPECT_EQ(1, got.invalid);
    // RED 1 was written alive but reads as disposed, since the later dispose marks the instance's
    // earlier sample too. Index 1 is the dispose itself, which has no x.
    EXPECT_EQ(DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, got.states[0]);
    EXPECT_EQ(DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, got.states[1]);
}

TEST_F(CacheAdapterTest, PortsLiveWhileUsedAndComeBackEmpty) {
    QEL_RoutingServiceConnectionExt *c = connect();
    QEL_RoutingServiceStreamWriterExt *w = writer(c);
    QEL_RoutingServiceStreamReaderExt *r = reader(c);
    write(w, {{"RED", 1}});
    auto *connection = static_cast<ROUTERCacheConnection *>(c->connection_data);
    // The writer and the reader share one port, hence a use count of 2. The port leaves the list
    // when both are gone.
    EXPECT_EQ(2, connection->_streamPortInfoList.begin()->second->_streamPortInstanceCount);
    forget(r);
    c->delete_stream_writer(c->connection_data, w, &env_);
    // The writer was deleted directly, so its entry must go too, or TearDown would delete it
    // again.
    writers_.clear();
    EXPECT_TRUE(connection->_streamPortInfoList.empty());
    // The new reader gets a fresh port: RED 1 went away with the old one, even though the
    // connection lived on.
    EXPECT_TRUE(take(reader(c)).xs.empty());
}

// A sample the cache cannot keep is reported, never counted as written.
TEST_F(CacheAdapterTest, AFailedSampleSetsTheEnvironmentError) {
    QEL_RoutingServiceConnectionExt *c = connect();
    QEL_RoutingServiceStreamWriterExt *w = writer(c);
    ASSERT_NE(nullptr, w);
    // Same shape but a different extensibility, so this type does not match the stream's and its
    // sample is refused.
    const qel::testing::OwnedTypeCode other(makeShapeType(DDS_MUTABLE_EXTENSIBILITY));
    DDS_DynamicData *wrong = DDS_DynamicData_new(other.get(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    QEL_RoutingServiceSample samples[2] = {sample("RED", 1), wrong};
    // The first sample is kept and the second fails, so the result is 1 and the error is set in
    // env_. The infos may be null, in which case the samples count as plain data.
    EXPECT_EQ(1, w->write(w->stream_writer_data, samples, nullptr, 2, &env_));
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env_));
    DDS_DynamicData_delete(static_cast<DDS_DynamicData *>(samples[0]));
    DDS_DynamicData_delete(wrong);
}

// Readers come and go while another thread writes: notifications never reach a deleted reader.
TEST_F(CacheAdapterTest, ReadersComeAndGoWhileDataArrives) {
    // Depth 1 keeps the history of the single RED instance bounded, as the loop writes without
    // pause and keep never takes.
    QEL_RoutingServiceConnectionExt *c = connect("1");
    QEL_RoutingServiceStreamWriterExt *w = writer(c);
    QEL_RoutingServiceStreamReaderExt *keep = reader(c); // keeps the port alive
    ASSERT_TRUE(w && keep);
    std::atomic<bool> stop{false};
    std::thread writing([&] {
        // The thread has its own environment because the test thread passes env_ to the reader
        // calls at the same time.
        QEL_RoutingServiceEnvironment env{};
        DDS_DynamicData *d = sample("RED", 1);
        QEL_RoutingServiceSample s = d;
        while (!stop) {
            w->write(w->stream_writer_data, &s, nullptr, 1, &env);
        }
        DDS_DynamicData_delete(d);
    });
    for (int i = 0; i < 200; ++i) {
        QEL_RoutingServiceStreamReaderExt *r = reader(c);
        ASSERT_NE(nullptr, r);
        forget(r);
    }
    // The thread must be joined before the test body ends, as its lambda refers to locals such as
    // stop and w, and TearDown then deletes the writer it uses.
    stop = true;
    writing.join();
}

} // namespace
