// What each fuzz target gives besides its libFuzzer entry: the valid inputs its runs start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using FuzzInput = std::vector<uint8_t>;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Valid inputs, as real configurations, recordings or requests hold them.
std::vector<FuzzInput> fuzz_seeds();
