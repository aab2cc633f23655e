// What each fuzz target of recording input gives besides its libFuzzer entry: the valid inputs
// its runs start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using FuzzInput = std::vector<uint8_t>;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Inputs a recording really holds, built from real types and samples.
std::vector<FuzzInput> fuzz_seeds();
