// qel_routing_churn <domain> <seconds> <writers> <topics>
//
// Short-lived publishers, one after another over the given time: each its own participant with a
// writer on one of the topics "RoutingChurn0" … "RoutingChurn<topics - 1>" (in turn), writing
// ten instances, disposing them and leaving. Used to see whether what a router keeps per remote
// participant, writer, instance and generated route goes away again.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KeyedSeq.hpp"
#include "dds/DataWriter.h"
#include "dds/Publisher.h"

namespace {

// Also the stride between publishers' keys: main passes i * kInstances as the first key, so
// publisher 3 uses keys 30 to 39 and its neighbours' ranges do not overlap with it.
const int kInstances = 10;

// Runs one publisher's whole life and returns false if the participant, the writer, or one write
// or dispose failed. The type is only borrowed: main creates it once, passes it to each call and
// deletes it after the last.
bool publishOnce(int domain, const DDS_TypeCode *type, const std::string &topicName,
                 uint32_t firstKey) {
    const char *name = topicName.c_str();
    DDS_Topic *topic = nullptr;
    DDS_DomainParticipant *p = qel::bench::keyedSeqParticipant(domain, type, &name, &topic, 1);
    bool ok = p != nullptr;
    if (ok) {
        struct DDS_DataWriterQos wq;
        DDS_DataWriterQos_initialize(&wq);
        wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        wq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(p, nullptr, nullptr, 0);
        DDS_DataWriter *writer = DDS_Publisher_create_datawriter(pub, topic, &wq, nullptr, 0);
        DDS_DataWriterQos_finalize(&wq);
        ok = writer != nullptr;
        // The first failure clears ok and ends the loop. The sequence number k starts at 0 again
        // for each publisher; only the key moves on.
        for (uint32_t k = 0; ok && k < kInstances; ++k) {
            std::vector<DDS_Octet> bytes = qel::bench::keyedSeqBytes(k, firstKey + k);
            DDS_SerializedSample sample = {bytes.data(),
                                           static_cast<DDS_UnsignedLong>(bytes.size()),
                                           DDS_BOOLEAN_FALSE, nullptr};
            // The dispose is tried only once the write has succeeded, and takes the same bytes,
            // since they carry the key that names the instance.
            ok = DDS_DataWriter_write_serialized(writer, &sample, &DDS_WRITEPARAMS_DEFAULT) ==
                     DDS_RETCODE_OK &&
                 DDS_DataWriter_dispose_serialized(writer, &sample, &DDS_WRITEPARAMS_DEFAULT) ==
                     DDS_RETCODE_OK;
        }
    }
    // Also reached when the writer could not be created or a write failed. The contained entities
    // go first, because DDS refuses to delete a participant that still has some.
    if (p != nullptr) {
        DDS_DomainParticipant_delete_contained_entities(p);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5 || std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: qel_routing_churn <domain> <seconds> <writers> <topics> "
                             "(with CYCLONEDDS_URI set)\n");
        return 64;
    }
    int domain = std::atoi(argv[1]), writers = std::atoi(argv[3]), topics = std::atoi(argv[4]);
    // Both are divisors below: writers for the spacing, topics for the choice of topic.
    if (writers < 1 || topics < 1)
        return 64;
    // Fractional seconds between starts: 60 seconds and 240 writers give 0.25.
    auto spacing = std::chrono::duration<double>(std::atof(argv[2])) / writers;
    DDS_TypeCode *type = qel::bench::keyedSeqType();
    auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (int i = 0; i < writers; ++i) {
        // Each start is reckoned from the common start time, not from the end of the previous
        // publisher, so the time publishers take does not add up. One that overruns its slot is
        // followed at once by the next.
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(spacing * i));
        // With 3 topics, publishers 0 to 4 go to topics 0, 1, 2, 0, 1. A failure is counted and
        // the run goes on.
        if (!publishOnce(domain, type, "RoutingChurn" + std::to_string(i % topics),
                         static_cast<uint32_t>(i * kInstances)))
            ++failed;
    }
    qel::bench::deleteType(type);
    std::printf("churn: writers %d failed %d\n", writers, failed);
    return failed == 0 ? 0 : 1;
}
