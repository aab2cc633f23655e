// Fills a sample with pseudo-random values of its type through the public dynamic-data API.
#pragma once

#include "xtypes/DynamicData.h"

#include <cstdint>

namespace qel::xtypes::testing {

// Deterministic for a seed. Optional members, union branches and sequence lengths vary with it.
// Returns false (with a gtest failure) when a setter refused a value.
bool fillSample(DDS_DynamicData *sample, uint32_t seed);

} // namespace qel::xtypes::testing
