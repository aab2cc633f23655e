// qel_min_forwarder <domain in> <domain out> <seconds> <topic> [waitset|listener]
//
// The routing benchmark's baseline: the least a process can do to forward a topic between two
// domains on Cyclone's C API. Serialized samples are taken from a reader on one domain
// (dds_takecdr) and handed unchanged, timestamps included, to a writer on the other
// (dds_forwardcdr), in the loop of a wait set or, with "listener", from the reader's
// data-available listener on Cyclone's receive thread. Reliable keep-all, as the routes.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "KeyedSeq.h"
#include "dds/dds.h"
#include "dds/ddsi/ddsi_serdata.h"

namespace {

std::atomic<bool> gStop{false};
void onSignal(int) {
    gStop = true;
}

const int kBatch = 256;

struct Forwarder {
    dds_entity_t reader = 0;
    dds_entity_t writer = 0;
    long long forwarded = 0;
    long long failed = 0;

    // Takes and forwards until the reader has nothing more to give; the writer's batch goes out
    // then.
    void drain() {
        struct ddsi_serdata *samples[kBatch];
        dds_sample_info_t infos[kBatch];
        dds_return_t n;
        while (!gStop && (n = dds_takecdr(reader, samples, kBatch, infos, DDS_ANY_STATE)) > 0) {
            for (dds_return_t i = 0; i < n; ++i) {
                if (!infos[i].valid_data) {
                    // A key-only sample is of no type a writer takes; the baseline has none.
                    ddsi_serdata_unref(samples[i]);
                    continue;
                }
                dds_return_t rc;
                // A full writer blocks for its max_blocking_time: try again, lose nothing.
                while ((rc = dds_forwardcdr(writer, ddsi_serdata_ref(samples[i]))) ==
                           DDS_RETCODE_TIMEOUT &&
                       !gStop) {
                }
                ddsi_serdata_unref(samples[i]);
                if (rc == DDS_RETCODE_OK)
                    ++forwarded;
                else
                    ++failed;
            }
            dds_write_flush(writer);
        }
    }
};

void onDataAvailable(dds_entity_t, void *arg) {
    static_cast<Forwarder *>(arg)->drain();
}

} // namespace

int main(int argc, char **argv) {
    bool listener = argc == 6 && std::strcmp(argv[5], "listener") == 0;
    if (argc < 5 || argc > 6 || (argc == 6 && !listener && std::strcmp(argv[5], "waitset") != 0) ||
        std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: qel_min_forwarder <domain in> <domain out> <seconds> <topic> "
                             "[waitset|listener] (with CYCLONEDDS_URI set)\n");
        return 64;
    }
    dds_entity_t in = dds_create_participant(std::atoi(argv[1]), nullptr, nullptr);
    dds_entity_t out = dds_create_participant(std::atoi(argv[2]), nullptr, nullptr);
    if (in < 0 || out < 0)
        return 2;
    dds_entity_t inTopic = dds_create_topic(in, &KeyedSeq_desc, argv[4], nullptr, nullptr);
    dds_entity_t outTopic = dds_create_topic(out, &KeyedSeq_desc, argv[4], nullptr, nullptr);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    Forwarder f;
    dds_listener_t *l = nullptr;
    if (listener) {
        l = dds_create_listener(&f);
        dds_lset_data_available(l, onDataAvailable);
    }
    dds_qset_writer_data_lifecycle(qos, false);
    // Samples taken together leave together (Cyclone reads its switch when it creates a writer).
    dds_write_set_batch(true);
    f.writer = dds_create_writer(out, outTopic, qos, nullptr);
    // Bounded as the platform's readers are: a forwarder that falls behind slows the publisher.
    dds_qset_resource_limits(qos, 4096, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    f.reader = dds_create_reader(in, inTopic, qos, l);
    dds_delete_qos(qos);
    if (l != nullptr)
        dds_delete_listener(l);
    if (inTopic < 0 || outTopic < 0 || f.reader < 0 || f.writer < 0)
        return 2;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    if (listener) {
        while (!gStop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dds_set_listener(f.reader, nullptr);
    } else {
        dds_entity_t ws = dds_create_waitset(in);
        dds_entity_t ready = dds_create_readcondition(f.reader, DDS_NOT_READ_SAMPLE_STATE);
        dds_waitset_attach(ws, ready, 0);
        while (!gStop && std::chrono::steady_clock::now() < end) {
            if (dds_waitset_wait(ws, nullptr, 0, DDS_MSECS(100)) > 0)
                f.drain();
        }
    }
    std::printf("forwarder: forwarded %lld failed %lld\n", f.forwarded, f.failed);
    std::fflush(stdout);
    dds_delete(in);
    dds_delete(out);
    return f.failed == 0 || gStop ? 0 : 1;
}
