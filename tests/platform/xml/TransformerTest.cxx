/*
 * Compiles stylesheets from string pieces and from files, applies them to parsed documents or
 * single elements, and checks the resulting tree or the logged failure. The fixture first
 * registers a common stylesheet under a resource name and parses a small input file, because the
 * main stylesheet imports that name and the tests compare line numbers with that file. A
 * transformer is created once, can be applied several times, and is deleted by the test at the
 * end.
 */
#include "XmlTestSupport.hpp"

#include "xml/Globals.h"
#include "xml/Parser.h"
#include "xml/Transformer.h"

#include <fstream>
#include <string>

namespace qel::xml::testing {
namespace {

// The template reads the name and line attributes of the current node. Calling a template by name
// does not change that node, so the values come from the item that the caller is looping over.
const char *kCommonXsl = R"x(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="profile"><qos_profile name="{@name}" line="{@line}"/></xsl:template>
</xsl:stylesheet>)x";

// The stylesheet is split into two pieces that are not complete documents by themselves, and they
// are passed together with a count of 2. The default of libraryName has inner quotes because
// select takes an expression; without them, none would select child elements of that name. The
// items variable holds a result tree fragment, which XSLT 1.0 cannot loop over until exsl:node-set
// turns it into nodes.
const char *kToQos[] = {
    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" xmlns:q="urn:qel:xmlutils:extensions"
    extension-element-prefixes="exsl">
  <xsl:import href="definitions/common.xsl"/>
  <xsl:param name="libraryName" select="'none'"/>)x",
    R"x(<xsl:template match="/*">
    <xsl:if test="name() != 'dds'">
      <xsl:message terminate="yes">Error at line <xsl:value-of select="q:line-number()"/>:
        Unexpected root element with tag=<xsl:value-of select="name()"/></xsl:message>
    </xsl:if>
    <xsl:variable name="items">
      <xsl:for-each select="qos_library">
        <item name="{@name}" line="{q:line-number()}"/>
      </xsl:for-each>
    </xsl:variable>
    <dds>
      <xsl:processing-instruction name="qel-linenumber">
        <xsl:value-of select="q:line-number(qos_library[2])"/>
      </xsl:processing-instruction>
      <qos_library name="{$libraryName}">
        <xsl:for-each select="exsl:node-set($items)/item">
          <xsl:call-template name="profile"/>
        </xsl:for-each>
      </qos_library>
    </dds>
  </xsl:template>
</xsl:stylesheet>)x"};

class TransformerTest : public XmlTest {
protected:
    // The base class is set up first, since writeFile and keep are used further down.
    void SetUp() override {
        XmlTest::SetUp();
        // The name has to match the href of the xsl:import in kToQos, and it must be registered
        // before a transformer is built from that stylesheet.
        ASSERT_EQ(
            QELXMLUTILSGlobals_registerStringResource("definitions/common.xsl", &kCommonXsl, 1), 1);
        input_ = writeFile("in.xml", "<dds>\n  <qos_library name=\"L1\"/>\n\n"
                                     "  <qos_library name=\"L2\"/>\n</dds>\n");
        root_ = keep(QELXMLUTILSParser_parseUrlGroupList(input_.c_str()));
        ASSERT_NE(root_, nullptr);
    }

    std::string input_;
    QELXMLUTILSObject *root_ = nullptr;
};

TEST_F(TransformerTest, AppliesNodeSetParametersAndLineNumbers) {
    QELXMLUTILSTransformer *transformer = QELXMLUTILSTransformer_newFromStringArray(kToQos, 2);
    ASSERT_NE(transformer, nullptr) << allLog();
    // The value contains both kinds of quotes, and an XPath 1.0 string literal cannot hold both.
    // It comes through unchanged only if it is passed as a plain string rather than pasted into an
    // expression.
    const QELXMLUTILSTransformerParam params[] = {{"libraryName", "Bob's \"library\""}};
    QELXMLUTILSObject *result =
        keep(QELXMLUTILSTransformer_transformWithParams(transformer, root_, params, 1));
    ASSERT_NE(result, nullptr) << allLog();
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(result), "dds");
    // The result takes over the source path of the input, although the transformation created its
    // elements.
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(result), input_);
    EXPECT_STREQ(QELXMLUTILSObject_lookUpProcessingInstruction(result, "qel-linenumber"), "4");
    QELXMLUTILSObject *library = QELXMLUTILSObject_getFirstChild(result);
    EXPECT_STREQ(QELXMLUTILSObject_getName(library), "Bob's \"library\"");
    QELXMLUTILSObject *first = QELXMLUTILSObject_getFirstChild(library);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getName(first), "L1");
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(first, "line"), "2");
    QELXMLUTILSObject *second = QELXMLUTILSObject_getNextSibling(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(second, "line"), "4");

    // Without parameters the stylesheet's default applies; the input is left unchanged.
    QELXMLUTILSObject *plain = keep(QELXMLUTILSTransformer_transform(transformer, root_));
    ASSERT_NE(plain, nullptr);
    // The same transformer ran with a parameter before, and that value must not carry over to this
    // run.
    EXPECT_STREQ(QELXMLUTILSObject_getName(QELXMLUTILSObject_getFirstChild(plain)), "none");
    // Both calls must give the same object, which shows that L1 is still the first library of the
    // input.
    EXPECT_EQ(QELXMLUTILSObject_getFirstChildWithTag(root_, "qos_library"),
              QELXMLUTILSObject_lookUp(root_, "L1"));
    QELXMLUTILSTransformer_delete(transformer);
}

TEST_F(TransformerTest, TerminatingMessageFailsTheTransformationWithItsText) {
    QELXMLUTILSTransformer *transformer = QELXMLUTILSTransformer_newFromStringArray(kToQos, 2);
    ASSERT_NE(transformer, nullptr);
    // One element of a document is transformed as a document of its own, lines kept.
    QELXMLUTILSObject *library = QELXMLUTILSObject_lookUp(root_, "L2");
    clearLog();
    // The template matches the topmost element. For this call that is the qos_library itself, so
    // the name test in the stylesheet fails and the terminating message stops the run.
    EXPECT_EQ(QELXMLUTILSTransformer_transform(transformer, library), nullptr);
    EXPECT_TRUE(logged({"Error at line 4"})) << allLog();
    EXPECT_TRUE(logged({"Unexpected root element with tag=qos_library"})) << allLog();
    // The message must also name the file that the element came from, which is known only through
    // the element.
    EXPECT_TRUE(logged({input_})) << allLog();
    QELXMLUTILSTransformer_delete(transformer);
}

TEST_F(TransformerTest, StylesheetFromFileImportsRelativeToItself) {
    writeFile("xsl/part.xsl", R"x(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="qos_library"><lib><xsl:value-of select="@name"/></lib></xsl:template>
</xsl:stylesheet>)x");
    // The include names part.xsl without its directory, so it is found only if the name is
    // resolved against the place of main.xsl and not against the working directory.
    const std::string main = writeFile("xsl/main.xsl", R"x(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="part.xsl"/>
  <xsl:template match="/dds"><out><xsl:apply-templates/></out></xsl:template>
</xsl:stylesheet>)x");
    QELXMLUTILSTransformer *transformer = QELXMLUTILSTransformer_newFromFile(main.c_str());
    ASSERT_NE(transformer, nullptr) << allLog();
    QELXMLUTILSObject *result = keep(QELXMLUTILSTransformer_transform(transformer, root_));
    ASSERT_NE(result, nullptr) << allLog();
    // The built-in rules of XSLT copy the white space between the libraries into the output, so
    // the first node there is text. The first child is nevertheless the element made from L1.
    EXPECT_STREQ(QELXMLUTILSObject_getText(QELXMLUTILSObject_getFirstChild(result)), "L1");
    QELXMLUTILSTransformer_delete(transformer);
}

TEST_F(TransformerTest, BadStylesheetsAreRefused) {
    clearLog();
    EXPECT_EQ(QELXMLUTILSTransformer_newFromFile(path("none.xsl").c_str()), nullptr);
    EXPECT_TRUE(logged({"not found", path("none.xsl")})) << allLog();
    // This text is well-formed XML, but the parentheses in its expression do not balance. The
    // error must appear when the stylesheet is compiled, before a document is involved.
    const char *badXPath = R"x(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:value-of select="count(("/></xsl:template>
</xsl:stylesheet>)x";
    clearLog();
    EXPECT_EQ(QELXMLUTILSTransformer_newFromStringArray(&badXPath, 1), nullptr);
    EXPECT_TRUE(logged({"stylesheet"})) << allLog();
    // The text ends inside a tag, so it already fails as XML.
    const char *notXml = "<xsl:stylesheet";
    EXPECT_EQ(QELXMLUTILSTransformer_newFromStringArray(&notXml, 1), nullptr);
    // A stylesheet may not write files.
    const std::string target = path("written.xml");
    // The exsl:document element writes its content to the file named by href; the path is inserted
    // between two raw strings.
    const std::string writer = R"x(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:exsl="http://exslt.org/common"
    extension-element-prefixes="exsl">
  <xsl:template match="/"><out><exsl:document href=")x" +
                               target + R"x("><x/></exsl:document></out></xsl:template>
</xsl:stylesheet>)x";
    const char *writerText = writer.c_str();
    QELXMLUTILSTransformer *transformer = QELXMLUTILSTransformer_newFromStringArray(&writerText, 1);
    // The stylesheet itself is valid and compiles. The refusal comes when it is applied.
    ASSERT_NE(transformer, nullptr) << allLog();
    EXPECT_EQ(QELXMLUTILSTransformer_transform(transformer, root_), nullptr);
    // A null result alone would not prove that nothing was written, so the test also tries to open
    // the target.
    EXPECT_FALSE(std::ifstream(target).good());
    QELXMLUTILSTransformer_delete(transformer);
}

} // namespace
} // namespace qel::xml::testing
