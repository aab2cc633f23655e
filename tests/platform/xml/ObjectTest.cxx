/*
 * Exercises single elements of a parsed document: finding them by qualified name, moving between
 * them, editing them, attaching processing instructions and copying them into another document.
 * Most tests parse a small text, reach an element through its parent or by name, change it and
 * read the change back through the same interface. Refused edits return 0 and lookups that find
 * nothing return null. Parsed roots are handed to the fixture, directly by `parse` or through
 * `keep`, so the tests free nothing themselves.
 */
#include "XmlTestSupport.hpp"

#include "xml/Parser.h"

#include <string>

namespace qel::xml::testing {
namespace {

using ObjectTest = XmlTest;

// Two children of the root are named S, the routing service first and the QoS library last, and
// `types` has no name of its own. The lookups below depend on both.
const char *kConfiguration = R"(<dds xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
     xsi:noNamespaceSchemaLocation="schema.xsd">
  <plugin_library name="Lib"><adapter_plugin name="P"/></plugin_library>
  <routing_service name="S">
    <annotation><documentation>
        Routes things.
    </documentation></annotation>
    <administration><domain_id>3</domain_id></administration>
    <domain_route name="D">
      <session name="X"><route name="R"/><route name="R2"/></session>
    </domain_route>
  </routing_service>
  <types><module name="M"><struct name="T"/></module></types>
  <qos_library name="S"/>
</dds>)";

TEST_F(ObjectTest, LooksUpQualifiedNames) {
    QELXMLUTILSObject *root = parse(kConfiguration);
    ASSERT_NE(root, nullptr);
    QELXMLUTILSObject *service = QELXMLUTILSObject_lookUp(root, "S");
    QELXMLUTILSObject *session = QELXMLUTILSObject_lookUp(root, "S::D::X");
    ASSERT_NE(service, nullptr);
    ASSERT_NE(session, nullptr);
    // A lookup starts at `start`, and a leading "::" makes it begin at the root instead: from the
    // session, "::S::D" still finds the domain route. An empty part, as in "S::::D" or "S::",
    // finds nothing.
    struct Case {
        QELXMLUTILSObject *start;
        const char *name;
        const char *tag; // nullptr: not found
    };
    const Case cases[] = {
        {root, "S", "routing_service"}, // a direct child before anything deeper
        {root, "Lib::P", "adapter_plugin"},
        {root, "S::D::X::R", "route"},
        {root, "M::T", "struct"}, // through the unnamed types element
        {service, "D::X", "session"},
        {session, "::S::D", "domain_route"},
        {session, "R2", "route"},
        {root, "S::Nope", nullptr},
        {root, "S::::D", nullptr},
        {root, "S::", nullptr},
        {root, "", nullptr},
        {service, "S", nullptr}, // relative: the service has no child named S
    };
    for (const Case &c : cases) {
        QELXMLUTILSObject *found = QELXMLUTILSObject_lookUp(c.start, c.name);
        if (c.tag == nullptr) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_STREQ(QELXMLUTILSObject_getTagName(found), c.tag) << c.name;
        }
    }

    QELXMLUTILSObject *route = QELXMLUTILSObject_lookUp(session, "R");
    // The pointer is kept so that a later call can be compared with it by address, not by text.
    const char *fqn = QELXMLUTILSObject_getFullyQualifiedName(route);
    EXPECT_STREQ(fqn, "::S::D::X::R");
    EXPECT_EQ(QELXMLUTILSObject_lookUp(root, fqn), route);
    // The text stays where it is while the names do not change.
    EXPECT_EQ(QELXMLUTILSObject_getFullyQualifiedName(route), fqn);
    // An element without a name has no qualified name, even when its parent has one.
    EXPECT_EQ(QELXMLUTILSObject_getFullyQualifiedName(
                  QELXMLUTILSObject_getFirstChildWithTag(service, "administration")),
              nullptr);
    // Renaming an ancestor has to reach the names of everything below it: X becomes Y, so the
    // route's text must be built anew. The earlier pointer is not used after this.
    ASSERT_EQ(QELXMLUTILSObject_setName(session, "Y"), 1);
    EXPECT_STREQ(QELXMLUTILSObject_getFullyQualifiedName(route), "::S::D::Y::R");
}

TEST_F(ObjectTest, NavigatesAndEditsElements) {
    QELXMLUTILSObject *root = parse(kConfiguration);
    ASSERT_NE(root, nullptr);
    QELXMLUTILSObject *service = QELXMLUTILSObject_getChildWithName(root, "S");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getParent(root), nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getParent(service), root);
    QELXMLUTILSObject *session = QELXMLUTILSObject_lookUp(root, "S::D::X");
    EXPECT_EQ(QELXMLUTILSObject_getRoot(session), root);
    QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChildWithTag(session, "route");
    EXPECT_STREQ(QELXMLUTILSObject_getName(QELXMLUTILSObject_getNextSiblingWithTag(route, "route")),
                 "R2");
    // The tag filter applies to siblings only: the session is the route's parent, so it is not
    // found.
    EXPECT_EQ(QELXMLUTILSObject_getNextSiblingWithTag(route, "session"), nullptr);
    // The text comes from the `documentation` element inside `annotation`, without the line breaks
    // and blanks around it.
    EXPECT_STREQ(QELXMLUTILSObject_getDocumentation(service), "Routes things.");
    EXPECT_EQ(QELXMLUTILSObject_getDocumentation(root), nullptr);

    // Attributes, namespaced ones included, in document order.
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(root, "xsi:noNamespaceSchemaLocation"),
                 "schema.xsd");
    // The xmlns:xsi declaration is not counted as an attribute, which leaves only the schema
    // location.
    ASSERT_EQ(QELXMLUTILSObject_getAttributeCount(root), 1);
    EXPECT_STREQ(QELXMLUTILSObject_getAttributeNameAt(root, 0), "noNamespaceSchemaLocation");
    EXPECT_STREQ(QELXMLUTILSObject_getAttributePrefixAt(root, 0), "xsi");
    EXPECT_EQ(QELXMLUTILSObject_getAttributeNameAt(root, 1), nullptr);
    // The value is given and read back as plain text. Quotes, ampersands and angle brackets need
    // no escaping by the caller.
    ASSERT_EQ(QELXMLUTILSObject_setAttribute(route, "enabled", "a \"quoted\" & <odd> value"), 1);
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(route, "enabled"), "a \"quoted\" & <odd> value");
    // A blank is not allowed in an XML name, and XML 1.0 cannot represent the character 1, so both
    // calls are refused.
    EXPECT_EQ(QELXMLUTILSObject_setAttribute(route, "bad name", "x"), 0);
    EXPECT_EQ(QELXMLUTILSObject_setAttribute(route, "x", "control \x01 character"), 0);
    EXPECT_EQ(QELXMLUTILSObject_removeAttribute(route, "enabled"), 1);
    EXPECT_EQ(QELXMLUTILSObject_getAttribute(route, "enabled"), nullptr);
    // Removing an attribute that is already gone still counts as success.
    EXPECT_EQ(QELXMLUTILSObject_removeAttribute(route, "enabled"), 1);

    // Tag rename, text and user data.
    EXPECT_EQ(QELXMLUTILSObject_setTagName(route, "route_update"), 1);
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(route), "route_update");
    // An XML name cannot begin with a digit.
    EXPECT_EQ(QELXMLUTILSObject_setTagName(route, "1route"), 0);
    // Holds the service at first, and only the next statement moves it down to the domain_id
    // element.
    QELXMLUTILSObject *domainId = QELXMLUTILSObject_lookUp(root, "S");
    domainId = QELXMLUTILSObject_getFirstChildWithTag(
        QELXMLUTILSObject_getFirstChildWithTag(domainId, "administration"), "domain_id");
    EXPECT_STREQ(QELXMLUTILSObject_getText(domainId), "3");
    ASSERT_EQ(QELXMLUTILSObject_setText(domainId, "4 < 5"), 1);
    EXPECT_STREQ(QELXMLUTILSObject_getText(domainId), "4 < 5");
    ASSERT_EQ(QELXMLUTILSObject_setText(domainId, ""), 1);
    // Emptied text reads as an empty string, not as null.
    EXPECT_STREQ(QELXMLUTILSObject_getText(domainId), "");
    EXPECT_EQ(QELXMLUTILSObject_getUserData(service), nullptr);
    // The fixture's address serves only as a pointer that is easy to recognise.
    ASSERT_EQ(QELXMLUTILSObject_setUserData(service, this), 1);
    EXPECT_EQ(QELXMLUTILSObject_getUserData(service), this);
}

TEST_F(ObjectTest, ProcessingInstructionsAreAttachedToTheElement) {
    QELXMLUTILSObject *root = parse("<dds><route name=\"R\">text</route></dds>");
    QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChild(root);
    EXPECT_EQ(QELXMLUTILSObject_lookUpProcessingInstruction(route, "qel-object-save"), nullptr);
    ASSERT_EQ(QELXMLUTILSObject_addProcessingInstruction(route, "qel-object-save", "0"), 1);
    ASSERT_EQ(QELXMLUTILSObject_addProcessingInstruction(route, "qel-router-ar-fqn", "::S::A"), 1);
    // A second instruction with the same target does not fail, and the lookup then gives the later
    // value, "1" instead of "0".
    ASSERT_EQ(QELXMLUTILSObject_addProcessingInstruction(route, "qel-object-save", "1"), 1);
    EXPECT_STREQ(QELXMLUTILSObject_lookUpProcessingInstruction(route, "qel-object-save"), "1");
    EXPECT_STREQ(QELXMLUTILSObject_lookUpProcessingInstruction(route, "qel-router-ar-fqn"),
                 "::S::A");
    // Instructions are neither children nor text.
    EXPECT_EQ(QELXMLUTILSObject_getFirstChild(route), nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getText(route), "text");
    // The characters "?>" would end the instruction in the middle of its value, and XML reserves
    // the target "xml", so neither can be added.
    EXPECT_EQ(QELXMLUTILSObject_addProcessingInstruction(route, "x", "ends ?> early"), 0);
    EXPECT_EQ(QELXMLUTILSObject_addProcessingInstruction(route, "xml", "1"), 0);
}

TEST_F(ObjectTest, CopyAsChildKeepsLinesAndSourcesButNotUserData) {
    const std::string file = writeFile("route.xml", "<dds>\n\n<route name=\"R\">\n"
                                                    "  <input name=\"I\"/>\n</route>\n</dds>");
    QELXMLUTILSObject *source = keep(QELXMLUTILSParser_parseUrlGroupList(file.c_str()));
    ASSERT_NE(source, nullptr);
    QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChild(source);
    // Set on the original only, so that the check on the copy shows it was left behind.
    ASSERT_EQ(QELXMLUTILSObject_setUserData(route, this), 1);
    QELXMLUTILSObject *target = parse("<dds><session name=\"X\"/></dds>");
    QELXMLUTILSObject *session = QELXMLUTILSObject_getFirstChild(target);
    QELXMLUTILSObject *copy = QELXMLUTILSObject_copyAsChild(session, route);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getParent(copy), session);
    EXPECT_EQ(QELXMLUTILSObject_getUserData(copy), nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(copy), 3);
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(copy), file);
    // The child was copied along and is found under its new parents' names, starting from the
    // target's root.
    QELXMLUTILSObject *input = QELXMLUTILSObject_lookUp(target, "X::R::I");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(input), 4);
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(input), file);
    // The session was parsed from a string, so its source is empty, and receiving a copy from a
    // file does not change that.
    EXPECT_STREQ(QELXMLUTILSObject_getSourcePath(session), "");
}

} // namespace
} // namespace qel::xml::testing
