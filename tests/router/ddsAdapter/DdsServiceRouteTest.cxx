// Routes of a running service over the DDS adapter, between plain participants and typed
// programs on two domains: a topic route's partition and content filter, the pass-through and
// dynamic-data paths, types whose members come in another order, a generated route that comes
// and goes with its writer, nothing routed back to where it came from, filter propagation, the
// discovery topics as streams, a cache between two routes, and forwarding on the thread that
// received the data beside the session thread's.
#include "DdsAdapterTestSupport.hpp"

#include "Process.hpp"
#include "TypeCodeHolder.hpp"
#include "dds/Builtin.h"
#include "qel/routing/RoutingService.h"
#include "router/cacheAdapter/CacheAdapter.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/service/Connection.h"
#include "router/service/DomainRoute.h"
#include "router/service/Service.h"
#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"
#include "router/serviceLib/RoutingServiceHandle.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

using namespace qel::router::testing;
using namespace std::chrono_literals;

namespace {

// ShapeType (final) as the peers' makeShapeType builds it, the same members mutable, and the
// typed peer program's route::Mutable with its members in reverse order (registered under the
// program's name on B only).
const char *const kTypes =
    "<types>"
    "<struct name=\"ShapeType\" extensibility=\"final\">"
    "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" key=\"true\"/>"
    "<member name=\"x\" type=\"int32\"/><member name=\"y\" type=\"int32\"/></struct>"
    "<struct name=\"MutableShape\" extensibility=\"mutable\">"
    "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" key=\"true\" id=\"0\"/>"
    "<member name=\"x\" type=\"int32\" id=\"1\"/><member name=\"y\" type=\"int32\" id=\"2\"/>"
    "</struct>"
    "<struct name=\"ReversedMutable\" extensibility=\"mutable\">"
    "<member name=\"value\" type=\"int32\" id=\"2\"/>"
    "<member name=\"name\" type=\"string\" stringMaxLength=\"32\" id=\"1\"/>"
    "<member name=\"id\" type=\"int32\" key=\"true\" id=\"0\"/></struct>"
    "<struct name=\"Blob\" extensibility=\"final\"><member name=\"x\" type=\"int32\"/>"
    "<member name=\"data\" type=\"octet\" sequenceMaxLength=\"-1\"/></struct>"
    "</types>";

const char *const kReaderQos =
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos>";
// The same with room for everything a stalled output leaves behind.
const char *const kUnlimitedReaderQos =
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><resource_limits>"
    "<max_samples>LENGTH_UNLIMITED</max_samples></resource_limits></datareader_qos>";
const char *const kWriterQos =
    "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><writer_data_lifecycle>"
    "<autodispose_unregistered_instances>false</autodispose_unregistered_instances>"
    "</writer_data_lifecycle></datawriter_qos>";

const char *const kDurableWriterQos =
    "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><durability>"
    "<kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability></datawriter_qos>";

std::string participant(const char *name, int domain, const std::string &extra = "") {
    return std::string("<participant name=\"") + name + "\"><domain_id>" + std::to_string(domain) +
           "</domain_id>" + extra +
           "<register_type name=\"ShapeType\" type_ref=\"ShapeType\"/>"
           "<register_type name=\"MutableShape\" type_ref=\"MutableShape\"/></participant>";
}

// A topic route from `topic` of participant A to the same topic of participant B.
std::string topicRoute(const char *name, const char *topic, const char *inType, const char *outType,
                       const std::string &routeExtra = "", const std::string &inputExtra = "",
                       const char *readerQos = kReaderQos) {
    return std::string("<topic_route name=\"") + name +
           "\"><publish_with_original_timestamp>true</publish_with_original_timestamp>" +
           routeExtra + "<input participant=\"A\"><topic_name>" + topic +
           "</topic_name><registered_type_name>" + inType + "</registered_type_name>" + inputExtra +
           readerQos + "</input><output participant=\"B\"><topic_name>" + topic +
           "</topic_name><registered_type_name>" + outType + "</registered_type_name>" +
           kWriterQos + "</output></topic_route>";
}

// An auto route taking every topic from participant `from` to participant `to`.
std::string autoRoute(const char *name, const char *from, const char *to) {
    return std::string("<auto_topic_route name=\"") + name + "\"><input participant=\"" + from +
           "\"><allow_topic_name_filter>*</allow_topic_name_filter>" + kReaderQos +
           "</input><output participant=\"" + to +
           "\"><allow_topic_name_filter>*</allow_topic_name_filter>" + kWriterQos +
           "</output></auto_topic_route>";
}

// The adapter's reader of a route's first input, once the input exists.
ROUTERDdsStreamReader *inputOf(ROUTERTopicRoute *route) {
    auto *input =
        reinterpret_cast<ROUTERStreamReader *>(ROUTERTopicRoute_getFirstInputStreamPort(route));
    return input != nullptr && input->readerAdapter != nullptr
               ? static_cast<ROUTERDdsStreamReader *>(input->readerAdapter->stream_reader_data)
               : nullptr;
}

ROUTERDdsStreamWriter *outputOf(ROUTERTopicRoute *route) {
    auto *output =
        reinterpret_cast<ROUTERStreamWriter *>(ROUTERTopicRoute_getFirstOutputStreamPort(route));
    return output != nullptr && output->writerAdapter != nullptr
               ? static_cast<ROUTERDdsStreamWriter *>(output->writerAdapter->stream_writer_data)
               : nullptr;
}

// struct Blob { long x; sequence<octet> data; }, as the configuration's "Blob".
DDS_TypeCode *makeBlobType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc =
        DDS_TypeCodeFactory_create_struct_tc(f, "Blob", DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode *octets = DDS_TypeCodeFactory_create_sequence_tc(f, DDS_TYPECODE_BOUND_UNLIMITED,
                                                                  &DDS_g_tc_octet, &ex);
    DDS_TypeCode_add_member(tc, "x", 0, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "data", 1, octets, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCodeFactory_delete_tc(f, octets, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? tc : nullptr;
}

int validCount(const std::vector<Shape> &got) {
    return static_cast<int>(
        std::count_if(got.begin(), got.end(), [](const Shape &s) { return s.valid; }));
}

bool hasSample(const std::vector<Shape> &got, const std::string &color, int x) {
    return std::any_of(got.begin(), got.end(),
                       [&](const Shape &s) { return s.valid && s.color == color && s.x == x; });
}

// The x of the valid RED samples, in the order they came.
std::vector<int> redValues(const std::vector<Shape> &got) {
    std::vector<int> red;
    for (const Shape &s : got) {
        if (s.valid && s.color == "RED") {
            red.push_back(s.x);
        }
    }
    return red;
}

// Writes RED `x` with `copies` under the identity of the sample of sequence number x of the writer
// `original`, as a persistence service re-publishes what it received.
DDS_ReturnCode_t writeCopy(Peer &source, DDS_DataWriter *copies, const DDS_GUID_t &original,
                           int x) {
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.identity.writer_guid = original;
    params.identity.sequence_number = DDS_SequenceNumber_t{0, static_cast<DDS_UnsignedLong>(x)};
    DDS_DynamicData *d = source.sample("RED", x, 0);
    const DDS_ReturnCode_t rc = DDS_DataWriter_write_w_params_untyped_generalI(copies, d, &params);
    DDS_DynamicData_delete(d);
    return rc;
}

// Once the input's DataReader `old` was replaced by the next one.
bool replaced(ROUTERDdsStreamReader *input, DDS_DataReader *old) {
    return waitFor([&] {
        std::lock_guard<std::mutex> lock(input->_replaceMutex);
        return ROUTERDdsStreamReader_getDDSReader(input) != old && input->_nextReader == nullptr;
    });
}

class DdsServiceRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        domainA_ = qel::testing::reserveDomainId();
        domainB_ = qel::testing::reserveDomainId();
    }
    void TearDown() override {
        if (service_ != nullptr) {
            QEL_RoutingService_delete(service_);
        }
    }

    // Starts service "S": domain route "D" with participants A and B holding `sessions`, and
    // `otherDomainRoutes` beside it.
    bool start(const std::string &sessions, const std::string &otherDomainRoutes = "",
               const std::string &registeredOnB = "") {
        xml_ = std::string("<dds>") + kTypes +
               "<routing_service name=\"S\"><domain_route name=\"D\">" +
               participant("A", domainA_, participantExtra_) +
               participant("B", domainB_, participantExtra_ + registeredOnB) + sessions +
               "</domain_route>" + otherDomainRoutes + "</routing_service></dds>";
        strings_[0] = xml_.c_str();
        QEL_RoutingServiceProperty property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
        property.cfg_strings = strings_;
        property.cfg_strings_count = 1;
        property.skip_default_files = DDS_BOOLEAN_TRUE;
        property.service_name = const_cast<char *>("S");
        // The schema does not list every route switch the engine reads.
        property.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
        service_ = QEL_RoutingService_new(&property);
        return service_ != nullptr && QEL_RoutingService_start(service_);
    }

    ROUTERService *engine() const { return service_->_impl; }

    // Looked up under the lock the discovery thread changes the session's routes under.
    ROUTERTopicRoute *route(const char *session, const std::string &name,
                            const char *domainRoute = "D") const {
        ROUTERSession *owner = ROUTERService_findSession(engine(), domainRoute, session);
        if (owner == nullptr) {
            return nullptr;
        }
        ROUTERServiceContext_lockMonitorables(owner->_context);
        ROUTERTopicRoute *found = ROUTERSession_findTopicRoute(owner, name.c_str());
        ROUTERServiceContext_unlockMonitorables(owner->_context);
        return found;
    }

    // The route once it runs, nullptr when it never does.
    ROUTERTopicRoute *running(const char *session, const std::string &name,
                              const char *domainRoute = "D") const {
        ROUTERTopicRoute *found = nullptr;
        waitFor([&] {
            found = route(session, name, domainRoute);
            return found != nullptr && ROUTERTopicRoute_isRunning(found);
        });
        return found != nullptr && ROUTERTopicRoute_isRunning(found) ? found : nullptr;
    }

    // The content filter of the DataReader of a route's first input.
    static std::string inputFilter(ROUTERTopicRoute *route) {
        ROUTERDdsStreamReader *input = inputOf(route);
        DDS_ContentFilteredTopic *cft =
            input != nullptr ? DDS_ContentFilteredTopic_narrow(DDS_DataReader_get_topicdescription(
                                   ROUTERDdsStreamReader_getDDSReader(input)))
                             : nullptr;
        return cft != nullptr ? DDS_ContentFilteredTopic_get_filter_expression(cft) : "<none>";
    }

    // Samples the streams of a cache connection of domain route "D" hold.
    int cachedSampleCount(const char *connectionName) const {
        ROUTERConnection *c = ROUTERDomainRoute_findConnection(
            ROUTERService_findDomainRoute(engine(), "D"), connectionName);
        if (c == nullptr || c->connectionAdapter == nullptr) {
            return -1;
        }
        auto *cache = static_cast<ROUTERCacheConnection *>(c->connectionAdapter->connection_data);
        std::lock_guard<std::mutex> lock(cache->_portMutex);
        int count = 0;
        for (auto &port : cache->_streamPortInfoList) {
            count += DDS_HistoryCache_get_sample_count(port.second->cache);
        }
        return count;
    }

    // The cache holds a sample of `color` with `x` (read, so it stays for the routes).
    bool cacheHolds(const char *connectionName, const char *color, int x) const {
        ROUTERConnection *c = ROUTERDomainRoute_findConnection(
            ROUTERService_findDomainRoute(engine(), "D"), connectionName);
        if (c == nullptr || c->connectionAdapter == nullptr) {
            return false;
        }
        auto *cache = static_cast<ROUTERCacheConnection *>(c->connectionAdapter->connection_data);
        std::lock_guard<std::mutex> lock(cache->_portMutex);
        bool held = false;
        for (auto &port : cache->_streamPortInfoList) {
            DDS_DynamicData **samples = nullptr;
            DDS_SampleInfo **infos = nullptr;
            DDS_Long count = 0;
            if (DDS_HistoryCache_read_or_take(port.second->cache, &samples, &infos, &count,
                                              DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                              DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                              DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
                continue;
            }
            for (DDS_Long i = 0; i < count && !held; ++i) {
                char *name = nullptr;
                DDS_UnsignedLong size = 0;
                DDS_Long value = 0;
                held = infos[i]->valid_data &&
                       DDS_DynamicData_get_string(samples[i], &name, &size, "color", 0) ==
                           DDS_RETCODE_OK &&
                       std::string(name) == color &&
                       DDS_DynamicData_get_long(samples[i], &value, "x", 0) == DDS_RETCODE_OK &&
                       value == x;
                DDS_String_free(name);
            }
            DDS_HistoryCache_return_loan(port.second->cache, samples, infos);
        }
        return held;
    }

    qel::testing::LogCapture log_{0x03};
    std::string participantExtra_; // in both participants
    int domainA_ = 0;
    int domainB_ = 0;
    std::string xml_;
    const char *strings_[1] = {nullptr};
    QEL_RoutingService *service_ = nullptr;
};

TEST_F(DdsServiceRouteTest, OnlyMatchingSamplesOfTheInputsPartitionArrive) {
    ASSERT_TRUE(start("<session name=\"S\"><subscriber_qos><partition><name><element>P1</element>"
                      "</name></partition></subscriber_qos>" +
                      topicRoute("R", "Square", "ShapeType", "ShapeType", "",
                                 "<content_filter><expression>x &gt; 5</expression>"
                                 "</content_filter>") +
                      "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer inPartition(domainA_, "Square", type.get(), "P1");
        Peer elsewhere(domainA_, "Square", type.get(), "P2");
        Peer sink(domainB_, "Square", type.get());
        DDS_DataWriter *w1 = inPartition.writer();
        DDS_DataWriter *w2 = elsewhere.writer();
        DDS_DataReader *r = sink.reader();
        ROUTERTopicRoute *r1 = running("S", "R");
        ASSERT_NE(r1, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w1, 1) && matched(outputOf(r1)->writer, 1); }));
        for (int x = 1; x <= 8; ++x) {
            elsewhere.write(w2, "BLUE", x + 100, 0);
            inPartition.write(w1, "RED", x, 0);
        }
        // The partition's writer's last sample, after all of its others.
        inPartition.write(w1, "RED", 9, 0);
        std::vector<Shape> got;
        ASSERT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return hasSample(got, "RED", 9);
        })) << log_.text();
        ASSERT_EQ(validCount(got), 4);
        for (int x = 6; x <= 9; ++x) {
            EXPECT_TRUE(hasSample(got, "RED", x)) << x;
        }
        // The other partition's writer never matched the route's reader.
        DDS_SubscriptionMatchedStatus status;
        ASSERT_EQ(DDS_DataReader_get_subscription_matched_status(
                      ROUTERDdsStreamReader_getDDSReader(inputOf(r1)), &status),
                  DDS_RETCODE_OK);
        EXPECT_EQ(status.current_count, 1);
    }
}

// A 4 MiB sample on a content-filtered route: the filter reads its one member, and the sample
// that passes arrives whole.
TEST_F(DdsServiceRouteTest, AFourMebibyteSampleCrossesAFilteredRouteWhole) {
    participantExtra_ = "<register_type name=\"Blob\" type_ref=\"Blob\"/>";
    ASSERT_TRUE(start("<session name=\"S\">" +
                      topicRoute("R", "Blobs", "Blob", "Blob", "",
                                 "<content_filter><expression>x &gt; 5</expression>"
                                 "</content_filter>") +
                      "</session>"))
        << log_.text();
    constexpr DDS_UnsignedLong kSize = 4 * 1024 * 1024;
    std::vector<DDS_Octet> bytes(kSize);
    for (DDS_UnsignedLong i = 0; i < kSize; ++i) {
        bytes[i] = static_cast<DDS_Octet>(i * 7 + i / 4096);
    }
    const qel::testing::OwnedTypeCode type(makeBlobType());
    ASSERT_NE(type.get(), nullptr);
    {
        Peer source(domainA_, "Blobs", type.get());
        Peer sink(domainB_, "Blobs", type.get());
        DDS_DataWriter *w = source.writer();
        DDS_DataReader *r = sink.reader();
        ROUTERTopicRoute *route = running("S", "R");
        ASSERT_NE(route, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(outputOf(route)->writer, 1); }));
        for (int x : {3, 7}) {
            DDS_DynamicData *d =
                DDS_DynamicData_new(type.get(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
            ASSERT_EQ(DDS_DynamicData_set_long(d, "x", 0, x), DDS_RETCODE_OK);
            ASSERT_EQ(DDS_DynamicData_set_octet_array(d, "data", 1, kSize, bytes.data()),
                      DDS_RETCODE_OK);
            EXPECT_EQ(DDS_DataWriter_write_untypedI(w, d, nullptr), DDS_RETCODE_OK);
            DDS_DynamicData_delete(d);
        }
        std::vector<DDS_Long> xs;
        std::vector<DDS_Octet> got(kSize);
        DDS_UnsignedLong gotLength = 0;
        ASSERT_TRUE(waitFor([&] {
            qel::dds::testing::forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &) {
                DDS_Long x = 0;
                DDS_DynamicData_get_long(d, &x, "x", 0);
                xs.push_back(x);
                gotLength = kSize;
                DDS_DynamicData_get_octet_array(d, got.data(), &gotLength, "data", 1);
            });
            return !xs.empty();
        })) << log_.text();
        EXPECT_EQ(xs, std::vector<DDS_Long>{7});
        EXPECT_EQ(gotLength, kSize);
        EXPECT_TRUE(got == bytes);
    }
}

// Equal types cross the service as the bytes they arrived in (XCDR1 stays XCDR1), never
// decoded; with pass-through switched off, the dynamic-data path carries them.
TEST_F(DdsServiceRouteTest, EqualTypesPassThroughUndecodedUnlessTheRouteSaysOtherwise) {
    ASSERT_TRUE(start("<session name=\"S\">" +
                      topicRoute("Equal", "Square", "ShapeType", "ShapeType") +
                      topicRoute("Mutable", "Circle", "MutableShape", "MutableShape") +
                      topicRoute("Converted", "Triangle", "MutableShape", "MutableShape",
                                 "<simple_route_optimization>false</simple_route_optimization>") +
                      "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode shape(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    const qel::testing::OwnedTypeCode mutableShape(
        makeShapeType("MutableShape", DDS_MUTABLE_EXTENSIBILITY));
    struct Case {
        const char *route, *topic;
        const DDS_TypeCode *type;
        DDS_DataRepresentationId_t representation;
        bool passThrough;
    } cases[] = {
        {"Equal", "Square", shape.get(), DDS_XCDR_DATA_REPRESENTATION, true},
        {"Mutable", "Circle", mutableShape.get(), DDS_XCDR2_DATA_REPRESENTATION, true},
        {"Converted", "Triangle", mutableShape.get(), DDS_XCDR2_DATA_REPRESENTATION, false},
    };
    const DDS_Time_t stamp = {1700000000, 5000};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        // The input decides on pass-through when it is made: before the writer is known (its
        // publication, from this process, announces no type, which would rule pass-through out).
        ASSERT_TRUE(waitFor([&] { return inputOf(route("S", c.route)) != nullptr; }))
            << log_.text();
        Peer source(domainA_, c.topic, c.type), sink(domainB_, c.topic, c.type);
        DDS_DataWriter *w = source.writer(c.representation);
        DDS_DataReader *r = sink.reader();
        ROUTERTopicRoute *routed = running("S", c.route);
        ASSERT_NE(routed, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(outputOf(routed)->writer, 1); }));
        for (int x = 1; x <= 3; ++x) {
            source.write(w, "RED", x, x * 10, &stamp);
        }
        std::vector<Shape> got;
        ASSERT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return validCount(got) >= 3;
        })) << log_.text();
        ASSERT_EQ(got.size(), 3u);
        for (int x = 1; x <= 3; ++x) {
            EXPECT_EQ(got[x - 1].color, "RED");
            EXPECT_EQ(got[x - 1].x, x);
            EXPECT_EQ(got[x - 1].y, x * 10);
            EXPECT_EQ(got[x - 1].sourceTimestamp.sec, stamp.sec);
            EXPECT_EQ(got[x - 1].sourceTimestamp.nanosec, stamp.nanosec);
        }
        if (c.representation == DDS_XCDR_DATA_REPRESENTATION) {
            EXPECT_EQ(got[0].encapsulation, 0x0001) << "XCDR1 stays XCDR1";
        }
        ROUTERDdsStreamReader *input = inputOf(routed);
        EXPECT_EQ(input->passThroughSampleCount.load(), c.passThrough ? 3 : 0);
        EXPECT_EQ(input->dynamicSampleCount.load(), c.passThrough ? 0 : 3);
    }
}

// A typed program's type, known from discovery alone, is routed to a reader of that type
// through an output whose type has the members in reverse order: the values arrive whole, by
// pass-through and by the dynamic-data path alike.
TEST_F(DdsServiceRouteTest, AssignableTypesWithMembersInAnotherOrderArriveWhole) {
    // Each port keeps the type of its own participant.
    const std::string ownTypes = "<route_types>false</route_types>";
    ASSERT_TRUE(start(
        "<session name=\"S\">" +
            topicRoute("Passed", "Passed", "route::Mutable", "route::Mutable", ownTypes) +
            topicRoute("Converted", "Converted", "route::Mutable", "route::Mutable",
                       ownTypes + "<simple_route_optimization>false</simple_route_optimization>") +
            "</session>",
        "", "<register_type name=\"route::Mutable\" type_ref=\"ReversedMutable\"/>"))
        << log_.text();
    for (const char *name : {"Passed", "Converted"}) {
        SCOPED_TRACE(name);
        // The publisher writes as soon as the service's reader matches it, and the service's
        // writer sends only to the readers it has matched by then: the publisher starts once
        // the subscriber matched the service's writer and that writer matched the subscriber
        // (each side learns of the other on its own, and either may come first).
        qel::testing::Process sub(QEL_SHAPE_PEER, {"sub-mutable", std::to_string(domainB_), name});
        ASSERT_TRUE(sub.waitForOutput("matched")) << sub.output() << log_.text();
        ASSERT_TRUE(waitFor([&] {
            ROUTERTopicRoute *routed = route("S", name);
            return routed != nullptr && outputOf(routed) != nullptr &&
                   matched(outputOf(routed)->writer, 1);
        })) << log_.text();
        qel::testing::Process pub(QEL_SHAPE_PEER, {"pub-mutable", std::to_string(domainA_), name});
        EXPECT_EQ(sub.waitForExit(90s), 0) << sub.output() << log_.text();
        ROUTERTopicRoute *routed = route("S", name);
        ROUTERDdsStreamReader *input = inputOf(routed);
        ASSERT_NE(input, nullptr);
        // The output writes the configured type, the input reads the program's own.
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        EXPECT_STREQ(DDS_TypeCode_member_name(static_cast<const DDS_TypeCode *>(
                                                  ROUTERTopicRoute_getFirstOutputStreamPort(routed)
                                                      ->streamInfo.type_info.type_representation),
                                              0, &ex),
                     "value");
        EXPECT_STREQ(DDS_TypeCode_member_name(input->_typeCode, 0, &ex), "id");
        const bool passed = std::string(name) == "Passed";
        EXPECT_EQ(input->passThroughSampleCount.load() > 0, passed);
        EXPECT_EQ(input->dynamicSampleCount.load() > 0, !passed);
    }
}

// A writer that appears once the service runs gets its route, and its samples arrive; the
// route lives as long as a stream it was made for: once the reader and then the writer left,
// it is gone.
TEST_F(DdsServiceRouteTest, AWriterThatComesAndGoesMakesAndEndsItsRoute) {
    ASSERT_TRUE(start("<session name=\"S\">" + autoRoute("ar", "A", "B") + "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    auto sink = std::make_unique<Peer>(domainB_, "Triangle", type.get());
    DDS_DataReader *r = sink->reader();
    auto source = std::make_unique<Peer>(domainA_, "Triangle", type.get());
    DDS_DataWriter *w = source->writer();
    ROUTERTopicRoute *generated = running("S", "ar@Triangle");
    ASSERT_NE(generated, nullptr) << log_.text();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(outputOf(generated)->writer, 1); }));
    source->write(w, "YELLOW", 1, 2);
    std::vector<Shape> got;
    ASSERT_TRUE(waitFor([&] {
        sink->takeAll(r, got);
        return hasSample(got, "YELLOW", 1);
    })) << log_.text();

    sink.reset();
    ASSERT_TRUE(waitFor([&] {
        return !ROUTERTopicRoute_getFirstStreamPortInfo(&generated->_outputInformationList)
                    ->streamMatch;
    })) << log_.text();
    EXPECT_EQ(route("S", "ar@Triangle"), generated) << "the writer's stream is still there";
    source.reset();
    EXPECT_TRUE(waitFor([&] { return route("S", "ar@Triangle") == nullptr; })) << log_.text();
    // Its instance went with it, which is no failure of the route.
    EXPECT_FALSE(log_.contains("precondition failure")) << log_.text();
}

// Reliable, transient-local and keep-all, saying nothing of how the output's DataWriter ends its
// instances.
std::string durableAutoRoute(const char *name) {
    const char *common = "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
                         "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
                         "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
    return std::string("<auto_topic_route name=\"") + name +
           "\"><input participant=\"A\"><allow_topic_name_filter>*</allow_topic_name_filter>"
           "<datareader_qos>" +
           common +
           "</datareader_qos></input><output participant=\"B\"><allow_topic_name_filter>*"
           "</allow_topic_name_filter><datawriter_qos>" +
           common + "</datawriter_qos></output></auto_topic_route>";
}

// The service disposes on B only what its source disposed on A: when the publisher (which does
// not dispose its instances) leaves, or the service stops while it runs, a transient-local
// subscriber on B sees its instances without writers, never disposed; a dispose the publisher
// made arrives once.
TEST_F(DdsServiceRouteTest, NothingIsDisposedOnBThatTheSourceDidNotDispose) {
    ASSERT_TRUE(start("<session name=\"S\">" + durableAutoRoute("ar") + "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    enum Ending { PublisherLeaves, ServiceStops, OneDisposed };
    const char *const colors[] = {"RED", "GREEN", "BLUE"};
    for (Ending ending : {PublisherLeaves, OneDisposed, ServiceStops}) {
        const std::string topic = "State" + std::to_string(static_cast<int>(ending));
        SCOPED_TRACE(topic);
        Peer sink(domainB_, topic.c_str(), type.get());
        DDS_DataReader *r = sink.reader(DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
        auto source = std::make_unique<Peer>(domainA_, topic.c_str(), type.get());
        DDS_DataWriter *w =
            source->writer(DDS_XCDR2_DATA_REPRESENTATION, DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
        ROUTERTopicRoute *generated = running("S", "ar@" + topic);
        ASSERT_NE(generated, nullptr) << log_.text();
        ASSERT_TRUE(
            waitFor([&] { return matched(w, 1) && matched(outputOf(generated)->writer, 1); }));
        for (int i = 0; i < 3; ++i) {
            source->write(w, colors[i], i, 0);
        }
        std::vector<Shape> got;
        ASSERT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return validCount(got) == 3;
        })) << log_.text();
        if (ending == OneDisposed) {
            source->dispose(w, "RED");
        }
        if (ending == ServiceStops) {
            QEL_RoutingService_delete(service_);
            service_ = nullptr;
        } else {
            source.reset();
        }
        auto ended = [&](const char *color) {
            return std::any_of(got.begin(), got.end(), [&](const Shape &s) {
                return s.color == color && s.state != DDS_ALIVE_INSTANCE_STATE;
            });
        };
        EXPECT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return ended("RED") && ended("GREEN") && ended("BLUE");
        })) << log_.text();
        for (const char *color : colors) {
            const bool disposed = ending == OneDisposed && std::string(color) == "RED";
            const auto disposes = std::count_if(got.begin(), got.end(), [&](const Shape &s) {
                return s.color == color && !s.valid &&
                       s.state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
            });
            EXPECT_EQ(disposes, disposed ? 1 : 0) << color;
            if (!disposed) {
                EXPECT_TRUE(std::all_of(got.begin(), got.end(), [&](const Shape &s) {
                    return s.color != color || s.state != DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
                })) << color;
            }
        }
    }
}

// Routes both ways between A and B, in one domain route and in a second one of the same service:
// the service's own writers are never taken for sources, so a sample published on A reaches A's
// readers once, from its publisher.
TEST_F(DdsServiceRouteTest, NothingIsRoutedBackToTheDomainItCameFrom) {
    const std::string second = "<domain_route name=\"D2\">" + participant("A", domainA_) +
                               participant("B", domainB_) + "<session name=\"S\">" +
                               autoRoute("BtoA", "B", "A") + "</session></domain_route>";
    ASSERT_TRUE(start("<session name=\"S\">" + autoRoute("AtoB", "A", "B") +
                          autoRoute("BtoA", "B", "A") + "</session>",
                      second))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer a(domainA_, "Square", type.get()), b(domainB_, "Square", type.get());
        DDS_DataWriter *w = a.writer();
        DDS_DataReader *readerA = a.reader();
        DDS_DataReader *readerB = b.reader();
        ROUTERTopicRoute *forth = running("S", "AtoB@Square");
        ASSERT_NE(forth, nullptr) << log_.text();
        // A's reader makes a route back in both domain routes, whose readers on B Cyclone
        // matches with the service's writer there, as it does B's reader.
        ASSERT_TRUE(waitFor([&] {
            ROUTERTopicRoute *back = route("S", "BtoA@Square");
            ROUTERTopicRoute *back2 = route("S", "BtoA@Square", "D2");
            return back != nullptr && back2 != nullptr && inputOf(back) != nullptr &&
                   inputOf(back2) != nullptr;
        })) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w, 2) && matched(outputOf(forth)->writer, 3); }));
        for (int x = 1; x <= 5; ++x) {
            a.write(w, "RED", x, 0);
        }
        std::vector<Shape> onA, onB;
        ASSERT_TRUE(waitFor([&] {
            a.takeAll(readerA, onA);
            b.takeAll(readerB, onB);
            return validCount(onA) >= 5 && validCount(onB) >= 5;
        })) << log_.text();

        // The service's readers on B drop its samples: once it has every acknowledgment,
        // neither route back has taken anything, and A's reader has the publisher's samples only.
        DDS_Duration_t wait = {30, 0};
        ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(outputOf(forth)->writer, &wait),
                  DDS_RETCODE_OK);
        for (const char *domainRoute : {"D", "D2"}) {
            ROUTERDdsStreamReader *back = inputOf(route("S", "BtoA@Square", domainRoute));
            ASSERT_NE(back, nullptr) << domainRoute;
            EXPECT_EQ(back->passThroughSampleCount.load() + back->dynamicSampleCount.load(), 0)
                << domainRoute;
        }
        ROUTERDdsStreamReader *in = inputOf(forth);
        EXPECT_EQ(in->passThroughSampleCount.load() + in->dynamicSampleCount.load(), 5);
        a.takeAll(readerA, onA);
        EXPECT_EQ(validCount(onA), 5);
        EXPECT_EQ(validCount(onB), 5);
    }
}

// A subscriber on B that wants x > 5 narrows the DataReader of the route's input on A to that
// filter: samples with x <= 5 never reach the input. An unfiltered subscriber widens the input to
// everything; once it is gone the input narrows again.
TEST_F(DdsServiceRouteTest, FiltersOfSubscribersOnBNarrowAndWidenTheInputOnA) {
    ASSERT_TRUE(start("<session name=\"S\">" +
                      topicRoute("R", "Square", "ShapeType", "ShapeType",
                                 "<filter_propagation><enabled>true</enabled>"
                                 "</filter_propagation>") +
                      "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer source(domainA_, "Square", type.get()), sink(domainB_, "Square", type.get());
        DDS_DataWriter *w = source.writer();
        DDS_DataReader *wanted = sink.filteredReader("Wanted", "x > %0", {"5"});
        ASSERT_NE(wanted, nullptr);
        ROUTERTopicRoute *r = running("S", "R");
        ASSERT_NE(r, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return inputFilter(r) == "x > %0"; })) << inputFilter(r);
        ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(outputOf(r)->writer, 1); }));
        for (int x = 1; x <= 10; ++x) {
            source.write(w, "RED", x, 0);
        }
        std::vector<Shape> got;
        ASSERT_TRUE(waitFor([&] {
            sink.takeAll(wanted, got);
            return hasSample(got, "RED", 10);
        })) << log_.text();
        ROUTERDdsStreamReader *in = inputOf(r);
        EXPECT_EQ(in->passThroughSampleCount.load() + in->dynamicSampleCount.load(), 5)
            << "only x > 5 reached the input";

        {
            Peer everything(domainB_, "Square", type.get());
            ASSERT_NE(everything.reader(), nullptr);
            ASSERT_TRUE(waitFor([&] { return inputFilter(r) == "1=1"; })) << inputFilter(r);
        }
        ASSERT_TRUE(waitFor([&] { return inputFilter(r) == "x > %0"; })) << inputFilter(r);
    }
}

// The discovery data of domain A routed to a topic of domain B like any other stream: the
// publication of a writer that existed before the service started arrives.
TEST_F(DdsServiceRouteTest, PublicationsOfDomainAAreRoutedToATopicOnB) {
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer source(domainA_, "Square", type.get());
        ASSERT_NE(source.writer(), nullptr);
        const char *builtinType = DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name();
        participantExtra_ = "<enable_builtin_stream_readers>true</enable_builtin_stream_readers>";
        ASSERT_TRUE(start(std::string("<session name=\"S\"><topic_route name=\"Discovery\">"
                                      "<input participant=\"A\"><topic_name>") +
                          DDS_PUBLICATION_TOPIC_NAME + "</topic_name><registered_type_name>" +
                          builtinType +
                          "</registered_type_name></input>"
                          "<output participant=\"B\"><topic_name>PublicationsOfA</topic_name>"
                          "<registered_type_name>" +
                          builtinType + "</registered_type_name>" + kDurableWriterQos +
                          "</output></topic_route></session>"))
            << log_.text();
        Peer sink(domainB_, "PublicationsOfA", DDS_PublicationBuiltinTopicData_get_typecode());
        // The route may publish before this reader is matched: it reads the writer's history.
        struct DDS_DataReaderQos q;
        DDS_DataReaderQos_initialize(&q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        DDS_DataReader *r = DDS_Subscriber_create_datareader(
            sink.subscriber, DDS_Topic_as_topicdescription(sink.topic), &q, nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
        ASSERT_NE(running("S", "Discovery"), nullptr) << log_.text();
        std::string typeName;
        ASSERT_TRUE(waitFor([&] {
            qel::dds::testing::forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &) {
                char *topic = nullptr, *name = nullptr;
                DDS_UnsignedLong size = 0;
                if (DDS_DynamicData_get_string(d, &topic, &size, "topic_name", 0) ==
                        DDS_RETCODE_OK &&
                    std::string(topic) == "Square" &&
                    DDS_DynamicData_get_string(d, &name, &size, "type_name", 0) == DDS_RETCODE_OK) {
                    typeName = name;
                }
                DDS_String_free(topic);
                DDS_String_free(name);
            });
            return !typeName.empty();
        })) << log_.text();
        EXPECT_EQ(typeName, "ShapeType");
    }
}

std::string cacheConnection(const char *name) {
    return std::string("<connection name=\"") + name +
           "\" plugin_name=\"qel.routingservice.cache\"><property><value><element><name>"
           "cache_history_depth</name><value>5</value></element></value></property>"
           "<register_type name=\"ShapeType\" type_ref=\"ShapeType\"/></connection>";
}

// A route between a DDS port and a cache stream.
std::string cacheRoute(const char *name, const std::string &from, const std::string &to,
                       const char *extra = "") {
    auto end = [](const char *kind, const std::string &at) {
        const std::string port = at.substr(0, at.find(':'));
        const std::string stream = at.substr(at.find(':') + 1);
        const std::string head =
            "<creation_mode>IMMEDIATE</creation_mode><registered_type_name>ShapeType"
            "</registered_type_name>";
        if (port.rfind("Cache", 0) == 0) {
            return std::string("<") + kind + " name=\"" + kind + "\" connection=\"" + port + "\">" +
                   head + "<stream_name>" + stream + "</stream_name></" + kind + ">";
        }
        const bool input = std::string(kind) == "input";
        return std::string("<dds_") + kind + " name=\"" + kind + "\" participant=\"" + port +
               "\">" + head + "<topic_name>" + stream + "</topic_name>" +
               (input ? kReaderQos : kWriterQos) + "</dds_" + kind + ">";
    };
    return std::string("<route name=\"") + name + "\"" + extra + ">" + end("input", from) +
           end("output", to) + "</route>";
}

// One route writes what A publishes into a cache stream kept 5 deep per instance; a route of the
// same cache connection enabled later publishes the stream on B and starts with that history. A
// second cache connection shares nothing, and a dispose travels through.
TEST_F(DdsServiceRouteTest, ACacheKeepsAStreamBetweenTwoRoutesOfOneConnection) {
    ASSERT_TRUE(start(cacheConnection("Cache") + cacheConnection("Cache2") +
                      "<session name=\"S\">" + cacheRoute("In", "A:Square", "Cache:Square") +
                      cacheRoute("Out", "Cache:Square", "B:Square", " enabled=\"false\"") +
                      cacheRoute("Other", "Cache2:Square", "B:Isolated") + "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer source(domainA_, "Square", type.get()), sink(domainB_, "Square", type.get()),
            isolated(domainB_, "Isolated", type.get());
        DDS_DataWriter *w = source.writer();
        DDS_DataReader *r = sink.reader();
        DDS_DataReader *elsewhere = isolated.reader();
        ASSERT_NE(running("S", "In"), nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
        for (int x = 1; x <= 8; ++x) {
            source.write(w, "RED", x, 0);
        }
        for (int x = 1; x <= 3; ++x) {
            source.write(w, "BLUE", x, 0);
        }
        // A take groups samples by instance: BLUE's may be cached before RED's last ones. Each
        // instance's last sample cached, the cache holds all it keeps (5 + 3).
        ASSERT_TRUE(waitFor([&] {
            return cacheHolds("Cache", "RED", 8) && cacheHolds("Cache", "BLUE", 3);
        })) << cachedSampleCount("Cache")
            << log_.text();
        EXPECT_EQ(cachedSampleCount("Cache"), 8);
        EXPECT_EQ(cachedSampleCount("Cache2"), 0);

        void *out = nullptr;
        DDS_UnsignedLong kind = 0;
        ASSERT_TRUE(ROUTERService_findEntity(engine(), &out, &kind, "D::S::Out"));
        ASSERT_TRUE(
            ROUTERService_enableTopicRoute(engine(), static_cast<ROUTERCfgFileTopicRoute *>(out)))
            << log_.text();
        std::vector<Shape> got;
        ASSERT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return hasSample(got, "RED", 8) && hasSample(got, "BLUE", 3);
        })) << log_.text();
        EXPECT_EQ(validCount(got), 8);
        for (int x = 4; x <= 8; ++x) {
            EXPECT_TRUE(hasSample(got, "RED", x)) << x;
        }
        for (int x = 1; x <= 3; ++x) {
            EXPECT_TRUE(hasSample(got, "BLUE", x)) << x;
        }

        source.dispose(w, "RED");
        ASSERT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return std::any_of(got.begin(), got.end(), [](const Shape &s) {
                return s.color == "RED" && s.state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
            });
        })) << log_.text();
        std::vector<Shape> nothing;
        isolated.takeAll(elsewhere, nothing);
        EXPECT_TRUE(nothing.empty());
    }
}

} // namespace

namespace {

// The representation a route's writer offers for the final ShapeType: the samples of a publisher
// writing it pass through as they came, where others are decoded and encoded again.
constexpr DDS_DataRepresentationId_t kOffered = DDS_XCDR_DATA_REPRESENTATION;

// For the samples one writes: whether the route wrote each before the write returned (forwarded
// on the publisher's thread, which delivers to the route's input in this process) or later (by
// the session thread).
struct Paths {
    std::atomic<int> atOnce{0}, later{0};
    void write(Peer &source, DDS_DataWriter *w, const std::string &color, int x,
               ROUTERDdsStreamWriter *out) {
        const long long before = writes(out);
        source.write(w, color, x, 0);
        ++(writes(out) > before ? atOnce : later);
    }
    static long long writes(ROUTERDdsStreamWriter *out) {
        return std::atomic_ref<long long>(out->_simpleStreamWriter.serializedWriteCount).load();
    }
};

// The reliability of the DataReader a route's input reads with now.
DDS_ReliabilityQosPolicyKind inputReliability(ROUTERTopicRoute *route) {
    struct DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_DataReader_get_qos(ROUTERDdsStreamReader_getDDSReader(inputOf(route)), &q);
    const DDS_ReliabilityQosPolicyKind kind = q.reliability.kind;
    DDS_DataReaderQos_finalize(&q);
    return kind;
}

// A best-effort writer of the peer's topic, with the QoS of `like` otherwise; null on failure.
DDS_DataWriter *bestEffortLike(Peer &peer, DDS_DataWriter *like) {
    struct DDS_DataWriterQos q;
    DDS_DataWriterQos_initialize(&q);
    DDS_DataWriter *w = nullptr;
    if (DDS_DataWriter_get_qos(like, &q) == DDS_RETCODE_OK) {
        q.reliability.kind = DDS_BEST_EFFORT_RELIABILITY_QOS;
        w = DDS_Publisher_create_datawriter(peer.publisher, peer.topic, &q, nullptr, 0);
    }
    DDS_DataWriterQos_finalize(&q);
    return w;
}

// A reliable keep-all reader of the peer's topic without resource limits.
DDS_DataReader *unlimitedReader(Peer &peer) {
    struct DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q.resource_limits.max_samples = DDS_LENGTH_UNLIMITED;
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        peer.subscriber, DDS_Topic_as_topicdescription(peer.topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return r;
}

// Per color, the x values taken so far must count up from 0.
struct InOrder {
    std::map<std::string, int> next;
    int wrong = 0;
    void take(Peer &sink, DDS_DataReader *reader) {
        std::vector<Shape> got;
        sink.takeAll(reader, got);
        for (const Shape &s : got) {
            if (s.valid && s.x != next[s.color]++) {
                ++wrong;
            }
        }
    }
    int total() const {
        int sum = 0;
        for (const auto &[color, n] : next) {
            sum += n;
        }
        return sum;
    }
};

// What a RoutePeer order-shape or stall-shape sink prints for a color that came whole.
std::string inOrder(const std::string &color, int count) {
    return color + ": " + std::to_string(count) + " in order\n";
}

} // namespace

// Two publishers write short bursts with pauses between them, racing for the route on their own
// threads: the first sample after a pause goes out on its publisher's thread when the route is
// idle, the rest of a burst, or a sample that finds the route busy, through the session thread.
// A subscriber in another process gets each publisher's samples in order, each once.
TEST_F(DdsServiceRouteTest, TwoPublishersRacingForTheRouteEachKeepTheirOrder) {
    ASSERT_TRUE(start("<session name=\"S\">" + topicRoute("R", "Square", "ShapeType", "ShapeType") +
                      "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        qel::testing::Process sink(QEL_SHAPE_PEER,
                                   {"order-shape", std::to_string(domainB_), "Square", "2"});
        ASSERT_TRUE(sink.waitForOutput("matched")) << sink.output() << log_.text();
        Peer source(domainA_, "Square", type.get());
        DDS_DataWriter *red = source.writer(kOffered);
        DDS_DataWriter *blue = source.writer(kOffered);
        ROUTERTopicRoute *routed = running("S", "R");
        ASSERT_NE(routed, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] {
            return matched(red, 1) && matched(blue, 1) && matched(outputOf(routed)->writer, 1);
        }));
        constexpr int kCount = 1500;
        Paths paths;
        auto publish = [&](DDS_DataWriter *w, const char *color) {
            for (int x = 0; x < kCount; ++x) {
                paths.write(source, w, color, x, outputOf(routed));
                if (x % 5 == 0) {
                    std::this_thread::sleep_for(200us);
                }
            }
            source.write(w, color, -1, 0);
        };
        std::thread first(publish, red, "RED");
        std::thread second(publish, blue, "BLUE");
        first.join();
        second.join();
        EXPECT_EQ(sink.waitForExit(60s), 0) << sink.output() << log_.text();
        EXPECT_NE(sink.output().find(inOrder("RED", kCount)), std::string::npos) << sink.output();
        EXPECT_NE(sink.output().find(inOrder("BLUE", kCount)), std::string::npos) << sink.output();
        EXPECT_GT(paths.atOnce.load(), 0) << "nothing went out on the publishers' threads";
        EXPECT_GT(paths.later.load(), 0) << "nothing went out on the session thread";
        std::printf("forwarded on the publishers' threads %d times, later %d times\n",
                    paths.atOnce.load(), paths.later.load());
    }
}

// A route with two outputs writes every sample on both, whether the publisher's thread or the
// session thread forwards it: the first output may send the received sample itself, made its
// writer's, and the second still has it to write.
TEST_F(DdsServiceRouteTest, ARouteWithTwoOutputsWritesEverySampleOnBoth) {
    auto output = [](const char *name, const char *topic) {
        return std::string("<output name=\"") + name + "\" participant=\"B\"><topic_name>" + topic +
               "</topic_name><registered_type_name>ShapeType</registered_type_name>" + kWriterQos +
               "</output>";
    };
    ASSERT_TRUE(start(std::string("<session name=\"S\"><topic_route name=\"R\">"
                                  "<input participant=\"A\"><topic_name>Square</topic_name>"
                                  "<registered_type_name>ShapeType</registered_type_name>") +
                      kReaderQos + "</input>" + output("one", "Square") + output("two", "Copy") +
                      "</topic_route></session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    qel::testing::Process square(QEL_SHAPE_PEER,
                                 {"order-shape", std::to_string(domainB_), "Square", "1"});
    qel::testing::Process copy(QEL_SHAPE_PEER,
                               {"order-shape", std::to_string(domainB_), "Copy", "1"});
    ASSERT_TRUE(square.waitForOutput("matched")) << square.output() << log_.text();
    ASSERT_TRUE(copy.waitForOutput("matched")) << copy.output() << log_.text();
    Peer source(domainA_, "Square", type.get());
    DDS_DataWriter *w = source.writer(kOffered);
    ROUTERTopicRoute *routed = running("S", "R");
    ASSERT_NE(routed, nullptr) << log_.text();
    // Each output's writer knows its subscriber before anything is written.
    ASSERT_TRUE(waitFor([&] {
        int ready = 0;
        for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstOutputStreamPort(routed);
             port != nullptr; port = ROUTERStreamPort_getNext(port)) {
            auto *output = reinterpret_cast<ROUTERStreamWriter *>(port);
            ready += output->writerAdapter != nullptr &&
                     matched(static_cast<ROUTERDdsStreamWriter *>(
                                 output->writerAdapter->stream_writer_data)
                                 ->writer,
                             1);
        }
        return matched(w, 1) && ready == 2;
    }));
    // Bursts with pauses: lone samples go out on the publisher's thread, the rest in batches.
    constexpr int kCount = 600;
    for (int x = 0; x < kCount; ++x) {
        source.write(w, "RED", x, 0);
        if (x % 20 == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    source.write(w, "RED", -1, 0);
    EXPECT_EQ(square.waitForExit(60s), 0) << square.output() << log_.text();
    EXPECT_EQ(copy.waitForExit(60s), 0) << copy.output() << log_.text();
    EXPECT_NE(square.output().find(inOrder("RED", kCount)), std::string::npos) << square.output();
    EXPECT_NE(copy.output().find(inOrder("RED", kCount)), std::string::npos) << copy.output();
}

// With automatic QoS the input reads best-effort while a best-effort publisher is there; once
// only a reliable one remains, a reliable DataReader takes the old one's place. A burst of the
// reliable publisher that begins while both DataReaders are there arrives whole and in order, even
// when the best-effort one missed its first sample, and so do the samples it held from before, a
// dispose and an unregister: by pass-through and by the dynamic path alike. (The route is paused
// meanwhile, so the old DataReader still holds all of it when the route reads again.)
TEST_F(DdsServiceRouteTest, AReliableBurstAcrossTheSwitchToAReliableReaderArrivesWhole) {
    const std::string autoQos = "<creation_mode>ON_DOMAIN_MATCH</creation_mode>"
                                "<auto_configure_qos>true</auto_configure_qos>";
    const char *const keepAll =
        "<datareader_qos><history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos>";
    ASSERT_TRUE(
        start("<session name=\"S\">" +
              topicRoute("Passed", "Square", "ShapeType", "ShapeType", "", autoQos, keepAll) +
              topicRoute("Converted", "Triangle", "ShapeType", "ShapeType",
                         "<simple_route_optimization>false</simple_route_optimization>", autoQos,
                         keepAll) +
              "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    // The old DataReader loses the sample of this sequence number, as the network could.
    struct Loss {
        static DDS_Boolean drop(void *arg, const DDS_SampleInfo *info,
                                const DDS_SerializedSample *) {
            const DDS_SequenceNumber_t &sn = info->publication_sequence_number;
            return sn.high == 0 && sn.low == *static_cast<DDS_UnsignedLong *>(arg);
        }
    };
    constexpr int kBefore = 3, kCount = 200;
    DDS_UnsignedLong firstOfBurst = kBefore + 1;
    for (const char *topic : {"Square", "Triangle"}) {
        SCOPED_TRACE(topic);
        const bool passThrough = std::string(topic) == "Square";
        Peer source(domainA_, topic, type.get()), sink(domainB_, topic, type.get());
        DDS_DataReader *r = sink.reader();
        DDS_DataWriter *reliable = source.writer();
        DDS_DataWriter *bestEffort = bestEffortLike(source, reliable);
        ASSERT_NE(bestEffort, nullptr);
        ROUTERTopicRoute *routed = running("S", passThrough ? "Passed" : "Converted");
        ASSERT_NE(routed, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] {
            return matched(reliable, 1) && matched(bestEffort, 1) &&
                   matched(outputOf(routed)->writer, 1) &&
                   inputReliability(routed) == DDS_BEST_EFFORT_RELIABILITY_QOS;
        })) << log_.text();
        ROUTERDdsStreamReader *input = inputOf(routed);
        DDS_DataReader *old = ROUTERDdsStreamReader_getDDSReader(input);
        // A writer of this process announces no type, which rules pass-through out by itself.
        if (passThrough) {
            ROUTERDdsStreamReader_enableSimpleRouteOptimization(input);
        }
        ASSERT_TRUE(ROUTERService_pauseTopicRoute(engine(), routed)) << log_.text();
        for (int x = 0; x < kBefore; ++x) {
            source.write(reliable, "RED", x, 0);
        }
        ASSERT_EQ(DDS_DataReader_set_drop_hookI(old, &Loss::drop, &firstOfBurst), DDS_RETCODE_OK);
        ASSERT_EQ(DDS_Publisher_delete_datawriter(source.publisher, bestEffort), DDS_RETCODE_OK);
        // The reliable DataReader is made, matched, and takes over: the burst begins.
        ASSERT_TRUE(waitFor([&] { return matched(reliable, 2) && input->_handingOver.load(); }))
            << log_.text();
        for (int x = kBefore; x < kCount; ++x) {
            source.write(reliable, "RED", x, 0);
        }
        source.write(reliable, "BLUE", 0, 0);
        source.dispose(reliable, "RED");
        source.unregister(reliable, "BLUE");
        const DDS_Duration_t patience = {30, 0};
        ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(reliable, &patience), DDS_RETCODE_OK);
        ASSERT_TRUE(ROUTERService_resumeTopicRoute(engine(), routed)) << log_.text();
        std::vector<Shape> got;
        // A dispose or unregister is a sample of its own, or shows in the instance state of the
        // samples still unread when it came.
        auto ends = [&](const char *color, DDS_InstanceStateKind state, bool alone) {
            return std::count_if(got.begin(), got.end(), [&](const Shape &s) {
                return s.color == color && s.state == state && (!alone || !s.valid);
            });
        };
        EXPECT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return ends("RED", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, false) > 0 &&
                   ends("BLUE", DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE, false) > 0;
        })) << log_.text();
        std::vector<int> expected(kCount);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(redValues(got), expected);
        EXPECT_EQ(validCount(got), kCount + 1);
        EXPECT_TRUE(hasSample(got, "BLUE", 0));
        EXPECT_LE(ends("RED", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE, true), 1);
        EXPECT_LE(ends("BLUE", DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE, true), 1);
        EXPECT_EQ(inputReliability(routed), DDS_RELIABLE_RELIABILITY_QOS);
        // Every sample, the dispose and the unregister went out once.
        EXPECT_EQ(input->passThroughSampleCount.load() + input->dynamicSampleCount.load(),
                  kCount + 3);
        EXPECT_EQ(input->passThroughSampleCount.load() > 0, passThrough);
    }
}

// Route "Copied" of Circle with automatic QoS and a keep-all DataReader.
const std::string kCopiedRouteSession =
    "<session name=\"S\">" +
    topicRoute("Copied", "Circle", "ShapeType", "ShapeType", "",
               "<creation_mode>ON_DOMAIN_MATCH</creation_mode>"
               "<auto_configure_qos>true</auto_configure_qos>",
               "<datareader_qos><history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
               "</datareader_qos>") +
    "</session>";

// The peers of route "Copied": on A an application's transient-local writer, a re-publisher's
// writer of copies beside it and a best-effort writer that keeps the route's input best effort;
// on B a reader.
struct CopiedRoute {
    CopiedRoute(int domainA, int domainB)
        : type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY)),
          source(domainA, "Circle", type.get()), sink(domainB, "Circle", type.get()),
          r(sink.reader()),
          original(source.writer(DDS_XCDR_DATA_REPRESENTATION, DDS_TRANSIENT_LOCAL_DURABILITY_QOS)),
          copies(source.writer(DDS_XCDR_DATA_REPRESENTATION, DDS_TRANSIENT_LOCAL_DURABILITY_QOS)),
          bestEffort(bestEffortLike(source, original)) {}

    // Whether every writer matched the route, the route's writer the reader, and the input is
    // best effort.
    bool matchedThrough(ROUTERTopicRoute *routed) const {
        return matched(original, 1) && matched(copies, 1) && matched(outputOf(routed)->writer, 1) &&
               inputReliability(routed) == DDS_BEST_EFFORT_RELIABILITY_QOS;
    }

    const qel::testing::OwnedTypeCode type;
    Peer source, sink;
    DDS_DataReader *r;
    DDS_DataWriter *original, *copies, *bestEffort;
};

// With automatic QoS the DataReader made reliable once the best-effort publisher goes gets a
// re-publisher's transient-local history: copies of a publisher's samples under that publisher's
// identity, as a persistence service sends them once the application has gone. What the old
// DataReader delivered goes out once; a later sample of that identity passes.
TEST_F(DdsServiceRouteTest, ANewReaderDropsEveryCopyOfWhatTheOldOneDelivered) {
    ASSERT_TRUE(start(kCopiedRouteSession)) << log_.text();
    CopiedRoute c(domainA_, domainB_);
    ASSERT_TRUE(c.original != nullptr && c.copies != nullptr && c.bestEffort != nullptr);
    ROUTERTopicRoute *routed = running("S", "Copied");
    ASSERT_NE(routed, nullptr) << log_.text();
    ASSERT_TRUE(waitFor([&] { return c.matchedThrough(routed); })) << log_.text();
    Peer &source = c.source, &sink = c.sink;
    DDS_DataReader *r = c.r;
    DDS_DataWriter *original = c.original, *copies = c.copies, *bestEffort = c.bestEffort;
    std::vector<Shape> got;
    for (int x = 1; x <= 3; ++x) {
        source.write(original, "RED", x, 0);
    }
    ASSERT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return validCount(got) == 3;
    })) << log_.text();
    DDS_GUID_t originalGuid;
    DDS_Entity_get_guid(DDS_DataWriter_as_entity(original), &originalGuid);
    for (int x = 1; x <= 3; ++x) {
        ASSERT_EQ(writeCopy(source, copies, originalGuid, x), DDS_RETCODE_OK);
    }
    ROUTERDdsStreamReader *input = inputOf(routed);
    DDS_DataReader *old = ROUTERDdsStreamReader_getDDSReader(input);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(source.publisher, original), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(source.publisher, bestEffort), DDS_RETCODE_OK);
    ASSERT_TRUE(replaced(input, old)) << log_.text();
    ASSERT_EQ(writeCopy(source, copies, originalGuid, 4), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return validCount(got) >= 4;
    })) << log_.text();
    const DDS_Duration_t patience = {30, 0};
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(outputOf(routed)->writer, &patience),
              DDS_RETCODE_OK);
    sink.takeAll(r, got);
    EXPECT_EQ(redValues(got), (std::vector<int>{1, 2, 3, 4}));
}

// A copy can come before its original writer's earlier samples (a persistence service's, on a
// loaded machine): the old DataReader delivered the copy of the 5th sample, and the writer's 4th
// reaches only the new one, which must deliver it. The new one gets both writers' transient-local
// histories again and drops every sample the old one delivered, by that sample's own identity.
TEST_F(DdsServiceRouteTest, ANewReaderDeliversAnOriginalThatTheOldOneDeliveredALaterCopyOf) {
    ASSERT_TRUE(start(kCopiedRouteSession)) << log_.text();
    CopiedRoute c(domainA_, domainB_);
    ASSERT_TRUE(c.original != nullptr && c.copies != nullptr && c.bestEffort != nullptr);
    ROUTERTopicRoute *routed = running("S", "Copied");
    ASSERT_NE(routed, nullptr) << log_.text();
    ASSERT_TRUE(waitFor([&] { return c.matchedThrough(routed); })) << log_.text();
    Peer &source = c.source, &sink = c.sink;
    DDS_DataReader *r = c.r;
    DDS_DataWriter *original = c.original, *copies = c.copies, *bestEffort = c.bestEffort;
    DDS_GUID_t originalGuid;
    DDS_Entity_get_guid(DDS_DataWriter_as_entity(original), &originalGuid);
    std::vector<Shape> got;
    for (int x = 1; x <= 3; ++x) {
        source.write(original, "RED", x, 0);
        ASSERT_EQ(writeCopy(source, copies, originalGuid, x), DDS_RETCODE_OK);
    }
    ASSERT_EQ(writeCopy(source, copies, originalGuid, 5), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return validCount(got) == 4;
    })) << log_.text();
    ROUTERDdsStreamReader *input = inputOf(routed);
    DDS_DataReader *old = ROUTERDdsStreamReader_getDDSReader(input);
    ASSERT_EQ(DDS_Publisher_delete_datawriter(source.publisher, bestEffort), DDS_RETCODE_OK);
    ASSERT_TRUE(replaced(input, old)) << log_.text();
    for (int x = 4; x <= 6; ++x) {
        source.write(original, "RED", x, 0);
    }
    ASSERT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return hasSample(got, "RED", 6);
    })) << log_.text();
    const DDS_Duration_t patience = {30, 0};
    ASSERT_EQ(DDS_DataWriter_wait_for_acknowledgments(outputOf(routed)->writer, &patience),
              DDS_RETCODE_OK);
    sink.takeAll(r, got);
    EXPECT_EQ(redValues(got), (std::vector<int>{1, 2, 3, 5, 4, 6}));
}

// With automatic QoS an input made reliable for the only publisher there moves to best effort when
// a best-effort publisher joins later, and routes what that one writes as well.
TEST_F(DdsServiceRouteTest, ABestEffortPublisherJoiningTheReliableOneIsRouted) {
    const std::string autoQos = "<creation_mode>ON_DOMAIN_MATCH</creation_mode>"
                                "<auto_configure_qos>true</auto_configure_qos>";
    ASSERT_TRUE(start(
        "<session name=\"S\">" +
        topicRoute("Passed", "Square", "ShapeType", "ShapeType", "", autoQos, "<datareader_qos/>") +
        "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    Peer source(domainA_, "Square", type.get()), sink(domainB_, "Square", type.get());
    DDS_DataReader *r = sink.reader();
    DDS_DataWriter *reliable = source.writer();
    ROUTERTopicRoute *routed = running("S", "Passed");
    ASSERT_NE(routed, nullptr) << log_.text();
    ASSERT_TRUE(waitFor([&] {
        return matched(reliable, 1) && matched(outputOf(routed)->writer, 1) &&
               inputReliability(routed) == DDS_RELIABLE_RELIABILITY_QOS;
    })) << log_.text();
    DDS_DataWriter *bestEffort = bestEffortLike(source, reliable);
    ASSERT_NE(bestEffort, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return matched(bestEffort, 1) && matched(reliable, 1) &&
               inputReliability(routed) == DDS_BEST_EFFORT_RELIABILITY_QOS;
    })) << log_.text();
    // Best effort may lose a sample on the way: the publisher writes until one arrives.
    std::vector<Shape> got;
    int x = 0;
    EXPECT_TRUE(waitFor([&] {
        source.write(bestEffort, "BLUE", ++x, 0);
        sink.takeAll(r, got);
        return std::any_of(got.begin(), got.end(),
                           [](const Shape &s) { return s.valid && s.color == "BLUE"; });
    })) << log_.text();
    source.write(reliable, "RED", 1, 0);
    EXPECT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return hasSample(got, "RED", 1);
    })) << log_.text();
}

// While a publisher keeps writing, a paused route and a suspended session forward nothing, on
// any thread; what was held back arrives once the route runs again, through the session thread,
// and the publisher's later samples, forwarded on its own thread again, come after it, in order.
// Disabling the route while samples flow returns at once.
TEST_F(DdsServiceRouteTest, PauseSuspensionAndDisableHoldWhileDataFlows) {
    ASSERT_TRUE(start("<session name=\"S\">" + topicRoute("R", "Square", "ShapeType", "ShapeType") +
                      "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        qel::testing::Process sink(QEL_SHAPE_PEER,
                                   {"order-shape", std::to_string(domainB_), "Square", "1"});
        ASSERT_TRUE(sink.waitForOutput("matched")) << sink.output() << log_.text();
        Peer source(domainA_, "Square", type.get());
        DDS_DataWriter *w = source.writer(kOffered);
        ROUTERTopicRoute *routed = running("S", "R");
        ASSERT_NE(routed, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(outputOf(routed)->writer, 1); }));
        ROUTERDdsStreamWriter *out = outputOf(routed);
        std::atomic<bool> publishing{true};
        std::atomic<int> written{0};
        Paths paths;
        auto publish = [&] {
            for (; publishing; ++written) {
                paths.write(source, w, "RED", written, out);
                std::this_thread::sleep_for(1ms);
            }
        };
        std::thread publisher(publish);
        // Nothing goes out for a while once the step took effect, though the publisher goes on.
        auto expectHeld = [&](const char *step) {
            SCOPED_TRACE(step);
            std::this_thread::sleep_for(100ms);
            const long long before = Paths::writes(out);
            const int writtenBefore = written;
            std::this_thread::sleep_for(300ms);
            EXPECT_GT(written - writtenBefore, 10);
            EXPECT_EQ(Paths::writes(out), before);
        };
        auto expectFlowing = [&](const char *step) {
            SCOPED_TRACE(step);
            const long long target = written + 20;
            EXPECT_TRUE(waitFor([&] { return Paths::writes(out) >= target; }))
                << Paths::writes(out) << "/" << target << log_.text();
        };
        expectFlowing("running");
        ASSERT_TRUE(ROUTERService_pauseTopicRoute(engine(), routed)) << log_.text();
        ASSERT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(routed); }));
        expectHeld("paused");
        ASSERT_TRUE(ROUTERService_resumeTopicRoute(engine(), routed)) << log_.text();
        expectFlowing("resumed");
        ASSERT_TRUE(ROUTERService_suspendSessions(engine())) << log_.text();
        expectHeld("suspended");
        ASSERT_TRUE(ROUTERService_resumeSessions(engine())) << log_.text();
        expectFlowing("resumed after suspension");
        publishing = false;
        publisher.join();
        source.write(w, "RED", -1, 0);
        EXPECT_EQ(sink.waitForExit(60s), 0) << sink.output() << log_.text();
        EXPECT_NE(sink.output().find(inOrder("RED", written)), std::string::npos)
            << written << " written: " << sink.output();
        EXPECT_GT(paths.atOnce.load(), 0);
        EXPECT_GT(paths.later.load(), 0);

        publishing = true;
        std::thread again([&] {
            for (int x = 0; publishing; ++x) {
                source.write(w, "RED", x, 0);
                std::this_thread::sleep_for(200us);
            }
        });
        std::this_thread::sleep_for(100ms);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(ROUTERService_disableTopicRoute(engine(), routed->_topicRouteCfg))
            << log_.text();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
        std::this_thread::sleep_for(100ms);
        publishing = false;
        again.join();
    }
}

// A subscriber in another process that stops answering holds the route's reliable writer back:
// the publisher's thread, on which the route forwards its samples (each comes alone) while it
// can, never waits for that subscriber, the session thread takes over, and every sample arrives
// in order once the subscriber goes on. The route's input has room for all that piles up
// meanwhile, so that the route, not the publisher, holds it.
TEST_F(DdsServiceRouteTest, AStoppedSubscriberLeavesTheRestToTheSessionThreadLosingNothing) {
    ASSERT_TRUE(
        start("<session name=\"S\">" +
              topicRoute("R", "Square", "ShapeType", "ShapeType", "", "", kUnlimitedReaderQos) +
              "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        qel::testing::Process sink(QEL_SHAPE_PEER,
                                   {"order-shape", std::to_string(domainB_), "Square", "1"});
        ASSERT_TRUE(sink.waitForOutput("matched")) << sink.output() << log_.text();
        Peer source(domainA_, "Square", type.get());
        DDS_DataWriter *w = source.writer(kOffered);
        ROUTERTopicRoute *routed = running("S", "R");
        ASSERT_NE(routed, nullptr) << log_.text();
        ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(outputOf(routed)->writer, 1); }));
        const std::string color(31, 'R'); // the largest sample
        Paths paths;
        auto longest = std::chrono::steady_clock::duration::zero();
        int x = 0;
        // Paced so that each sample comes alone; for a while the subscriber acknowledges nothing,
        // and far more than the writer may leave unacknowledged piles up.
        auto publishFor = [&](std::chrono::milliseconds period) {
            const auto end = std::chrono::steady_clock::now() + period;
            while (std::chrono::steady_clock::now() < end) {
                const auto begin = std::chrono::steady_clock::now();
                paths.write(source, w, color, x++, outputOf(routed));
                longest = std::max(longest, std::chrono::steady_clock::now() - begin);
                std::this_thread::sleep_for(100us);
            }
        };
        publishFor(200ms);
        sink.signal(SIGSTOP);
        publishFor(3000ms);
        sink.signal(SIGCONT);
        publishFor(200ms);
        source.write(w, color, -1, 0);
        EXPECT_EQ(sink.waitForExit(120s), 0) << sink.output() << log_.text();
        EXPECT_NE(sink.output().find(inOrder(color, x)), std::string::npos)
            << x << " written: " << sink.output();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 1500);
        EXPECT_GT(paths.atOnce.load(), 0);
        // Refused once the writer's unacknowledged data neared its mark: forwarded regardless,
        // the publisher's thread would wait in the route's write.
        EXPECT_GT(paths.later.load(), 0);
        std::printf("longest write %lld us, forwarded at once %d, later %d\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::microseconds>(longest).count()),
                    paths.atOnce.load(), paths.later.load());
    }
}

// Routes both ways on one topic whose inputs have unlimited room, a publisher on each side, and
// readers in this process on both: a route's write reaches the other route's input and these
// readers on the writing thread, where Cyclone makes it wait for a listener of theirs that runs
// on another thread, so neither route forwards on its publisher's thread. Nothing waits for ever
// and each side gets the other's samples, in order.
TEST_F(DdsServiceRouteTest, PublishersOnBothSidesOfRoutesBothWaysDoNotWaitForEachOther) {
    auto unlimitedRoute = [](const char *name, const char *from, const char *to) {
        return std::string("<auto_topic_route name=\"") + name + "\"><input participant=\"" + from +
               "\"><allow_topic_name_filter>*</allow_topic_name_filter>" + kUnlimitedReaderQos +
               "</input><output participant=\"" + to +
               "\"><allow_topic_name_filter>*</allow_topic_name_filter>" + kWriterQos +
               "</output></auto_topic_route>";
    };
    ASSERT_TRUE(start("<session name=\"S\">" + unlimitedRoute("AtoB", "A", "B") +
                      unlimitedRoute("BtoA", "B", "A") + "</session>"))
        << log_.text();
    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer a(domainA_, "Square", type.get()), b(domainB_, "Square", type.get());
        DDS_DataWriter *red = a.writer();
        DDS_DataWriter *blue = b.writer();
        DDS_DataReader *readerA = unlimitedReader(a);
        DDS_DataReader *readerB = unlimitedReader(b);
        ASSERT_TRUE(waitFor([&] {
            ROUTERTopicRoute *forth = route("S", "AtoB@Square");
            ROUTERTopicRoute *back = route("S", "BtoA@Square");
            return forth != nullptr && back != nullptr && ROUTERTopicRoute_isRunning(forth) &&
                   ROUTERTopicRoute_isRunning(back) && outputOf(forth) != nullptr &&
                   outputOf(back) != nullptr && matched(outputOf(forth)->writer, 2) &&
                   matched(outputOf(back)->writer, 2);
        })) << log_.text();
        constexpr int kCount = 1000;
        auto publish = [&](Peer *peer, DDS_DataWriter *w, const char *color) {
            for (int x = 0; x < kCount; ++x) {
                peer->write(w, color, x, 0);
                std::this_thread::sleep_for(100us); // each sample comes alone
            }
        };
        std::thread onA(publish, &a, red, "RED");
        std::thread onB(publish, &b, blue, "BLUE");
        onA.join();
        onB.join();
        InOrder gotA, gotB;
        EXPECT_TRUE(waitFor([&] {
            gotA.take(a, readerA);
            gotB.take(b, readerB);
            return gotA.next["BLUE"] >= kCount && gotB.next["RED"] >= kCount;
        })) << gotA.next["BLUE"]
            << " " << gotB.next["RED"] << log_.text();
        EXPECT_EQ(gotA.wrong + gotB.wrong, 0);
        // Each side also has its own publisher's samples, once: nothing came back.
        EXPECT_EQ(gotA.total(), 2 * kCount);
        EXPECT_EQ(gotB.total(), 2 * kCount);
    }
}
