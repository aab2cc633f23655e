// A temporary working directory with the recorder's XML globals initialized, and the engine's
// parser to load transformed configurations with.
#pragma once

#include "LogCapture.hpp"
#include "qel/recording/ServiceProperty.hpp"
#include "recorder/config/XmlSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel::recording::testing {

class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string write_file(const std::string &name, const std::string &content);
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // A loader of the role that reads only the property's files.
    std::unique_ptr<config::XmlSupport> load(ApplicationRoleKind role, const std::string &files);
    // The transformed configuration as text.
    static std::string router_text(config::XmlSupport &support);
    // True when the engine's parser (validation off, as the recording service creates the
    // engine) loads the text and builds the named service.
    static bool engine_loads(const std::string &text, const std::string &service_name);

    qel::testing::LogCapture log_{0x07};
    ServiceProperty property_;

private:
    std::string dir_;
    std::string previous_dir_;
};

} // namespace qel::recording::testing
