// libFuzzer's entry point over the configuration's numeric settings.
#include "ConfigLimitsFuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::persistence::fuzz::loadWithSetting(data, size);
    return 0;
}
