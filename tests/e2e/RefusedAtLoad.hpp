// A configuration a host must refuse when it loads, whether or not it checks the schema.
#pragma once

#include "Process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qel::testing {

// Runs `host` with `args`, then with -ignoreXsdValidation too: each run ends at load with
// status 1, never running, and its messages name `element` and `value`.
inline void expectRefusedAtLoad(const std::string &host, std::vector<std::string> args,
                                const std::string &element, const std::string &value) {
    for (const bool schema : {true, false}) {
        SCOPED_TRACE(schema ? "with the schema" : "-ignoreXsdValidation");
        if (!schema) {
            args.push_back("-ignoreXsdValidation");
        }
        Process process(host, args);
        EXPECT_EQ(process.waitForExit(std::chrono::seconds(30)), 1) << process.output();
        EXPECT_NE(process.output().find(element), std::string::npos) << process.output();
        EXPECT_NE(process.output().find(value), std::string::npos) << process.output();
        EXPECT_EQ(process.output().find("running"), std::string::npos) << process.output();
    }
}

} // namespace qel::testing
