// qel_route_bench [seconds per measurement]   (CYCLONEDDS_URI set: scripts/env.sh)
// Build: scripts/build-release.sh -DQEL_BUILD_BENCH=ON; the binary is bench/router/qel_route_bench.
//
// The engine's own cost of routing, with the in-memory adapter and the copying processor so that
// nothing but the engine is measured:
//  1. One route run by its session's thread pool: samples/s and ns per sample with batches of 1
//     and 256, against the same take, write and loan return made directly on the adapter's
//     objects (the baseline); the difference is the engine's overhead per routed sample. Also
//     counts the heap allocations per sample.
//  2. The session pool's dispatch rate with 1, 8 and 64 routes attached: one token circulates
//     through a ring of routes (each route's output hands the next route's input one sample and
//     tells it data arrived), so every dispatch is a whole route event: wake-up, processor, take,
//     write and loan return. Compare with bench/dds/qel_dds_aws_bench, the wait set alone.
#include "../dds/AllocationCounter.hpp"
#include "CopyingProcessor.hpp"
#include "MemoryAdapter.hpp"

#include "router/service/Service.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qel::router::testing::CopyingProcessorPlugin;
using qel::router::testing::MemoryAdapter;
using qel::router::testing::TestStreamReader;
using qel::router::testing::TestStreamWriter;
using Clock = std::chrono::steady_clock;

std::string routeXml(int index) {
    const std::string n = std::to_string(index);
    auto port = [&n](const char *tag, const char *stream) {
        return std::string("<") + tag + " name=\"" + tag + "\" connection=\"C\"><stream_name>" +
               stream + n + "</stream_name><registered_type_name>Sample</registered_type_name>" +
               "<creation_mode>IMMEDIATE</creation_mode></" + tag + ">";
    };
    return "<route name=\"R" + n + "\"><processor plugin_name=\"bench.Copy\"/>" +
           port("input", "In") + port("output", "Out") + "</route>";
}

std::string serviceXml(int routes) {
    std::string xml = "<dds><types><struct name=\"T\"><member name=\"x\" type=\"int32\"/>"
                      "</struct></types><routing_service name=\"S\"><domain_route name=\"D\">"
                      "<connection name=\"C\" plugin_name=\"bench.memory\">"
                      "<register_type name=\"Sample\" type_ref=\"T\"/></connection>"
                      "<session name=\"S1\">";
    for (int i = 0; i < routes; ++i) {
        xml += routeXml(i);
    }
    return xml + "</session></domain_route></routing_service></dds>";
}

bool waitFor(const std::function<bool()> &condition, double seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A started service whose session runs `count` routes, each enabled and running.
class Bench {
public:
    explicit Bench(int count) : xml_(serviceXml(count)) {
        QEL_RoutingServiceProperty_initialize(&property_);
        strings_[0] = xml_.c_str();
        property_.cfg_strings = strings_;
        property_.cfg_strings_count = 1;
        property_.skip_default_files = 1;
        DDS_String_replace(&property_.service_name, "S");
        QEL_RoutingServiceDescription description{};
        description.property = &property_;
        description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
        service_ = ROUTERService_newWithDescription(&description);
        if (service_ == nullptr ||
            !ROUTERService_attachAdapterPlugin(
                service_, reinterpret_cast<ROUTERPluginInstance *>(adapter_.table()),
                "bench.memory") ||
            !ROUTERService_attachProcessorPlugin(
                service_, reinterpret_cast<ROUTERPluginInstance *>(copying_.table()),
                "bench.Copy") ||
            !ROUTERService_start(service_)) {
            std::fprintf(stderr, "service set-up failed\n");
            std::exit(1);
        }
        // The session made and enabled its configured routes; each must run.
        session_ = ROUTERService_findSession(service_, "D", "S1");
        for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(session_);
             route != nullptr; route = ROUTERTopicRoute_getNext(route)) {
            if (!waitFor([route] { return ROUTERTopicRoute_isRunning(route) != 0; })) {
                std::fprintf(stderr, "route did not run\n");
                std::exit(1);
            }
        }
    }

    ~Bench() {
        ROUTERService_delete(service_);
        QEL_RoutingServiceProperty_finalize(&property_);
    }

    TestStreamReader *reader(int i) { return adapter_.reader("In" + std::to_string(i)); }
    TestStreamWriter *writer(int i) { return adapter_.writer("Out" + std::to_string(i)); }
    const CopyingProcessorPlugin &copying() const { return copying_; }

private:
    std::string xml_;
    const char *strings_[1] = {nullptr};
    QEL_RoutingServiceProperty property_{};
    MemoryAdapter adapter_;
    CopyingProcessorPlugin copying_;
    ROUTERService *service_ = nullptr;
    ROUTERSession *session_ = nullptr;
};

struct Rate {
    double nsPerSample;
    double allocationsPerSample;
};

// The adapter's own cost: the calls the engine makes per batch, made directly.
Rate direct(TestStreamReader *reader, TestStreamWriter *writer, long long batches) {
    QEL_RoutingServiceStreamReaderExt *in = reader->table();
    QEL_RoutingServiceStreamWriterExt *out = writer->table();
    QEL_RoutingServiceEnvironment env{};
    long long samples = 0;
    const long start = qel::bench::gAllocations.load();
    qel::bench::gCounting = true;
    const auto t0 = Clock::now();
    for (long long i = 0; i < batches; ++i) {
        QEL_RoutingServiceSample *list = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int count = 0;
        in->take(in->stream_reader_data, &list, &infos, &count, &env);
        out->write(out->stream_writer_data, list, infos, count, &env);
        in->return_loan(in->stream_reader_data, list, infos, count, &env);
        samples += count;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    qel::bench::gCounting = false;
    const long allocations = qel::bench::gAllocations.load() - start;
    return {ns / static_cast<double>(samples),
            static_cast<double>(allocations) / static_cast<double>(samples)};
}

// The same batches through the route: one data notification, which the processor drains.
Rate routed(Bench &bench, TestStreamReader *reader, TestStreamWriter *writer, long long total) {
    const long long before = writer->writtenCount();
    const long start = qel::bench::gAllocations.load();
    qel::bench::gCounting = true;
    const auto t0 = Clock::now();
    reader->notify();
    waitFor([&] { return writer->writtenCount() - before >= total; }, 600);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    qel::bench::gCounting = false;
    const long allocations = qel::bench::gAllocations.load() - start;
    (void)bench;
    return {ns / static_cast<double>(total),
            static_cast<double>(allocations) / static_cast<double>(total)};
}

void oneRoute(double seconds) {
    Bench bench(1);
    TestStreamReader *reader = bench.reader(0);
    TestStreamWriter *writer = bench.writer(0);
    writer->keepSamples = false;
    static int values[256];
    for (int batch : {1, 256}) {
        std::vector<void *> samples;
        for (int i = 0; i < batch; ++i) {
            samples.push_back(&values[i]);
        }
        // Size the run by a first, short measurement.
        reader->repeatBatch(samples, 1000);
        Rate probe = routed(bench, reader, writer, 1000LL * batch);
        const long long batches =
            std::max(1000LL, static_cast<long long>(seconds * 1e9 / (probe.nsPerSample * batch)));
        // Best of three: the machine is shared, and interference only ever adds time.
        Rate route{1e300, 0};
        Rate base{1e300, 0};
        for (int run = 0; run < 3; ++run) {
            reader->repeatBatch(samples, batches);
            const Rate r = routed(bench, reader, writer, batches * batch);
            route = r.nsPerSample < route.nsPerSample ? r : route;
            reader->repeatBatch(samples, batches);
            const Rate b = direct(reader, writer, batches);
            base = b.nsPerSample < base.nsPerSample ? b : base;
        }
        std::printf("batch %3d: routed %8.1f ns/sample (%6.2f M samples/s), adapter alone %6.1f "
                    "ns/sample, engine overhead %6.1f ns/sample, %.3f allocations/sample\n",
                    batch, route.nsPerSample, 1e3 / route.nsPerSample, base.nsPerSample,
                    route.nsPerSample - base.nsPerSample, route.allocationsPerSample);
    }
}

// The ring: each slot wraps a route's input and output tables.
struct Slot {
    TestStreamReader *reader;
    QEL_RoutingServiceStreamReaderExt_ReadFcn take;
    QEL_RoutingServiceStreamReaderExt_ReturnLoanFcn returnLoan;
    TestStreamWriter *writer;
    QEL_RoutingServiceStreamWriterExt_WriteFcn write;
    std::atomic<int> tokens{0};
    bool served = false; // a sample went out in the current event: the next take ends it
    Slot *next;
    std::atomic<bool> *running;
};

void ringTake(void *data, QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos,
              int *count, QEL_RoutingServiceEnvironment *env) {
    auto *slot = static_cast<Slot *>(data);
    *samples = nullptr;
    *infos = nullptr;
    *count = 0;
    // One sample per event, so that a ring of one route is dispatched once per sample too
    // instead of draining its own token inside one event.
    if (slot->served) {
        slot->served = false;
        return;
    }
    if (slot->tokens.load(std::memory_order_acquire) > 0) {
        slot->tokens.fetch_sub(1, std::memory_order_acq_rel);
        slot->take(slot->reader, samples, infos, count, env);
        slot->served = true;
    }
}

void ringReturn(void *data, QEL_RoutingServiceSample *samples, QEL_RoutingServiceSampleInfo *infos,
                int count, QEL_RoutingServiceEnvironment *env) {
    auto *slot = static_cast<Slot *>(data);
    slot->returnLoan(slot->reader, samples, infos, count, env);
}

int ringWrite(void *data, const QEL_RoutingServiceSample *samples,
              const QEL_RoutingServiceSampleInfo *infos, int count,
              QEL_RoutingServiceEnvironment *env) {
    auto *slot = static_cast<Slot *>(data);
    const int written = slot->write(slot->writer, samples, infos, count, env);
    if (slot->running->load(std::memory_order_acquire)) {
        slot->next->tokens.fetch_add(1, std::memory_order_acq_rel);
        slot->next->reader->notify();
    }
    return written;
}

void ring(int count, double seconds) {
    Bench bench(count);
    std::atomic<bool> running{true};
    std::vector<Slot> slots(count);
    static int value;
    for (int i = 0; i < count; ++i) {
        Slot &slot = slots[i];
        slot.reader = bench.reader(i);
        slot.writer = bench.writer(i);
        slot.writer->keepSamples = false;
        slot.reader->repeatBatch({&value}, 1LL << 60);
        QEL_RoutingServiceStreamReaderExt *in = slot.reader->table();
        QEL_RoutingServiceStreamWriterExt *out = slot.writer->table();
        slot.take = in->take;
        slot.returnLoan = in->return_loan;
        slot.write = out->write;
        slot.next = &slots[(i + 1) % count];
        slot.running = &running;
        in->take = ringTake;
        in->return_loan = ringReturn;
        in->stream_reader_data = &slot;
        out->write = ringWrite;
        out->stream_writer_data = &slot;
    }
    slots[0].tokens = 1;
    slots[0].reader->notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // warm up
    const long long startCount = bench.copying().taken();
    const long startAllocations = qel::bench::gAllocations.load();
    qel::bench::gCounting = true;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long long dispatched = bench.copying().taken() - startCount;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    qel::bench::gCounting = false;
    const long allocations = qel::bench::gAllocations.load() - startAllocations;
    running = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the token stops
    std::printf("%3d routes: %10.0f route dispatches/s, %.2f allocations per dispatch\n", count,
                static_cast<double>(dispatched) / elapsed,
                dispatched > 0 ? static_cast<double>(allocations) / static_cast<double>(dispatched)
                               : 0.0);
    // The tables go back to the objects before the routes are deleted.
    for (Slot &slot : slots) {
        QEL_RoutingServiceStreamReaderExt *in = slot.reader->table();
        in->take = slot.take;
        in->return_loan = slot.returnLoan;
        in->stream_reader_data = slot.reader;
        QEL_RoutingServiceStreamWriterExt *out = slot.writer->table();
        out->write = slot.write;
        out->stream_writer_data = slot.writer;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "set CYCLONEDDS_URI (source scripts/env.sh)\n");
        return 2;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    oneRoute(seconds);
    for (int count : {1, 8, 64}) {
        ring(count, seconds);
    }
    return 0;
}
