// The persistence configuration's numeric settings, for the fuzz target that loads a
// configuration with one of them set to arbitrary text and for the test that runs it briefly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::persistence::fuzz {

// How many settings the first octet of an input chooses among.
size_t settingCount();
// Loads a configuration whose chosen setting (the first octet) holds the rest of the input as
// text, and deletes what loaded; whatever the text, it must fail cleanly or load. True when it
// loaded.
bool loadWithSetting(const uint8_t *data, size_t size);

} // namespace qel::persistence::fuzz
