// The configuration fuzz target, run briefly with every build: each numeric setting at its limits,
// then a fixed series of random texts. Every load succeeds, or is refused with a logged error
// (and the sanitizers watch both).
#include "ConfigLimitsFuzz.hpp"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qel::persistence::fuzz::loadWithSetting;
using qel::persistence::fuzz::settingCount;

// What became of the loads: a refusal must say why.
struct Outcomes {
    int loaded = 0;
    int refused = 0;
};

void loadOrRefuseWithAnError(size_t setting, const std::string &text, Outcomes &outcomes) {
    std::vector<uint8_t> input = {static_cast<uint8_t>(setting)};
    input.insert(input.end(), text.begin(), text.end());
    qel::testing::LogCapture errors(QEL_LOG_BIT_FATAL_ERROR | QEL_LOG_BIT_EXCEPTION);
    if (loadWithSetting(input.data(), input.size())) {
        ++outcomes.loaded;
        return;
    }
    ++outcomes.refused;
    EXPECT_FALSE(errors.text().empty()) << "refused without a logged error";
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
    Outcomes outcomes;
    for (size_t setting = 0; setting < settingCount(); ++setting) {
        for (const char *limit : limits) {
            SCOPED_TRACE(std::to_string(setting) + ": " + limit);
            loadOrRefuseWithAnError(setting, limit, outcomes);
        }
    }
    // Both ways out were taken: the configuration around the setting is itself loadable.
    EXPECT_GT(outcomes.loaded, 0);
    EXPECT_GT(outcomes.refused, 0);
}

TEST(ConfigLimitsFuzz, RandomTexts) {
    std::mt19937 random(58);
    const std::string alphabet = "0123456789-+ .eExXLNGTH_UNLIMITEDa\t\n";
    Outcomes outcomes;
    for (int i = 0; i < 300; ++i) {
        std::string text(random() % 24, ' ');
        for (char &c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        const size_t setting = random() % settingCount();
        SCOPED_TRACE(std::to_string(setting) + ": " + text);
        loadOrRefuseWithAnError(setting, text, outcomes);
    }
    EXPECT_GT(outcomes.refused, 0);
}

} // namespace
