#include "CfgTestSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qel::router::testing {

std::vector<std::string> &events() {
    static std::vector<std::string> list;
    return list;
}

namespace {

struct Recorded {
    std::string name;
};

void *recordNew(ROUTERCfgFileParser *, QELXMLUTILSObject *element) {
    const char *name = QELXMLUTILSObject_getName(element);
    auto *object = new Recorded{name != nullptr ? name : ""};
    events().push_back(std::string("new ") + QELXMLUTILSObject_getTagName(element) + " " +
                       object->name);
    return object;
}

int recordSetUp(ROUTERCfgFileParser *, void *object) {
    events().push_back("setUp " + static_cast<Recorded *>(object)->name);
    return 1;
}

void recordDelete(void *object) {
    events().push_back("delete " + static_cast<Recorded *>(object)->name);
    delete static_cast<Recorded *>(object);
}

} // namespace

void registerRecorder(ROUTERCfgFileParser *parser, const std::vector<std::string> &tags) {
    for (const std::string &tag : tags) {
        // The recorder stands in for the configuration object of the tag, so that the parser's
        // walks are seen on their own.
        ROUTERCfgFileParser_unregisterExtension(parser, tag.c_str());
        ASSERT_NE(ROUTERCfgFileParser_registerExtension(parser, tag.c_str(), recordNew, recordSetUp,
                                                        recordDelete),
                  nullptr);
    }
}

void CfgTest::SetUp() {
    events().clear();
    char pattern[] = "/tmp/qel_cfg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previousDir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    unsetenv("VOXAHOME");
    unsetenv("VOXA_QOS_PROFILES");
    ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
    property_.skip_default_files = DDS_BOOLEAN_TRUE;
    property_.enforce_xsd_validation = DDS_BOOLEAN_TRUE;
    ASSERT_EQ(ROUTERCfgFileParser_initializeGlobals(), 1);
}

void CfgTest::TearDown() {
    for (ROUTERCfgFileParser *parser : parsers_) {
        ROUTERCfgFileParser_delete(parser);
    }
    ROUTERCfgFileParser_finalizeGlobals();
    QEL_RoutingServiceProperty_finalize(&property_);
    std::filesystem::current_path(previousDir_);
    std::filesystem::remove_all(dir_);
}

std::string CfgTest::writeFile(const std::string &name, const std::string &content) {
    const std::string full = path(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full) << content;
    return full;
}

ROUTERCfgFileParser *CfgTest::newParser(unsigned int serviceKind, const char *exeDir) {
    ROUTERCfgFileParser *parser =
        ROUTERCfgFileParser_newWithParams(&property_, serviceKind, exeDir);
    if (parser != nullptr) {
        parsers_.push_back(parser);
    }
    return parser;
}

bool CfgTest::loadString(ROUTERCfgFileParser *parser, const std::string &text) {
    const char *strings[] = {text.c_str()};
    return ROUTERCfgFileParser_loadString(parser, strings, 1) == 1;
}

void CfgTest::setUserVariable(const char *name, const char *value) {
    ASSERT_TRUE(QEL_RoutingServiceProperties_assert(&property_.user_environment, name, value));
}

} // namespace qel::router::testing
