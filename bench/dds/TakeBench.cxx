// qel_dds_take_bench [rounds]
//
// Take and return of a batch of 256 serialized samples (16 instances of a keyed type) from a
// reader fed by a writer of the same participant: counts the heap allocations of each take and
// return (the steady state should make none) and the time per sample. Writing the next batch is
// neither timed nor counted. Each sample taken goes through the reader's check for copies of
// samples taken before (the writer gives it its sequence number); instructions per sample:
// valgrind --tool=callgrind --toggle-collect=DDS_DataReader_read_or_take_serialized
// --toggle-collect=DDS_DataReader_return_loan_serialized qel_dds_take_bench 200
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AllocationCounter.hpp"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "xtypes/TypeCodeFactory.h"

namespace {

// Each batch gives every instance 256 / 16 = 16 samples. A round passes only if a single take
// returns exactly kBatch samples.
constexpr int kBatch = 256;
constexpr int kInstances = 16;
// These rounds come before the requested ones and run the same steps, but their time and
// allocations are left out of the totals, so first-use allocations don't count against the steady
// state. With 2000 rounds asked for, the loop runs 2020 times.
constexpr int kWarmupRounds = 20;

// Builds a final struct with a string key of at most 32 characters and a long. The caller owns the
// result and deletes it after the samples and the participant that use it.
DDS_TypeCode *makeType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc =
        DDS_TypeCodeFactory_create_struct_tc(f, "BenchType", DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode *str = DDS_TypeCodeFactory_create_string_tc(f, 32, &ex);
    DDS_TypeCode_add_member(tc, "name", DDS_TYPECODE_MEMBER_ID_INVALID, str,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "value", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    // The string type code was needed only to add the member, so it is released here, while the
    // struct lives on.
    DDS_TypeCodeFactory_delete_tc(f, str, &ex);
    return tc;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "set CYCLONEDDS_URI (source scripts/env.sh)\n");
        return 2;
    }
    DDS_TypeCode *type = makeType();
    DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, 223, nullptr, nullptr, 0);
    if (p == nullptr)
        return 2;
    // Registration has to come before the topic, which refers to the type by this name.
    DDS_DomainParticipant_register_type_code(p, "BenchType", type);
    DDS_Topic *topic =
        DDS_DomainParticipant_create_topic(p, "TakeBench", "BenchType", nullptr, nullptr, 0);
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(p, nullptr, nullptr, 0);
    DDS_Subscriber *sub = DDS_DomainParticipant_create_subscriber(p, nullptr, nullptr, 0);
    DDS_DataWriterQos wq;
    DDS_DataWriterQos_initialize(&wq);
    wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    // Keep-all on both sides holds the whole batch until the take. Keeping only the last sample of
    // each instance would leave 16 of the 256, and the count check would fail.
    wq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(pub, topic, &wq, nullptr, 0);
    DDS_DataReaderQos rq;
    DDS_DataReaderQos_initialize(&rq);
    rq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    rq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    DDS_DataReader *r = DDS_Subscriber_create_datareader(sub, DDS_Topic_as_topicdescription(topic),
                                                         &rq, nullptr, 0);
    if (w == nullptr || r == nullptr)
        return 2;
    DDS_DynamicData *samples[kInstances];
    for (int i = 0; i < kInstances; ++i) {
        samples[i] = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        // The name is the key, so 16 different names make 16 instances. It is set once here, and
        // later rounds change only the value.
        DDS_DynamicData_set_string(samples[i], "name", 0,
                                   ("instance-" + std::to_string(i)).c_str());
    }

    long allocations = 0;
    long taken = 0;
    std::chrono::nanoseconds elapsed{0};
    for (int round = 0; round < kWarmupRounds + rounds; ++round) {
        for (int i = 0; i < kBatch; ++i) {
            DDS_DynamicData_set_long(samples[i % kInstances], "value", 0, i);
            // With a nil handle the writer finds the instance from the key in the sample.
            DDS_DataWriter_write_untypedI(w, samples[i % kInstances], &DDS_HANDLE_NIL);
        }
        bool measured = round >= kWarmupRounds;
        DDS_SerializedSample *raw = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // The counter covers all threads of the process and is never reset, so each round works
        // with the difference from this reading.
        long before = qel::bench::gAllocations.load();
        qel::bench::gCounting = measured;
        auto start = std::chrono::steady_clock::now();
        // Nothing waits for data here: the batch just written must already be in the reader.
        // Taking, rather than reading, empties the reader for the next round.
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_serialized(
            r, &raw, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
            DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
        // Giving the loan back is part of the measured cost, so it comes before the second clock
        // reading.
        if (rc == DDS_RETCODE_OK)
            DDS_DataReader_return_loan_serialized(r, raw, &infos);
        auto end = std::chrono::steady_clock::now();
        qel::bench::gCounting = false;
        if (rc != DDS_RETCODE_OK || count != kBatch) {
            std::fprintf(stderr, "take returned %d with %d samples\n", rc, count);
            return 1;
        }
        if (measured) {
            elapsed += end - start;
            allocations += qel::bench::gAllocations.load() - before;
            taken += count;
        }
    }
    // Allocations are divided by rounds, time by samples. For 2000 rounds, taken is 512000, so
    // 51.2 ms in total prints as 100.0 ns per sample.
    std::printf("take+return of %d serialized samples: %.2f allocations per take, %.1f ns per "
                "sample (%d rounds)\n",
                kBatch, static_cast<double>(allocations) / rounds,
                static_cast<double>(elapsed.count()) / static_cast<double>(taken), rounds);
    for (auto *s : samples)
        DDS_DynamicData_delete(s);
    DDS_DataReaderQos_finalize(&rq);
    DDS_DataWriterQos_finalize(&wq);
    // A participant can't be deleted while it still contains entities, so the topic, reader,
    // writer and their parents go first.
    DDS_DomainParticipant_delete_contained_entities(p);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    DDS_ExceptionCode_t ex;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    return 0;
}
