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
// with the rate over the samples' arrival times and the losses as sequence gaps per key.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "KeyedSeq.hpp"
#include "dds/DataReader.h"
#include "dds/Subscriber.h"
#include "dds/WaitSet.h"

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

uint32_t key_of(const DDS_Octet *bytes, DDS_UnsignedLong length) {
    uint32_t key = 0;
    if (length >= 12)
        std::memcpy(&key, bytes + 8, 4);
    return key;
}

// What the taking thread saw; `rows` and `last_ns` are read by the main thread meanwhile.
struct Feed {
    std::atomic<long long> rows{0};
    std::atomic<long long> last_ns{0};
    Clock::time_point first{};
    double cpu_start = 0, cpu_end = 0;
    // Per key: the first and last sequence numbers seen.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> ranges;

    // Takes everything the reader holds.
    void take(DDS_DataReader *reader) {
        for (;;) {
            DDS_SerializedSample *samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_serialized(
                    reader, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK)
                return;
            if (rows == 0) {
                first = Clock::now();
                cpu_start = thread_cpu_seconds();
            }
            long long taken = 0;
            for (DDS_Long i = 0; i < count; ++i) {
                if (samples[i].key_only)
                    continue;
                const uint32_t seq = qel::bench::keyedSeqSeq(samples[i].buffer, samples[i].length);
                auto range =
                    ranges.try_emplace(key_of(samples[i].buffer, samples[i].length), seq, seq);
                range.first->second.second = seq;
                ++taken;
            }
            DDS_DataReader_return_loan_serialized(reader, samples, &infos);
            cpu_end = thread_cpu_seconds();
            last_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          Clock::now().time_since_epoch())
                          .count();
            rows += taken;
        }
    }
    Clock::time_point last() const { return Clock::time_point(std::chrono::nanoseconds(last_ns)); }
};

void on_data_available(void *feed, DDS_DataReader *reader) {
    static_cast<Feed *>(feed)->take(reader);
}

// Until samples came and then stopped for a second, or none came before `give_up`.
bool feeding(const Feed &feed, Clock::time_point give_up) {
    return feed.rows == 0 ? Clock::now() < give_up
                          : Clock::now() - feed.last() < std::chrono::seconds(1);
}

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
    if (listener) {
        while (feeding(feed, give_up))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DDS_DataReader_set_listener(reader, nullptr, DDS_STATUS_MASK_NONE);
    } else {
        DDS_ReadCondition *ready = DDS_DataReader_create_readcondition(
            reader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
        DDS_WaitSet *waitset = DDS_WaitSet_new();
        DDS_WaitSet_attach_condition(waitset, DDS_ReadCondition_as_condition(ready));
        struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
        const DDS_Duration_t tick = {0, 100000000};
        while (feeding(feed, give_up)) {
            if (DDS_WaitSet_wait(waitset, &active, &tick) != DDS_RETCODE_TIMEOUT)
                feed.take(reader);
        }
        DDS_ConditionSeq_finalize(&active);
        DDS_WaitSet_delete(waitset);
    }
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    qel::bench::deleteType(type);

    long long expected = 0;
    for (const auto &[key, range] : feed.ranges)
        expected += static_cast<long long>(range.second - range.first) + 1;
    const long long rows = feed.rows;
    const double seconds = std::chrono::duration<double>(feed.last() - feed.first).count();
    const double cpu = feed.cpu_end - feed.cpu_start;
    std::printf("rows %lld rate %.0f lost %lld cpu %.0f\n", rows,
                seconds > 0 ? static_cast<double>(rows) / seconds : 0.0, expected - rows,
                cpu > 0 ? static_cast<double>(rows) / cpu : 0.0);
    return 0;
}
