// Shared helpers of the DDS layer tests: a keyed test type and waiting for conditions.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

namespace qel::dds::testing {

// struct Shape { @key string<32> color; long x; long y; }, final.
inline DDS_TypeCode *makeShapeType(DDS_ExtensibilityKind ext = DDS_FINAL_EXTENSIBILITY) {
    // The caller owns the returned type. The exception code is passed along but not examined, so a
    // failed step shows only in later use of the type.
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(f, "ShapeType", ext, nullptr, &ex);
    // The bound leaves ample room for the colours the tests make up: the longest in the cache
    // test, such as "c199-14", has 7 characters.
    DDS_TypeCode *str = DDS_TypeCodeFactory_create_string_tc(f, 32, &ex);
    DDS_TypeCode_add_member(tc, "color", DDS_TYPECODE_MEMBER_ID_INVALID, str,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "x", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "y", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // The string type is only needed until the member has been added. The long type is a shared
    // constant and is not deleted.
    DDS_TypeCodeFactory_delete_tc(f, str, &ex);
    return tc;
}

// Evaluates the condition on the calling thread about every 5 ms until it holds or the limit has
// passed. The condition may have side effects, such as taking samples, and must tolerate being
// called many times. The limit is not strict, as a slow condition is not interrupted.
inline bool waitFor(const std::function<bool()> &cond,
                    std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check covers a condition that became true during the final sleep. It also means
    // that the condition is evaluated at least once, even with a limit of zero.
    return cond();
}

// A copy of one taken sample and its information, which stays usable after the loan is returned.
// For a sample without valid data, such as a dispose, x and y keep their 0.
struct ShapeSample {
    std::string color;
    int x = 0;
    int y = 0;
    bool valid = true;
    DDS_InstanceStateKind state = DDS_ALIVE_INSTANCE_STATE;
    DDS_Time_t sourceTimestamp{0, 0};
    DDS_UnsignedShort encapsulation = 0;
};

// A participant with the Shape type, a topic, a publisher and a subscriber.
struct Node {
    DDS_DomainParticipant *participant = nullptr;
    DDS_Topic *topic = nullptr;
    DDS_Publisher *publisher = nullptr;
    DDS_Subscriber *subscriber = nullptr;
    DDS_TypeCode *type = nullptr;

    // Hands a freshly made type to the constructor below, which takes ownership of it.
    explicit Node(int domain, const char *topicName = "Square",
                  DDS_ExtensibilityKind ext = DDS_FINAL_EXTENSIBILITY,
                  const char *typeName = "ShapeType")
        : Node(domain, topicName, makeShapeType(ext), typeName) {}
    // With a type of the caller's (a Shape with more members), which the node deletes.
    Node(int domain, const char *topicName, DDS_TypeCode *ownType, const char *typeName) {
        // Ownership is recorded first, so the destructor deletes the type even when no participant
        // could be created. In that case the other pointers stay null.
        type = ownType;
        participant = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
            DDS_STATUS_MASK_NONE);
        if (participant == nullptr)
            return;
        // The type must be registered before the topic is created, because the topic refers to it
        // by this name.
        DDS_DomainParticipant_register_type_code(participant, typeName, type);
        topic = DDS_DomainParticipant_create_topic(participant, topicName, typeName,
                                                   DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        publisher = DDS_DomainParticipant_create_publisher(participant, DDS_PUBLISHER_QOS_DEFAULT,
                                                           nullptr, 0);
        subscriber = DDS_DomainParticipant_create_subscriber(
            participant, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
    }
    // Tears down from the inside out: contained entities, then the participant, then the type they
    // were using. Writers and readers made through the node go here too, so a test need not delete
    // them.
    ~Node() {
        if (participant != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
        }
        DDS_ExceptionCode_t ex;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    }
    // A copy would delete the same participant and type a second time.
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // Initializes the QoS itself, so settings made earlier are lost and changes belong after the
    // call. The caller has to finalize it. Keeping all samples reliably is what lets tests count
    // exactly, such as 200 writers with 15 instances each giving 3000 valid samples.
    static void reliableKeepAll(DDS_DataWriterQos &q) {
        DDS_DataWriterQos_initialize(&q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    }
    static void reliableKeepAll(DDS_DataReaderQos &q) {
        DDS_DataReaderQos_initialize(&q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    }
    // The flag decides whether instances are disposed when they are unregistered, as happens when
    // the writer is deleted. Durability keeps its default, so tests wait for a match before they
    // write.
    DDS_DataWriter *writer(bool autodispose = true) {
        DDS_DataWriterQos q;
        reliableKeepAll(q);
        q.writer_data_lifecycle.autodispose_unregistered_instances = autodispose;
        DDS_DataWriter *w = DDS_Publisher_create_datawriter(publisher, topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
        return w;
    }
    DDS_DataReader *reader() {
        DDS_DataReaderQos q;
        reliableKeepAll(q);
        DDS_DataReader *r = DDS_Subscriber_create_datareader(
            subscriber, DDS_Topic_as_topicdescription(topic), &q, nullptr, 0);
        DDS_DataReaderQos_finalize(&q);
        return r;
    }
    // The caller must delete the returned data, and do so while the node and its type still exist.
    // Members are found by name, with 0 in place of an id, so a type of the caller's own needs
    // color, x and y as well.
    DDS_DynamicData *sample(const std::string &color, int x, int y) const {
        DDS_DynamicData *d = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        DDS_DynamicData_set_string(d, "color", 0, color.c_str());
        DDS_DynamicData_set_long(d, "x", 0, x);
        DDS_DynamicData_set_long(d, "y", 0, y);
        return d;
    }
};

// Makes `q` a PERSISTENT writer's QoS whose history is stored through the ODBC driver table at
// `driverPtr` (its address as text) in the database of connection string `dsn`, with the
// plug-in's further properties `more` (names after the plug-in's prefix).
inline void storedHistory(DDS_DataWriterQos &q, const std::string &driverPtr,
                          const std::string &dsn,
                          const std::vector<std::pair<std::string, std::string>> &more = {}) {
    // The QoS must already be initialized, as this only changes the durability and adds
    // properties. The caller still finalizes it.
    q.durability.kind = DDS_PERSISTENT_DURABILITY_QOS;
    const std::string plugin = "dds.data_writer.history.odbc_plugin.builtin";
    std::vector<std::pair<std::string, std::string>> properties = {
        {"dds.data_writer.history.plugin_name", plugin},
        {plugin + ".driver_ptr", driverPtr},
        {plugin + ".dsn", dsn}};
    // The caller gives short names: a pair named "x" is added as the plug-in prefix followed by
    // ".x".
    for (const auto &[name, value] : more)
        properties.emplace_back(plugin + "." + name, value);
    for (const auto &[name, value] : properties)
        DDS_PropertyQosPolicyHelper_add_property(&q.property, name.c_str(), value.c_str(),
                                                 DDS_BOOLEAN_FALSE);
}

// Asks for at least this many readers that are matched now, so matched(w, 1) also holds with two.
// A failed status call counts as not matched.
inline bool matched(DDS_DataWriter *w, int readers) {
    DDS_PublicationMatchedStatus s;
    return DDS_DataWriter_get_publication_matched_status(w, &s) == DDS_RETCODE_OK &&
           s.current_count >= readers;
}

// Takes everything as dynamic data and hands each sample with its information to `visit`.
template <typename Visit> void forEachTaken(DDS_DataReader *r, Visit visit) {
    void **samples = nullptr;
    DDS_Long count = 0;
    DDS_Boolean loan = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    // With nothing to take, the call does not return OK. The function then leaves without calling
    // visit, and there is no loan to return.
    if (DDS_DataReader_read_or_take_untypedI(
            r, &loan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
        return;
    for (DDS_Long i = 0; i < count; ++i) {
        // Samples without valid data are passed on as well, so visit has to check valid_data. Both
        // arguments belong to the loan and must not be kept after visit returns.
        visit(static_cast<DDS_DynamicData *>(samples[i]),
              *DDS_SampleInfoSeq_get_reference(&infos, i));
    }
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
}

// Takes everything as dynamic data and appends it.
inline void takeAll(DDS_DataReader *r, std::vector<ShapeSample> &out) {
    // Appends without clearing, so calling it repeatedly from a waitFor condition collects samples
    // across polls.
    forEachTaken(r, [&](DDS_DynamicData *d, const DDS_SampleInfo &info) {
        ShapeSample s;
        char *color = nullptr;
        DDS_UnsignedLong size = 0;
        // The colour is the key and is asked for even when the sample has no valid data. Starting
        // from a null pointer lets the call allocate the string, which is copied and then freed.
        if (DDS_DynamicData_get_string(d, &color, &size, "color", 0) == DDS_RETCODE_OK) {
            s.color = color;
            DDS_String_free(color);
        }
        s.valid = info.valid_data;
        s.state = info.instance_state;
        s.sourceTimestamp = info.source_timestamp;
        s.encapsulation = info.encapsulation_id;
        // A sample that only reports a change of state carries no x and y worth reading.
        if (s.valid) {
            DDS_DynamicData_get_long(d, &s.x, "x", 0);
            DDS_DynamicData_get_long(d, &s.y, "y", 0);
        }
        out.push_back(s);
    });
}

// A TRANSIENT reader of the node's topic, of the durable subscription `role` when given.
inline DDS_DataReader *
transientReader(Node &node, const char *role = nullptr,
                DDS_ReliabilityQosPolicyKind reliability = DDS_RELIABLE_RELIABILITY_QOS) {
    DDS_DataReaderQos q;
    Node::reliableKeepAll(q);
    // Set after the shared defaults, which would otherwise overwrite it with reliable.
    q.reliability.kind = reliability;
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    if (role != nullptr)
        DDS_String_replace(&q.subscription_name.role_name, role);
    DDS_DataReader *r = DDS_Subscriber_create_datareader(
        node.subscriber, DDS_Topic_as_topicdescription(node.topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return r;
}

// What a late-joining reader takes once `count` samples arrived (or the wait ran out), and what
// else came with them.
inline std::vector<ShapeSample> takeLateJoined(DDS_DataReader *r, size_t count) {
    std::vector<ShapeSample> got;
    // The result is ignored on purpose: after a timeout the caller gets what did arrive and can
    // compare it with its expectation. Samples without valid data count towards the size too.
    waitFor([&] {
        takeAll(r, got);
        return got.size() >= count;
    });
    // Anything beyond what was expected would arrive at once with the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    takeAll(r, got);
    return got;
}

// Takes the built-in reader's samples and hands each valid one to f.
template <typename T, typename F> void takeBuiltin(DDS_DataReader *r, F f) {
    // T must be the data type of the reader's built-in topic, as the cast below is unchecked. The
    // reference given to f is valid only until the loan is returned, so f has to copy what it
    // wants to keep.
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    if (DDS_DataReader_read_or_take_untypedI(
            r, nullptr, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1) != DDS_RETCODE_OK)
        return;
    for (DDS_Long i = 0; i < count; ++i)
        if (DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data)
            f(*static_cast<T *>(samples[i]));
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
}

} // namespace qel::dds::testing
