// A reader of a durable subscription made with our DDS layer, in a process of its own.
//   GroupReaderPeer <domain> <topic> <role> <count> [best-effort]: a TRANSIENT reader (reliable
// unless said) of the Shape topic in the durable subscription `role` takes samples until `count`
// came, prints "x <x>" for each in the order taken, and exits 0 (1 when they did not come within
// 60 s, 2 when the reader cannot be made). What the writer held may come after what it writes
// meanwhile.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DdsTestSupport.hpp"

using namespace qel::dds::testing;

int main(int argc, char **argv) {
    const bool bestEffort = argc == 6 && std::strcmp(argv[5], "best-effort") == 0;
    if ((argc != 5 && !bestEffort) || std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: GroupReaderPeer <domain> <topic> <role> <count> "
                             "[best-effort] (with CYCLONEDDS_URI set)\n");
        return 64;
    }
    const size_t count = std::strtoul(argv[4], nullptr, 10);
    Node node(std::atoi(argv[1]), argv[2]);
    DDS_DataReader *reader = node.topic != nullptr
                                 ? transientReader(node, argv[3],
                                                   bestEffort ? DDS_BEST_EFFORT_RELIABILITY_QOS
                                                              : DDS_RELIABLE_RELIABILITY_QOS)
                                 : nullptr;
    if (reader == nullptr)
        return 2;
    std::vector<ShapeSample> got;
    const auto valid = [&] {
        return std::count_if(got.begin(), got.end(), [](const ShapeSample &s) { return s.valid; });
    };
    const bool complete = waitFor(
        [&] {
            takeAll(reader, got);
            return static_cast<size_t>(valid()) >= count;
        },
        std::chrono::seconds(60));
    for (const ShapeSample &s : got) {
        if (s.valid)
            std::printf("x %d\n", s.x);
    }
    std::fflush(stdout);
    return complete ? 0 : 1;
}
