// Document types: valid and invalid documents, errors located in the file and line of each
// element, also in documents made of several files.
#include "xml/DtdValidator.h"

#include "XmlTestSupport.hpp"
#include "xml/Parser.h"

namespace qel::xml::testing {
namespace {

// One document type cut in two between declarations. The first piece uses `item`, which only the
// second declares, and the attributes of `library` follow in the second too, so the pieces make
// sense only when joined.
const char *const kDtdPieces[] = {"<!ELEMENT dds (library | service)*>\n"
                                  "<!ATTLIST dds version CDATA \"1.0\">\n"
                                  "<!ELEMENT library (item*)>\n",
                                  "<!ATTLIST library name CDATA #REQUIRED>\n"
                                  "<!ELEMENT item (#PCDATA)>\n"
                                  "<!ELEMENT service (#PCDATA | item)*>\n"};

class DtdValidatorTest : public XmlTest {
protected:
    void SetUp() override {
        XmlTest::SetUp();
        // The 2 is the number of pieces in the array.
        validator_ = QELXMLUTILSDtdValidator_newFromStringArray(kDtdPieces, 2);
        ASSERT_NE(validator_, nullptr) << allLog();
    }
    void TearDown() override {
        QELXMLUTILSDtdValidator_delete(validator_);
        XmlTest::TearDown();
    }
    QELXMLUTILSDtdValidator *validator_ = nullptr;
};

TEST_F(DtdValidatorTest, ValidDocumentsPassWhateverTheirDoctype) {
    EXPECT_EQ(QELXMLUTILSDtdValidator_validate(
                  validator_, parse("<dds><library name=\"L\"><item>a</item></library>"
                                    "<service>text<item>b</item></service></dds>")),
              1)
        << allLog();
    // An empty `dds` is valid because its content may repeat zero times and its version has a
    // default.
    EXPECT_EQ(QELXMLUTILSDtdValidator_validate(validator_, parse("<dds/>")), 1);
}

TEST_F(DtdValidatorTest, ErrorsNameTheFileAndLineOfTheWrongElement) {
    const std::string first = writeFile("first.xml", "<dds>\n<library name=\"L\"/>\n</dds>\n");
    const std::string second =
        writeFile("second.xml", "<dds>\n\n<library><unknown/></library>\n</dds>\n");
    QELXMLUTILSObject *group =
        keep(QELXMLUTILSParser_parseUrlGroupList((first + ";" + second).c_str()));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(QELXMLUTILSDtdValidator_validate(validator_, group), 0);
    EXPECT_TRUE(logged({second, ":3:", "name"})) << allLog();
    EXPECT_TRUE(logged({second, ":3:", "unknown"})) << allLog();
    // The correct file must not be blamed for errors of its neighbour in the group.
    EXPECT_FALSE(logged({first + ":"})) << allLog();

    // Without this, messages of the first validation could satisfy the check below.
    clearLog();
    QELXMLUTILSObject *root = parse("<dds><service/><other/></dds>");
    EXPECT_EQ(QELXMLUTILSDtdValidator_validate(validator_, root), 0);
    EXPECT_TRUE(logged({"other"})) << allLog();
    // Only whole documents are validated.
    EXPECT_EQ(QELXMLUTILSDtdValidator_validate(validator_, QELXMLUTILSObject_getFirstChild(root)),
              0);
}

TEST_F(DtdValidatorTest, MalformedDocumentTypesAreRefused) {
    // The parenthesis is never closed. The caller gets null and the reason is in the log.
    const char *const broken[] = {"<!ELEMENT dds (library*>\n"};
    EXPECT_EQ(QELXMLUTILSDtdValidator_newFromStringArray(broken, 1), nullptr);
    EXPECT_FALSE(allLog().empty());
}

} // namespace
} // namespace qel::xml::testing
