// What each fuzz target gives besides its libFuzzer entry: the valid inputs its runs start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzInput = std::vector<uint8_t>;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Valid inputs, as real configurations, recordings or requests hold them.
std::vector<FuzzInput> fuzz_seeds();

// Texts (configuration documents, say) as inputs.
inline std::vector<FuzzInput> fuzz_texts(const std::vector<std::string> &texts) {
    std::vector<FuzzInput> inputs;
    for (const std::string &text : texts) {
        inputs.emplace_back(text.begin(), text.end());
    }
    return inputs;
}
