// The configuration fuzz target, run briefly with every build: each numeric setting at its limits,
// then a fixed series of random texts. Every load fails cleanly or succeeds (the sanitizers watch).
#include "ConfigLimitsFuzz.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qel::persistence::fuzz::loadWithSetting;
using qel::persistence::fuzz::settingCount;

void load(size_t setting, const std::string &text) {
    std::vector<uint8_t> input = {static_cast<uint8_t>(setting)};
    input.insert(input.end(), text.begin(), text.end());
    loadWithSetting(input.data(), input.size());
}

TEST(ConfigLimitsFuzz, EveryNumericSettingAtItsLimits) {
    const char *const limits[] = {"0",           "-1",
                                  "1",           "2147483647",
                                  "2147483648",  "4294967289",
                                  "4294967295",  "4294967296",
                                  "-2147483649", "LENGTH_UNLIMITED",
                                  "unlimited",   "",
                                  " 7 ",         "1e9",
                                  "0x10",        "99999999999999999999"};
    qel::testing::LogCapture quiet(0);
    for (size_t setting = 0; setting < settingCount(); ++setting) {
        for (const char *limit : limits) {
            SCOPED_TRACE(std::to_string(setting) + ": " + limit);
            load(setting, limit);
        }
    }
}

TEST(ConfigLimitsFuzz, RandomTexts) {
    std::mt19937 random(58);
    const std::string alphabet = "0123456789-+ .eExXLNGTH_UNLIMITEDa\t\n";
    qel::testing::LogCapture quiet(0);
    for (int i = 0; i < 300; ++i) {
        std::string text(random() % 24, ' ');
        for (char &c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        load(random() % settingCount(), text);
    }
}

} // namespace
