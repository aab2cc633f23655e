// Filter propagation through the DDS adapter on loopback: readers on domain B made through the
// DDS layer with content filters narrow what the route's input reads on domain A. The route and
// its ports are the test's own records, as the engine would link them to the configuration.
#include "DdsAdapterTestSupport.hpp"
#include "TypeCodeHolder.hpp"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/service/Connection.h"
#include "router/service/StreamPort.h"
#include "router/service/TopicRoute.h"

#include <algorithm>
#include <future>
#include <memory>
#include <set>
#include <thread>

using namespace qel::router::testing;

namespace {

const char *kPropagatingRoute =
    "<topic_route name=\"R\">"
    "<filter_propagation><enabled>true</enabled></filter_propagation>"
    "<input name=\"in\" participant=\"A\"><topic_name>Square</topic_name>"
    "<registered_type_name>ShapeType</registered_type_name>%s"
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
    "<output name=\"out\" participant=\"B\"><topic_name>Square</topic_name>"
    "<registered_type_name>ShapeType</registered_type_name>"
    "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>"
    "</topic_route>";

class FilterPropagationTest : public DdsAdapterTest {
protected:
    bool loadRoute(const std::string &inputExtra = "") {
        char text[2048];
        std::snprintf(text, sizeof(text), kPropagatingRoute, inputExtra.c_str());
        if (!load(text)) {
            return false;
        }
        // Linked as the engine links a route and its ports to their configuration.
        route_ = std::make_unique<ROUTERTopicRoute>();
        REDAInlineList_init(&route_->_inputList);
        REDAInlineList_init(&route_->_outputList);
        for (auto [name, list] :
             {std::pair{"in", &route_->_inputList}, std::pair{"out", &route_->_outputList}}) {
            auto p = std::make_unique<ROUTERStreamPort>();
            REDAInlineListNode_init(&p->_node);
            p->cfgFileRouteStreamPort = port("R", name);
            p->_route = route_.get();
            p->_isInput = std::string(name) == "in";
            p->connection = p->_isInput ? &engineA_ : &engineB_;
            p->cfgFileRouteStreamPort->object = p.get();
            REDAInlineList_addNodeToBackEA(list, &p->_node);
            ports_.push_back(std::move(p));
        }
        ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(port("R", "in"))->_parent.object =
            route_.get();
        return true;
    }

    // The route's output on B, then its input on A.
    bool open(const DDS_TypeCode *type, QEL_RoutingServiceConnectionExt **a,
              QEL_RoutingServiceConnectionExt **b, QEL_RoutingServiceStreamWriterExt **out,
              QEL_RoutingServiceStreamReaderExt **in) {
        *a = connect("A");
        *b = connect("B");
        engineA_.connectionAdapter = *a;
        engineB_.connectionAdapter = *b;
        QEL_RoutingServiceSessionExt *sa = *a != nullptr ? session(*a) : nullptr;
        QEL_RoutingServiceSessionExt *sb = *b != nullptr ? session(*b) : nullptr;
        if (sa == nullptr || sb == nullptr) {
            return false;
        }
        *out = writer(*b, sb, "R", "out", "Square", type);
        *in = reader(*a, sa, "R", "in", "Square", type);
        return *out != nullptr && *in != nullptr;
    }

    static std::string filterOf(QEL_RoutingServiceStreamReaderExt *in) {
        auto *reader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
        DDS_ContentFilteredTopic *cft = DDS_ContentFilteredTopic_narrow(
            DDS_DataReader_get_topicdescription(reader->_simpleStreamReader.reader));
        return cft != nullptr ? DDS_ContentFilteredTopic_get_filter_expression(cft) : "<none>";
    }

    // Drives connection B's subscription discovery until the input's filter is `expected`.
    bool waitForInputFilter(QEL_RoutingServiceConnectionExt *b,
                            QEL_RoutingServiceStreamReaderExt *in, const std::string &expected) {
        QEL_RoutingServiceStreamReaderExt *subscriptions =
            b->get_output_stream_discovery_reader(b->connection_data, &env_);
        return waitFor([&] {
            discovered(subscriptions);
            return filterOf(in) == expected;
        });
    }

    // The x values the input delivers until `last` arrives.
    std::set<int> readUntil(QEL_RoutingServiceStreamReaderExt *in, int last) {
        std::set<int> xs;
        waitFor([&] {
            QEL_RoutingServiceSample *samples = nullptr;
            QEL_RoutingServiceSampleInfo *infos = nullptr;
            int count = 0;
            in->take(in->stream_reader_data, &samples, &infos, &count, &env_);
            for (int i = 0; i < count; ++i) {
                const auto *info = static_cast<const DDS_SampleInfo *>(infos[i]);
                if (!info->valid_data) {
                    continue;
                }
                DDS_Long x = 0;
                DDS_DynamicData_get_long(static_cast<DDS_DynamicData *>(samples[i]), &x, "x", 0);
                xs.insert(x);
            }
            if (count > 0) {
                in->return_loan(in->stream_reader_data, samples, infos, count, &env_);
            }
            return xs.count(last) > 0;
        });
        return xs;
    }

    // What the engine does after a deletion, even a failed one: the test no longer deletes the
    // reader or writer of the port, and the port is freed.
    void dropPort(const char *name, void *readerOrWriter) {
        for (auto &opened : opened_) {
            auto &readers = opened.readers;
            readers.erase(std::remove(readers.begin(), readers.end(), readerOrWriter),
                          readers.end());
            auto &writers = opened.writers;
            writers.erase(std::remove(writers.begin(), writers.end(), readerOrWriter),
                          writers.end());
        }
        for (auto it = ports_.begin(); it != ports_.end(); ++it) {
            if ((*it)->cfgFileRouteStreamPort == port("R", name)) {
                REDAInlineList_removeNodeEA(std::string(name) == "in" ? &route_->_inputList
                                                                      : &route_->_outputList,
                                            &(*it)->_node);
                ports_.erase(it);
                return;
            }
        }
    }

    std::unique_ptr<ROUTERTopicRoute> route_;
    std::vector<std::unique_ptr<ROUTERStreamPort>> ports_;
    // The engine's side of connections A and B, as far as the ports reach them.
    ROUTERConnection engineA_{};
    ROUTERConnection engineB_{};
};

TEST_F(FilterPropagationTest, DownstreamFiltersNarrowAndWidenTheInput) {
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    ASSERT_TRUE(loadRoute());
    QEL_RoutingServiceConnectionExt *a = nullptr, *b = nullptr;
    QEL_RoutingServiceStreamWriterExt *out = nullptr;
    QEL_RoutingServiceStreamReaderExt *in = nullptr;
    ASSERT_TRUE(open(type.get(), &a, &b, &out, &in)) << env_.error.message;
    // Nobody downstream yet: the input reads nothing.
    EXPECT_EQ("5<>5", filterOf(in));

    {
        Peer sink(domainB_, "Square", type.get());
        ASSERT_NE(nullptr, sink.filteredReader("Wanted", "x > %0", {"5"}));
        ASSERT_TRUE(waitForInputFilter(b, in, "x > %0"));

        Peer source(domainA_, "Square", type.get());
        DDS_DataWriter *w = source.writer();
        ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
        // Samples as dynamic data, to read their members.
        ROUTERDdsStreamReader_disableSimpleRouteOptimization(
            static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data));
        for (int x = 1; x <= 10; ++x) {
            source.write(w, "RED", x, 0);
        }
        std::set<int> xs = readUntil(in, 10);
        EXPECT_EQ((std::set<int>{6, 7, 8, 9, 10}), xs);

        {
            // A reader that wants everything widens the input to everything.
            Peer everything(domainB_, "Square", type.get());
            ASSERT_NE(nullptr, everything.reader());
            ASSERT_TRUE(waitForInputFilter(b, in, "1=1"));
        }
        // Gone again: back to the filtered reader's wishes.
        ASSERT_TRUE(waitForInputFilter(b, in, "x > %0"));
    }
    // The last reader went: nothing is wanted.
    ASSERT_TRUE(waitForInputFilter(b, in, "5<>5"));
}

TEST_F(FilterPropagationTest, TheInputsOwnFilterStaysOnTop) {
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    ASSERT_TRUE(
        loadRoute("<content_filter><expression>y &lt; %0</expression><expression_parameters>"
                  "<element>100</element></expression_parameters></content_filter>"));
    QEL_RoutingServiceConnectionExt *a = nullptr, *b = nullptr;
    QEL_RoutingServiceStreamWriterExt *out = nullptr;
    QEL_RoutingServiceStreamReaderExt *in = nullptr;
    ASSERT_TRUE(open(type.get(), &a, &b, &out, &in)) << env_.error.message;
    Peer sink(domainB_, "Square", type.get());
    ASSERT_NE(nullptr, sink.filteredReader("Wanted", "x > %0", {"5"}));
    ASSERT_TRUE(waitForInputFilter(b, in, "(x > %0) AND (y < %1)"));
}

} // namespace

namespace {

int matchedReaders(DDS_DataWriter *writer) {
    struct DDS_PublicationMatchedStatus status {};
    DDS_DataWriter_get_publication_matched_status(writer, &status);
    return status.current_count;
}

// The filter tracker is held up while an input is deleted: the deletion gives up and the engine
// frees the input's port. The DataReader goes at once, and the input itself is freed once the
// tracker is done with it (the leak check at exit finds a kept input).
TEST_F(FilterPropagationTest, AnInputWhoseRemovalTimesOutGoesOnceTheTrackerIsDone) {
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    ASSERT_TRUE(loadRoute());
    QEL_RoutingServiceConnectionExt *a = nullptr, *b = nullptr;
    QEL_RoutingServiceStreamWriterExt *out = nullptr;
    QEL_RoutingServiceStreamReaderExt *in = nullptr;
    ASSERT_TRUE(open(type.get(), &a, &b, &out, &in)) << env_.error.message;
    Peer sink(domainB_, "Square", type.get());
    ASSERT_NE(nullptr, sink.reader());
    ASSERT_TRUE(waitForInputFilter(b, in, "1=1"));
    Peer source(domainA_, "Square", type.get());
    DDS_DataWriter *w = source.writer();
    ASSERT_TRUE(waitFor([&] { return matchedReaders(w) == 1; }));

    // The tracker's thread needs connection B's filter area to finish the input's removal.
    auto *connectionA = static_cast<ROUTERDdsConnection *>(a->connection_data);
    auto *connectionB = static_cast<ROUTERDdsConnection *>(b->connection_data);
    std::promise<void> held, release;
    std::thread holder([&] {
        ROUTERConcurrency_enterExclusiveArea(concurrency_, connectionB->_filterPropagation._area);
        held.set_value();
        release.get_future().wait();
        ROUTERConcurrency_leaveExclusiveArea(concurrency_, connectionB->_filterPropagation._area);
        ROUTERConcurrency_deleteWorker(concurrency_);
    });
    held.get_future().wait();
    QEL_RoutingServiceEnvironment env{};
    a->delete_stream_reader(a->connection_data, in, &env); // gives up after its wait
    EXPECT_STREQ("disable filter propagation error",
                 QEL_RoutingServiceEnvironment_get_error_message(&env));
    dropPort("in", in);
    EXPECT_TRUE(waitFor([&] { return matchedReaders(w) == 0; }))
        << "the DataReader goes with the deletion";

    release.set_value();
    holder.join();
    ASSERT_TRUE(
        waitFor([&] { return connectionA->_filterPropagation._hasPendingDisableEvent == 0; }));
}

} // namespace

namespace {

// Holds the filter tracker's thread inside an event of its own until released.
struct TrackerBlocker {
    QELEventGeneratorListener listener{};
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();

    explicit TrackerBlocker(ROUTERDdsSubscriptionFilterTracker *tracker) {
        listener.onEvent = [](QELEventGeneratorListener *l, QELNtpTime *, QELNtpTime *,
                              const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                              const QELEventGeneratorListenerStorage *, REDAWorker *) {
            auto *self = reinterpret_cast<TrackerBlocker *>(l);
            self->entered.set_value();
            self->released.wait();
            return 0;
        };
        QELEventGeneratorListenerStorage storage{};
        storage.field[0] = storage.field[1] = this; // replaces no event of the tracker
        ROUTERServiceEventThread_postImmediateEvent(&tracker->_eventThread, &listener, &storage);
        entered.get_future().wait();
    }
};

int matchedWriters(DDS_DataReader *reader) {
    struct DDS_SubscriptionMatchedStatus status {};
    DDS_DataReader_get_subscription_matched_status(reader, &status);
    return status.current_count;
}

// The filter tracker is held up while an output is deleted: the deletion gives up and the engine
// frees the output's port. The DataWriter goes at once, an indication about the writer already
// queued never reaches the freed port, and the writer itself is freed once the tracker is done
// with it (the leak check at exit finds a kept writer).
TEST_F(FilterPropagationTest, AnOutputWhoseRemovalTimesOutGoesOnceTheTrackerIsDone) {
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    ASSERT_TRUE(loadRoute());
    QEL_RoutingServiceConnectionExt *a = nullptr, *b = nullptr;
    QEL_RoutingServiceStreamWriterExt *out = nullptr;
    QEL_RoutingServiceStreamReaderExt *in = nullptr;
    ASSERT_TRUE(open(type.get(), &a, &b, &out, &in)) << env_.error.message;
    Peer sink(domainB_, "Square", type.get());
    DDS_DataReader *wanted = sink.filteredReader("Wanted", "x > %0", {"5"});
    ASSERT_NE(nullptr, wanted);
    ASSERT_TRUE(waitForInputFilter(b, in, "x > %0"));

    auto *connectionB = static_cast<ROUTERDdsConnection *>(b->connection_data);
    auto blocker =
        std::make_unique<TrackerBlocker>(&connectionB->adapter->subscriptionFilterTracker);
    // A reader that matches now queues an indication about the writer behind the blocker.
    Peer everything(domainB_, "Square", type.get());
    DDS_DataReader *all = everything.reader();
    ASSERT_TRUE(waitFor([&] { return matchedWriters(all) == 1; }));

    QEL_RoutingServiceEnvironment env{};
    b->delete_stream_writer(b->connection_data, out, &env); // gives up after its wait
    EXPECT_STREQ("disable filter propagation error",
                 QEL_RoutingServiceEnvironment_get_error_message(&env));
    dropPort("out", out);
    EXPECT_TRUE(waitFor([&] { return matchedWriters(wanted) == 0 && matchedWriters(all) == 0; }))
        << "the DataWriter goes with the deletion";

    blocker->release.set_value();
    ASSERT_TRUE(
        waitFor([&] { return connectionB->_filterPropagation._hasPendingDisableEvent == 0; }));
    blocker.reset();
}

} // namespace
