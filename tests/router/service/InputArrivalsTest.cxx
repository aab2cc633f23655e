// Which arrivals on a route's input come alone (forwarded at once on the receiving thread) and
// which belong to a stream (left to the session thread), for arrivals at given times.
#include "router/service/InputArrivals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::router::testing {
namespace {

constexpr DDS_UnsignedLongLong QUIET = ROUTER_INPUT_ARRIVALS_QUIET_NS;

// An arrival `at` nanoseconds, forwarded by its thread until `forwardedUntil` when that is not 0
// (a forward is what a sample that comes alone gets, unless its route is busy).
struct Arrival {
    DDS_UnsignedLongLong at;
    DDS_UnsignedLongLong forwardedUntil;
};

// The arrivals' outcomes as a string: "1" came alone, "0" did not.
std::string outcomes(const std::vector<Arrival> &arrivals) {
    ROUTERInputArrivals input{};
    std::string alone;
    for (const Arrival &a : arrivals) {
        DDS_UnsignedLongLong noted = 0;
        alone += ROUTERInputArrivals_note(&input, a.at, &noted) ? '1' : '0';
        if (a.forwardedUntil != 0) {
            ROUTERInputArrivals_noteForwarded(&input, noted, a.forwardedUntil);
        }
    }
    return alone;
}

// Three packets of three samples 1 us apart, 10 quiet periods between packets; the first sample
// is forwarded in 2 us.
std::vector<Arrival> threePackets(DDS_UnsignedLongLong start) {
    std::vector<Arrival> stream;
    for (DDS_UnsignedLongLong packet = 0; packet < 3; ++packet) {
        const DDS_UnsignedLongLong head = start + packet * 10 * QUIET;
        stream.push_back({head, packet == 0 ? head + 2000 : 0});
        stream.push_back({head + 3000, 0});
        stream.push_back({head + 4000, 0});
    }
    return stream;
}

std::vector<Arrival> then(std::vector<Arrival> first, const std::vector<Arrival> &more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

TEST(InputArrivalsTest, LoneSamplesGoAtOnceAndAStreamsPacketsToTheSessionThread) {
    const DDS_UnsignedLongLong end = 100 * QUIET; // after the three packets
    const struct {
        const char *what;
        std::vector<Arrival> arrivals;
        std::string alone;
    } cases[] = {
        {"the first arrival, and each after a quiet time",
         {{1, 2}, {1 + QUIET + 2, QUIET + 5}, {1 + 3 * QUIET, 0}, {1 + 5 * QUIET, 0}},
         "1111"},
        {"just short of the quiet time", {{1, 0}, {QUIET, 0}}, "10"},
        // Each packet's first sample comes after a quiet time, but only the stream's very first
        // one goes at once: forwarded alone, it would leave in a packet of its own.
        {"a stream's packets", threePackets(1), "100000000"},
        // The first lone sample after a stream goes to the session thread; it ends the stream.
        {"lone samples after a stream",
         then(threePackets(1), {{end, 0}, {end + QUIET, 0}, {end + 2 * QUIET, 0}}), "100000000011"},
        // The rest of a packet arrives only once its first sample's forward is done.
        {"a slow forward of a packet's first sample",
         {{1, 3 * QUIET}, {3 * QUIET + 1000, 0}, {10 * QUIET, 0}},
         "100"},
        {"a slow forward of a lone sample", {{1, 3 * QUIET}, {5 * QUIET, 0}}, "11"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcomes(c.arrivals), c.alone) << c.what;
    }
}

TEST(InputArrivalsTest, AForwardEndingAfterAnotherArrivalChangesNothing) {
    ROUTERInputArrivals input{};
    DDS_UnsignedLongLong first = 0, second = 0, third = 0;
    ASSERT_TRUE(ROUTERInputArrivals_note(&input, 1000, &first));
    // Noted by another thread while the first one's forward runs.
    EXPECT_FALSE(ROUTERInputArrivals_note(&input, 2000, &second));
    ROUTERInputArrivals_noteForwarded(&input, first, 1000 + 10 * QUIET);
    // The second arrival, at once after the first, made the input stream: the next sample that
    // comes alone goes to the session thread, and the one after it at once, each quiet since the
    // arrival before it however late the first forward ended.
    EXPECT_FALSE(ROUTERInputArrivals_note(&input, 2000 + QUIET, &third));
    EXPECT_TRUE(ROUTERInputArrivals_note(&input, 2000 + 2 * QUIET, &third));
}

} // namespace
} // namespace qel::router::testing
