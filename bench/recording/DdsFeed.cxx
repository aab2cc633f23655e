// qel_dds_feed <domain> <seconds> [waitset|listener]
//
// The feed a recorder gets on this machine, without the recorder: a plain reader of the platform
// DDS layer on ddsperf's data topic ("DDSPerfRDataKS", type KeyedSeq) with the recorder's QoS
// (reliable, keep-all, the layer's default resource limits), in a process of its own, taking the
// samples serialized as the engine's DDS adapter does and dropping them. With "waitset" (the
// default) a thread of its own waits for data and takes it, handed over from the receive thread
// as the engine's session threads are; with "listener" the receive thread takes in the reader's
// data-available callback, as ddsperf's own subscriber does. Waits up to `seconds` for the
// publisher and stops once samples stop for a second; prints
//   rows <n> rate <samples/s> lost <n> cpu <samples per CPU second of the taking thread>
//   process <CPU microseconds of the whole process per sample>
// the last less sensitive to the machine's load than the rate: what receiving, storing and
// taking a sample cost, on every thread.
// with the rate over the samples' arrival times and the losses as sequence gaps per key.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>

#include "KeyedSeq.hpp"
#include "dds/DataReader.h"
#include "dds/Subscriber.h"
#include "dds/WaitSet.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

uint32_t key_of(const DDS_Octet *bytes, DDS_UnsignedLong length) {
    uint32_t key = 0;
    if (length >= 12)
        std::memcpy(&key, bytes + 8, 4);
    return key;
}

// What the taking thread saw. It reads no clock per take (a thread's CPU clock is a system
// call, as costly as a small take): the main thread notes when `rows` last grew and reads the
// taking thread's CPU clock then.
struct Feed {
    std::atomic<long long> rows{0};
    std::atomic<bool> started{false}; // `first`, `cpu_clock` and `cpu_start` are set
    Clock::time_point first{};
    clockid_t cpu_clock{};
    double cpu_start = 0;
    // Per key: the first and last sequence numbers seen; `last` the entry of the latest key.
    using Ranges = std::map<uint32_t, std::pair<uint32_t, uint32_t>>;
    Ranges ranges;
    Ranges::iterator last = ranges.end();

    // Takes what the reader holds, a batch at a time as the engine's DDS adapter does; only a
    // full batch may have left some behind (the next wake or callback is for what comes later).
    void take(DDS_DataReader *reader) {
        constexpr DDS_Long kBatch = 1024;
        for (DDS_Long count = kBatch; count == kBatch;) {
            DDS_SerializedSample *samples = nullptr;
            count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_serialized(
                    reader, &samples, &count, &infos, kBatch, DDS_ANY_SAMPLE_STATE,
                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK)
                return;
            if (!started.load(std::memory_order_relaxed)) {
                first = Clock::now();
                pthread_getcpuclockid(pthread_self(), &cpu_clock);
                cpu_start = cpu_seconds(cpu_clock);
                started = true;
            }
            long long taken = 0;
            for (DDS_Long i = 0; i < count; ++i) {
                if (samples[i].key_only)
                    continue;
                const uint32_t seq = qel::bench::keyedSeqSeq(samples[i].buffer, samples[i].length);
                const uint32_t key = key_of(samples[i].buffer, samples[i].length);
                if (last == ranges.end() || last->first != key)
                    last = ranges.try_emplace(key, seq, seq).first;
                last->second.second = seq;
                ++taken;
            }
            DDS_DataReader_return_loan_serialized(reader, samples, &infos);
            rows.fetch_add(taken, std::memory_order_relaxed);
        }
    }
};

void on_data_available(void *feed, DDS_DataReader *reader) {
    static_cast<Feed *>(feed)->take(reader);
}

// Until samples came and then stopped for a second, or none came before `give_up`: the time
// samples last came and the taking thread's CPU seconds then.
struct Watch {
    long long rows = 0;
    Clock::time_point last{};
    double cpu_end = 0;

    bool feeding(const Feed &feed, Clock::time_point give_up) {
        const Clock::time_point now = Clock::now();
        const long long seen = feed.rows.load(std::memory_order_relaxed);
        if (seen != rows && feed.started) {
            rows = seen;
            last = now;
            cpu_end = cpu_seconds(feed.cpu_clock);
        }
        return rows == 0 ? now < give_up : now - last < std::chrono::seconds(1);
    }
};

} // namespace

int main(int argc, char **argv) {
    const bool listener = argc == 4 && std::strcmp(argv[3], "listener") == 0;
    if (argc < 3 || argc > 4 || (argc == 4 && !listener && std::strcmp(argv[3], "waitset") != 0) ||
        std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: qel_dds_feed <domain> <seconds> [waitset|listener] (with "
                             "CYCLONEDDS_URI set)\n");
        return 64;
    }
    const char *topic_name = "DDSPerfRDataKS";
    DDS_TypeCode *type = qel::bench::keyedSeqType();
    DDS_Topic *topic = nullptr;
    DDS_DomainParticipant *participant =
        qel::bench::keyedSeqParticipant(std::atoi(argv[1]), type, &topic_name, &topic, 1);
    if (type == nullptr || participant == nullptr)
        return 2;
    Feed feed;
    struct DDS_DataReaderListener callbacks = {};
    callbacks.listener_data = &feed;
    callbacks.on_data_available = &on_data_available;
    struct DDS_DataReaderQos qos;
    DDS_DataReaderQos_initialize(&qos);
    qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    DDS_Subscriber *subscriber =
        DDS_DomainParticipant_create_subscriber(participant, nullptr, nullptr, 0);
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        subscriber, DDS_Topic_as_topicdescription(topic), &qos, listener ? &callbacks : nullptr,
        listener ? DDS_DATA_AVAILABLE_STATUS : DDS_STATUS_MASK_NONE);
    DDS_DataReaderQos_finalize(&qos);
    if (reader == nullptr)
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);

    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    std::atomic<bool> stop{false};
    std::thread taker;
    if (!listener) {
        taker = std::thread([&] {
            DDS_ReadCondition *ready = DDS_DataReader_create_readcondition(
                reader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
            DDS_WaitSet *waitset = DDS_WaitSet_new();
            DDS_WaitSet_attach_condition(waitset, DDS_ReadCondition_as_condition(ready));
            struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
            const DDS_Duration_t tick = {0, 100000000};
            while (!stop) {
                if (DDS_WaitSet_wait(waitset, &active, &tick) != DDS_RETCODE_TIMEOUT)
                    feed.take(reader);
            }
            DDS_ConditionSeq_finalize(&active);
            DDS_WaitSet_delete(waitset);
        });
    }
    Watch watch;
    while (watch.feeding(feed, give_up))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (listener)
        DDS_DataReader_set_listener(reader, nullptr, DDS_STATUS_MASK_NONE);
    else {
        stop = true;
        taker.join();
    }
    const double process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    qel::bench::deleteType(type);

    long long expected = 0;
    for (const auto &[key, range] : feed.ranges)
        expected += static_cast<long long>(range.second - range.first) + 1;
    const long long rows = feed.rows;
    const double seconds = std::chrono::duration<double>(watch.last - feed.first).count();
    const double cpu = watch.cpu_end - feed.cpu_start;
    std::printf("rows %lld rate %.0f lost %lld cpu %.0f process %.3f\n", rows,
                seconds > 0 ? static_cast<double>(rows) / seconds : 0.0, expected - rows,
                cpu > 0 ? static_cast<double>(rows) / cpu : 0.0,
                rows > 0 ? process_cpu * 1e6 / static_cast<double>(rows) : 0.0);
    return 0;
}
