// A late-joining reader made with our DDS layer, in a process of its own, for the persisted-topic
// tests.
//   LateReaderPeer <domain> <topic> <expected> <copies>: a TRANSIENT reader that takes
// persist::Keyed samples and a witness that only reads (so keeps every copy); once the taker has
// `expected` valid samples and the witness `copies`, and half a second later (for stray copies),
// prints "take <id> <value> <original writer GUID in hex> <original sequence number>" per sample
// taken and "witness <count>", and exits 0 (1 when that did not happen within 60 s).
//   LateReaderPeer <domain> <topic> <expected> <copies> <partition> [<role>]: the same in that
// partition, the readers of the durable subscription `role` when given.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KeyedSample.hpp"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"

namespace {

using namespace qel::persistence::testing;

DDS_DataReader *transientReader(DDS_Subscriber *sub, DDS_Topic *topic, const char *role) {
    DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_Subscriber_get_default_datareader_qos_w_topic_name(sub, &q, "");
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    if (role != nullptr)
        DDS_String_replace(&q.subscription_name.role_name, role);
    DDS_DataReader *reader =
        DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(topic), &q, nullptr, 0);
    DDS_DataReaderQos_finalize(&q);
    return reader;
}

// Reads (take: takes) the valid samples there are; each one's line into `lines`.
size_t poll(DDS_DataReader *reader, bool take, std::vector<std::string> &lines) {
    DDS_SerializedSample *samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    if (DDS_DataReader_read_or_take_serialized(
            reader, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
            take ? DDS_ANY_SAMPLE_STATE : DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
            DDS_ANY_INSTANCE_STATE, take ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK)
        return 0;
    size_t valid = 0;
    for (DDS_Long i = 0; i < count; ++i) {
        const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
        if (!info->valid_data)
            continue;
        ++valid;
        const KeyedValue v = keyedValue(samples[i].buffer);
        const DDS_SequenceNumber_t &sn = info->original_publication_virtual_sequence_number;
        const long long seq = (static_cast<long long>(sn.high) << 32) | sn.low;
        lines.push_back("take " + std::to_string(v.id) + " " + std::to_string(v.value) + " " +
                        guidHex(info->original_publication_virtual_guid) + " " +
                        std::to_string(seq));
    }
    DDS_DataReader_return_loan_serialized(reader, samples, &infos);
    return valid;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5 || argc > 7)
        return 64;
    const char *partition = argc >= 6 ? argv[5] : nullptr;
    const char *role = argc >= 7 ? argv[6] : nullptr;
    const size_t expected = std::strtoul(argv[3], nullptr, 10);
    const size_t copies = std::strtoul(argv[4], nullptr, 10);
    DDS_TypeCode *type = keyedType();
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, std::atoi(argv[1]), nullptr, nullptr, 0);
    if (participant == nullptr || DDS_DomainParticipant_register_type_code(
                                      participant, kKeyedTypeName, type) != DDS_RETCODE_OK)
        return 2;
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant, argv[2], kKeyedTypeName,
                                                          nullptr, nullptr, 0);
    DDS_SubscriberQos subQos;
    DDS_SubscriberQos_initialize(&subQos);
    if (partition != nullptr)
        DDS_StringSeq_from_array(&subQos.partition.name, &partition, 1);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(participant, &subQos, nullptr, 0);
    DDS_SubscriberQos_finalize(&subQos);
    DDS_DataReader *taker =
        topic != nullptr && sub != nullptr ? transientReader(sub, topic, role) : nullptr;
    DDS_DataReader *witness = taker != nullptr ? transientReader(sub, topic, role) : nullptr;
    if (witness == nullptr)
        return 2;
    std::vector<std::string> taken, read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto pollBoth = [&] {
        poll(taker, true, taken);
        poll(witness, false, read);
    };
    while ((taken.size() < expected || read.size() < copies) &&
           std::chrono::steady_clock::now() < deadline) {
        pollBoth();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool complete = taken.size() >= expected && read.size() >= copies;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pollBoth();
    for (const std::string &line : taken)
        std::printf("%s\n", line.c_str());
    std::printf("witness %zu\n", read.size());
    std::fflush(stdout);
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    return complete ? 0 : 1;
}
