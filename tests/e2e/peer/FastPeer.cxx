// A Fast DDS program (types from fastddsgen) the vendor tests run on either side of the host;
// what it writes and expects is what VendorPeer (Cyclone) writes and expects, so that either
// checks the other through the host.
//   FastPeer pub <domain> <type> <samples>: when a reader matches, prints "matched"; on SIGUSR1
//     (so that whoever starts it knows the subscriber is ready too) writes samples 0..samples-1
//     (sample v of instance v % 3, its fields from v: VendorValues.h), disposes instance 0,
//     unregisters instance 1, disposes three times an instance it never wrote, waits for
//     acknowledgments and exits.
//   FastPeer sub <domain> <type> <samples>: a reliable keep-all reader prints "matched" once a
//     writer matches it, then expects every sample once, field by field, and the instances
//     disposed, unregistered and (once the publisher is gone) unregistered; prints
//     "samples=<n> bad=<n> states=<one letter per instance>" and exits 0 when all arrived.
// <type> is everything, sixteen, several, appendable or appendablesixteen; the topic is named after
// it. A sub given a fifth argument "durable" is transient-local; with "short" the string keys are
// short ones (VendorValues.h); with "autodispose" the publisher keeps the default writer lifecycle
// (its unregister and its exit dispose) and the subscriber expects every instance disposed. The
// participant takes the loopback-only profile, or the program
// does not start.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FastLoopbackParticipant.hpp"
#include "VendorTypes.h"
#include "VendorTypesPubSubTypes.h"

extern "C" {
#include "VendorValues.h"
}

using namespace eprosima::fastdds::dds;

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

volatile std::sig_atomic_t started = 0;

void start(int) {
    started = 1;
}

void fill(vendor::Everything &s, int v) {
    VendorValues e = vendorValues(v);
    s.name(e.name);
    s.flag(e.flag);
    s.raw(e.raw);
    s.letter(e.letter);
    s.s16(e.s16);
    s.u16(e.u16);
    s.s32(e.s32);
    s.u32(e.u32);
    s.s64(e.s64);
    s.u64(e.u64);
    s.f32(e.f32);
    s.f64(e.f64);
    s.color(static_cast<vendor::Color>(e.color));
    s.where().x(e.x);
    s.where().y(e.y);
    s.triple({e.triple[0], e.triple[1], e.triple[2]});
    s.numbers().assign(e.numbers, e.numbers + e.numberCount);
    s.points().clear();
    for (int i = 0; i < e.pointCount; ++i) {
        vendor::Point p;
        p.x(e.points[i][0]);
        p.y(e.points[i][1]);
        s.points().push_back(p);
    }
    s.text(e.text);
    if (e.pickNumber)
        s.pick().number(e.number);
    else
        s.pick().word(e.word);
}

void fill(vendor::Sixteen &s, int v) {
    VendorValues e = vendorValues(v);
    s.high(e.high);
    s.low(e.low);
    s.value(v);
}

void fill(vendor::Several &s, int v) {
    VendorValues e = vendorValues(v);
    s.id(e.id);
    s.tag(e.tag);
    s.value(v);
}

void fill(vendor::Appendable &s, int v) {
    VendorValues e = vendorValues(v);
    s.name(e.name);
    if (e.pickNumber)
        s.pick().number(e.number);
    else
        s.pick().word(e.word);
    s.numbers().assign(e.numbers, e.numbers + e.numberCount);
    s.points().clear();
    for (int i = 0; i < e.pointCount; ++i) {
        vendor::Point p;
        p.x(e.points[i][0]);
        p.y(e.points[i][1]);
        s.points().push_back(p);
    }
    s.text(e.text);
    s.value(v);
}

void fill(vendor::AppendableSixteen &s, int v) {
    VendorValues e = vendorValues(v);
    s.high(e.high);
    s.low(e.low);
    s.numbers().assign(e.numbers, e.numbers + e.numberCount);
    s.value(v);
}

// A key no sample was written with.
void unknownKey(vendor::Everything &s) {
    s.name("an-instance-never-written");
}
void unknownKey(vendor::Sixteen &s) {
    s.high(-1);
}
void unknownKey(vendor::Appendable &s) {
    s.name("an-instance-never-written");
}
void unknownKey(vendor::AppendableSixteen &s) {
    s.high(-1);
}
void unknownKey(vendor::Several &s) {
    s.id(-1);
}

// The value a received sample was written from, or -1 when no value gives exactly it.
template <typename T> int valueOf(const T &s, int samples) {
    int v = -1;
    if constexpr (std::is_same_v<T, vendor::Everything>)
        v = s.s32() / -1000;
    else
        v = s.value();
    if (v < 0 || v >= samples)
        return -1;
    T expected;
    fill(expected, v);
    return expected == s ? v : -1;
}

// The instance of a received sample (its key), or -1.
template <typename T> int instanceOf(const T &s) {
    for (int k = 0; k < VENDOR_INSTANCES; ++k) {
        T expected;
        fill(expected, k);
        bool same;
        if constexpr (std::is_same_v<T, vendor::Everything> ||
                      std::is_same_v<T, vendor::Appendable>)
            same = expected.name() == s.name();
        else if constexpr (std::is_same_v<T, vendor::Sixteen> ||
                           std::is_same_v<T, vendor::AppendableSixteen>)
            same = expected.high() == s.high() && expected.low() == s.low();
        else
            same = expected.id() == s.id() && expected.tag() == s.tag();
        if (same)
            return k;
    }
    return -1;
}

template <typename PubSub, typename T>
int run(DomainParticipant *pp, const std::string &mode, const char *topicName, int samples,
        const std::string &option) {
    TypeSupport type(new PubSub());
    if (type.register_type(pp) != ReturnCode_t::RETCODE_OK)
        return 2;
    Topic *topic = pp->create_topic(topicName, type.get_type_name(), TOPIC_QOS_DEFAULT);
    if (topic == nullptr)
        return 2;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    if (mode == "pub") {
        std::signal(SIGUSR1, start);
        Publisher *pub = pp->create_publisher(PUBLISHER_QOS_DEFAULT);
        DataWriterQos q = DATAWRITER_QOS_DEFAULT;
        q.reliability().kind = RELIABLE_RELIABILITY_QOS;
        // A write into a full history waits for the readers rather than failing after 100 ms:
        // a reader under load (a sanitized service) acknowledges a long burst slowly.
        q.reliability().max_blocking_time = eprosima::fastrtps::Duration_t(30, 0);
        q.history().kind = KEEP_ALL_HISTORY_QOS;
        q.writer_data_lifecycle().autodispose_unregistered_instances = vendorAutodispose != 0;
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
        while (!started && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        T s;
        for (int v = 0; v < samples; ++v) {
            fill(s, v);
            if (!wr->write(&s))
                return 4;
        }
        fill(s, 0);
        if (wr->dispose(&s, HANDLE_NIL) != ReturnCode_t::RETCODE_OK)
            return 5;
        fill(s, 1);
        if (wr->unregister_instance(&s, HANDLE_NIL) != ReturnCode_t::RETCODE_OK)
            return 6;
        // Disposes of an instance no reader knows (registering sends nothing).
        unknownKey(s);
        if (wr->register_instance(&s) == HANDLE_NIL)
            return 5;
        for (int i = 0; i < 3; ++i)
            if (wr->dispose(&s, HANDLE_NIL) != ReturnCode_t::RETCODE_OK)
                return 5;
        eprosima::fastrtps::Duration_t acknowledged;
        acknowledged.seconds = 30;
        return wr->wait_for_acknowledgments(acknowledged) == ReturnCode_t::RETCODE_OK ? 0 : 7;
    }
    Subscriber *sub = pp->create_subscriber(SUBSCRIBER_QOS_DEFAULT);
    DataReaderQos q = DATAREADER_QOS_DEFAULT;
    q.reliability().kind = RELIABLE_RELIABILITY_QOS;
    q.history().kind = KEEP_ALL_HISTORY_QOS;
    if (option == "durable")
        q.durability().kind = TRANSIENT_LOCAL_DURABILITY_QOS;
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
    std::vector<char> once(static_cast<size_t>(samples), 0);
    VendorSeen seen = {};
    std::vector<InstanceHandle_t> handles(VENDOR_INSTANCES);
    while (std::chrono::steady_clock::now() < end && !vendorComplete(&seen, samples)) {
        T s;
        SampleInfo info;
        if (rd->take_next_sample(&s, &info) != ReturnCode_t::RETCODE_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // A sample without data has no fields: its instance is known by its handle.
        int k = -1;
        if (info.valid_data) {
            k = instanceOf(s);
            if (k >= 0)
                handles[static_cast<size_t>(k)] = info.instance_handle;
        } else {
            for (size_t i = 0; i < handles.size(); ++i)
                if (handles[i] == info.instance_handle)
                    k = static_cast<int>(i);
        }
        if (k < 0) {
            ++seen.bad;
            continue;
        }
        seen.state[k] = info.instance_state == ALIVE_INSTANCE_STATE                ? 'A'
                        : info.instance_state == NOT_ALIVE_DISPOSED_INSTANCE_STATE ? 'D'
                                                                                   : 'U';
        if (!info.valid_data)
            continue;
        const int v = valueOf(s, samples);
        if (v < 0 || v % VENDOR_INSTANCES != k || once[static_cast<size_t>(v)]) {
            std::printf("unexpected sample of instance %d\n", k);
            ++seen.bad;
            continue;
        }
        once[static_cast<size_t>(v)] = 1;
        ++seen.samples;
    }
    return vendorReport(&seen, samples);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: FastPeer pub|sub <domain> everything|sixteen|several|"
                             "appendable|appendablesixteen <samples> [durable|short|autodispose]\n");
        return 64;
    }
    const std::string option = argc == 6 ? argv[5] : "";
    vendorShortKeys = option == "short";
    vendorAutodispose = option == "autodispose";
    const std::string mode = argv[1], typeName = argv[3];
    const int samples = std::atoi(argv[4]);
    DomainParticipant *pp = fastLoopbackParticipant(std::atoi(argv[2]));
    if (pp == nullptr)
        return 2;
    const std::string topic = "Vendor_" + typeName;
    const char *name = topic.c_str();
    int rc =
        typeName == "everything"
            ? run<vendor::EverythingPubSubType, vendor::Everything>(pp, mode, name, samples, option)
        : typeName == "sixteen"
            ? run<vendor::SixteenPubSubType, vendor::Sixteen>(pp, mode, name, samples, option)
        : typeName == "appendable"
            ? run<vendor::AppendablePubSubType, vendor::Appendable>(pp, mode, name, samples, option)
        : typeName == "appendablesixteen"
            ? run<vendor::AppendableSixteenPubSubType, vendor::AppendableSixteen>(pp, mode, name,
                                                                                  samples, option)
            : run<vendor::SeveralPubSubType, vendor::Several>(pp, mode, name, samples, option);
    pp->delete_contained_entities();
    DomainParticipantFactory::get_instance()->delete_participant(pp);
    return rc;
}
