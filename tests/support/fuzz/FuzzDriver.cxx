// Runs a fuzz target without libFuzzer, as a test: every seed, then a fixed number of
// deterministic mutations of the seeds (bit flips, overwritten, inserted and dropped bytes,
// truncations, boundary integers). A fault ends the run through the sanitizers.
#include "FuzzTarget.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The shifts by 13, 17 and 5 make a xorshift generator: a nonzero state never turns into zero,
// where it would stay stuck. The start value is fixed, so the same seeds and count give the same
// inputs in every run, and a failure can be repeated.
class Random {
public:
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to bound - 1; a bound of 0 gives 0 without dividing or advancing the state.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }

private:
    uint32_t state_ = 0x9E3779B9u;
};

// Works on its own copy, so the seed stays intact, and applies one to four steps, each on the
// result of the one before.
FuzzInput mutate(FuzzInput input, Random &random) {
    static const uint32_t boundaries[] = {0,      1,      0x7F,       0x80,       0xFF,
                                          0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const int steps = 1 + static_cast<int>(random.below(4));
    for (int step = 0; step < steps; ++step) {
        // May equal the size, which is a valid place to insert; cases that change an existing byte
        // therefore test it first.
        const std::size_t at = random.below(input.size() + 1);
        switch (random.below(6)) {
        case 0:
            if (at < input.size())
                input[at] ^= static_cast<uint8_t>(1u << random.below(8));
            break;
        case 1:
            if (at < input.size())
                input[at] = static_cast<uint8_t>(random.next());
            break;
        case 2:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<uint8_t>(random.next()));
            break;
        case 3:
            if (at < input.size())
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 4:
            input.resize(at);
            break;
        default: {
            const uint32_t value = boundaries[random.below(std::size(boundaries))];
            // Rounds down to a multiple of four: 7 becomes 4, and the write then needs at least 8
            // bytes.
            const std::size_t aligned = at & ~std::size_t{3};
            if (aligned + 4 <= input.size())
                std::memcpy(input.data() + aligned, &value, 4);
            break;
        }
        }
    }
    return input;
}

} // namespace

int main(int argc, char **argv) {
    const long mutations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    const std::vector<FuzzInput> seeds = fuzz_seeds();
    // Picking a seed below would index an empty vector.
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds\n");
        return 1;
    }
    for (const FuzzInput &seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    Random random;
    for (long i = 0; i < mutations; ++i) {
        const FuzzInput input = mutate(seeds[random.below(seeds.size())], random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %ld mutations run\n", seeds.size(), mutations);
    return 0;
}
