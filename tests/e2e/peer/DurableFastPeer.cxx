// A Fast DDS application (types from fastddsgen) whose data outlives it, for the persistence
// service's end-to-end tests; DurablePeer (Cyclone) is its late-joining counterpart.
//   DurableFastPeer pub <domain> <type> transient|persistent <store> <first> <rounds> <end>: once
//     a reader has matched (the service's), prints "matched" and writes rounds
//     first..first+rounds-1 of instances 0..DURABLE_INSTANCES-1 (DurableValues.h); with <end>
//     "dispose" then disposes instance 0 and unregisters instance 1; waits for acknowledgments
//     and exits, which unregisters the rest (its writer does not dispose what it unregisters).
//   DurableFastPeer sub <domain> <type> transient|persistent <store> <expected>: a late joiner,
//     reliable
//     and keep-all; once a writer has matched, waits until it has <expected> samples and no
//     more came for two seconds (or 60 s passed), then takes them all and prints one line per
//     sample, "<instance>:<round>:<state>" ("-" for the round of a sample without data; state
//     A alive, D disposed, U without writers), or "bad" for a sample that is not exactly one
//     written; exits 0 when it took <expected> samples and none was bad.
// <type> is reading, block or profile; the topic is named after it. The participant takes the
// loopback-only profile, or the program does not start. Fast DDS makes TRANSIENT and PERSISTENT
// endpoints only with its persistence plugin: theirs keeps its state in the SQLite file <store>,
// under one identity for writers and one for readers, so that a restarted publisher is the same
// writer to it.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DurableTypes.h"
#include "DurableTypesPubSubTypes.h"
#include "FastLoopbackParticipant.hpp"

extern "C" {
#include "DurableValues.h"
}

using namespace eprosima::fastdds::dds;

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

void fillPick(durable::Choice &pick, const DurableValues &e) {
    if (e.pickKind == 1)
        pick.count(e.count);
    else if (e.pickKind == 2)
        pick.label(e.label);
    else
        pick.ratio(e.ratio);
}

void fill(durable::Reading &s, int k, int v) {
    const DurableValues e = durableValues(k, v);
    s.sensor(e.sensor);
    s.channel(e.channel);
    s.samples().assign(e.samples, e.samples + e.sampleCount);
    fillPick(s.pick(), e);
    s.unit(e.unit);
    s.value(v);
}

void fill(durable::Block &s, int k, int v) {
    const DurableValues e = durableValues(k, v);
    s.high(e.high);
    s.low(e.low);
    s.payload().assign(e.payload, e.payload + e.payloadCount);
    s.value(v);
}

// Fast DDS's generated types have no optional members: an absent nickname is empty.
void fill(durable::Profile &s, int k, int v) {
    const DurableValues e = durableValues(k, v);
    s.user(e.user);
    s.value(v);
    s.nickname(e.hasNickname ? e.nickname : "");
    s.tags().assign(e.tags, e.tags + e.tagCount);
}

// Fast DDS's own persistence of the endpoint, in the file `store`.
void persistIn(PropertyPolicyQos &properties, const char *store, const char *guid) {
    properties.properties().emplace_back("dds.persistence.plugin", "builtin.SQLITE3");
    properties.properties().emplace_back("dds.persistence.sqlite3.filename", store);
    properties.properties().emplace_back("dds.persistence.guid", guid);
}

template <typename T> int run(DomainParticipant *pp, const char *typeName, char **argv) {
    const std::string mode = argv[1];
    TypeSupport type(new typename T::type());
    using Sample = typename T::sample;
    if (type.register_type(pp) != ReturnCode_t::RETCODE_OK)
        return 2;
    const std::string topicName = std::string("Durable_") + typeName;
    Topic *topic = pp->create_topic(topicName, type.get_type_name(), TOPIC_QOS_DEFAULT);
    if (topic == nullptr)
        return 2;
    const DurabilityQosPolicyKind durability =
        std::string(argv[4]) == "persistent" ? PERSISTENT_DURABILITY_QOS : TRANSIENT_DURABILITY_QOS;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    if (mode == "pub") {
        Publisher *pub = pp->create_publisher(PUBLISHER_QOS_DEFAULT);
        DataWriterQos q = DATAWRITER_QOS_DEFAULT;
        q.reliability().kind = RELIABLE_RELIABILITY_QOS;
        q.durability().kind = durability;
        q.history().kind = KEEP_ALL_HISTORY_QOS;
        q.writer_data_lifecycle().autodispose_unregistered_instances = false;
        persistIn(q.properties(), argv[5], "44.75.72.61.62.6c.65.50.65.65.72.00|00.00.01.03");
        DataWriter *wr = pub != nullptr ? pub->create_datawriter(topic, q) : nullptr;
        if (wr == nullptr)
            return 2;
        PublicationMatchedStatus st;
        while (wr->get_publication_matched_status(st) == ReturnCode_t::RETCODE_OK &&
               st.current_count == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (st.current_count == 0)
            return 3;
        std::printf("matched\n");
        std::fflush(stdout);
        const int first = std::atoi(argv[6]), rounds = std::atoi(argv[7]);
        Sample s;
        for (int r = first; r < first + rounds; ++r)
            for (int k = 0; k < DURABLE_INSTANCES; ++k) {
                fill(s, k, DURABLE_VALUE(k, r));
                if (!wr->write(&s))
                    return 4;
            }
        if (std::string(argv[8]) == "dispose") {
            fill(s, 0, 0);
            if (wr->dispose(&s, HANDLE_NIL) != ReturnCode_t::RETCODE_OK)
                return 5;
            fill(s, 1, 0);
            if (wr->unregister_instance(&s, HANDLE_NIL) != ReturnCode_t::RETCODE_OK)
                return 6;
        }
        eprosima::fastrtps::Duration_t acknowledged;
        acknowledged.seconds = 30;
        return wr->wait_for_acknowledgments(acknowledged) == ReturnCode_t::RETCODE_OK ? 0 : 7;
    }
    Subscriber *sub = pp->create_subscriber(SUBSCRIBER_QOS_DEFAULT);
    DataReaderQos q = DATAREADER_QOS_DEFAULT;
    q.reliability().kind = RELIABLE_RELIABILITY_QOS;
    q.durability().kind = durability;
    q.history().kind = KEEP_ALL_HISTORY_QOS;
    persistIn(q.properties(), argv[5], "44.75.72.61.62.6c.65.50.65.65.72.00|00.00.01.04");
    DataReader *rd = sub != nullptr ? sub->create_datareader(topic, q) : nullptr;
    if (rd == nullptr)
        return 2;
    SubscriptionMatchedStatus st;
    while (rd->get_subscription_matched_status(st) == ReturnCode_t::RETCODE_OK &&
           st.current_count == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (st.current_count == 0)
        return 3;
    std::printf("matched\n");
    std::fflush(stdout);
    const uint64_t expected = std::strtoull(argv[6], nullptr, 10);
    uint64_t count = 0;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end &&
           (count < expected ||
            std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(2))) {
        const uint64_t now = rd->get_unread_count();
        if (now != count) {
            count = now;
            quietSince = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The key hash of each instance names the instance of a sample without data.
    std::vector<InstanceHandle_t> handles(DURABLE_INSTANCES);
    for (int k = 0; k < DURABLE_INSTANCES; ++k) {
        Sample s;
        fill(s, k, 0);
        type->getKey(&s, &handles[static_cast<size_t>(k)], false);
    }
    uint64_t taken = 0, bad = 0;
    Sample s;
    SampleInfo info;
    while (rd->take_next_sample(&s, &info) == ReturnCode_t::RETCODE_OK) {
        ++taken;
        int k = -1;
        for (int i = 0; i < DURABLE_INSTANCES; ++i)
            if (handles[static_cast<size_t>(i)] == info.instance_handle)
                k = i;
        const char state = info.instance_state == ALIVE_INSTANCE_STATE                ? 'A'
                           : info.instance_state == NOT_ALIVE_DISPOSED_INSTANCE_STATE ? 'D'
                                                                                      : 'U';
        if (k >= 0 && !info.valid_data) {
            std::printf("%d:-:%c\n", k, state);
            continue;
        }
        const int v = s.value();
        Sample written;
        if (k >= 0 && v >= 0 && v % 16 == k)
            fill(written, k, v);
        if (k < 0 || v < 0 || v % 16 != k || !(written == s)) {
            std::printf("bad\n");
            ++bad;
            continue;
        }
        std::printf("%d:%d:%c\n", k, v / 16, state);
    }
    std::printf("taken=%llu bad=%llu\n", static_cast<unsigned long long>(taken),
                static_cast<unsigned long long>(bad));
    return taken == expected && bad == 0 ? 0 : 1;
}

template <typename Type, typename Sample> struct Kind {
    using type = Type;
    using sample = Sample;
};

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "pub" && argc == 9) || (mode == "sub" && argc == 7))) {
        std::fprintf(stderr, "usage: DurableFastPeer pub <domain> reading|block|profile "
                             "transient|persistent <store> <first> <rounds> dispose|keep\n"
                             "       DurableFastPeer sub <domain> reading|block|profile "
                             "transient|persistent <store> <expected>\n");
        return 64;
    }
    DomainParticipant *pp = fastLoopbackParticipant(std::atoi(argv[2]));
    if (pp == nullptr)
        return 2;
    const std::string typeName = argv[3];
    const int rc =
        typeName == "reading"
            ? run<Kind<durable::ReadingPubSubType, durable::Reading>>(pp, "reading", argv)
        : typeName == "block"
            ? run<Kind<durable::BlockPubSubType, durable::Block>>(pp, "block", argv)
            : run<Kind<durable::ProfilePubSubType, durable::Profile>>(pp, "profile", argv);
    pp->delete_contained_entities();
    DomainParticipantFactory::get_instance()->delete_participant(pp);
    return rc;
}
