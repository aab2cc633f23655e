/*
 * Builds a routing configuration around the routes under test, loads it into a parser and finds
 * the objects attached to its XML elements. SetUp prepares the globals and properties, load
 * creates the parser on first use and selects the service, and the look-ups then start from that
 * service. Updates are tried out on a copy placed beside the live element, which the caller
 * removes with deleteCopy.
 */
#include "RoutesTestSupport.hpp"

#include "xml/Parser.h"

#include <cstring>

namespace qel::router::testing {

// The pieces are inserted as raw XML without escaping, so each must be well formed.
// participantExtra goes into participant "1" only, after its domain id.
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

void RoutesTest::SetUp() {
    ASSERT_EQ(ROUTERCfgFileParser_initializeGlobals(), 1);
    ASSERT_TRUE(QEL_RoutingServiceProperty_initialize(&property_));
    property_.skip_default_files = DDS_BOOLEAN_TRUE;
    // The objects' own refusals are under test, most of which the schema would catch first.
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    // The connection default is process-wide; every test starts from the initial one.
    std::strcpy(ROUTERCfgFileStreamPort_g_connectionNameDefault, "1");
}

void RoutesTest::TearDown() {
    // The parser goes before the globals it was created under. service_ points into the parser's
    // tree, so it is cleared along with it.
    if (parser_ != nullptr) {
        ROUTERCfgFileParser_delete(parser_);
        parser_ = nullptr;
        service_ = nullptr;
    }
    ROUTERCfgFileParser_finalizeGlobals();
    QEL_RoutingServiceProperty_finalize(&property_);
    // Clears the process-wide provider so that one installed by a test does not reach the next.
    ROUTERXmlSupport_setTypeProviderFnc(nullptr);
}

bool RoutesTest::load(const std::string &text) {
    if (parser_ == nullptr) {
        // Created on the first call only; a later load adds its text to the same parser.
        parser_ = ROUTERCfgFileParser_newWithParams(&property_, 3, ".");
        if (parser_ == nullptr) {
            return false;
        }
    }
    const char *strings[] = {text.c_str()};
    if (ROUTERCfgFileParser_loadString(parser_, strings, 1) != 1) {
        return false;
    }
    if (ROUTERCfgFileParser_loadService(parser_, "S") == nullptr) {
        return false;
    }
    // Reached only once the service has loaded, so after a failed first load service_ is still
    // null and element returns nullptr.
    service_ = QELXMLUTILSObject_lookUp(parser_->_xmlRoot, "S");
    return service_ != nullptr;
}

QELXMLUTILSObject *RoutesTest::element(const std::string &path) const {
    if (service_ == nullptr) {
        return nullptr;
    }
    // Paths are relative to the domain route: "Sess::R" is looked up as "D::Sess::R" below the
    // service.
    return QELXMLUTILSObject_lookUp(service_, ("D::" + path).c_str());
}

void *RoutesTest::object(const std::string &path) const {
    QELXMLUTILSObject *found = element(path);
    return found != nullptr ? QELXMLUTILSObject_getUserData(found) : nullptr;
}

QELXMLUTILSObject *RoutesTest::updateCopy(const std::string &path, const std::string &text) {
    QELXMLUTILSObject *live = element(path);
    if (live == nullptr) {
        return nullptr;
    }
    QELXMLUTILSObject *document = QELXMLUTILSParser_parseString(text.c_str());
    if (document == nullptr) {
        return nullptr;
    }
    QELXMLUTILSObject *copy =
        QELXMLUTILSObject_copyAsChild(QELXMLUTILSObject_getParent(live), document);
    // The copy now hangs under the live element's parent, so the parsed document can be freed
    // whether or not copying worked.
    QELXMLUTILSParser_freeDom(document);
    if (copy == nullptr) {
        return nullptr;
    }
    const char *name = QELXMLUTILSObject_getName(live);
    if (name != nullptr) {
        // The live element's name replaces any name in the text, so the copy matches its target.
        QELXMLUTILSObject_setName(copy, name);
    }
    // The target is set before the objects are built, so it is already known during their
    // initialization. If either step fails, the copy is deleted and does not linger beside the
    // live element.
    if (!ROUTERCfgFileParser_setUpdateTarget(parser_, copy, live) ||
        !ROUTERCfgFileParser_initializeExtensionsExt(parser_, copy)) {
        ROUTERCfgFileParser_deleteEntity(parser_, copy);
        return nullptr;
    }
    return copy;
}

void RoutesTest::deleteCopy(QELXMLUTILSObject *copy) {
    ROUTERCfgFileParser_deleteEntity(parser_, copy);
}

} // namespace qel::router::testing
