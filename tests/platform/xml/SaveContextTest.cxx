/*
 * Checks how elements are written as XML, into a string and into a file, largely by comparing the
 * exact output or by parsing it again and comparing values. A save context is initialized for one
 * of the two targets, takes the writes, has its error field read once after them, and is finalized
 * last. In the file case the caller opens and closes the stream itself, and in the string case it
 * takes over the text and frees it.
 */
#include "XmlTestSupport.hpp"

#include "osapi/Heap.h"
#include "xml/Parser.h"
#include "xml/SaveContext.h"

#include <cstdio>
#include <string>

namespace qel::xml::testing {
namespace {

using SaveContextTest = XmlTest;

// Copies the C string and frees it, so that tests can compare by value. A null result becomes
// "<null>", because building a std::string from a null pointer is undefined.
std::string toString(const QELXMLUTILSObject *element) {
    char *text = QELXMLUTILSObject_toString(element);
    std::string result = text != nullptr ? text : "<null>";
    DDS_String_free(text);
    return result;
}

TEST_F(SaveContextTest, WritesIndentedXmlThatEscapesValues) {
    QELXMLUTILSObject *root =
        parse("<dds xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"t\">"
              "<route name=\"R\"><filter>a &lt; b</filter><empty/></route></dds>");
    QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChild(root);
    // The value is set in its raw form and escaped when written: the quotes become &quot; because
    // they stand inside a quoted attribute value.
    ASSERT_EQ(QELXMLUTILSObject_setAttribute(route, "expr", "x > 1 & y = \"q\""), 1);
    // The instruction is added last yet is expected ahead of the filter and empty elements that
    // were there before.
    ASSERT_EQ(QELXMLUTILSObject_addProcessingInstruction(route, "qel-object-save", "0"), 1);
    EXPECT_EQ(toString(root),
              "<dds xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"t\">\n"
              "    <route name=\"R\" expr=\"x &gt; 1 &amp; y = &quot;q&quot;\">\n"
              "        <?qel-object-save 0?>\n"
              "        <filter>a &lt; b</filter>\n"
              "        <empty/>\n"
              "    </route>\n"
              "</dds>\n");
    // A subtree that uses a namespace declared above it declares it itself.
    ASSERT_EQ(QELXMLUTILSObject_setAttribute(route, "xsi:nil", "true"), 1);
    // The prefix is declared on the root, outside the subtree. If the saved route did not repeat
    // the declaration, the prefix would be unbound in its text.
    QELXMLUTILSObject *alone = parse(toString(route));
    ASSERT_NE(alone, nullptr) << allLog();
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(alone, "xsi:nil"), "true");
}

TEST_F(SaveContextTest, SavedValuesReparseToTheSameValues) {
    // These are values that plain copying would damage. An XML parser turns a raw line break or
    // tab in an attribute into a space and a raw carriage return in text into a line feed, "]]>"
    // may not stand in text, and "&amp; literal" must not lose a level of escaping.
    const char *values[] = {
        "a & b",     "<tag>",      "\"double\" and 'single'", "]]> end",  "line\nbreak",
        "tab\there", "  spaces  ", "&amp; literal",           "ret\rurn", "unicode \xc3\xa9"};
    QELXMLUTILSObject *root = parse("<dds/>");
    for (const char *value : values) {
        QELXMLUTILSObject *item = parse("<item/>");
        ASSERT_EQ(QELXMLUTILSObject_setAttribute(item, "value", value), 1) << value;
        ASSERT_EQ(QELXMLUTILSObject_setText(item, value), 1) << value;
        ASSERT_NE(QELXMLUTILSObject_copyAsChild(root, item), nullptr);
    }
    // Mixed content is kept as it is too.
    QELXMLUTILSObject *mixed = parse("<mixed>one<b>two</b> three </mixed>");
    ASSERT_NE(QELXMLUTILSObject_copyAsChild(root, mixed), nullptr);

    const std::string file = path("saved.xml");
    FILE *out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    QELXMLSaveContext context;
    QELXMLSaveContext_initializeFile(&context, out);
    QELXMLSaveContext_write(&context, "<?xml version=\"1.0\"?>\n");
    QELXMLSaveContext_saveElement(&context, root);
    // The results of the two writes are not looked at, so this is where a failed write would show.
    EXPECT_EQ(context.error, 0);
    QELXMLSaveContext_finalize(&context);
    std::fclose(out);

    QELXMLUTILSObject *reparsed = keep(QELXMLUTILSParser_parseUrlGroupList(file.c_str()));
    ASSERT_NE(reparsed, nullptr) << allLog();
    QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChild(reparsed);
    int line = 3; // declaration, <dds>, then one item per line
    for (const char *value : values) {
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(QELXMLUTILSObject_getAttribute(item, "value"), value);
        EXPECT_STREQ(QELXMLUTILSObject_getText(item), value);
        EXPECT_EQ(QELXMLUTILSObject_getLineNumber(item), line);
        line += std::string(value).find('\n') != std::string::npos ? 2 : 1;
        item = QELXMLUTILSObject_getNextSibling(item);
    }
    ASSERT_NE(item, nullptr);
    // No indentation is added inside mixed content, since white space there would become part of
    // its text.
    EXPECT_EQ(toString(item), "<mixed>one<b>two</b> three </mixed>\n");
}

TEST_F(SaveContextTest, StringContextGrowsAndHandsOverItsText) {
    QELXMLSaveContext context;
    ASSERT_EQ(QELXMLSaveContext_initializeString(&context), 1);
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        // The depth is set directly here; one level is four blanks, so the rounds indent by 0, 4
        // and 8.
        context.depth = i % 3;
        QELXMLSaveContext_indent(&context);
        QELXMLSaveContext_writeEscapedText(&context, "<&>\"");
        QELXMLSaveContext_writeEscapedAttributeValue(&context, "<&>\"\n");
        // A double quote stays as it is in text but is escaped in an attribute value, where a line
        // break also becomes a character reference.
        expected += std::string(4 * (i % 3), ' ') + "&lt;&amp;&gt;\"" + "&lt;&amp;&gt;&quot;&#10;";
    }
    EXPECT_EQ(context.error, 0);
    // The index counts the characters written without a terminator. The rounds add up to 41,996
    // characters, so the buffer must grow without losing what it already holds.
    EXPECT_EQ(context.soutIndex, static_cast<int>(expected.size()));
    char *text = QELXMLSaveContext_takeString(&context);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(expected, text);
    DDS_String_free(text);
    // Taking the string leaves the context without a buffer. The finalize call that follows
    // therefore does not touch the text, which has already been freed.
    EXPECT_EQ(context.sout, nullptr);
    QELXMLSaveContext_finalize(&context);
}

} // namespace
} // namespace qel::xml::testing
