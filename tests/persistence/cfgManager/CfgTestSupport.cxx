/*
 * Gives each configuration test a working directory of its own and owns the managers the test
 * loads. The service helper wraps its content in a whole document and hands it to the loader,
 * which records every manager it gets. Tear-down deletes those managers before it leaves and
 * removes the directory.
 */
#include "CfgTestSupport.hpp"

#include "persistence/cfgManager/CfgFileApplication.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qel::persistence::testing {

void CfgTest::SetUp() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "qelpscfg.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previousDir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
}

void CfgTest::TearDown() {
    for (PERSISTENCECfgFileManager *manager : managers_) {
        PERSISTENCECfgFileManager_delete(manager);
    }
    // The process must leave the directory before it is removed, or later tests would start in a
    // working directory that no longer exists.
    std::filesystem::current_path(previousDir_);
    std::filesystem::remove_all(dir_);
}

std::string CfgTest::writeFile(const std::string &name, const std::string &content) {
    const std::filesystem::path path = std::filesystem::path(dir_) / name;
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the content is on file before
    // the path is returned.
    std::ofstream(path) << content;
    return path.string();
}

PERSISTENCECfgFileManager *CfgTest::load(const char *serviceName, const char *fileName,
                                         const std::vector<std::string> &strings,
                                         const char *executablePath) {
    std::vector<const char *> texts;
    for (const std::string &text : strings) {
        texts.push_back(text.c_str());
    }
    PERSISTENCECfgFileManager *manager = PERSISTENCECfgFileManager_new(
        serviceName, fileName, executablePath, texts.empty() ? nullptr : texts.data(),
        static_cast<unsigned int>(texts.size()));
    if (manager != nullptr) {
        managers_.push_back(manager);
    }
    return manager;
}

PERSISTENCECfgFileApplication *CfgTest::service(const std::string &content,
                                                const std::string &qosLibraries) {
    PERSISTENCECfgFileManager *manager =
        load("S", nullptr,
             {"<dds>" + qosLibraries + "\n<persistence_service name=\"S\">\n" + content +
              "</persistence_service></dds>"});
    return manager != nullptr ? manager->serviceApp : nullptr;
}

} // namespace qel::persistence::testing
