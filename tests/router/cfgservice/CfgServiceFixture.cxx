/*
 * Gives each configuration test one parser, made on first use over the fixture's property, and
 * remembers at most one update copy for tear-down. A test loads a document, selects a service so
 * that its objects exist, then finds elements by path from the parser's root. Set-up turns off the
 * default files and turns on schema validation, so a test that wants other settings changes the
 * property before the first parser use.
 */
#include "CfgServiceFixture.hpp"

#include "osapi/Heap.h"
#include "router/config/CfgFileXml.h"
#include "xml/Parser.h"

#include <cstring>

namespace qel::router::testing {

void CfgServiceTest::SetUp() {
    ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
    property_.skip_default_files = DDS_BOOLEAN_TRUE;
    property_.enforce_xsd_validation = DDS_BOOLEAN_TRUE;
    ASSERT_EQ(ROUTERCfgFileParser_initializeGlobals(), 1);
}

void CfgServiceTest::TearDown() {
    // The order matters: the copy is deleted through the parser, the parser while its globals and
    // the property it was made over still exist.
    if (update_ != nullptr) {
        dropUpdate(update_);
    }
    if (parser_ != nullptr) {
        ROUTERCfgFileParser_delete(parser_);
        parser_ = nullptr;
    }
    ROUTERCfgFileParser_finalizeGlobals();
    QEL_RoutingServiceProperty_finalize(&property_);
}

ROUTERCfgFileParser *CfgServiceTest::parser() {
    if (parser_ != nullptr) {
        return parser_;
    }
    parser_ = ROUTERCfgFileParser_newWithParams(&property_, 0, ".");
    EXPECT_NE(parser_, nullptr) << log_.text();
    return parser_;
}

bool CfgServiceTest::load(const std::string &text) {
    ROUTERCfgFileParser *p = parser();
    if (p == nullptr) {
        return false;
    }
    const char *strings[] = {text.c_str()};
    return ROUTERCfgFileParser_loadString(p, strings, 1) == 1;
}

void *CfgServiceTest::loadService(const char *name) {
    return ROUTERCfgFileParser_loadService(parser(), name);
}

QELXMLUTILSObject *CfgServiceTest::element(const std::string &path) {
    return QELXMLUTILSObject_lookUp(parser()->_xmlRoot, path.c_str());
}

void *CfgServiceTest::object(const std::string &path) {
    QELXMLUTILSObject *found = element(path);
    return found != nullptr ? QELXMLUTILSObject_getUserData(found) : nullptr;
}

QELXMLUTILSObject *CfgServiceTest::buildUpdate(const std::string &path,
                                               const std::string &snippet) {
    QELXMLUTILSObject *live = element(path);
    EXPECT_NE(live, nullptr) << path;
    if (live == nullptr) {
        return nullptr;
    }
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseString(snippet.c_str());
    EXPECT_NE(document, nullptr) << snippet;
    if (document == nullptr) {
        return nullptr;
    }
    // The copy becomes a sibling of the live element and is separate from the parsed document,
    // which can be freed at once.
    QELXMLUTILSObject *copy =
        QELXMLUTILSObject_copyAsChild(QELXMLUTILSObject_getParent(live), document);
    QELXMLUTILSParser_freeDom(document);
    // The update target is set before the extensions are initialized, and a failure of either
    // deletes the copy, so no half-built sibling stays in the tree.
    if (copy == nullptr || !ROUTERXmlObject_setUpdateTarget(copy, live) ||
        !ROUTERCfgFileParser_initializeExtensionsExt(parser(), copy)) {
        if (copy != nullptr) {
            ROUTERCfgFileParser_deleteEntity(parser(), copy);
        }
        return nullptr;
    }
    update_ = copy;
    return copy;
}

void CfgServiceTest::dropUpdate(QELXMLUTILSObject *copy) {
    ROUTERCfgFileParser_deleteEntity(parser(), copy);
    if (copy == update_) {
        update_ = nullptr;
    }
}

} // namespace qel::router::testing
