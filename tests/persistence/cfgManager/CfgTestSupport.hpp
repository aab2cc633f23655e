// Configuration tests run in a temporary working directory of their own, where they write the
// files the configuration manager looks for, and load configurations through the real manager.
#pragma once

#include "LogCapture.hpp"
#include "persistence/cfgManager/CfgFileManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct PERSISTENCECfgFileApplication;

namespace qel::persistence::testing {

class CfgTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the working directory (creating directories); returns its path.
    std::string writeFile(const std::string &name, const std::string &content);
    const std::string &dir() const { return dir_; }

    // A manager made like the service makes it; deleted at tear-down. NULL when creation failed.
    PERSISTENCECfgFileManager *load(const char *serviceName, const char *fileName,
                                    const std::vector<std::string> &strings = {},
                                    const char *executablePath = nullptr);
    // The selected service of a configuration holding `qosLibraries` and then the service "S"
    // whose content is `content`, given as a string; its first line is line 3. NULL on failure.
    PERSISTENCECfgFileApplication *service(const std::string &content,
                                           const std::string &qosLibraries = "");

    qel::testing::LogCapture log_{0x7};

private:
    std::string dir_;
    std::string previousDir_;
    std::vector<PERSISTENCECfgFileManager *> managers_;
};

} // namespace qel::persistence::testing
