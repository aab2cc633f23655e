// Shared fixture of the configuration tests: a temporary working directory, a property record,
// the parser's globals, captured log lines, and a recording element extension.
#pragma once

#include "LogCapture.hpp"
#include "qel/routing/Property.h"
#include "router/config/CfgFileParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::router::testing {

// What the recording extension saw, in order: "new <tag> <name>", "setUp <name>",
// "delete <name>".
std::vector<std::string> &events();

// Registers the recording extension for each tag.
void registerRecorder(ROUTERCfgFileParser *parser, const std::vector<std::string> &tags);

class CfgTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string writeFile(const std::string &name, const std::string &content);
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

    // A parser over `property_` (service kind 0: no default files); deleted at tear-down.
    ROUTERCfgFileParser *newParser(unsigned int serviceKind = 0, const char *exeDir = ".");
    bool loadString(ROUTERCfgFileParser *parser, const std::string &text);
    void setUserVariable(const char *name, const char *value);

    qel::testing::LogCapture log_{0x3F};
    QEL_RoutingServiceProperty property_{};

private:
    std::string dir_;
    std::string previousDir_;
    std::vector<ROUTERCfgFileParser *> parsers_;
};

} // namespace qel::router::testing
