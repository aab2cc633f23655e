// qel_dds_relay <domain in> <domain out> <seconds> [topic]
//
// Forwards ddsperf's data topic ("DDSPerfRDataKS", or the topic given; type KeyedSeq) from one
// domain to another as serialized samples: take a batch, write each sample (and any dispose or
// unregister, also when folded into a valid sample's instance state), flush the batch. Prints what
// it forwarded.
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
#include "router/ddsAdapter/DdsInstanceStateFolding.h"

namespace {

std::atomic<bool> gStop{false};
void onSignal(int) {
    gStop = true;
}

const char *kTopic = "DDSPerfRDataKS";

// Writes one sample, or its dispose or unregister, as the writer lets it: a full writer blocks for
// its max_blocking_time and the write is tried again, so nothing is dropped, until a stop asks
// the relay to give up (then it stops within one blocking time).
template <typename Write> bool writeWithBackPressure(Write write) {
    for (;;) {
        DDS_ReturnCode_t rc = write();
        if (rc != DDS_RETCODE_TIMEOUT || gStop)
            return rc == DDS_RETCODE_OK;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc > 5 || std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: qel_dds_relay <domain in> <domain out> <seconds> [topic] "
                             "(with CYCLONEDDS_URI set)\n");
        return 64;
    }
    const char *topicName = argc == 5 ? argv[4] : kTopic;
    int seconds = std::atoi(argv[3]);
    DDS_TypeCode *type = qel::bench::keyedSeqType();
    DDS_Topic *inTopic = nullptr, *outTopic = nullptr;
    DDS_DomainParticipant *in =
        qel::bench::keyedSeqParticipant(std::atoi(argv[1]), type, &topicName, &inTopic, 1);
    DDS_DomainParticipant *out =
        qel::bench::keyedSeqParticipant(std::atoi(argv[2]), type, &topicName, &outTopic, 1);
    if (type == nullptr || in == nullptr || out == nullptr)
        return 2;

    // The reader keeps the layer's bounded resource limits: when the relay falls behind, its
    // reader refuses what it cannot hold and the reliable protocol slows the publisher down.
    struct DDS_DataReaderQos rq;
    DDS_DataReaderQos_initialize(&rq);
    rq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    rq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    const char *batch = std::getenv("QEL_RELAY_BATCH");
    rq.reader_resource_limits.max_samples_per_read = batch != nullptr ? std::atoi(batch) : 256;
    const char *limit = std::getenv("QEL_RELAY_MAX_SAMPLES");
    if (limit != nullptr)
        rq.resource_limits.max_samples = std::atoi(limit);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(in, nullptr, nullptr, 0);
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        sub, DDS_Topic_as_topicdescription(inTopic), &rq, nullptr, 0);
    DDS_DataReaderQos_finalize(&rq);

    struct DDS_DataWriterQos wq;
    DDS_DataWriterQos_initialize(&wq);
    wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    wq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    wq.batch.enable = DDS_BOOLEAN_TRUE;
    wq.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(out, nullptr, nullptr, 0);
    DDS_DataWriter *writer = DDS_Publisher_create_datawriter(pub, outTopic, &wq, nullptr, 0);
    DDS_DataWriterQos_finalize(&wq);
    if (reader == nullptr || writer == nullptr)
        return 2;

    DDS_ReadCondition *ready = DDS_DataReader_create_readcondition(
        reader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    DDS_WaitSet *ws = DDS_WaitSet_new();
    DDS_WaitSet_attach_condition(ws, DDS_ReadCondition_as_condition(ready));
    struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
    const DDS_Duration_t tick = {0, 100000000};

    qel::router::InstanceStateFolding folding;
    std::vector<int> stateChanges;
    long long written = 0, disposed = 0, unregistered = 0, failed = 0;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!gStop && std::chrono::steady_clock::now() < end) {
        if (DDS_WaitSet_wait(ws, &active, &tick) == DDS_RETCODE_TIMEOUT)
            continue;
        while (!gStop) {
            DDS_SerializedSample *samples = nullptr;
            DDS_Long count = 0;
            struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
            if (DDS_DataReader_read_or_take_serialized(
                    reader, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                    DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK)
                break;
            // Samples go out as they come; each dispose or unregister where the engine's
            // folding rule places it.
            DDS_SampleInfo **infoArray = DDS_SampleInfoSeq_get_discontiguous_buffer(&infos);
            folding.fold(reader, infoArray, count, stateChanges);
            size_t next = 0;
            for (DDS_Long i = 0; i < count; ++i) {
                const DDS_SampleInfo *info = infoArray[i];
                struct DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
                DDS_WriteParams_from_sample_info(&params, info);
                if (info->valid_data) {
                    if (writeWithBackPressure([&] {
                            return DDS_DataWriter_write_serialized(writer, &samples[i], &params);
                        }))
                        ++written;
                    else
                        ++failed;
                }
                for (; next < stateChanges.size() && stateChanges[next] == i; ++next) {
                    bool dispose = info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
                    if (!writeWithBackPressure([&] {
                            return dispose ? DDS_DataWriter_dispose_serialized(writer, &samples[i],
                                                                               &params)
                                           : DDS_DataWriter_unregister_serialized(
                                                 writer, &samples[i], &params);
                        }))
                        ++failed;
                    else if (dispose)
                        ++disposed;
                    else
                        ++unregistered;
                }
            }
            DDS_DataReader_return_loan_serialized(reader, samples, &infos);
            DDS_DataWriter_flush(writer);
        }
    }
    std::printf("relay: written %lld disposed %lld unregistered %lld failed %lld\n", written,
                disposed, unregistered, failed);
    std::fflush(stdout);
    DDS_ConditionSeq_finalize(&active);
    DDS_WaitSet_delete(ws);
    DDS_DomainParticipant_delete_contained_entities(in);
    DDS_DomainParticipant_delete_contained_entities(out);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, in);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, out);
    qel::bench::deleteType(type);
    // A stop gives up on what a full writer could not send yet; that is not a failure.
    return failed == 0 || gStop ? 0 : 1;
}
