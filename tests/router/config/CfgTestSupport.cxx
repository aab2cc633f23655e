/*
 * Builds and tears down the surroundings in which configuration tests run a parser, and feeds it
 * documents made from strings. A test gets its own temporary directory, a property record and a
 * parser created on first use; load() parses a text, loadService() selects a service, and
 * element() and object() then walk the parsed tree. The recorder callbacks replace the objects of
 * chosen tags and write to one process-wide event list. Parsers are given the address of the same
 * property record, so they have to go before it is finalized.
 */
#include "CfgTestSupport.hpp"

#include "router/config/CfgFileStreamPort.h"
#include "router/config/CfgFileXml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The name is copied into the object because recordSetUp and recordDelete receive just the object
// and not its element; a nameless element is recorded with an empty name.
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

// A failed assertion leaves this function but not the calling test, so the remaining tags keep
// their former extensions while the test goes on.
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

// The extras go in as raw text, so they must be well-formed XML themselves; a route "R" put in
// `routes` is later found as "S::D::Sess::R".
std::string configuration(const std::string &routes, const std::string &sessionExtra,
                          const std::string &rootExtra, const std::string &participantExtra) {
    return "<dds>\n" + rootExtra +
           "<routing_service name=\"S\">\n"
           "<domain_route name=\"D\">\n"
           "<participant name=\"1\"><domain_id>0</domain_id>" +
           participantExtra +
           "</participant>\n"
           "<participant name=\"2\"><domain_id>1</domain_id></participant>\n"
           "<connection name=\"C\" plugin_name=\"Lib::Adapter\"/>\n"
           "<session name=\"Sess\">\n" +
           sessionExtra + routes +
           "</session>\n"
           "</domain_route>\n"
           "</routing_service>\n"
           "</dds>\n";
}

void CfgTest::SetUp() {
    events().clear();
    // mkdtemp() writes the final name over the X characters, which needs a writable array.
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
    // The connection default is process-wide; every test starts from the initial one.
    std::strcpy(ROUTERCfgFileStreamPort_g_connectionNameDefault, "1");
}

void CfgTest::TearDown() {
    // Copies go first, then the parsers, then the globals and the property record they were
    // created with. The working directory is left before it is removed.
    freshParser();
    for (ROUTERCfgFileParser *parser : parsers_) {
        ROUTERCfgFileParser_delete(parser);
    }
    parsers_.clear();
    ROUTERCfgFileParser_finalizeGlobals();
    QEL_RoutingServiceProperty_finalize(&property_);
    ROUTERXmlSupport_setTypeProviderFnc(nullptr);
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

// Creation waits for the first call so that a test can still change `property_`; after a failure
// the pointer stays null and the next call tries again.
ROUTERCfgFileParser *CfgTest::parser() {
    if (parser_ == nullptr) {
        parser_ = ROUTERCfgFileParser_newWithParams(&property_, 0, ".");
        EXPECT_NE(parser_, nullptr) << log_.text();
    }
    return parser_;
}

void CfgTest::freshParser() {
    // deleteCopy() erases from `copies_`, so the loop takes the last entry each time and holds no
    // iterator; it also needs `parser_`, which is why the copies go first.
    while (!copies_.empty()) {
        deleteCopy(copies_.back());
    }
    if (parser_ != nullptr) {
        ROUTERCfgFileParser_delete(parser_);
        parser_ = nullptr;
    }
    std::strcpy(ROUTERCfgFileStreamPort_g_connectionNameDefault, "1");
    events().clear();
    log_.clear();
}

bool CfgTest::load(const std::string &text) {
    ROUTERCfgFileParser *p = parser();
    return p != nullptr && loadString(p, text);
}

void *CfgTest::loadService(const char *name) {
    ROUTERCfgFileParser *p = parser();
    return p != nullptr ? ROUTERCfgFileParser_loadService(p, name) : nullptr;
}

bool CfgTest::loadObjects(const std::string &text) {
    // Set before load(), which may create the parser; it stays off for the rest of the test and
    // SetUp() turns it on for the next.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    return load(text) && loadService("S") != nullptr;
}

QELXMLUTILSObject *CfgTest::element(const std::string &path) {
    ROUTERCfgFileParser *p = parser();
    if (p == nullptr || p->_xmlRoot == nullptr) {
        return nullptr;
    }
    return QELXMLUTILSObject_lookUp(p->_xmlRoot, path.c_str());
}

void *CfgTest::object(const std::string &path) {
    QELXMLUTILSObject *found = element(path);
    return found != nullptr ? QELXMLUTILSObject_getUserData(found) : nullptr;
}

// A path that finds nothing fails the test, while a refused snippet just returns null, so that
// tests can expect the refusal.
QELXMLUTILSObject *CfgTest::updateCopy(const std::string &path, const std::string &text) {
    QELXMLUTILSObject *live = element(path);
    EXPECT_NE(live, nullptr) << path;
    if (live == nullptr) {
        return nullptr;
    }
    QELXMLUTILSObject *copy = ROUTERCfgFileParser_parseUpdate(parser(), live, text.c_str());
    if (copy != nullptr) {
        copies_.push_back(copy);
    }
    return copy;
}

void CfgTest::deleteCopy(QELXMLUTILSObject *copy) {
    ROUTERCfgFileParser_deleteEntity(parser_, copy);
    copies_.erase(std::remove(copies_.begin(), copies_.end(), copy), copies_.end());
}

} // namespace qel::router::testing
