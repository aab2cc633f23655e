// qel_routing_probe ping <domain> <seconds> | pong <domain> <seconds>
//
// Round trips through routes: ping writes a sample on "RoutingProbePing" and waits for the same
// sequence number back on "RoutingProbePong"; pong answers each ping it reads. With ping and pong
// on one domain the round trip is direct; on two domains it crosses a route each way. One ping is
// outstanding at a time. Ping prints the count, median and 99th percentile of the round trips
// after a warm-up, in microseconds, and how many pings got no answer within a second.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KeyedSeq.hpp"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/WaitSet.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> gStop{false};
void onSignal(int) {
    gStop = true;
}

const char *kTopics[] = {"RoutingProbePing", "RoutingProbePong"};
const int kWarmUp = 200;

struct Endpoints {
    DDS_TypeCode *type = nullptr;
    DDS_DomainParticipant *participant = nullptr;
    DDS_DataReader *reader = nullptr;
    DDS_DataWriter *writer = nullptr;
    DDS_ReadCondition *ready = nullptr;
    DDS_WaitSet *waitSet = nullptr;

    // Reads one topic and writes the other, reliably and keep-all like the routes.
    bool open(int domain, int readTopic) {
        DDS_Topic *topics[2] = {nullptr, nullptr};
        type = qel::bench::keyedSeqType();
        if (type == nullptr)
            return false;
        participant = qel::bench::keyedSeqParticipant(domain, type, kTopics, topics, 2);
        if (participant == nullptr)
            return false;
        struct DDS_DataReaderQos rq;
        DDS_DataReaderQos_initialize(&rq);
        rq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        rq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        DDS_Subscriber *sub =
            DDS_DomainParticipant_create_subscriber(participant, nullptr, nullptr, 0);
        reader = DDS_Subscriber_create_datareader(
            sub, DDS_Topic_as_topicdescription(topics[readTopic]), &rq, nullptr, 0);
        DDS_DataReaderQos_finalize(&rq);
        struct DDS_DataWriterQos wq;
        DDS_DataWriterQos_initialize(&wq);
        wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        wq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        DDS_Publisher *pub =
            DDS_DomainParticipant_create_publisher(participant, nullptr, nullptr, 0);
        writer = DDS_Publisher_create_datawriter(pub, topics[1 - readTopic], &wq, nullptr, 0);
        DDS_DataWriterQos_finalize(&wq);
        if (reader == nullptr || writer == nullptr)
            return false;
        ready = DDS_DataReader_create_readcondition(reader, DDS_NOT_READ_SAMPLE_STATE,
                                                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
        waitSet = DDS_WaitSet_new();
        return ready != nullptr && waitSet != nullptr &&
               DDS_WaitSet_attach_condition(waitSet, DDS_ReadCondition_as_condition(ready)) ==
                   DDS_RETCODE_OK;
    }

    ~Endpoints() {
        if (waitSet != nullptr)
            DDS_WaitSet_delete(waitSet);
        if (participant != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
        }
        if (type != nullptr)
            qel::bench::deleteType(type);
    }

    bool write(uint32_t seq) {
        std::vector<DDS_Octet> bytes = qel::bench::keyedSeqBytes(seq, 0);
        DDS_SerializedSample sample = {bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()),
                                       DDS_BOOLEAN_FALSE, nullptr};
        return DDS_DataWriter_write_serialized(writer, &sample, &DDS_WRITEPARAMS_DEFAULT) ==
               DDS_RETCODE_OK;
    }

    // Waits up to the timeout for data; hands each valid sample's sequence number to the visitor.
    template <typename Visit> void take(const DDS_Duration_t &timeout, Visit visit) {
        struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
        if (DDS_WaitSet_wait(waitSet, &active, &timeout) == DDS_RETCODE_OK) {
            DDS_SerializedSample *samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_serialized(reader, &samples, &count, &infos,
                                                       DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                       DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                                       DDS_BOOLEAN_TRUE) == DDS_RETCODE_OK) {
                DDS_SampleInfo **info = DDS_SampleInfoSeq_get_discontiguous_buffer(&infos);
                for (DDS_Long i = 0; i < count; ++i) {
                    if (info[i]->valid_data)
                        visit(qel::bench::keyedSeqSeq(samples[i].buffer, samples[i].length));
                }
                DDS_DataReader_return_loan_serialized(reader, samples, &infos);
            }
        }
        DDS_ConditionSeq_finalize(&active);
    }
};

int pong(Endpoints &e, Clock::time_point end) {
    const DDS_Duration_t tick = {0, 100000000};
    long long answered = 0;
    while (!gStop && Clock::now() < end) {
        e.take(tick, [&](uint32_t seq) { answered += e.write(seq) ? 1 : 0; });
    }
    std::printf("pong: answered %lld\n", answered);
    return 0;
}

int ping(Endpoints &e, Clock::time_point end) {
    const DDS_Duration_t tick = {0, 10000000};
    std::vector<double> rtts;
    long long unanswered = 0;
    for (uint32_t seq = 1; !gStop && Clock::now() < end; ++seq) {
        Clock::time_point sent = Clock::now();
        if (!e.write(seq))
            return 2;
        bool answered = false;
        // Routes are matched only once the pong's writer is discovered through them: until the
        // first answer, a ping that stays unanswered is simply sent again.
        while (!answered && !gStop && Clock::now() - sent < std::chrono::seconds(1)) {
            e.take(tick, [&](uint32_t got) {
                if (got == seq) {
                    answered = true;
                    rtts.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
                }
            });
        }
        if (!answered && !rtts.empty())
            ++unanswered;
    }
    if (rtts.size() <= static_cast<size_t>(kWarmUp)) {
        std::printf("ping: too few round trips (%zu)\n", rtts.size());
        return 3;
    }
    rtts.erase(rtts.begin(), rtts.begin() + kWarmUp);
    std::sort(rtts.begin(), rtts.end());
    std::printf("ping: round trips %zu median %.1f us p99 %.1f us unanswered %lld\n", rtts.size(),
                rtts[rtts.size() / 2], rtts[rtts.size() * 99 / 100], unanswered);
    return unanswered == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || (std::strcmp(argv[1], "ping") != 0 && std::strcmp(argv[1], "pong") != 0) ||
        std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: qel_routing_probe ping|pong <domain> <seconds> "
                             "(with CYCLONEDDS_URI set)\n");
        return 64;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    bool isPing = std::strcmp(argv[1], "ping") == 0;
    Endpoints e;
    if (!e.open(std::atoi(argv[2]), isPing ? 1 : 0))
        return 2;
    Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    return isPing ? ping(e, end) : pong(e, end);
}
