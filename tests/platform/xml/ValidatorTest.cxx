/*
 * Validates XML documents against a schema held in memory. The fixture registers two schema
 * documents as string resources, builds a validator from a main schema that includes them by name,
 * and adds extra root elements that map a tag to a schema type. Tests then parse files or strings,
 * pass a whole document or one element to the validator, and search the captured log for the
 * position and the offending text. Resources have to be registered after the globals are
 * initialized and before the validator is built, because the includes are resolved from them.
 */
#include "XmlTestSupport.hpp"

#include "xml/Globals.h"
#include "xml/Parser.h"
#include "xml/Validator.h"

#include <string>

namespace qel::xml::testing {
namespace {

// The nonNegativeInteger type of sec is what makes the values "soon" and "-2" fail in the tests
// below, while 1 and 2 pass.
const char *kLeafXsd = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="durationType">
    <xs:sequence><xs:element name="sec" type="xs:nonNegativeInteger"/></xs:sequence>
  </xs:complexType>
</xs:schema>)";

// Includes its neighbour by a name relative to its own.
const char *kCommonXsd = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="leaf.xsd"/>
  <xs:complexType name="route">
    <xs:sequence><xs:element name="period" type="durationType" minOccurs="0"/></xs:sequence>
    <xs:attribute name="name" type="xs:string" use="required"/>
  </xs:complexType>
  <xs:complexType name="routeUpdate">
    <xs:sequence><xs:element name="period" type="durationType" minOccurs="0"/></xs:sequence>
  </xs:complexType>
</xs:schema>)";

// Neither piece is well-formed alone: the first opens xs:schema and the second closes it. They are
// one document cut in two, so their order and the count of 2 passed with them matter.
const char *kMainXsd[] = {
    R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="definitions/common.xsd"/>)",
    R"(<xs:element name="dds"><xs:complexType><xs:sequence>
    <xs:element name="route" type="route" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)"};

// Each pair is a tag and the schema type it is checked against. Both types allow an optional
// period, but route requires a name attribute and routeUpdate declares none.
const QELXMLUTILSValidationRoot kRoots[] = {{"route", "route"}, {"route_update", "routeUpdate"}};

class ValidatorTest : public XmlTest {
protected:
    // The base set-up comes first because it initializes the globals, without which registering a
    // resource returns 0.
    void SetUp() override {
        XmlTest::SetUp();
        ASSERT_EQ(QELXMLUTILSGlobals_registerStringResource("definitions/leaf.xsd", &kLeafXsd, 1),
                  1);
        // The name carries the directory: common.xsd includes plain "leaf.xsd", which has to
        // resolve beside it to "definitions/leaf.xsd", the name registered above.
        ASSERT_EQ(
            QELXMLUTILSGlobals_registerStringResource("definitions/common.xsd", &kCommonXsd, 1), 1);
        validator_ = QELXMLUTILSValidator_newFromStringArray(kMainXsd, 2);
        ASSERT_NE(validator_, nullptr) << allLog();
        ASSERT_EQ(QELXMLUTILSValidator_addValidationRootElements(validator_, kRoots, 2), 1)
            << allLog();
    }
    // The validator goes before the base class finalizes the globals it was built under.
    void TearDown() override {
        QELXMLUTILSValidator_delete(validator_);
        XmlTest::TearDown();
    }

    QELXMLUTILSValidator *validator_ = nullptr;
};

TEST_F(ValidatorTest, ValidatesWholeDocumentsWithErrorsNamingFileAndLine) {
    // The document points to elsewhere.xsd, which this test never writes. It still has to pass, so
    // the schema given to the validator decides and not the hint in the document.
    const std::string good =
        writeFile("good.xml", "<dds xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                              "     xsi:noNamespaceSchemaLocation=\"elsewhere.xsd\">\n"
                              "<route name=\"a\"><period><sec>1</sec></period></route>\n</dds>");
    const std::string bad = writeFile("bad.xml", "<dds>\n<route name=\"a\">\n  <period>\n"
                                                 "    <sec>soon</sec>\n  </period>\n</route>\n"
                                                 "</dds>");
    QELXMLUTILSObject *root = keep(QELXMLUTILSParser_parseUrlGroupList(good.c_str()));
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, root), 1) << allLog();
    // Errors of a merged file name that file and its own line.
    QELXMLUTILSObject *badRoot = keep(QELXMLUTILSParser_parseUrlGroupList(bad.c_str()));
    ASSERT_EQ(QELXMLUTILSParser_mergeRoot(root, badRoot), 1);
    clearLog();
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, root), 0);
    EXPECT_TRUE(logged({bad + ":4:", "soon"})) << allLog();
    // A dds without routes would be valid, as route has minOccurs 0, so a result of 0 shows that
    // the merge left the bad route in badRoot as well.
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, badRoot), 0);
}

TEST_F(ValidatorTest, ValidatesOneElementAgainstTheTypeOfItsValidationRoot) {
    const std::string file = writeFile(
        "routes.xml", "<dds>\n<route name=\"a\">\n  <period><sec>2</sec></period>\n</route>\n"
                      "<route name=\"b\">\n  <period><sec>-2</sec></period>\n</route>\n</dds>");
    QELXMLUTILSObject *root = keep(QELXMLUTILSParser_parseUrlGroupList(file.c_str()));
    ASSERT_NE(root, nullptr);
    QELXMLUTILSObject *a = QELXMLUTILSObject_lookUp(root, "a");
    QELXMLUTILSObject *b = QELXMLUTILSObject_lookUp(root, "b");
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, a), 1) << allLog();
    clearLog();
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, b), 0);
    EXPECT_TRUE(logged({file + ":6:", "-2"})) << allLog();

    // Renamed to the update root, the same element is refused for its name attribute, reported
    // on its own line and under its own tag; the document is not changed by validation.
    ASSERT_EQ(QELXMLUTILSObject_setTagName(a, "route_update"), 1);
    clearLog();
    // The period child is allowed by both types, which leaves the name attribute as the one thing
    // to complain about.
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, a), 0);
    EXPECT_TRUE(logged({file + ":2:", "name", "route_update"})) << allLog();
    ASSERT_EQ(QELXMLUTILSObject_setTagName(a, "route"), 1);
    EXPECT_STREQ(QELXMLUTILSObject_getName(a), "a");
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, root), 0); // b is still wrong

    // A snippet parsed from a string, without a validation root of its tag.
    QELXMLUTILSObject *snippet = parse("<session name=\"s\"/>");
    clearLog();
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, snippet), 0);
    // Input parsed from a string has no file name, so its messages carry "(string)" in that place.
    EXPECT_TRUE(logged({"(string):1:"})) << allLog();
}

TEST_F(ValidatorTest, RootWhoseTagIsAlsoAGlobalElementUsesTheRootsType) {
    // The main schema already declares dds as a list of routes without attributes. Under that
    // declaration <dds name="x"/> would fail and <dds/> would pass; with type route both results
    // are reversed, which is what the two checks below rely on.
    const QELXMLUTILSValidationRoot ddsAsRoute[] = {{"dds", "route"}};
    ASSERT_EQ(QELXMLUTILSValidator_addValidationRootElements(validator_, ddsAsRoute, 1), 1)
        << allLog();
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, parse("<dds name=\"x\"/>")), 1) << allLog();
    clearLog();
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, parse("<dds/>")), 0);
    EXPECT_TRUE(logged({"(string):1:", "'dds'"})) << allLog();
    EXPECT_FALSE(logged({"validation-root"})) << allLog();
}

TEST_F(ValidatorTest, ResourcesLiveAsLongAsTheGlobals) {
    // Another user of the globals comes and goes: the resources stay.
    ASSERT_EQ(QELXMLUTILSGlobals_initialize(), 1);
    // Initialize and finalize are counted: the fixture's call and the one above make two, so one
    // use remains after this.
    ASSERT_EQ(QELXMLUTILSGlobals_finalize(), 1);
    QELXMLUTILSValidator *again = QELXMLUTILSValidator_newFromStringArray(kMainXsd, 2);
    EXPECT_NE(again, nullptr) << allLog();
    QELXMLUTILSValidator_delete(again);

    // After the last finalize they are gone and cannot be registered until initialized again.
    ASSERT_EQ(QELXMLUTILSGlobals_finalize(), 1);
    EXPECT_EQ(QELXMLUTILSValidator_newFromStringArray(kMainXsd, 2), nullptr);
    EXPECT_EQ(QELXMLUTILSGlobals_registerStringResource("definitions/leaf.xsd", &kLeafXsd, 1), 0);
    // With no use left, a further finalize reports 0.
    EXPECT_EQ(QELXMLUTILSGlobals_finalize(), 0);
    ASSERT_EQ(QELXMLUTILSGlobals_initialize(), 1); // balances the fixture's finalize
}

TEST_F(ValidatorTest, RefusesBadSchemasAndRoots) {
    // The tag is fine here but the schema has no such type; the next case has a known type but a
    // space in its tag, which XML names do not allow.
    const QELXMLUTILSValidationRoot unknown[] = {{"session", "noSuchType"}};
    EXPECT_EQ(QELXMLUTILSValidator_addValidationRootElements(validator_, unknown, 1), 0);
    const QELXMLUTILSValidationRoot badTag[] = {{"bad tag", "route"}};
    EXPECT_EQ(QELXMLUTILSValidator_addValidationRootElements(validator_, badTag, 1), 0);
    // The validator is left as it was.
    QELXMLUTILSObject *route = parse("<route name=\"r\"/>");
    EXPECT_EQ(QELXMLUTILSValidator_validate(validator_, route), 1) << allLog();

    const char *notXml = "<xs:schema";
    EXPECT_EQ(QELXMLUTILSValidator_newFromStringArray(&notXml, 1), nullptr);
    // Well-formed XML this time, but its root is not xs:schema.
    const char *notSchema = "<dds/>";
    EXPECT_EQ(QELXMLUTILSValidator_newFromStringArray(&notSchema, 1), nullptr);
    // The schema itself is correct, but no resource was registered under the included name, and
    // the log has to say which one.
    const char *missingInclude = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="definitions/missing.xsd"/></xs:schema>)";
    clearLog();
    EXPECT_EQ(QELXMLUTILSValidator_newFromStringArray(&missingInclude, 1), nullptr);
    EXPECT_TRUE(logged({"definitions/missing.xsd"})) << allLog();
}

} // namespace
} // namespace qel::xml::testing
