// qel_dds_relay <domain in> <domain out> <seconds>
//
// Forwards ddsperf's data topic ("DDSPerfRDataKS", type KeyedSeq) from one domain to another as
// serialized samples: take a batch, write each sample (and any dispose or unregister, also when
// folded into a valid sample's instance state), flush the batch. Prints what it forwarded.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "dds/WaitSet.h"
#include "router/ddsAdapter/DdsInstanceStateFolding.h"
#include "xtypes/TypeCodeFactory.h"

namespace {

std::atomic<bool> gStop{false};
void onSignal(int) {
    gStop = true;
}

const char *kTopic = "DDSPerfRDataKS";
const char *kType = "KeyedSeq";

// struct KeyedSeq { uint32 seq; @key uint32 keyval; sequence<octet> baggage; }, final.
DDS_TypeCode *keyedSeqType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc =
        DDS_TypeCodeFactory_create_struct_tc(f, kType, DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode *octets = DDS_TypeCodeFactory_create_sequence_tc(f, 0, &DDS_g_tc_octet, &ex);
    DDS_TypeCode_add_member(tc, "seq", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_ulong,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "keyval", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_ulong,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "baggage", DDS_TYPECODE_MEMBER_ID_INVALID, octets,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCodeFactory_delete_tc(f, octets, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? tc : nullptr;
}

DDS_DomainParticipant *participant(int domain, const DDS_TypeCode *type, DDS_Topic **topic) {
    DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, nullptr, nullptr, DDS_STATUS_MASK_NONE);
    if (p == nullptr || DDS_DomainParticipant_register_type_code(p, kType, type) != DDS_RETCODE_OK)
        return nullptr;
    *topic = DDS_DomainParticipant_create_topic(p, kTopic, kType, nullptr, nullptr, 0);
    return *topic != nullptr ? p : nullptr;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(
            stderr,
            "usage: qel_dds_relay <domain in> <domain out> <seconds> (with CYCLONEDDS_URI set)\n");
        return 64;
    }
    int seconds = std::atoi(argv[3]);
    DDS_TypeCode *type = keyedSeqType();
    DDS_Topic *inTopic = nullptr, *outTopic = nullptr;
    DDS_DomainParticipant *in = participant(std::atoi(argv[1]), type, &inTopic);
    DDS_DomainParticipant *out = participant(std::atoi(argv[2]), type, &outTopic);
    if (type == nullptr || in == nullptr || out == nullptr)
        return 2;

    struct DDS_DataReaderQos rq;
    DDS_DataReaderQos_initialize(&rq);
    rq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    rq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    const char *batch = std::getenv("QEL_RELAY_BATCH");
    rq.reader_resource_limits.max_samples_per_read = batch != nullptr ? std::atoi(batch) : 256;
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(in, nullptr, nullptr, 0);
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        sub, DDS_Topic_as_topicdescription(inTopic), &rq, nullptr, 0);
    DDS_DataReaderQos_finalize(&rq);

    struct DDS_DataWriterQos wq;
    DDS_DataWriterQos_initialize(&wq);
    wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    wq.reliability.max_blocking_time = DDS_Duration_t{10, 0}; // back-pressure, never loss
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
        for (;;) {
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
                    if (DDS_DataWriter_write_serialized(writer, &samples[i], &params) ==
                        DDS_RETCODE_OK)
                        ++written;
                    else
                        ++failed;
                }
                for (; next < stateChanges.size() && stateChanges[next] == i; ++next) {
                    if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
                        if (DDS_DataWriter_dispose_serialized(writer, &samples[i], &params) ==
                            DDS_RETCODE_OK)
                            ++disposed;
                    } else if (DDS_DataWriter_unregister_serialized(writer, &samples[i],
                                                                    &params) == DDS_RETCODE_OK) {
                        ++unregistered;
                    }
                }
            }
            DDS_DataReader_return_loan_serialized(reader, samples, &infos);
            DDS_DataWriter_flush(writer);
        }
    }
    std::printf("relay: written %lld disposed %lld unregistered %lld failed %lld\n", written,
                disposed, unregistered, failed);
    DDS_ConditionSeq_finalize(&active);
    DDS_WaitSet_delete(ws);
    DDS_DomainParticipant_delete_contained_entities(in);
    DDS_DomainParticipant_delete_contained_entities(out);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, in);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, out);
    DDS_ExceptionCode_t ex;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    return failed == 0 ? 0 : 1;
}
