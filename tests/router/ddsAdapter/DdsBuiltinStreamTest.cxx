// Streams over the discovery topics through the DDS adapter's connection table: one reader per
// topic, each reading a cache the connection feeds with what it discovers.
#include "DdsAdapterTestSupport.hpp"
#include "TypeCodeHolder.hpp"
#include "dds/Builtin.h"

#include <set>

using namespace qel::router::testing;

namespace {

// Opens streams over the discovery topics through the adapter's connection table and reads back
// string members of what they deliver. A test loads a configuration, connects, opens a session and
// then calls builtinReader; take empties the reader into a set of names, and publicationArrives
// repeats discovery and take until a topic shows up. Calls that can fail leave their error in the
// fixture's env_, while clean-up and takes use an environment of their own, so that they don't
// overwrite it. Readers made here are not entered in opened_, so each test deletes its own before
// the fixture closes the connections.
class DdsBuiltinStreamTest : public DdsAdapterTest {
protected:
    // The topic name alone selects the stream: the stream info carries no type and the properties
    // are empty. A refusal comes back as nullptr with the reason in env_, and data_ counts the
    // listener's calls.
    QEL_RoutingServiceStreamReaderExt *builtinReader(QEL_RoutingServiceConnectionExt *c,
                                                     QEL_RoutingServiceSessionExt *s,
                                                     const char *topic) {
        QEL_RoutingServiceStreamInfo info{};
        info.stream_name = const_cast<char *>(topic);
        QEL_RoutingServiceProperties none{nullptr, 0, DDS_BOOLEAN_TRUE};
        QEL_RoutingServiceStreamReaderListenerExt listener = data_.listener();
        return c->create_stream_reader(c->connection_data, s->session_data, &info, &none, &listener,
                                       &env_);
    }

    // The values of a string member ("a.b" inside a structure member) in what the reader holds
    // now; the samples are taken.
    static std::set<std::string> take(QEL_RoutingServiceStreamReaderExt *r,
                                      const std::string &member) {
        std::set<std::string> values;
        QEL_RoutingServiceSample *samples = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int count = 0;
        QEL_RoutingServiceEnvironment env{};
        // With nothing to take, count stays 0, so the loop is skipped and no loan is returned.
        r->take(r->stream_reader_data, &samples, &infos, &count, &env);
        // Only the first dot splits: "participant_name.name" binds "participant_name" and reads
        // "name" inside it, while "topic_name" has no dot and is read from the sample itself.
        const size_t dot = member.find('.');
        // One view serves all samples, so it has to be unbound from each before it is bound to the
        // next, and before the loan goes back.
        DDS_DynamicData *view = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        for (int i = 0; i < count; ++i) {
            auto *sample = static_cast<DDS_DynamicData *>(samples[i]);
            DDS_DynamicData *holder = sample;
            if (dot != std::string::npos) {
                DDS_DynamicData_bind_complex_member(sample, view, member.substr(0, dot).c_str(), 0);
                holder = view;
            }
            // A null pointer with size 0 makes the getter allocate the text, which is why it is
            // freed after the set has copied it. A sample whose member can't be read adds nothing.
            char *text = nullptr;
            DDS_UnsignedLong size = 0;
            const std::string leaf = dot != std::string::npos ? member.substr(dot + 1) : member;
            if (DDS_DynamicData_get_string(holder, &text, &size, leaf.c_str(), 0) ==
                DDS_RETCODE_OK) {
                values.insert(text);
                DDS_String_free(text);
            }
            if (holder == view) {
                DDS_DynamicData_unbind_complex_member(sample, view);
            }
        }
        DDS_DynamicData_delete(view);
        if (count > 0) {
            r->return_loan(r->stream_reader_data, samples, infos, count, &env);
        }
        return values;
    }

    // Drives publication discovery until the reader has delivered `topic`.
    bool publicationArrives(QEL_RoutingServiceConnectionExt *c,
                            QEL_RoutingServiceStreamReaderExt *r, const std::string &topic,
                            std::set<std::string> &seen) {
        QEL_RoutingServiceStreamReaderExt *pubs =
            c->get_input_stream_discovery_reader(c->connection_data, &env_);
        return waitFor([&] {
            // Called for its effect, not its result: the reader's cache is fed by what the
            // connection discovers, so each round takes from the discovery reader before it looks
            // into the cache.
            discovered(pubs);
            // Taken samples don't come back, so names are gathered over the rounds. The set
            // belongs to the caller and keeps names from earlier calls too.
            for (const std::string &name : take(r, "topic_name")) {
                seen.insert(name);
            }
            return seen.count(topic) > 0;
        });
    }
};

// A second reader of a topic is refused; a reader made after the first one went starts with an
// empty cache and sees only what is discovered from then on.
TEST_F(DdsBuiltinStreamTest, OneReaderPerTopicAndANewOneStartsAfresh) {
    ASSERT_TRUE(load(""));
    QEL_RoutingServiceConnectionExt *a = connect("A");
    ASSERT_NE(a, nullptr);
    QEL_RoutingServiceSessionExt *s = session(a);
    ASSERT_NE(s, nullptr);
    QEL_RoutingServiceStreamReaderExt *first = builtinReader(a, s, DDS_PUBLICATION_TOPIC_NAME);
    ASSERT_NE(first, nullptr) << env_.error.message;
    QEL_RoutingServiceEnvironment env{};
    // The lookup goes by topic name and must give the very same reader, not an equal one.
    EXPECT_EQ(a->lookup_builtin_stream_reader(a->connection_data, DDS_PUBLICATION_TOPIC_NAME, &env),
              first);
    EXPECT_EQ(builtinReader(a, s, DDS_PUBLICATION_TOPIC_NAME), nullptr);
    // Read directly after the refused creation, before another call can put its own message into
    // env_.
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&env_),
                 "create built-in StreamReader error");

    const qel::testing::OwnedTypeCode type(makeShapeType("ShapeType", DDS_FINAL_EXTENSIBILITY));
    {
        Peer square(domainA_, "Square", type.get());
        ASSERT_NE(square.writer(), nullptr);
        std::set<std::string> seen;
        ASSERT_TRUE(publicationArrives(a, first, "Square", seen)) << log_.text();
        EXPECT_GT(data_.calls.load(), 0) << "the engine hears of discovery samples";

        // Deleting the reader frees its topic: the lookup finds nothing, and the creation that was
        // refused above now succeeds.
        a->delete_stream_reader(a->connection_data, first, &env);
        EXPECT_EQ(
            a->lookup_builtin_stream_reader(a->connection_data, DDS_PUBLICATION_TOPIC_NAME, &env),
            nullptr);
        QEL_RoutingServiceStreamReaderExt *again = builtinReader(a, s, DDS_PUBLICATION_TOPIC_NAME);
        ASSERT_NE(again, nullptr) << env_.error.message;
        // The "Square" peer is still alive here, so its publication exists when the second reader
        // starts; only the new "Circle" may reach that reader.
        Peer circle(domainA_, "Circle", type.get());
        ASSERT_NE(circle.writer(), nullptr);
        // The set still holds "Square" from the first reader and would spoil the exact comparison
        // below.
        seen.clear();
        ASSERT_TRUE(publicationArrives(a, again, "Circle", seen)) << log_.text();
        EXPECT_EQ(seen, std::set<std::string>{"Circle"});
        a->delete_stream_reader(a->connection_data, again, &env);
    }
}

// A participant of the connection's service group is ignored, yet the participant stream lists
// it as it lists every other.
TEST_F(DdsBuiltinStreamTest, ParticipantsOfTheSameGroupStayInTheParticipantStream) {
    ASSERT_TRUE(load("", "<enable_builtin_stream_readers>true</enable_builtin_stream_readers>"));
    QEL_RoutingServiceConnectionExt *a = connect("A", "G");
    ASSERT_NE(a, nullptr);
    auto participant = [&](const char *name, const char *group) {
        struct DDS_DomainParticipantQos qos;
        DDS_DomainParticipantQos_initialize(&qos);
        // The last argument has the property sent along in discovery; a group name kept local
        // would be invisible to the connection.
        DDS_PropertyQosPolicyHelper_add_property(&qos.property, "qel.routing_service.group_name",
                                                 group, DDS_BOOLEAN_TRUE);
        DDS_String_replace(&qos.participant_name.name, name);
        DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domainA_, &qos, nullptr, 0);
        DDS_DomainParticipantQos_finalize(&qos);
        return p;
    };
    // "same" shares group "G" with the connection, and "other" is the control from a different
    // group.
    DDS_DomainParticipant *same = participant("same", "G");
    DDS_DomainParticipant *other = participant("other", "H");
    ASSERT_NE(same, nullptr);
    ASSERT_NE(other, nullptr);
    QEL_RoutingServiceSessionExt *s = session(a);
    ASSERT_NE(s, nullptr);
    QEL_RoutingServiceStreamReaderExt *r = builtinReader(a, s, DDS_PARTICIPANT_TOPIC_NAME);
    ASSERT_NE(r, nullptr) << env_.error.message;
    std::set<std::string> names;
    // Both names must turn up, possibly in different takes. A timeout is only an EXPECT failure,
    // so the reader and the participants are still deleted below.
    EXPECT_TRUE(waitFor([&] {
        for (const std::string &name : take(r, "participant_name.name")) {
            names.insert(name);
        }
        return names.count("same") > 0 && names.count("other") > 0;
    })) << log_.text();
    QEL_RoutingServiceEnvironment env{};
    a->delete_stream_reader(a->connection_data, r, &env);
    for (DDS_DomainParticipant *p : {same, other}) {
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    }
}

} // namespace
