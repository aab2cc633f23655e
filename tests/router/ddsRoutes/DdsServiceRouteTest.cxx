// Routes of a running service between two domains on loopback, through the built-in adapters:
// filter propagation from subscribers on B to the input on A, streams over the discovery topics,
// and streams kept in the cache between routes. The peers are DDS layer participants of this
// process; their types come from the configuration.
#include "DdsAdapterTestSupport.hpp"
#include "dds/Builtin.h"
#include "router/cacheAdapter/CacheAdapter.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/service/Connection.h"
#include "router/service/DomainRoute.h"
#include "router/service/Service.h"
#include "router/service/StreamReader.h"
#include "router/service/TopicRoute.h"

#include <algorithm>
#include <set>
#include <string>

namespace qel::router::testing {
namespace {

// The XML form of the type that makeShapeType builds in SetUp. The two must stay alike, with color
// as the key, x and y as 32-bit integers and final extensibility, or the peers and the service's
// participants would describe different types under the one name.
const char *kShapeType = "<types><struct name=\"ShapeType\" extensibility=\"final\">"
                         "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" "
                         "key=\"true\"/><member name=\"x\" type=\"int32\"/>"
                         "<member name=\"y\" type=\"int32\"/></struct></types>";
// Used by every DDS port, so nothing is resent too late or overwritten by a newer sample. The
// tests compare exact sets of x values, which a best-effort or keep-last port could thin out.
const char *kReliable = "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
                        "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
// Added to an output whose samples a later reader must still get: the writer keeps them and
// delivers them to a reader that joins afterwards and also asks for transient local.
const char *kDurable = "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>";

// A port of a topic route, or of a generic route with `generic` (DDS ports are then "dds_input"
// and "dds_output"). Connections named "Cache..." are cache connections.
std::string port(const std::string &kind, const std::string &name, const std::string &connection,
                 const std::string &stream, const std::string &type, const std::string &qos = "",
                 bool generic = false) {
    // Creation does not wait for a peer to appear, which is why the tests can wait for a route to
    // run before they make any reader or writer.
    const std::string head = "<creation_mode>IMMEDIATE</creation_mode>";
    const std::string typeName = "<registered_type_name>" + type + "</registered_type_name>";
    // A prefix test, so "Cache" and "Cache2" both match. For these ports `qos` and `generic` have
    // no effect, since the cache has streams instead of topics and no reader or writer QoS.
    if (connection.rfind("Cache", 0) == 0) {
        return "<" + kind + " name=\"" + name + "\" connection=\"" + connection + "\">" + head +
               "<stream_name>" + stream + "</stream_name>" + typeName + "</" + kind + ">";
    }
    // A <topic_route> names its DDS ports "input" and "output", while a <route> can mix DDS and
    // adapter ports and so needs the prefixed tags.
    const std::string tag = generic ? "dds_" + kind : kind;
    // `kind` must be exactly "input" or "output": it becomes part of the tag, and any other text
    // would get the writer's QoS tag.
    const std::string qosTag = kind == "input" ? "datareader_qos" : "datawriter_qos";
    return "<" + tag + " name=\"" + name + "\" participant=\"" + connection + "\">" + head +
           "<topic_name>" + stream + "</topic_name>" + typeName + "<" + qosTag + ">" + kReliable +
           qos + "</" + qosTag + "></" + tag + ">";
}

// The writers matched at this moment, not the total ever seen. Reading the status resets its
// change counters but not current_count, so this can be polled.
int matchedWriters(DDS_DataReader *reader) {
    struct DDS_SubscriptionMatchedStatus status {};
    DDS_DataReader_get_subscription_matched_status(reader, &status);
    return status.current_count;
}

// Each test reserves two domains, builds its peers and calls start() with its own routes. The
// peers are locals of the test body, so they are gone before TearDown deletes the type they were
// made with.
class DdsServiceRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        domainA_ = qel::testing::reserveDomainId();
        domainB_ = qel::testing::reserveDomainId();
        ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
        property_.service_verbosity = -1; // the log capture's
        property_.dds_verbosity = -1;
        // Leaves the XML built in start() as the configuration, whatever default files the machine
        // has.
        property_.skip_default_files = DDS_BOOLEAN_TRUE;
        // The schema does not list every participant switch the DDS adapter reads.
        property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        shapeType_ = makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY);
    }
    // The order matters: the service goes first, while the property it was created from still
    // exists, and the type goes last. service_ is null when a test never called start() or when
    // the creation failed.
    void TearDown() override {
        if (service_ != nullptr) {
            ROUTERService_delete(service_);
        }
        QEL_RoutingServiceProperty_finalize(&property_);
        deleteType(shapeType_);
    }

    // Starts the service with participants A and B (each with `participantExtra` and the shape
    // type registered), `connections` beside them and `routes` in session "Sess".
    bool start(const std::string &routes, const std::string &participantExtra = "",
               const std::string &connections = "") {
        // `participantExtra` goes into both participants, so a switch meant for A also applies to
        // B. The registered type name must equal the one the ports give in registered_type_name.
        auto participant = [&](const char *name, int domain) {
            return std::string("<participant name=\"") + name + "\"><domain_id>" +
                   std::to_string(domain) + "</domain_id>" + participantExtra +
                   "<register_type name=\"ShapeType\" type_ref=\"ShapeType\"/></participant>";
        };
        // Kept in a member and not in a local, because strings_ holds a raw pointer into it.
        // Assigning xml_ again would leave that pointer dangling.
        xml_ = std::string("<dds>") + kShapeType +
               "<routing_service name=\"S\"><domain_route name=\"D\">" +
               participant("A", domainA_) + participant("B", domainB_) + connections +
               "<session name=\"Sess\">" + routes +
               "</session></domain_route></routing_service></dds>";
        strings_[0] = xml_.c_str();
        property_.cfg_strings = strings_;
        property_.cfg_strings_count = 1;
        // Picks the <routing_service> by name, so it has to match the "S" written in the XML
        // above. The property owns this copy, and its finalize in TearDown frees it.
        DDS_String_replace(&property_.service_name, "S");
        QEL_RoutingServiceDescription description{};
        description.property = &property_;
        description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
        service_ = ROUTERService_newWithDescription(&description);
        // False covers both a configuration that was refused and a service that was made but would
        // not start. In the second case service_ stays set, and TearDown deletes it.
        return service_ != nullptr && ROUTERService_start(service_);
    }

    // The names "D" and "Sess" are the ones start() writes. Callers take a null result as a route
    // that does not exist yet.
    ROUTERTopicRoute *route(const char *name) {
        return ROUTERService_findTopicRoute(service_, "D", "Sess", name);
    }

    bool running(const char *name) {
        // The route is looked up again on each poll, since it may not exist on the first one. A
        // route that exists but is not running yet also keeps the wait going.
        return waitFor([&] {
            ROUTERTopicRoute *r = route(name);
            return r != nullptr && ROUTERTopicRoute_isRunning(r);
        });
    }

    // The content filter of the route's first input's DataReader.
    std::string inputFilter(const char *name) {
        ROUTERTopicRoute *r = route(name);
        // The list is intrusive: its nodes are the stream readers themselves, seen through their
        // leading list node. That is what makes the cast on the next line valid.
        REDAInlineListNode *node = r != nullptr ? REDAInlineList_getFirst(&r->_inputList) : nullptr;
        auto *input = reinterpret_cast<ROUTERStreamReader *>(node);
        if (input == nullptr || input->readerAdapter == nullptr) {
            return "<no input>";
        }
        auto *reader =
            static_cast<ROUTERDdsStreamReader *>(input->readerAdapter->stream_reader_data);
        // Gives null when the reader was made on the plain topic, that is, without a content
        // filter.
        DDS_ContentFilteredTopic *cft = DDS_ContentFilteredTopic_narrow(
            DDS_DataReader_get_topicdescription(reader->_simpleStreamReader.reader));
        // Only the expression, with its placeholders: for "x > %0" with parameter 5 this returns
        // "x > %0". That the 5 arrived too is shown by the samples that get through.
        return cft != nullptr ? DDS_ContentFilteredTopic_get_filter_expression(cft) : "<none>";
    }

    // Takes from the reader until `done` holds for everything taken so far.
    std::vector<Shape> takeUntil(Peer &peer, DDS_DataReader *reader,
                                 const std::function<bool(const std::vector<Shape> &)> &done) {
        // Grows over all polls, so `done` may depend on samples that arrived in different takes.
        std::vector<Shape> taken;
        // The result of the wait is dropped on purpose. On a timeout the caller gets what did
        // arrive, and its own expectation then shows what was missing.
        waitFor([&] {
            peer.takeAll(reader, taken);
            return done(taken);
        });
        return taken;
    }

    static std::set<int> xsOf(const std::vector<Shape> &samples) {
        std::set<int> xs;
        for (const Shape &s : samples) {
            // A sample without valid data, such as a dispose, carries no x that means anything.
            // The set also hides order and repeats, so callers compare just which values came.
            if (s.valid) {
                xs.insert(s.x);
            }
        }
        return xs;
    }

    static DDS_DataReader *durableReader(Peer &peer) {
        struct DDS_DataReaderQos q;
        DDS_DataReaderQos_initialize(&q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        // Without this the reader would still match a transient local writer but would get no
        // history. Asking for it also means that an output without kDurable does not match this
        // reader at all.
        q.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        // The reader belongs to the peer's subscriber, so the caller does not delete it. It may be
        // null, which the callers assert on.
        DDS_DataReader *r = DDS_Subscriber_create_datareader(
            peer.subscriber, DDS_Topic_as_topicdescription(peer.topic), &q, nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
        return r;
    }

    // Samples the cache connection's streams hold.
    int cachedSampleCount(const char *connectionName) {
        ROUTERConnection *c = ROUTERDomainRoute_findConnection(
            ROUTERService_findDomainRoute(service_, "D"), connectionName);
        // A missing connection gives -1 and not 0, so an expected count of 0 also proves that the
        // connection exists.
        if (c == nullptr || c->connectionAdapter == nullptr) {
            return -1;
        }
        auto *cache = static_cast<ROUTERCacheConnection *>(c->connectionAdapter->connection_data);
        // The service's own threads may add a stream while this one walks the list, so the walk
        // holds the connection's lock.
        std::lock_guard<std::mutex> lock(cache->_portMutex);
        int count = 0;
        for (auto &port : cache->_streamPortInfoList) {
            // The sum runs over all streams and instances. With a depth of 5, an instance written
            // 8 times adds 5 and one written 3 times adds 3.
            count += DDS_HistoryCache_get_sample_count(port.second->cache);
        }
        return count;
    }

    qel::testing::LogCapture log_{0xFF};
    int domainA_ = 0;
    int domainB_ = 0;
    QEL_RoutingServiceProperty property_{};
    std::string xml_;
    // The property points at this array, so it has to live as long as property_ is in use, which a
    // local of start() would not.
    const char *strings_[1] = {nullptr};
    ROUTERService *service_ = nullptr;
    DDS_TypeCode *shapeType_ = nullptr;
};

// A subscriber on B that wants x > 5 narrows what the route's input reads on A: samples with
// x <= 5 never reach the input (the output's durable history shows what did). An unfiltered
// subscriber widens the input to everything; once it is gone the input narrows again.
TEST_F(DdsServiceRouteTest, SubscriberFiltersOnBNarrowAndWidenTheInputOnA) {
    ASSERT_TRUE(start("<topic_route name=\"R\"><filter_propagation><enabled>true</enabled>"
                      "</filter_propagation>" +
                      port("input", "in", "A", "Square", "ShapeType") +
                      port("output", "out", "B", "Square", "ShapeType", kDurable) +
                      "</topic_route>"))
        << log_.text();
    ASSERT_TRUE(running("R")) << log_.text();
    // No subscriber exists on B yet. "5<>5" is false for every sample, so the input exists but
    // lets nothing through.
    EXPECT_TRUE(waitFor([&] { return inputFilter("R") == "5<>5"; })) << inputFilter("R");

    Peer sink(domainB_, "Square", shapeType_);
    DDS_DataReader *wanted = sink.filteredReader("Wanted", "x > %0", {"5"});
    ASSERT_NE(nullptr, wanted);
    // This must come before the first write. Samples written while the input still has "5<>5"
    // would be dropped on A, and the set expected below would be incomplete.
    ASSERT_TRUE(waitFor([&] { return inputFilter("R") == "x > %0"; })) << inputFilter("R");

    Peer source(domainA_, "Square", shapeType_);
    DDS_DataWriter *writer = source.writer();
    ASSERT_TRUE(waitFor([&] { return matched(writer, 1); }));
    // The route's output has to be matched too, so both hops, A to the route and the route to B,
    // are up before any data flows.
    ASSERT_TRUE(waitFor([&] { return matchedWriters(wanted) == 1; }));
    // One instance per sample: what each reader keeps per instance does not matter.
    for (int x = 1; x <= 10; ++x) {
        // The keys are C1 to C10, each written once with its own x.
        source.write(writer, "C" + std::to_string(x), x, 0);
    }
    std::vector<Shape> got =
        takeUntil(sink, wanted, [](const std::vector<Shape> &s) { return xsOf(s).count(10); });
    // This alone does not prove that the input was narrowed, because the subscriber's own filter
    // would drop x <= 5 as well. The history read below is what tells the two apart.
    EXPECT_EQ((std::set<int>{6, 7, 8, 9, 10}), xsOf(got));

    {
        // A late unfiltered subscriber receives the output's history: only what the input read.
        Peer everything(domainB_, "Square", shapeType_);
        // It has no filter and asks for history, so it gets whatever the output has written. Had
        // the input read all ten samples on A, 1 to 5 would show up here.
        DDS_DataReader *all = durableReader(everything);
        ASSERT_NE(nullptr, all);
        std::vector<Shape> history = takeUntil(
            everything, all, [](const std::vector<Shape> &s) { return xsOf(s).count(10); });
        EXPECT_EQ((std::set<int>{6, 7, 8, 9, 10}), xsOf(history));
        // "1=1" is true for every sample. One subscriber without a filter needs everything, so it
        // outweighs the "x > %0" of the other one, which is still there.
        ASSERT_TRUE(waitFor([&] { return inputFilter("R") == "1=1"; })) << inputFilter("R");
    }
    // The block's end destroyed the unfiltered peer. The input has to fall back to the filter of
    // the remaining subscriber, and not stay open or return to "5<>5".
    ASSERT_TRUE(waitFor([&] { return inputFilter("R") == "x > %0"; })) << inputFilter("R");
}

// The discovery data of domain A, routed to a topic on domain B like any other stream: a writer
// that existed before the service started is there.
TEST_F(DdsServiceRouteTest, PublicationsOfDomainAAreRoutedToATopicOnB) {
    // Made before start(), so the route has to deliver a publication that was already there when
    // the service joined domain A.
    Peer source(domainA_, "Square", shapeType_);
    ASSERT_NE(nullptr, source.writer());
    // The input and the output both use the built-in type's own name, so the discovery samples
    // pass from one to the other without a transformation.
    const char *type = DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name();
    ASSERT_TRUE(start("<topic_route name=\"Discovery\">" +
                          port("input", "in", "A", DDS_PUBLICATION_TOPIC_NAME, type) +
                          port("output", "out", "B", "PublicationsOfA", type, kDurable) +
                          "</topic_route>",
                      "<enable_builtin_stream_readers>true</enable_builtin_stream_readers>"))
        << log_.text();
    ASSERT_TRUE(running("Discovery")) << log_.text();

    // The peer is given the built-in data's type code, so its reader hands out DynamicData whose
    // members can be read by name.
    Peer sink(domainB_, "PublicationsOfA", DDS_PublicationBuiltinTopicData_get_typecode());
    DDS_DataReader *reader = durableReader(sink);
    ASSERT_NE(nullptr, reader);
    std::string topic, typeName;
    ASSERT_TRUE(waitFor([&] {
        void **samples = nullptr;
        DDS_Long count = 0;
        DDS_Boolean loan = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // Any result other than OK, such as no data yet, ends this poll without a loan to return,
        // and the wait tries again.
        if (DDS_DataReader_read_or_take_untypedI(
                reader, &loan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK) {
            return false;
        }
        // Stops at the first publication of "Square". Domain A may announce others in the same
        // batch, and these are passed over.
        for (DDS_Long i = 0; i < count && topic.empty(); ++i) {
            auto *d = static_cast<DDS_DynamicData *>(samples[i]);
            char *text = nullptr;
            DDS_UnsignedLong size = 0;
            if (DDS_DynamicData_get_string(d, &text, &size, "topic_name", 0) == DDS_RETCODE_OK &&
                std::string(text) == "Square") {
                topic = text;
                DDS_String_free(text);
                // The first string is already freed here. Without the reset, the second call would
                // be handed a dangling pointer, and the free at the end of the loop could release
                // the same memory twice.
                text = nullptr;
                DDS_DynamicData_get_string(d, &text, &size, "type_name", 0);
                typeName = text != nullptr ? text : "";
            }
            DDS_String_free(text);
        }
        // Reached on every path that got samples, found or not. The names were copied into
        // std::string before this, because the samples must not be used once the loan is back.
        DDS_DataReader_return_loan_untypedI(reader, samples, count, &infos);
        return !topic.empty();
    })) << log_.text();
    EXPECT_EQ("ShapeType", typeName);
}

// `depth` is text because a property element's value is a string. The type is registered here as
// well, since ports on this connection refer to it by name just as the participants' ports do.
std::string cacheConnection(const char *name, const char *depth) {
    return std::string("<connection name=\"") + name +
           "\" plugin_name=\"qel.routingservice.cache\"><property><value><element><name>"
           "cache_history_depth</name><value>" +
           depth +
           "</value></element></value></property>"
           "<register_type name=\"ShapeType\" type_ref=\"ShapeType\"/></connection>";
}

// One route writes what domain A publishes into a cache stream kept 5 deep per instance; a route
// enabled later reads the stream from the same cache connection and publishes on B: it starts
// with the history. A second cache connection shares nothing, and a dispose travels through.
TEST_F(DdsServiceRouteTest, ACacheKeepsAStreamBetweenRoutesOfOneConnection) {
    // "In" fills the cache from A, "Out" starts disabled and later drains the same connection to
    // B, and "Other" reads a stream of the same name from the second connection. If the two
    // connections shared storage, "Other" would publish the samples on "Isolated".
    ASSERT_TRUE(
        start("<route name=\"In\">" + port("input", "in", "A", "Square", "ShapeType", "", true) +
                  port("output", "out", "Cache", "Square", "ShapeType") +
                  "</route><route name=\"Out\" enabled=\"false\">" +
                  port("input", "in", "Cache", "Square", "ShapeType") +
                  port("output", "out", "B", "Square", "ShapeType", "", true) +
                  "</route><route name=\"Other\">" +
                  port("input", "in", "Cache2", "Square", "ShapeType") +
                  port("output", "out", "B", "Isolated", "ShapeType", "", true) + "</route>",
              "", cacheConnection("Cache", "5") + cacheConnection("Cache2", "5")))
        << log_.text();
    ASSERT_TRUE(running("In")) << log_.text();

    Peer source(domainA_, "Square", shapeType_);
    DDS_DataWriter *writer = source.writer();
    ASSERT_TRUE(waitFor([&] { return matched(writer, 1); }));
    // Eight samples of one instance against a depth of 5: RED 1 to 3 are pushed out, and 4 to 8
    // remain.
    for (int x = 1; x <= 8; ++x) {
        source.write(writer, "RED", x, 0);
    }
    for (int x = 1; x <= 3; ++x) {
        source.write(writer, "BLUE", x, 0);
    }
    // BLUE's last sample came last: once it is cached, everything is.
    ASSERT_TRUE(waitFor([&] { return cachedSampleCount("Cache") == 8; }))
        << cachedSampleCount("Cache") << log_.text();
    EXPECT_EQ(0, cachedSampleCount("Cache2"));

    Peer sink(domainB_, "Square", shapeType_);
    // Both readers exist before "Out" is enabled. Its output is not given kDurable, so a reader
    // made afterwards could not count on the samples written earlier.
    DDS_DataReader *reader = sink.reader();
    Peer isolated(domainB_, "Isolated", shapeType_);
    DDS_DataReader *elsewhere = isolated.reader();
    void *object = nullptr;
    DDS_UnsignedLong kind = 0;
    // The lookup hands back the route's configuration entry as an untyped pointer, which is what
    // enabling takes after the cast. The path is domain route, session and route name.
    ASSERT_TRUE(ROUTERService_findEntity(service_, &object, &kind, "D::Sess::Out"));
    ASSERT_TRUE(
        ROUTERService_enableTopicRoute(service_, static_cast<ROUTERCfgFileTopicRoute *>(object)))
        << log_.text();
    ASSERT_TRUE(running("Out")) << log_.text();
    // The last sample of each color is awaited, because nothing here relies on the order in which
    // the two instances arrive.
    auto lastOf = [](const std::vector<Shape> &s, const char *color, int x) {
        return std::any_of(s.begin(), s.end(),
                           [&](const Shape &one) { return one.color == color && one.x == x; });
    };
    std::vector<Shape> got = takeUntil(sink, reader, [&](const std::vector<Shape> &s) {
        return lastOf(s, "RED", 8) && lastOf(s, "BLUE", 3);
    });
    // Pairs of color and x in a set: the comparison does not depend on order, and a value that
    // should have been pushed out of the cache would show up as an extra pair.
    std::set<std::pair<std::string, int>> seen;
    for (const Shape &s : got) {
        seen.insert({s.color, s.x});
    }
    // BLUE had 3 samples, fewer than the depth, and is complete. RED had 8 and begins at 4, which
    // shows that "Out" got the stored history and not the whole stream.
    EXPECT_EQ((std::set<std::pair<std::string, int>>{{"BLUE", 1},
                                                     {"BLUE", 2},
                                                     {"BLUE", 3},
                                                     {"RED", 4},
                                                     {"RED", 5},
                                                     {"RED", 6},
                                                     {"RED", 7},
                                                     {"RED", 8}}),
              seen);

    // Now both routes run, so the dispose has to pass through A, "In", the cache, "Out" and B as
    // an instance state and not as data.
    source.dispose(writer, "RED");
    std::vector<Shape> after = takeUntil(sink, reader, [](const std::vector<Shape> &s) {
        return std::any_of(s.begin(), s.end(), [](const Shape &one) {
            return one.color == "RED" && one.state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
        });
    });
    // The same condition again, because takeUntil also returns when its time is up.
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const Shape &one) {
        return one.color == "RED" && one.state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    })) << log_.text();

    std::vector<Shape> nothing;
    // Taken last and without a wait. By now samples and a dispose have made the full trip through
    // "Cache", so a leak into the other connection has had time to show.
    isolated.takeAll(elsewhere, nothing);
    EXPECT_TRUE(nothing.empty());
}

} // namespace
} // namespace qel::router::testing
