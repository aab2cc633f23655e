// The DDS adapter through its tables: connections with their participants, discovery of
// streams, and samples routed between two domains by a stream reader and a stream writer.
#include "DdsAdapterTestSupport.hpp"
#include "FailingAllocation.hpp"
#include "dds/ServiceRequest.h"

#include "PeerProcess.hpp"
#include "TypeCodeHolder.hpp"
#include "router/ddsAdapter/DdsConnection.h"
#include "router/ddsAdapter/DdsDiscoveryReader.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "router/ddsAdapter/DdsSession.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"

#include <thread>

#include <algorithm>
#include <cstring>
#include <map>

using namespace qel::router::testing;

namespace {

// Reliable, keep-all on both sides; unregistering does not dispose.
const char *kRoute =
    "<topic_route name=\"R\">"
    "<publish_with_original_timestamp>true</publish_with_original_timestamp>%s"
    "<input name=\"in\" participant=\"A\"><topic_name>Square</topic_name>"
    "<registered_type_name>ShapeType</registered_type_name>%s"
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
    "<output name=\"out\" participant=\"B\"><topic_name>Square</topic_name>"
    "<registered_type_name>ShapeType</registered_type_name>"
    "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><writer_data_lifecycle>"
    "<autodispose_unregistered_instances>false</autodispose_unregistered_instances>"
    "</writer_data_lifecycle></datawriter_qos></output></topic_route>";

// Fills the two slots of kRoute: routeExtra lands directly under the topic_route, inputExtra
// inside its input after the registered type name. The result must fit the buffer with its
// terminator, so at most 2047 characters: snprintf cuts a longer text without any sign here, and
// the XML would end in the middle of an element.
std::string route(const std::string &routeExtra = "", const std::string &inputExtra = "") {
    char text[2048];
    std::snprintf(text, sizeof(text), kRoute, routeExtra.c_str(), inputExtra.c_str());
    return text;
}

// The connection table carries its implementation as an untyped pointer, so the cast is unchecked.
// It holds for tables made by the DDS adapter's create_connection; the result points into the
// connection and is good for as long as the connection lives.
ROUTERDdsConnection *ddsConnection(QEL_RoutingServiceConnectionExt *connection) {
    return static_cast<ROUTERDdsConnection *>(connection->connection_data);
}

bool contains(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The samples a DataReader holds in the given instance states, read without taking them.
int held(DDS_DataReader *reader, DDS_InstanceStateMask states) {
    // The last argument of the read call below selects reading over taking. The samples therefore
    // stay in the DataReader, and polling this function counts the same ones again until something
    // else removes them.
    DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    if (DDS_DataReader_read_or_take_untypedI(
            reader, &isLoan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, states, DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        // A DataReader with nothing in the asked states answers with a code other than OK, so an
        // empty result and a failed read both count as 0. There is no loan to give back on this
        // path.
        return 0;
    }
    // The samples are lent by the DataReader. The loan goes back on each successful read, since
    // tests poll this function and a DataReader with an open loan cannot be deleted. The count is
    // a plain number and stays usable afterwards.
    DDS_DataReader_return_loan_untypedI(reader, samples, count, &infos);
    return static_cast<int>(count);
}

// Owns three type codes that share the registered name ShapeType and differ in extensibility or
// member order. Tests declare it before their Peer objects, so that reverse destruction order
// deletes the types after the peers that were given them.
struct Types {
    DDS_TypeCode *finalShape = makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY);
    DDS_TypeCode *mutableShape = makeShapeType("ShapeType", DDS_MUTABLE_EXTENSIBILITY);
    DDS_TypeCode *reorderedShape = makeShapeType("ShapeType", DDS_MUTABLE_EXTENSIBILITY, true);
    ~Types() {
        deleteType(finalShape);
        deleteType(mutableShape);
        deleteType(reorderedShape);
    }
};

} // namespace

// Makes two connections and checks them through the adapter's intrusive list, then offers
// create_connection a property list that holds the right participant pointer but is a separate
// object. That second part shows that the identity of the list counts, not just what is in it.
TEST_F(DdsAdapterTest, TableConnectionListAndRefusedProperties) {
    ASSERT_TRUE(load(route(), "", ""));
    EXPECT_EQ(adapter_->_init, 8283884);
    EXPECT_EQ(adapter_->_rs_version.major, 7);
    EXPECT_EQ(adapter_->_rs_version.minor, 7);
    auto *adapter = static_cast<ROUTERDdsAdapter *>(adapter_->adapter_plugin_data);

    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Newest first.
    EXPECT_EQ(&ddsConnection(b)->_node.node, REDAInlineList_getFirst(&adapter->_connectionList));
    // A was connected before B, so with insertion at the front it has moved to the end of the
    // list.
    EXPECT_EQ(&ddsConnection(a)->_node.node, REDAInlineList_getLast(&adapter->_connectionList));
    // The expected text is cut to 8 characters. Domain 7 gives "dds(7)" and domain 150 gives
    // "dds(150)", which fits exactly; a four-digit domain would lose its closing parenthesis.
    EXPECT_EQ(std::string(a->to_string(a->connection_data, &env_)),
              ("dds(" + std::to_string(domainA_) + ")").substr(0, 8));
    EXPECT_NE(a->get_input_stream_discovery_reader, nullptr);
    EXPECT_NE(a->copy_type_representation, nullptr);

    // The list must be the configuration object's own single-entry list.
    QEL_RoutingServiceProperties copy;
    QEL_RoutingServiceProperties_initialize(&copy);
    // The value added next is a pointer to the participant's configuration and not text, so the
    // list is marked as holding no strings before the entry goes in.
    copy.string_values = DDS_BOOLEAN_FALSE;
    QEL_RoutingServiceProperties_add(&copy, "qeldds.domain_route.participant", participantCfg("A"));
    QEL_RoutingServiceStreamReaderListenerExt l = pubDiscovery_.listener();
    EXPECT_EQ(adapter_->create_connection(adapter, "S", "G", &l, &l, nullptr, 0, &copy, &env_),
              nullptr);
    EXPECT_STREQ(env_.error.message, "error creating connection");
    QEL_RoutingServiceProperties_finalize(&copy);
}

// Routes that proxy stream queries need the connection's service requests; Cyclone has none, so
// the stream is there and stays empty.
TEST_F(DdsAdapterTest, TheServiceRequestStreamIsOfferedAndNeverHasData) {
    // Looks up the built-in stream by its topic name and reads it once, then asks for a name that
    // does not exist. The two results must be told apart by the caller: an empty known stream is a
    // success with no samples, an unknown one is a null table with an error.
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    ASSERT_NE(a, nullptr);
    QEL_RoutingServiceStreamReaderExt *requests =
        a->lookup_builtin_stream_reader(a->connection_data, DDS_SERVICE_REQUEST_TOPIC_NAME, &env_);
    ASSERT_NE(requests, nullptr) << env_.error.message;
    ASSERT_TRUE(requests->read_w_selector && requests->take_w_selector && requests->return_loan);
    QEL_RoutingServiceSelectorState selector{};
    selector.instance_selection = QEL_ROUTING_SERVICE_INSTANCE_SELECTION_THIS;
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    // Starts at a value that no read produces, so the 0 expected below must have been written by
    // the call.
    int count = -1;
    requests->read_w_selector(requests->stream_reader_data, &samples, &infos, &count, &selector,
                              &env_);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(QEL_RoutingServiceEnvironment_error_occurred(&env_));
    // The environment was just checked to be free of errors, so the error found after this lookup
    // comes from the unknown name. Swapping the two checks would lose that.
    EXPECT_EQ(a->lookup_builtin_stream_reader(a->connection_data, "NoSuchTopic", &env_), nullptr);
    EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env_));
}

TEST_F(DdsAdapterTest, WithoutDiscoveryEventsNoDiscoveryEntries) {
    // Turning discovery events off shows in the connection's function table itself: the discovery
    // and type representation entries are null, where the default configuration fills them.
    // Whoever calls through the table has to test these entries first.
    ASSERT_TRUE(load(route(), "<process_discovery_events>false</process_discovery_events>"));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->get_input_stream_discovery_reader, nullptr);
    EXPECT_EQ(a->get_output_stream_discovery_reader, nullptr);
    EXPECT_EQ(a->copy_type_representation, nullptr);
    EXPECT_EQ(a->delete_type_representation, nullptr);
}

TEST_F(DdsAdapterTest, DefaultEntityNameIsCutAt255) {
    // The two lengths sit on either side of the limit: 255 characters are kept whole, 256 lose
    // their last one. Different letters keep the two results apart in a failure message.
    std::string exact(255, 'n'), longer(256, 'm');
    for (const std::string &name : {exact, longer}) {
        // A policy with a null name is the case in which the function supplies one. The name it
        // puts there is a separate string that the caller frees with DDS_String_free.
        DDS_EntityNameQosPolicy policy{nullptr, nullptr};
        ASSERT_EQ(ROUTERDdsAdapter_setupEntityNameQosPolicy(&policy, name.c_str()), 1);
        EXPECT_EQ(std::string(policy.name), name.substr(0, 255));
        DDS_String_free(policy.name);
    }
    EXPECT_TRUE(log_.contains("default entity name too long"));
    // A name that is already set wins over the default and is not cut: the 256 characters stay
    // 256, and "other" is not used. The limit applies to the default name alone.
    DDS_EntityNameQosPolicy named{DDS_String_dup(longer.c_str()), nullptr};
    ASSERT_EQ(ROUTERDdsAdapter_setupEntityNameQosPolicy(&named, "other"), 1);
    EXPECT_EQ(std::string(named.name), longer);
    DDS_String_free(named.name);
}

// Asks for pairs of types whether serialized samples of the source type can go out under the
// target type without conversion. For the mutable pairs the direction matters: a source with
// members the target does not know is accepted, a source that lacks a member of the target is
// refused.
TEST_F(DdsAdapterTest, FastForwardTypeTest) {
    Types t;
    // This type is the mutable shape plus one more member, "z", added below. It thus has more
    // members than t.mutableShape, which is why it fails as a target for that type and passes as a
    // source.
    const qel::testing::OwnedTypeCode narrow(makeShapeType("ShapeType", DDS_MUTABLE_EXTENSIBILITY));
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode_add_member(narrow.get(), "z", 3, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    struct Case {
        const DDS_TypeCode *source, *target;
        DDS_Boolean expected;
    } cases[] = {
        {t.finalShape, t.finalShape, DDS_BOOLEAN_TRUE},
        {t.mutableShape, t.reorderedShape, DDS_BOOLEAN_TRUE}, // same members: a subset
        {t.mutableShape, narrow.get(), DDS_BOOLEAN_FALSE},    // target has a member source lacks
        {narrow.get(), t.mutableShape, DDS_BOOLEAN_TRUE},
    };
    for (const Case &c : cases) {
        // The function reports through two channels: its return value says whether the comparison
        // could be made, the out parameter holds the verdict. Starting from false means a true
        // verdict must really have been written.
        DDS_Boolean answer = DDS_BOOLEAN_FALSE;
        ASSERT_EQ(ROUTERDdsAdapter_canFastForwardTypes(&answer, c.source, c.target,
                                                       DDS_XCDR2_DATA_REPRESENTATION),
                  1);
        EXPECT_EQ(answer, c.expected);
    }
}

// Follows one stream through its life: one writer, a second in another partition, a reader, then
// the writers leaving in turn. The announcement text combines topic, type and the partitions of
// the stream's endpoints, with a suffix once it is disposed.
TEST_F(DdsAdapterTest, DiscoveryAnnouncesStreamsPartitionsAndDisposal) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    ASSERT_NE(a, nullptr);
    QEL_RoutingServiceStreamReaderExt *pubs =
        a->get_input_stream_discovery_reader(a->connection_data, &env_);
    QEL_RoutingServiceStreamReaderExt *subs =
        a->get_output_stream_discovery_reader(a->connection_data, &env_);
    ASSERT_NE(pubs, nullptr);
    ASSERT_NE(subs, nullptr);

    // Held by pointer so that this writer and its participant can be destroyed in the middle of
    // the test, while peer2 lives to its end.
    auto peer1 = std::make_unique<Peer>(domainA_, "Square", t.finalShape, "P1");
    DDS_DataWriter *w1 = peer1->writer();
    std::vector<std::string> seen;
    // Reads the given discovery stream until the wanted text turns up or the wait ends. What is
    // read goes into seen before the search, so announcements that arrive in one batch with others
    // are kept and a failing check can print the whole sequence.
    auto until = [&](QEL_RoutingServiceStreamReaderExt *r, const std::string &text) {
        return waitFor([&] {
            for (const std::string &s : discovered(r)) {
                seen.push_back(s);
            }
            return contains(seen, text);
        });
    };
    ASSERT_NE(w1, nullptr);
    EXPECT_TRUE(until(pubs, "Square:ShapeType:[P1]")) << ::testing::PrintToString(seen);
    EXPECT_GT(pubDiscovery_.calls.load(), 0);

    // The same topic and type in another partition do not make a second stream: the existing one
    // is announced again with the partitions of both writers, [P1,P2].
    Peer peer2(domainA_, "Square", t.finalShape, "P2");
    ASSERT_NE(peer2.writer(), nullptr);
    EXPECT_TRUE(until(pubs, "Square:ShapeType:[P1,P2]")) << ::testing::PrintToString(seen);
    // A reader is reported on the subscription stream, and with its own partitions alone: [P2],
    // though writers of the topic are in P1 as well.
    ASSERT_NE(peer2.reader(), nullptr);
    EXPECT_TRUE(until(subs, "Square:ShapeType:[P2]")) << ::testing::PrintToString(seen);

    // A writer that held a partition alone leaves: announced again without it; the last one:
    // the stream is disposed.
    peer1.reset();
    EXPECT_TRUE(until(pubs, "Square:ShapeType:[P2]")) << ::testing::PrintToString(seen);
    // Deletes peer2's DataWriter but leaves its participant and its reader in place, so what ends
    // here is the publication stream and not the whole peer.
    DDS_Publisher_delete_contained_entities(peer2.publisher);
    EXPECT_TRUE(until(pubs, "Square:ShapeType:[]:disposed")) << ::testing::PrintToString(seen);
}

// Checks an absence by means of a presence. Three writers exist that the connection could report:
// its own on "Circle", one of its own group on "Triangle" and one of another group on "Square".
// Once "Square" has been announced, neither of the other two topics may be among the
// announcements.
TEST_F(DdsAdapterTest, OwnAndSameGroupParticipantsAreNeverDiscovered) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A", "G");
    ASSERT_NE(a, nullptr);
    QEL_RoutingServiceStreamReaderExt *pubs =
        a->get_input_stream_discovery_reader(a->connection_data, &env_);
    // The connection's own writer on "Circle".
    QEL_RoutingServiceSessionExt *s = session(a);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(writer(a, s, "R", "out", "Circle", t.finalShape), nullptr);

    // Two other services' participants, one of the same group.
    auto groupPeer = [&](const char *group, const char *topic) {
        // Builds a participant that looks like that of another service: the group name travels as
        // a participant property, and the propagate flag sends it along with discovery, where a
        // remote connection can read it. The caller deletes the returned participant.
        struct DDS_DomainParticipantQos qos;
        DDS_DomainParticipantQos_initialize(&qos);
        DDS_PropertyQosPolicyHelper_add_property(&qos.property, "qel.routing_service.group_name",
                                                 group, DDS_BOOLEAN_TRUE);
        DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domainA_, &qos, nullptr, 0);
        DDS_DomainParticipantQos_finalize(&qos);
        // The type has to be registered under its name before a topic can be created with that
        // name.
        DDS_DomainParticipant_register_type_code(p, "ShapeType", t.finalShape);
        DDS_Topic *topicEntity =
            DDS_DomainParticipant_create_topic(p, topic, "ShapeType", nullptr, nullptr, 0);
        DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(p, nullptr, nullptr, 0);
        EXPECT_NE(DDS_Publisher_create_datawriter(pub, topicEntity, nullptr, nullptr, 0), nullptr);
        return p;
    };
    // The same-group participant is made first and the foreign one last, so the announcement
    // waited for below belongs to the most recent of the writers.
    DDS_DomainParticipant *same = groupPeer("G", "Triangle");
    DDS_DomainParticipant *other = groupPeer("H", "Square");
    std::vector<std::string> seen;
    EXPECT_TRUE(waitFor([&] {
        for (const std::string &text : discovered(pubs)) {
            seen.push_back(text);
        }
        return contains(seen, "Square:ShapeType:[]");
    }));
    for (const std::string &text : seen) {
        EXPECT_EQ(text.find("Circle"), std::string::npos) << text;
        EXPECT_EQ(text.find("Triangle"), std::string::npos) << text;
    }
    for (DDS_DomainParticipant *p : {same, other}) {
        // A participant that still has entities cannot be deleted, so its topic, publisher and
        // writer go first.
        DDS_DomainParticipant_delete_contained_entities(p);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    }
}

// Counts the instances in the connection's built-in participant reader before, during and after
// five short visits. A participant that left must disappear from the reader altogether, since
// instances that merely turn not-alive would pile up over the life of a service.
TEST_F(DdsAdapterTest, ParticipantsThatLeftAreNotKeptByTheConnection) {
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A", "G");
    ASSERT_NE(a, nullptr);
    // Goes past the connection's table to its internal DataReader, because the kept instances do
    // not show in the public interface.
    DDS_DataReader *participants =
        static_cast<ROUTERDdsConnection *>(a->connection_data)->_builtin._participantReader;
    ASSERT_NE(participants, nullptr);
    // Participants of the built-in reader in the given instance states.
    auto count = [participants](DDS_InstanceStateMask states) {
        return held(participants, states);
    };
    // Participants that come and go, as short-lived programs do all day.
    const int resident = count(DDS_ALIVE_INSTANCE_STATE);
    std::vector<DDS_DomainParticipant *> visitors;
    for (int i = 0; i < 5; ++i) {
        visitors.push_back(DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domainA_, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0));
        ASSERT_NE(visitors.back(), nullptr);
    }
    // The count is compared with "at least", as a baseline of 1 gives 6 or more. All five must
    // have been seen before they leave, or their removal would prove nothing.
    ASSERT_TRUE(waitFor([&] { return count(DDS_ALIVE_INSTANCE_STATE) >= resident + 5; }));
    for (DDS_DomainParticipant *p : visitors) {
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    }
    // Two conditions, because a visitor that turned not-alive already lowers the alive count while
    // its instance is still held. The helper reads without taking, so the not-alive count cannot
    // fall to 0 through this polling itself.
    EXPECT_TRUE(waitFor([&] {
        return count(DDS_ALIVE_INSTANCE_STATE) <= resident &&
               count(DDS_NOT_ALIVE_INSTANCE_STATE) == 0;
    })) << count(DDS_NOT_ALIVE_INSTANCE_STATE)
        << " participants that left are still kept";
}

namespace {

// Forwards and collects what the sink gets until `done` says it has all it needs. A dispose or
// unregister may reach the sink folded into its instance's last sample.
std::vector<Shape> collect(Peer &sink, DDS_DataReader *r, const std::function<int()> &forward,
                           const std::function<bool(const std::vector<Shape> &)> &done) {
    // Each round first moves what the route has and then drains the sink, adding to the same list.
    // The result of the wait is dropped and the list is returned even when done was not met, so
    // callers must check its contents themselves.
    std::vector<Shape> got;
    waitFor([&] {
        forward();
        sink.takeAll(r, got);
        return done(got);
    });
    return got;
}

// Counts samples that carry data. Notices of a dispose or an unregister have no valid data and
// would otherwise raise the count.
int validCount(const std::vector<Shape> &got) {
    return static_cast<int>(
        std::count_if(got.begin(), got.end(), [](const Shape &s) { return s.valid; }));
}

// Deliberately ignores the valid flag: a state change can come as a notice of its own or on the
// last data sample of the instance, and both count.
bool reached(const std::vector<Shape> &got, const std::string &color, DDS_InstanceStateKind state) {
    return std::any_of(got.begin(), got.end(),
                       [&](const Shape &s) { return s.color == color && s.state == state; });
}

} // namespace

// Sends data, a dispose and an unregister through a route whose two ends have the same type, and
// checks that they arrive as sent: values, source timestamps and encapsulation. The counters at
// the end prove that the samples went through as bytes and not by way of dynamic data.
TEST_F(DdsAdapterTest, PassThroughRoutesSamplesDisposesAndUnregistersAsTheyArrived) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sa = session(a);
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(a && b && sa && sb);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.finalShape);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.finalShape);
    ASSERT_NE(in, nullptr) << env_.error.message;
    ASSERT_NE(out, nullptr) << env_.error.message;
    auto *streamReader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out->stream_writer_data);
    EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 1);

    Peer source(domainA_, "Square", t.finalShape), sink(domainB_, "Square", t.finalShape);
    // The source writes in XCDR1 explicitly, so that the encapsulation check below can tell
    // untouched bytes from samples that were serialized anew in another representation.
    DDS_DataWriter *w = source.writer(DDS_XCDR_DATA_REPRESENTATION);
    DDS_DataReader *r = sink.reader();
    // Both hops must be matched before the first write: the source with the route's input, and the
    // route's output with the sink. A sample written earlier could be gone before there is anyone
    // to receive it.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(streamWriter->writer, 1); }));

    const DDS_Time_t stamp = {1700000000, 5000};
    // Writes RED with the pairs 1/10, 2/20 and 3/30. Together with BLUE 7/70 each sample satisfies
    // y = 10x, which lets one check below cover all of them in whatever order the colors arrive.
    for (int x = 1; x <= 3; ++x) {
        source.write(w, "RED", x, x * 10, &stamp);
    }
    source.write(w, "BLUE", 7, 70, &stamp);
    source.dispose(w, "RED");
    // An unregister has to reach the sink as "no writers" and not as a dispose. This rests on the
    // route's output, whose configuration turns automatic disposal of unregistered instances off.
    source.unregister(w, "BLUE");
    std::vector<Shape> got = collect(
        sink, r, [&] { return forward(in, out); },
        [](const std::vector<Shape> &g) {
            return validCount(g) >= 4 && reached(g, "RED", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) &&
                   reached(g, "BLUE", DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE);
        });
    EXPECT_EQ(validCount(got), 4);
    EXPECT_TRUE(reached(got, "RED", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE));
    EXPECT_TRUE(reached(got, "BLUE", DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE));
    for (const Shape &s : got) {
        if (s.valid) {
            EXPECT_EQ(s.y, s.x * 10) << s.color;
            // The source timestamp survives the route because kRoute sets
            // publish_with_original_timestamp; a plain write by the output would stamp the sample
            // with the time of routing.
            EXPECT_EQ(s.sourceTimestamp.sec, stamp.sec);
            EXPECT_EQ(s.sourceTimestamp.nanosec, stamp.nanosec);
            EXPECT_EQ(s.encapsulation, 0x0001) << "XCDR1 stays XCDR1";
        }
    }
    EXPECT_EQ(streamReader->dynamicSampleCount.load(), 0);
    EXPECT_EQ(streamWriter->_simpleStreamWriter.dynamicWriteCount, 0);
    // Six writes are the four data samples, the dispose of RED and the unregister of BLUE. The
    // state changes take the serialized way too, and none falls back to dynamic data.
    EXPECT_EQ(streamWriter->_simpleStreamWriter.serializedWriteCount, 6);
}

// The counterpart of the pass-through test: with the optimization turned off, samples are taken
// apart and built again, so input and output may order their members differently. The values must
// follow the member and not its position.
TEST_F(DdsAdapterTest, DynamicPathConvertsAnAssignableTypeWithOtherMemberOrder) {
    Types t;
    ASSERT_TRUE(load(route("<simple_route_optimization>false</simple_route_optimization>")));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sa = session(a);
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(a && b && sa && sb);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.mutableShape);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.reorderedShape);
    ASSERT_NE(in, nullptr) << env_.error.message;
    ASSERT_NE(out, nullptr) << env_.error.message;
    auto *streamReader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out->stream_writer_data);
    EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 0);

    Peer source(domainA_, "Square", t.mutableShape), sink(domainB_, "Square", t.reorderedShape);
    DDS_DataWriter *w = source.writer();
    DDS_DataReader *r = sink.reader();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1) && matched(streamWriter->writer, 1); }));
    source.write(w, "GREEN", 3, 4);
    source.dispose(w, "GREEN");
    std::vector<Shape> got = collect(
        sink, r, [&] { return forward(in, out); },
        [](const std::vector<Shape> &g) {
            return validCount(g) >= 1 && reached(g, "GREEN", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
        });
    // Stops the test when the count is wrong, because the checks below index the first element of
    // the list.
    ASSERT_EQ(validCount(got), 1);
    EXPECT_EQ(got[0].color, "GREEN");
    EXPECT_EQ(got[0].x, 3);
    EXPECT_EQ(got[0].y, 4);
    EXPECT_TRUE(reached(got, "GREEN", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE));
    EXPECT_EQ(streamReader->passThroughSampleCount.load(), 0);
    EXPECT_EQ(streamWriter->_simpleStreamWriter.serializedWriteCount, 0);
}

// Pass-through is decided when the ports are made but is not final: a publication found later is
// checked as well. One of an equal type leaves the flag at 1, one with a missing member sets it to
// 0.
TEST_F(DdsAdapterTest, APublicationThatBreaksPassThroughTurnsItOff) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sa = session(a);
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(a && b && sa && sb);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.mutableShape);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.mutableShape);
    ASSERT_TRUE(in && out);
    auto *streamReader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
    EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 1);

    // A writer whose type lacks a member the output's type has: its bytes cannot go out as
    // they are. (Types of remote writers come from other processes; the re-check is driven
    // directly here.)
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const qel::testing::OwnedTypeCode owned(DDS_TypeCodeFactory_create_struct_tc(
        f, "ShapeType", DDS_MUTABLE_EXTENSIBILITY, nullptr, &ex));
    DDS_TypeCode *shorter = owned.get();
    const qel::testing::OwnedTypeCode str(DDS_TypeCodeFactory_create_string_tc(f, 32, &ex));
    // This type gets "color" and "x" alone. The output's type also has "y", for which a sample of
    // this type has no bytes to pass on.
    DDS_TypeCode_add_member(shorter, "color", 0, str.get(), DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(shorter, "x", 1, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // The equal type goes first, which shows that the check as such does not clear the flag. The
    // call after it then differs in nothing but the type.
    ROUTERDdsConnection_checkPassthroughForPublicationType(ddsConnection(a), "Square",
                                                           t.mutableShape);
    EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 1) << "an equal type keeps it";
    ROUTERDdsConnection_checkPassthroughForPublicationType(ddsConnection(a), "Square", shorter);
    EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 0);
}

// Puts two independent restrictions on the input, a content filter and a partition, and picks the
// data so that each one has samples that it alone must stop.
TEST_F(DdsAdapterTest, ContentFilterAndPartitionsOnTheInput) {
    Types t;
    ASSERT_TRUE(
        load(route("", "<content_filter><expression>x &gt; 5</expression></content_filter>"), "",
             "<subscriber_qos><partition><name><element>P1</element></name>"
             "</partition></subscriber_qos>"));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sa = session(a);
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(a && b && sa && sb);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.finalShape);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.finalShape);
    ASSERT_NE(in, nullptr) << env_.error.message;
    ASSERT_NE(out, nullptr) << env_.error.message;
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out->stream_writer_data);

    Peer inPartition(domainA_, "Square", t.finalShape, "P1");
    Peer elsewhere(domainA_, "Square", t.finalShape, "P2");
    Peer sink(domainB_, "Square", t.finalShape);
    DDS_DataWriter *w1 = inPartition.writer();
    DDS_DataWriter *w2 = elsewhere.writer();
    DDS_DataReader *r = sink.reader();
    // The wait covers w1 but not w2: the input subscribes in P1, so a writer in P2 has no match to
    // wait for.
    ASSERT_TRUE(waitFor([&] { return matched(w1, 1) && matched(streamWriter->writer, 1); }));
    // RED runs from 1 to 8, of which 6, 7 and 8 pass the filter x > 5. BLUE runs from 101 to 108
    // and would pass it too, so the partition alone keeps those out. Three samples remain.
    for (int x = 1; x <= 8; ++x) {
        inPartition.write(w1, "RED", x, 0);
        elsewhere.write(w2, "BLUE", x + 100, 0);
    }
    std::vector<Shape> got = collect(
        sink, r, [&] { return forward(in, out); },
        [](const std::vector<Shape> &g) { return g.size() >= 3; });
    ASSERT_EQ(got.size(), 3u);
    for (const Shape &s : got) {
        EXPECT_EQ(s.color, "RED");
        EXPECT_GT(s.x, 5);
    }
}

// ---- Faults ------------------------------------------------------------------------------------

TEST_F(DdsAdapterTest, SessionFinalizeDeletesTheSubscriberWhenThePublisherCannotGo) {
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    ASSERT_NE(a, nullptr);
    QEL_RoutingServiceSessionExt *table = session(a);
    ASSERT_NE(table, nullptr);
    auto *ddsSession = static_cast<ROUTERDdsSession *>(table->session_data);
    // A publisher of another participant cannot be deleted through this one.
    DDS_DomainParticipant *other = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domainB_, nullptr, nullptr, 0);
    DDS_Publisher *foreign = DDS_DomainParticipant_create_publisher(other, nullptr, nullptr, 0);
    // The session's own publisher is set aside while the foreign one takes its place, and is put
    // back after the call. Without that the session would keep pointing to a publisher of a
    // participant that is deleted below.
    DDS_Publisher *own = ddsSession->publisher;
    ddsSession->publisher = foreign;
    // The failure is reported as 0, yet the subscriber is gone afterwards: finalizing continues
    // past the entity that could not be deleted instead of returning at the first error.
    EXPECT_EQ(ROUTERDdsSession_finalize(ddsSession), 0);
    EXPECT_EQ(ddsSession->subscriber, nullptr) << "the subscriber was left behind";
    ddsSession->publisher = own;
    DDS_DomainParticipant_delete_contained_entities(other);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, other);
}

// A durable writer's history reaches a new input while its DataReader is being made, before
// the input's listener is there, and nothing comes after it: the engine still hears of it.
TEST_F(DdsAdapterTest, SamplesThatArriveWhileTheInputIsMadeAreAnnounced) {
    Types t;
    std::string routes = route();
    const std::string keepAll = "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
    // The search finds the first history element, which is the one in the input's datareader_qos.
    // The input becomes transient-local and asks for history, while the output keeps its own
    // durability.
    routes.insert(routes.find(keepAll) + keepAll.size(),
                  "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>");
    ASSERT_TRUE(load(routes));
    Peer source(domainA_, "Square", t.finalShape);
    struct DDS_DataWriterQos q;
    DDS_DataWriterQos_initialize(&q);
    // Late joiners are served from the writer's history, which takes transient-local durability on
    // both sides and reliable delivery. Keep-all makes sure that the one sample is still there.
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    DDS_DataWriter *w =
        DDS_Publisher_create_datawriter(source.publisher, source.topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    ASSERT_NE(w, nullptr);
    // Written before the connection exists. No further write follows, so no later arrival can
    // stand in for a missed announcement of this sample.
    source.write(w, "RED", 1, 10);

    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceSessionExt *sa = session(a);
    ASSERT_TRUE(a && sa);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.finalShape);
    ASSERT_NE(in, nullptr) << env_.error.message;
    // The counter rises when the input's listener is called. Had the sample arrived unnoticed, it
    // would sit in the DataReader and this wait would run out.
    ASSERT_TRUE(waitFor([&] { return data_.calls.load() > 0; }));
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    in->take(in->stream_reader_data, &samples, &infos, &count, &env_);
    EXPECT_EQ(count, 1);
    in->return_loan(in->stream_reader_data, samples, infos, count, &env_);
}

// Provokes a failed deletion by holding a loan. The reader must then remain usable enough to take
// the loan back, must stay silent when data arrives, and must go away in full on a second
// deletion.
TEST_F(DdsAdapterTest, AReaderWhoseDataReaderCannotBeDeletedIsKeptAndNeverCalledBack) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceSessionExt *sa = session(a);
    ASSERT_TRUE(a && sa);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.finalShape);
    ASSERT_NE(in, nullptr);
    Peer source(domainA_, "Square", t.finalShape);
    DDS_DataWriter *w = source.writer();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    source.write(w, "RED", 1, 1);
    ASSERT_TRUE(waitFor([&] { return data_.calls.load() > 0; }));

    // An outstanding loan keeps the DataReader from being deleted.
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    in->take(in->stream_reader_data, &samples, &infos, &count, &env_);
    ASSERT_EQ(count, 1);
    // This deletion is expected to fail, and the error in the environment is how the caller learns
    // of it. The table stays valid, as its return_loan is called further down.
    a->delete_stream_reader(a->connection_data, in, &env_);
    EXPECT_STREQ(env_.error.message, "delete StreamReader");

    // More data: no callback reaches the reader, and its loan still goes back.
    int before = data_.calls.load();
    source.write(w, "RED", 2, 2);
    DDS_Duration_t wait = {5, 0};
    // An acknowledged sample has reached the DataReader that is still there. Comparing the counter
    // after this wait, and not directly after the write, gives an unwanted callback the chance to
    // happen.
    EXPECT_EQ(DDS_DataWriter_wait_for_acknowledgments(w, &wait), DDS_RETCODE_OK);
    EXPECT_EQ(data_.calls.load(), before);
    in->return_loan(in->stream_reader_data, samples, infos, count, &env_);
    // The error of the failed deletion is cleared first, so that the error code checked below
    // belongs to the second one.
    env_ = QEL_RoutingServiceEnvironment{};
    // The fixture's record of open readers is emptied because this test deletes the reader itself;
    // it must not be deleted again from there.
    opened_.back().readers.clear();
    a->delete_stream_reader(a->connection_data, in, &env_);
    EXPECT_EQ(env_.error.error_code, 0) << env_.error.message;
}

// A writer whose DataWriter cannot be deleted (here: asked of another participant's publisher)
// stays allocated, without its listener, and a later deletion frees it.
TEST_F(DdsAdapterTest, AWriterWhoseDataWriterCannotBeDeletedIsKeptUntilALaterDeletion) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(b && sb);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.finalShape);
    ASSERT_NE(out, nullptr);
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out->stream_writer_data);
    auto *ddsSession = static_cast<ROUTERDdsSession *>(sb->session_data);
    DDS_DomainParticipant *other = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domainA_, nullptr, nullptr, 0);
    DDS_Publisher *own = ddsSession->publisher;
    // Deleting a DataWriter through a publisher that did not create it is refused, which provides
    // the failure without touching the writer. The right publisher returns directly after the
    // call, since the later deletion needs it.
    ddsSession->publisher = DDS_DomainParticipant_create_publisher(other, nullptr, nullptr, 0);
    b->delete_stream_writer(b->connection_data, out, &env_);
    ddsSession->publisher = own;
    EXPECT_STREQ(env_.error.message, "delete StreamWriter");

    // Kept, and still a writer: a reader that comes now gets what it writes.
    Peer sink(domainB_, "Square", t.finalShape);
    DDS_DataReader *r = sink.reader();
    ASSERT_TRUE(waitFor([&] { return matched(streamWriter->writer, 1); }));
    // The sample and its information are handed over as parallel arrays of untyped pointers,
    // element by element. The write returns the number of samples written, here 1.
    DDS_DynamicData *red = sink.sample("RED", 1, 2);
    void *samples[] = {red};
    DDS_SampleInfo valid;
    DDS_SampleInfo_initialize(&valid);
    valid.valid_data = DDS_BOOLEAN_TRUE;
    void *infos[] = {&valid};
    EXPECT_EQ(out->write(out->stream_writer_data, samples, infos, 1, &env_), 1);
    DDS_DynamicData_delete(red);
    std::vector<Shape> got;
    EXPECT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return !got.empty();
    }));

    // With the old error cleared, the fixture's record emptied and the session's own publisher in
    // place, the second deletion can succeed and has to leave the environment without an error.
    env_ = QEL_RoutingServiceEnvironment{};
    opened_.back().writers.clear();
    b->delete_stream_writer(b->connection_data, out, &env_);
    EXPECT_EQ(env_.error.error_code, 0) << env_.error.message;
    DDS_DomainParticipant_delete_contained_entities(other);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, other);
}

// Writes three samples in one call: RED with valid information, RED again with a dispose, BLUE
// with a null pointer in place of its information. The null entry must count as ordinary data,
// whatever the entry before it said.
TEST_F(DdsAdapterTest, AMissingSampleInformationIsAPlainWrite) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(b && sb);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.finalShape);
    ASSERT_NE(out, nullptr);
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out->stream_writer_data);
    Peer sink(domainB_, "Square", t.finalShape);
    DDS_DataReader *r = sink.reader();
    ASSERT_TRUE(waitFor([&] { return matched(streamWriter->writer, 1); }));

    DDS_DynamicData *red = sink.sample("RED", 1, 2);
    DDS_DynamicData *blue = sink.sample("BLUE", 3, 4);
    DDS_SampleInfo dispose;
    DDS_SampleInfo_initialize(&dispose);
    // Invalid data together with the disposed state turns the write into a dispose of the sample's
    // instance. The sample belonging to it serves for its key, RED; its 5 and 6 are not data for
    // the sink.
    dispose.valid_data = DDS_BOOLEAN_FALSE;
    dispose.instance_state = DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    DDS_DynamicData *redAgain = sink.sample("RED", 5, 6);
    void *samples[] = {red, redAgain, blue};
    DDS_SampleInfo valid;
    DDS_SampleInfo_initialize(&valid);
    valid.valid_data = DDS_BOOLEAN_TRUE;
    // The null comes right after the dispose on purpose. If a write carried the information of the
    // previous sample over, BLUE would be disposed here, and the checks below look for exactly
    // that.
    void *infos[] = {&valid, &dispose, nullptr};
    EXPECT_EQ(out->write(out->stream_writer_data, samples, infos, 3, &env_), 3);
    std::vector<Shape> got;
    auto blueWritten = [&] {
        return std::any_of(got.begin(), got.end(),
                           [](const Shape &s) { return s.color == "BLUE" && s.valid; });
    };
    EXPECT_TRUE(waitFor([&] {
        sink.takeAll(r, got);
        return blueWritten() && reached(got, "RED", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    }));
    EXPECT_TRUE(blueWritten()) << "the sample without information was not written as data";
    EXPECT_FALSE(reached(got, "BLUE", DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE));
    for (DDS_DynamicData *d : {red, redAgain, blue}) {
        DDS_DynamicData_delete(d);
    }
}

// A sample in the middle of a list that cannot be written (bytes that do not decode) is skipped:
// the samples after it are written, and its failure is what the environment holds, for the
// DDS output and for the simple writer inside it alike.
TEST_F(DdsAdapterTest, ASampleThatCannotBeWrittenDoesNotEndItsList) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(b && sb);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Square", t.finalShape);
    ASSERT_NE(out, nullptr);
    auto *streamWriter = static_cast<ROUTERDdsStreamWriter *>(out->stream_writer_data);
    Peer sink(domainB_, "Square", t.finalShape);
    DDS_DataReader *r = sink.reader();
    ASSERT_TRUE(waitFor([&] { return matched(streamWriter->writer, 1); }));

    // A string length far beyond the bytes there are.
    const DDS_Octet garbage[] = {0, 1, 0, 0, 0xff, 0xff, 0xff, 0x7f};
    // The tag tells the writer that this element is serialized data and not a dynamic data object,
    // which lets one list mix both kinds. The sample refers to the local byte array, which
    // therefore has to outlive the writes.
    ROUTERDdsSerializedSample bad{ROUTERDdsSerializedSample_TAG,
                                  {garbage, sizeof(garbage), DDS_BOOLEAN_FALSE, nullptr}, 0};
    // The output's own table and that of the simple writer inside it are driven through the same
    // interface. Both end in the same DataWriter, so one sink can observe both rounds.
    QEL_RoutingServiceStreamWriterExt *writers[] = {out,
                                                    &streamWriter->_simpleStreamWriter._parent};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "DDS output" : "simple writer");
        // The round number is part of the key, giving BEFORE0 and AFTER0, then BEFORE1 and AFTER1.
        // What arrives in the second round cannot be mistaken for a sample of the first.
        const std::string before = "BEFORE" + std::to_string(round);
        const std::string after = "AFTER" + std::to_string(round);
        DDS_DynamicData *first = sink.sample(before, 1, 0);
        DDS_DynamicData *last = sink.sample(after, 3, 0);
        DDS_SampleInfo valid;
        DDS_SampleInfo_initialize(&valid);
        valid.valid_data = DDS_BOOLEAN_TRUE;
        void *samples[] = {first, &bad, last};
        void *infos[] = {&valid, &valid, &valid};
        QEL_RoutingServiceEnvironment env{};
        QEL_RoutingServiceStreamWriterExt *w = writers[round];
        // The return value counts what was written: two of three, with the failing one in the
        // middle. A writer that stopped at the first failure would return 1, and the last sample
        // would be missing at the sink.
        EXPECT_EQ(w->write(w->stream_writer_data, samples, infos, 3, &env), 2);
        EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));
        // The failure of the second sample has to outlast the successful write of the third. Its
        // native code is the DDS return code, the 3 that also appears in the message.
        EXPECT_EQ(QEL_RoutingServiceEnvironment_get_native_code(&env), DDS_RETCODE_BAD_PARAMETER);
        EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&env), "!write (retcode: 3)");
        // Sends out anything the DataWriter may still be holding back in a batch, so that the wait
        // below does not depend on later writes.
        DDS_DataWriter_flush(streamWriter->writer);
        std::vector<Shape> got;
        auto has = [&](const std::string &color, int x) {
            return std::any_of(got.begin(), got.end(), [&](const Shape &s) {
                return s.valid && s.color == color && s.x == x;
            });
        };
        EXPECT_TRUE(waitFor([&] {
            sink.takeAll(r, got);
            return has(before, 1) && has(after, 3);
        })) << "the sample after the one that failed was not written";
        EXPECT_EQ(got.size(), 2u);
        DDS_DynamicData_delete(first);
        DDS_DynamicData_delete(last);
    }
}

// A route whose ports take their QoS from discovery, with `inputQos` and `outputQos` stated.
std::string autoQosRoute(const char *name, const char *topic, const char *mode,
                         const std::string &inputQos = "", const std::string &outputQos = "") {
    // Both ports share this part: the type name, the creation mode under test and the switch for
    // automatic QoS. What inputQos or outputQos add goes inside the QoS element of the port
    // concerned and counts as stated by the configuration.
    const std::string head = std::string("<registered_type_name>ShapeType</registered_type_name>"
                                         "<creation_mode>") +
                             mode + "</creation_mode><auto_configure_qos>true</auto_configure_qos>";
    return std::string("<topic_route name=\"") + name +
           "\"><input name=\"in\" participant=\"A\"><topic_name>" + topic + "</topic_name>" + head +
           "<datareader_qos>" + inputQos +
           "</datareader_qos></input><output name=\"out\" participant=\"B\"><topic_name>" + topic +
           "</topic_name>" + head + "<datawriter_qos>" + outputQos +
           "</datawriter_qos></output></topic_route>";
}

// Ports that configure their QoS automatically take, for each policy their configuration leaves
// at the default, the QoS of the publishers of their stream (input) or of its subscribers
// (output); a policy the configuration states stays. Without ON_DOMAIN_MATCH the port is not
// made; without a discovered endpoint of the stream it has its configured QoS.
TEST_F(DdsAdapterTest, AutoConfiguredPortsTakeTheQosOfTheEndpointsOfTheirStream) {
    Types t;
    const char *keepAll = "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
    // Four routes for four cases: everything left to discovery, the history stated as keep-all, a
    // creation mode that does not allow automatic QoS, and a topic that has no endpoints at all.
    ASSERT_TRUE(load(autoQosRoute("Auto", "Square", "ON_DOMAIN_MATCH") +
                     autoQosRoute("Stated", "Square", "ON_DOMAIN_MATCH", keepAll, keepAll) +
                     autoQosRoute("Immediate", "Square", "IMMEDIATE") +
                     autoQosRoute("Nobody", "Circle", "ON_DOMAIN_MATCH")));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    ASSERT_TRUE(a && b);
    QEL_RoutingServiceSessionExt *sa = session(a);
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(sa && sb);
    QEL_RoutingServiceStreamReaderExt *pubs =
        a->get_input_stream_discovery_reader(a->connection_data, &env_);
    QEL_RoutingServiceStreamReaderExt *subs =
        b->get_output_stream_discovery_reader(b->connection_data, &env_);
    ASSERT_TRUE(pubs && subs);

    // A transient-local keep-last-5 publisher on A ordered by source timestamp, a
    // transient-local keep-last-7 subscriber on B, both reliable.
    Peer source(domainA_, "Square", t.finalShape), sink(domainB_, "Square", t.finalShape);
    struct DDS_DataWriterQos wq;
    DDS_DataWriterQos_initialize(&wq);
    wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    wq.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    // The depths 5 here and 7 for the subscriber differ on purpose. They show later that the input
    // took its history from the publisher and the output from the subscriber, and not both from
    // one of them.
    wq.history = {DDS_KEEP_LAST_HISTORY_QOS, 5};
    wq.destination_order.kind = DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    ASSERT_NE(DDS_Publisher_create_datawriter(source.publisher, source.topic, &wq, nullptr, 0),
              nullptr);
    DDS_DataWriterQos_finalize(&wq);
    struct DDS_DataReaderQos rq;
    DDS_DataReaderQos_initialize(&rq);
    rq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    rq.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    rq.history = {DDS_KEEP_LAST_HISTORY_QOS, 7};
    ASSERT_NE(DDS_Subscriber_create_datareader(
                  sink.subscriber, DDS_Topic_as_topicdescription(sink.topic), &rq, nullptr, 0),
              nullptr);
    DDS_DataReaderQos_finalize(&rq);
    // The ports take the discovered QoS at the moment they are made, so both endpoints must have
    // been announced before the first port is created. The publisher is awaited on A, the
    // subscriber on B.
    for (QEL_RoutingServiceStreamReaderExt *announcements : {pubs, subs}) {
        std::vector<std::string> seen;
        ASSERT_TRUE(waitFor([&] {
            for (const std::string &text : discovered(announcements)) {
                seen.push_back(text);
            }
            return contains(seen, "Square:ShapeType:[]");
        })) << ::testing::PrintToString(seen);
    }

    struct Case {
        const char *route;
        DDS_HistoryQosPolicyKind inputHistory, outputHistory;
        DDS_Long inputDepth, outputDepth;
    } cases[] = {
        {"Auto", DDS_KEEP_LAST_HISTORY_QOS, DDS_KEEP_LAST_HISTORY_QOS, 5, 7},
        {"Stated", DDS_KEEP_ALL_HISTORY_QOS, DDS_KEEP_ALL_HISTORY_QOS, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        QEL_RoutingServiceStreamReaderExt *in =
            reader(a, sa, c.route, "in", "Square", t.finalShape);
        QEL_RoutingServiceStreamWriterExt *out =
            writer(b, sb, c.route, "out", "Square", t.finalShape);
        ASSERT_TRUE(in && out) << log_.text();
        struct DDS_DataReaderQos r;
        DDS_DataReaderQos_initialize(&r);
        ASSERT_EQ(
            DDS_DataReader_get_qos(ROUTERDdsStreamReader_getDDSReader(in->stream_reader_data), &r),
            DDS_RETCODE_OK);
        EXPECT_EQ(r.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        EXPECT_EQ(r.durability.kind, DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
        // Comes from the publisher, which orders by source timestamp. The Stated route gets it
        // too, since stating the history leaves the other policies open to discovery.
        EXPECT_EQ(r.destination_order.kind, DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS);
        EXPECT_EQ(r.history.kind, c.inputHistory);
        if (c.inputHistory == DDS_KEEP_LAST_HISTORY_QOS) {
            EXPECT_EQ(r.history.depth, c.inputDepth);
        }
        // DDS matches endpoints when the offered latency budget is no longer than the requested
        // one, so an infinite request on the input is compatible with whatever a publisher offers.
        EXPECT_EQ(r.latency_budget.duration.sec, DDS_DURATION_INFINITE_SEC);
        DDS_DataReaderQos_finalize(&r);
        struct DDS_DataWriterQos w;
        DDS_DataWriterQos_initialize(&w);
        ASSERT_EQ(
            DDS_DataWriter_get_qos(ROUTERDdsStreamWriter_getDDSWriter(out->stream_writer_data), &w),
            DDS_RETCODE_OK);
        EXPECT_EQ(w.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        EXPECT_EQ(w.durability.kind, DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
        EXPECT_EQ(w.history.kind, c.outputHistory);
        if (c.outputHistory == DDS_KEEP_LAST_HISTORY_QOS) {
            EXPECT_EQ(w.history.depth, c.outputDepth);
        }
        // The route states nothing about this setting, and the output still has it off. An
        // unregister that arrives at the route is thus not turned into a dispose on the way out.
        EXPECT_FALSE(w.writer_data_lifecycle.autodispose_unregistered_instances);
        DDS_DataWriterQos_finalize(&w);
    }

    // A refusal by configuration: both kinds of port come back null although endpoints of the
    // stream are known. The reason is in the log and names the mode that is required.
    EXPECT_EQ(reader(a, sa, "Immediate", "in", "Square", t.finalShape), nullptr);
    EXPECT_EQ(writer(b, sb, "Immediate", "out", "Square", t.finalShape), nullptr);
    EXPECT_TRUE(log_.contains("auto_configure_qos requires creation_mode set to ON_DOMAIN_MATCH"));
    // Endpoints that left before their port was made are a normal event: the port has its
    // configured QoS, said once at information level, with no error.
    log_.clear();
    EXPECT_NE(reader(a, sa, "Nobody", "in", "Circle", t.finalShape), nullptr);
    EXPECT_NE(writer(b, sb, "Nobody", "out", "Circle", t.finalShape), nullptr);
    const std::vector<std::string> lines = log_.lines();
    // The rfind with position 0 is a test for a prefix, so this counts the lines that do not start
    // with DEBUG. Two ports were made, one line each; an additional warning or error would raise
    // the count.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.rfind("DEBUG", 0) != 0; }),
              2)
        << log_.text();
    // The input speaks of publications and the output of subscriptions, because each names the
    // side from which it would have taken its QoS.
    for (const char *endpoints : {"publications", "subscriptions"}) {
        EXPECT_TRUE(log_.contains(std::string("the ") + endpoints +
                                  " of topic \"Circle\" left before its port was made"))
            << log_.text();
    }
}

// Whichever of the first allocations of a connection's creation fails (its areas, its filter
// propagation and its group's name among them), the creation fails or does without what it could
// not have, and a failed one takes apart what it made (the sanitizer's leak check sees anything
// left). The participant's own allocations are many and are left out.
TEST_F(DdsAdapterTest, AConnectionThatCannotBeMadeLeavesNothingBehind) {
    ASSERT_TRUE(load(route()));
    const std::string group = "a service group too long to be kept inline";
    // One failing allocation per round, moved on by one each time. The object is local to the loop
    // body, so allocation works normally again before the next round starts.
    for (int nth = 1; nth <= 12; ++nth) {
        FailingAllocation failing(FailingAllocation::anySize, nth,
                                  FailingAllocation::Counted::everyAllocation);
        // The returned connection is not looked at, since a null and a usable connection are both
        // allowed outcomes. What counts is that no exception leaves the adapter, and that nothing
        // is left allocated.
        EXPECT_NO_THROW(connect("A", group)) << "allocation " << nth;
    }
}

// A discovery take that cannot prepare the stream info of one of three new topics still announces
// the other two; the one left out, already in the registry, comes with the next take, also when
// its writer left in between (then before its disposal). Nothing prepared is leaked, and a take
// that cannot hand out its announcements at all keeps them for the next one.
TEST_F(DdsAdapterTest, ADiscoveryTakeThatCannotPrepareOneStreamLosesNone) {
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    ASSERT_NE(a, nullptr);
    QEL_RoutingServiceStreamReaderExt *pubs =
        a->get_input_stream_discovery_reader(a->connection_data, &env_);
    ASSERT_NE(pubs, nullptr);
    // Publications the built-in DataReader holds, not taken yet.
    DDS_DataReader *builtin =
        static_cast<ROUTERDdsBuiltinDiscoveryReader *>(pubs->stream_reader_data)->_reader;
    auto publications = [builtin](DDS_InstanceStateMask states) { return held(builtin, states); };
    // Keeps the writers alive after announceFailing has returned. Erasing an entry destroys its
    // peer, which is how the test later makes a single writer leave.
    std::map<std::string, std::unique_ptr<Peer>> peers;
    // Writers on three new topics, taken at once with the `nth` new stream info failing; the
    // topic left out.
    auto announceFailing = [&](std::vector<std::string> topics, int nth) {
        for (const std::string &topic : topics) {
            peers[topic] = std::make_unique<Peer>(domainA_, topic.c_str(), t.finalShape);
            EXPECT_NE(peers[topic]->writer(), nullptr);
        }
        const int count = static_cast<int>(topics.size());
        // All publications must be waiting in the built-in DataReader before the take, so that one
        // take handles the three together. Those of earlier rounds have been taken already and are
        // not counted, hence the exact comparison.
        EXPECT_TRUE(waitFor([&] { return publications(DDS_ALIVE_INSTANCE_STATE) == count; }));
        // Armed after the peers exist, and for blocks of exactly the size of a stream info, so
        // that the failure hits the discovery take and not the creation of the writers. It ends
        // when the lambda returns.
        FailingAllocation failing(sizeof(QEL_RoutingServiceStreamInfo), nth,
                                  FailingAllocation::Counted::alsoOsHeap);
        const std::vector<std::string> announced = discovered(pubs);
        EXPECT_EQ(failing.failed(), 1);
        EXPECT_EQ(announced.size(), 2u) << ::testing::PrintToString(announced);
        // Which topic loses its stream info depends on the order in which the take meets them,
        // which the test does not assume. It finds the one that is absent from the announcements.
        for (const std::string &topic : topics) {
            if (!contains(announced, topic + ":ShapeType:[]")) {
                return topic;
            }
        }
        // Reached when no topic is missing. The callers assert that the result is not empty, so
        // this case ends the test there.
        return std::string();
    };

    std::string left = announceFailing({"Circle", "Square", "Triangle"}, 2);
    ASSERT_FALSE(left.empty());
    // No new publication has come in between, so this announcement can only stem from what the
    // previous take had to leave out. The empty take after it shows that it is delivered once.
    EXPECT_EQ(discovered(pubs), std::vector<std::string>{left + ":ShapeType:[]"});
    EXPECT_TRUE(discovered(pubs).empty());

    // The pool now holds two stream infos: the third of the next take is the one allocated.
    left = announceFailing({"Pentagon", "Hexagon", "Star"}, 1);
    ASSERT_FALSE(left.empty());
    peers.erase(left);
    // The departure must have reached the built-in DataReader before the take. The take then finds
    // the overdue announcement and the disposal together, and the exact comparison demands them in
    // that order.
    ASSERT_TRUE(waitFor([&] { return publications(DDS_NOT_ALIVE_INSTANCE_STATE) == 1; }));
    EXPECT_EQ(discovered(pubs),
              (std::vector<std::string>{left + ":ShapeType:[]", left + ":ShapeType:[]:disposed"}));

    // A take whose list of announcements cannot be allocated fails in the environment; its
    // streams come with the next take.
    for (const char *topic : {"Ellipse", "Octagon"}) {
        peers[topic] = std::make_unique<Peer>(domainA_, topic, t.finalShape);
        ASSERT_NE(peers[topic]->writer(), nullptr);
    }
    ASSERT_TRUE(waitFor([&] { return publications(DDS_ALIVE_INSTANCE_STATE) == 2; }));
    env_ = QEL_RoutingServiceEnvironment{};
    {
        // The size of two sample pointers matches the list for the two streams that are waiting; a
        // different number of streams would need a different size. The inner block disarms the
        // failure before the take that has to succeed.
        FailingAllocation failing(2 * sizeof(QEL_RoutingServiceSample), 1);
        EXPECT_TRUE(discovered(pubs).empty());
        EXPECT_EQ(failing.failed(), 1);
    }
    EXPECT_STREQ(env_.error.message, "Memory allocation error");
    EXPECT_EQ(discovered(pubs),
              (std::vector<std::string>{"Ellipse:ShapeType:[]", "Octagon:ShapeType:[]"}));
}

// A DDS input serves no stream request (there are no topic queries here): every request fails in
// the caller's environment and keeps its id, one whose body cannot even be lent included.
TEST_F(DdsAdapterTest, AStreamRequestFailsInTheEnvironmentAlsoWhenItsBodyCannotBeLent) {
    // Runs four requests against the same input, among them one without a body and one of negative
    // length. None may succeed, and the failure has to show in the environment handed over with
    // the request.
    Types t;
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceSessionExt *sa = session(a);
    ASSERT_TRUE(a && sa);
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Square", t.finalShape);
    ASSERT_NE(in, nullptr);
    char body[] = "x > 3";
    struct Case {
        const char *what;
        int serviceId;
        char *body;
        int length;
    };
    const Case cases[] = {
        {"a query", DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, body, 5},
        {"a query without its body", DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, nullptr, 5},
        {"a query of negative length", DDS_TOPIC_QUERY_SERVICE_REQUEST_ID, body, -1},
        {"another service", DDS_TOPIC_QUERY_SERVICE_REQUEST_ID + 1, body, 5},
    };
    for (const Case &c : cases) {
        QEL_RoutingServiceStreamRequest request{};
        request.service_id = c.serviceId;
        request.request_body = c.body;
        request.request_body_length = c.length;
        // A byte other than zero makes the id recognizable: had the call cleared it, the
        // comparison with the copy taken on the next line would fail.
        request.request_id.value[0] = 7;
        const DDS_GUID_t id = request.request_id;
        DDS_SampleInfo sampleInfo;
        DDS_SampleInfo_initialize(&sampleInfo);
        const QEL_RoutingServiceSampleInfo requestInfo = &sampleInfo;
        // A new environment for each case, so that an error left by one request cannot pass for
        // the failure of the next.
        QEL_RoutingServiceEnvironment env{};
        in->create_stream_request(in->stream_reader_data, &request, &requestInfo, &env);
        EXPECT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env)) << c.what;
        EXPECT_EQ(std::memcmp(&request.request_id, &id, sizeof(id)), 0) << c.what;
    }
}

// Types known from discovery alone: a typed program publishes on domain A, another subscribes
// on domain B; the adapter routes between them with the types their endpoints announced.
TEST_F(DdsAdapterTest, TypesFromDiscoveryAloneRouteBetweenTypedPrograms) {
    // Runs the whole scene once per extensibility kind, with separate programs as publisher and
    // subscriber. No type is built here: the ports are made with the type codes that discovery
    // delivered, one from each domain.
    for (const char *kind : {"mutable", "appendable"}) {
        SCOPED_TRACE(kind);
        log_.clear();
        const std::string routes =
            "<topic_route name=\"R\"><input name=\"in\" participant=\"A\">"
            "<topic_name>Data</topic_name><datareader_qos><reliability>"
            "<kind>RELIABLE_RELIABILITY_QOS</kind></reliability><history>"
            "<kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
            "<output name=\"out\" participant=\"B\"><topic_name>Data</topic_name>"
            "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
            "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><writer_data_lifecycle>"
            "<autodispose_unregistered_instances>false</autodispose_unregistered_instances>"
            "</writer_data_lifecycle></datawriter_qos></output></topic_route>";
        ASSERT_TRUE(load(routes));
        QEL_RoutingServiceConnectionExt *a = connect("A");
        QEL_RoutingServiceConnectionExt *b = connect("B");
        QEL_RoutingServiceSessionExt *sa = session(a);
        QEL_RoutingServiceSessionExt *sb = session(b);
        ASSERT_TRUE(a && b && sa && sb);
        // The configuration names the topic Data, but the ports below are made for Data_mutable
        // and Data_appendable, the topics on which the two programs run. The differing names also
        // keep the rounds apart.
        const std::string topic = std::string("Data_") + kind;
        qel::dds::testing::PeerProcess sub(std::string("sub-") + kind, domainB_, topic);
        qel::dds::testing::PeerProcess pub(std::string("pub-") + kind, domainA_, topic);
        ASSERT_TRUE(sub.started() && pub.started());
        // The type code is looked up on the side where its program lives: the publisher's on A and
        // the subscriber's on B. Both are checked before use, since a null means that the stream
        // was not found.
        const DDS_TypeCode *published =
            discoveredType(a->get_input_stream_discovery_reader(a->connection_data, &env_), topic);
        const DDS_TypeCode *subscribed =
            discoveredType(b->get_output_stream_discovery_reader(b->connection_data, &env_), topic);
        ASSERT_NE(published, nullptr);
        ASSERT_NE(subscribed, nullptr);
        QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", topic.c_str(), published);
        QEL_RoutingServiceStreamWriterExt *out =
            writer(b, sb, "R", "out", topic.c_str(), subscribed);
        ASSERT_NE(in, nullptr) << env_.error.message;
        ASSERT_NE(out, nullptr) << env_.error.message;
        std::atomic<bool> stop{false};
        // Routing needs a thread of its own, because the main thread blocks until the subscriber
        // program ends. The short sleep when nothing was forwarded keeps the loop from spinning.
        std::thread router([&] {
            while (!stop) {
                if (forward(in, out) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        });
        // A check that lets the test go on: leaving the function here would destroy a thread that
        // has not been joined, and that ends the whole test program.
        EXPECT_EQ(sub.wait(), 0) << sub.output();
        stop = true;
        // The counters are read and the ports torn down after the join, when no thread is
        // forwarding through them anymore.
        router.join();
        auto *streamReader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
        EXPECT_GT(streamReader->passThroughSampleCount.load(), 0) << "equal types pass through";
        EXPECT_EQ(streamReader->dynamicSampleCount.load(), 0);
        TearDown(); // the publisher ends once its reader is gone
        EXPECT_EQ(pub.wait(), 0) << pub.output();
        // Opens a new fixture for the next kind. It is needed after the last round too, as the
        // framework calls TearDown once more when the test body is over.
        SetUp();
    }
}

// The discovery thread's take is the one consumer of discovered publications: a remote writer
// whose type cannot pass through a route's readers and writers turns pass-through off before
// its stream is announced, whichever thread saw it first.
TEST_F(DdsAdapterTest, ADiscoveredPublicationTypeIsCheckedAgainstPassThroughReaders) {
    // Checks the same rule as the direct call in the earlier test, here with a real remote program
    // and through the discovery stream itself.
    ASSERT_TRUE(load(route()));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    QEL_RoutingServiceSessionExt *sa = session(a);
    QEL_RoutingServiceSessionExt *sb = session(b);
    ASSERT_TRUE(a && b && sa && sb);
    // The route's type has a member the remote writer's type lacks.
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const qel::testing::OwnedTypeCode owned(DDS_TypeCodeFactory_create_struct_tc(
        f, "route::Mutable", DDS_MUTABLE_EXTENSIBILITY, nullptr, &ex));
    DDS_TypeCode *wider = owned.get();
    const qel::testing::OwnedTypeCode name(DDS_TypeCodeFactory_create_string_tc(f, 32, &ex));
    DDS_TypeCode_add_member(wider, "id", 0, &DDS_g_tc_long, DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(wider, "name", 1, name.get(), DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(wider, "value", 2, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(wider, "extra", 3, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // Input and output are both made with the wider type, so pass-through starts out on. Neither
    // port knows yet what type a publisher will bring.
    QEL_RoutingServiceStreamReaderExt *in = reader(a, sa, "R", "in", "Data_wider", wider);
    QEL_RoutingServiceStreamWriterExt *out = writer(b, sb, "R", "out", "Data_wider", wider);
    ASSERT_TRUE(in && out) << env_.error.message;
    auto *streamReader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
    EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 1);
    {
        qel::dds::testing::PeerProcess pub("pub-mutable", domainA_, "Data_wider");
        ASSERT_TRUE(pub.started());
        // Reading the discovery stream is what triggers the check. Once the type has been
        // returned, its stream was announced, and the flag must already be 0; that is why the
        // comparison below needs no wait.
        EXPECT_NE(discoveredType(a->get_input_stream_discovery_reader(a->connection_data, &env_),
                                 "Data_wider"),
                  nullptr);
        EXPECT_EQ(streamReader->optimizeSimpleRouting.load(), 0);
    }
}
