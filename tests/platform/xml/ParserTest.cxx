/*
 * Runs files, file groups, string arrays and single strings through the parser and checks the
 * element tree it returns, or the null result together with the logged message. Inputs on disk are
 * written through the fixture, and most failure cases clear the log first so that logged() judges
 * the messages of that case. Successful parses are followed by checks on names, text, source path
 * and line number, which must survive merging, copying and transforming. The entity and file tests
 * bound what a small or unusual input can make the parser do, and the last two tests cover threads
 * and freeing.
 */
#include "XmlTestSupport.hpp"

#include "xml/Parser.h"
#include "xml/Transformer.h"

#include "log/Log.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qel::xml::testing {
namespace {

using ParserTest = XmlTest;

// A group is a list of paths separated by semicolons. The root of the first file supplies the tag
// and the version attribute, and the children of the second file follow those of the first.
TEST_F(ParserTest, UrlGroupMergesFilesInOrderKeepingLinesAndSourceFiles) {
    const std::string a = writeFile("a.xml", "<dds version=\"6.1\">\n"
                                             "  <qos_library name=\"A\"/>\n"
                                             "\n"
                                             "  <routing_service name=\"S1\">\n"
                                             "    <domain_route name=\"D\"/>\n"
                                             "  </routing_service>\n"
                                             "</dds>\n");
    const std::string b = writeFile("sub/b.xml", "<dds>\n"
                                                 "\n"
                                                 "  <routing_service name=\"S2\"/>\n"
                                                 "</dds>\n");
    // The blanks around the first path and the empty item after the last semicolon must be
    // dropped, or the parser would look for files that do not exist.
    QELXMLUTILSObject *root =
        keep(QELXMLUTILSParser_parseUrlGroupList((" " + a + " ;" + b + ";").c_str()));
    ASSERT_NE(root, nullptr) << allLog();
    EXPECT_STREQ(QELXMLUTILSObject_getTagName(root), "dds");
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(root, "version"), "6.1");

    struct Expected {
        const char *name;
        int line;
        std::string file;
    };
    const Expected expected[] = {{"A", 2, a}, {"S1", 4, a}, {"S2", 3, b}};
    QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(root);
    for (const Expected &e : expected) {
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(QELXMLUTILSObject_getName(child), e.name);
        EXPECT_EQ(QELXMLUTILSObject_getLineNumber(child), e.line) << e.name;
        EXPECT_EQ(QELXMLUTILSObject_getSourcePath(child), e.file) << e.name;
        child = QELXMLUTILSObject_getNextSibling(child);
    }
    EXPECT_EQ(child, nullptr);

    // Merged again into a document parsed from a string, everything keeps its origin.
    QELXMLUTILSObject *merged = parse("<dds>\n<types/>\n</dds>");
    // The return value 1 means success. The merged children go behind those already present, so
    // types is still the first child afterwards.
    ASSERT_EQ(QELXMLUTILSParser_mergeRoot(merged, root), 1);
    QELXMLUTILSObject *types = QELXMLUTILSObject_getFirstChild(merged);
    // A document parsed from a string has an empty source path, not a null one.
    EXPECT_STREQ(QELXMLUTILSObject_getSourcePath(types), "");
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(types), 2);
    QELXMLUTILSObject *route = QELXMLUTILSObject_lookUp(merged, "S1::D");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(route), 5);
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(route), a);
    QELXMLUTILSObject *s2 = QELXMLUTILSObject_lookUp(merged, "S2");
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(s2), b);
    // The merged document is left as it was and stays usable.
    EXPECT_NE(QELXMLUTILSObject_lookUp(root, "S2"), nullptr);
}

TEST_F(ParserTest, StringArrayIsParsedAsOneText) {
    // The cuts fall inside the text of an element, so no piece is well-formed by itself. The text
    // "1 & 2" comes out whole only if the pieces are joined before parsing.
    const char *pieces[] = {"<dds>\n  <a name=\"x\">1 &amp; ", "2</a>\n", "</dds>"};
    QELXMLUTILSObject *root = keep(QELXMLUTILSParser_parseStringArray(pieces, 3));
    ASSERT_NE(root, nullptr);
    QELXMLUTILSObject *a = QELXMLUTILSObject_getFirstChild(root);
    EXPECT_STREQ(QELXMLUTILSObject_getText(a), "1 & 2");
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(a), 2);
    EXPECT_STREQ(QELXMLUTILSObject_getSourcePath(a), "");
    // The root holds nothing but line breaks and indentation around its child, and such white
    // space is reported as empty text.
    EXPECT_STREQ(QELXMLUTILSObject_getText(root), "");
}

TEST_F(ParserTest, BadInputGivesErrorsNamingFileAndLine) {
    const std::string good = writeFile("good.xml", "<dds/>");
    const std::string bad = writeFile("bad.xml", "<dds>\n  <a>\n  </b>\n</dds>\n");
    const std::string empty = writeFile("empty.xml", "");
    const std::string missing = path("missing.xml");
    struct Case {
        std::string group;
        std::vector<std::string> expected;
    };
    // One bad member fails the whole group even when a good file comes before it, and the message
    // has to name the bad file. A group of blanks and separators is an error too, not an empty
    // document.
    const Case cases[] = {
        {missing, {"not found", missing}},
        {bad, {bad + ":3:"}},
        {good + ";" + bad, {bad + ":3:"}},
        {good + ";" + missing, {"not found", missing}},
        {empty, {empty + ":"}},
        {" ; ", {"names no file"}},
    };
    for (const Case &c : cases) {
        clearLog();
        EXPECT_EQ(QELXMLUTILSParser_parseUrlGroupList(c.group.c_str()), nullptr) << c.group;
        EXPECT_TRUE(logged(c.expected)) << c.group << "\n" << allLog();
    }
    clearLog();
    EXPECT_EQ(QELXMLUTILSParser_parseString("<dds>\n<a x='1' x='2'/></dds>"), nullptr);
    EXPECT_TRUE(logged({"(string):2:"})) << allLog();
    EXPECT_EQ(QELXMLUTILSParser_parseString("just text"), nullptr);
    EXPECT_EQ(QELXMLUTILSParser_parseString(nullptr), nullptr);
}

TEST_F(ParserTest, EntitiesNeitherReadFilesNorExplode) {
    const std::string secret = writeFile("secret.txt", "SECRET");
    QELXMLUTILSObject *root =
        parse("<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + secret + "\">]><d><a>&x;</a></d>");
    // Both outcomes are accepted: the parse may fail, or it may give a tree in which the reference
    // is left unresolved. What counts is that the content of the file does not turn up in the
    // text.
    if (root != nullptr) {
        const std::string text = QELXMLUTILSObject_getText(QELXMLUTILSObject_getFirstChild(root));
        EXPECT_EQ(text.find("SECRET"), std::string::npos);
    }
    // Nine levels of ten references: a billion characters if expanded.
    std::string bomb = "<!DOCTYPE d [<!ENTITY e0 \"aaaaaaaaaa\">";
    // A level consists of ten references to the level below, so e1 stands for 100 characters, e2
    // for 1,000, and the size grows tenfold per step while the definitions grow by one short line.
    for (int level = 1; level < 10; ++level) {
        bomb += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) {
            bomb += "&e" + std::to_string(level - 1) + ";";
        }
        bomb += "\">";
    }
    bomb += "]>";
    // The attribute and the element text are tried separately, because a limit that covers one of
    // them would not prove that the other is covered.
    EXPECT_EQ(parse(bomb + "<d x=\"&e9;\"/>"), nullptr);
    EXPECT_EQ(parse(bomb + "<d><a>&e9;</a></d>"), nullptr);
    EXPECT_TRUE(logged({"(string):1:"})) << allLog();
}

// One entity of 50,000 characters referenced 20,000 times: a gigabyte from a small text, in
// element text, in an attribute, and nested in an entity that holds markup.
TEST_F(ParserTest, EntityReferencesMayNotExpandFarBeyondTheDocument) {
    // The entity m carries four references to big inside markup, so a single use of it stands for
    // 200,000 characters.
    const std::string definitions = "<!DOCTYPE d [<!ENTITY big \"" + std::string(50000, 'x') +
                                    "\"><!ENTITY m \"<i>&big;&big;&big;&big;</i>\">]>";
    std::string references;
    for (int i = 0; i < 20000; ++i) {
        references += "&big;";
    }
    std::string markups;
    // With four references in m, 5,000 uses come to 20,000 references to big, the same gigabyte as
    // in the flat cases.
    for (int i = 0; i < 5000; ++i) {
        markups += "&m;";
    }
    // The flat text is also parsed from disk, since the limit must hold for files as well and the
    // message must then give the path instead of "(string)".
    const std::string file =
        writeFile("flat.xml", definitions + "<d><a>" + references + "</a></d>");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", definitions + "<d><a>" + references + "</a></d>"},
        {"attribute", definitions + "<d a=\"" + references + "\"/>"},
        {"markup", definitions + "<d><a>" + markups + "</a></d>"},
    };
    for (const auto &[name, text] : cases) {
        clearLog();
        EXPECT_EQ(QELXMLUTILSParser_parseString(text.c_str()), nullptr) << name;
        EXPECT_TRUE(logged({"(string):1:", "entity references expand beyond the limit"}))
            << name << "\n"
            << allLog();
    }
    clearLog();
    EXPECT_EQ(QELXMLUTILSParser_parseUrlGroupList(file.c_str()), nullptr);
    EXPECT_TRUE(logged({file + ":1:", "expand beyond the limit"})) << allLog();
    // The same entity referenced a few times is fine.
    QELXMLUTILSObject *root = parse(definitions + "<d><a>&big;&big;</a></d>");
    ASSERT_NE(root, nullptr) << allLog();
    // Two references to 50,000 characters are expanded in full. This is the counterpart to the
    // refusals above: a long entity is acceptable as long as its references do not multiply it too
    // far.
    EXPECT_EQ(std::strlen(QELXMLUTILSObject_getText(QELXMLUTILSObject_getFirstChild(root))),
              100000u);
}

// This parser entry refuses the document type declaration itself, although the entity in it is
// tiny. References such as &amp; are predefined in XML, need no declaration, and so keep working.
TEST_F(ParserTest, TextsFromTheNetworkMayDefineNoEntity) {
    clearLog();
    EXPECT_EQ(QELXMLUTILSParser_parseStringWithoutDtd("<!DOCTYPE d [<!ENTITY e \"v\">]><d>&e;</d>"),
              nullptr);
    EXPECT_TRUE(logged({"document type declaration is not accepted"})) << allLog();
    QELXMLUTILSObject *root = keep(QELXMLUTILSParser_parseStringWithoutDtd("<d>&amp;</d>"));
    ASSERT_NE(root, nullptr) << allLog();
    EXPECT_STREQ(QELXMLUTILSObject_getText(root), "&");
}

// Only regular files are read, within a size limit, and each refusal says what the file is.
TEST_F(ParserTest, ConfigurationFilesMustBeRegularFilesOfBoundedSize) {
    const std::string fifo = path("fifo.xml");
    // A plain blocking open of a FIFO for reading waits for a writer. There is none here, so a
    // parser that opened it that way would hang in this test instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = path("dir.xml");
    std::filesystem::create_directories(directory);
    const std::string loop = path("loop.xml");
    // The link points to itself, so resolving it ends in the system error whose text is expected
    // below.
    std::filesystem::create_symlink(loop, loop);
    const std::string big = path("big.xml");
    {
        // The block closes the stream, so the three characters are on disk before the file is
        // resized.
        std::ofstream out(big);
        out << "<d>";
    }
    // Growing the file pads it with zero bytes to one byte over the limit, the smallest size that
    // must be refused. The expected message spells the limit out as 67108864, which is 64 * 1024 *
    // 1024.
    std::filesystem::resize_file(big, QELXMLUTILS_FILE_SIZE_MAX + 1);
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {directory, "is a directory"},
        {loop, "cannot open: Too many levels of symbolic links"},
        {big, "is larger than the limit of 67108864 bytes"},
    };
    for (const Case &c : cases) {
        clearLog();
        EXPECT_EQ(QELXMLUTILSParser_parseUrlGroupList(c.file.c_str()), nullptr) << c.file;
        EXPECT_TRUE(logged({c.file, c.message})) << allLog();
        // These paths exist, so reporting them as missing would mislead the user.
        EXPECT_FALSE(logged({"not found"})) << allLog();
    }
}

TEST_F(ParserTest, InternalEntitiesKeepTheirText) {
    QELXMLUTILSObject *root = parse("<!DOCTYPE d [<!ENTITY e \"val\"><!ENTITY m \"<i>in</i>\">]>"
                                    "<d a=\"x&e;y\"><t>x&e;y</t><u>&m;&e;</u></d>");
    ASSERT_NE(root, nullptr) << allLog();
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(root, "a"), "xvaly");
    EXPECT_STREQ(QELXMLUTILSObject_getText(QELXMLUTILSObject_getFirstChild(root)), "xvaly");
    // An entity with markup stays a reference; the text beside it is kept.
    EXPECT_STREQ(QELXMLUTILSObject_getText(QELXMLUTILSObject_getFirstChildWithTag(root, "u")),
                 "val");
}

TEST_F(ParserTest, LineNumbersBeyond65535AreKeptAlsoInCopies) {
    std::string text = "<dds>\n";
    for (int i = 0; i < 70000; ++i) {
        text += "<a/>\n";
    }
    text += "<last name=\"end\">\n  <inner name=\"in\"/>\n</last>\n</dds>";
    QELXMLUTILSObject *root = parse(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(QELXMLUTILSObject_lookUp(root, "end")), 70002);

    QELXMLUTILSObject *merged = parse("<dds/>");
    ASSERT_EQ(QELXMLUTILSParser_mergeRoot(merged, root), 1);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(QELXMLUTILSObject_lookUp(merged, "end")), 70002);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(QELXMLUTILSObject_lookUp(merged, "end::in")), 70003);

    // The line-number function of stylesheets sees the same lines in an element's copy.
    const char *stylesheet =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\""
        " xmlns:q=\"" QELXMLUTILS_TRANSFORMER_EXTENSION_NAMESPACE "\">"
        "<xsl:template match=\"/*\"><l><xsl:value-of select=\"q:line-number(*)\"/></l>"
        "</xsl:template></xsl:stylesheet>";
    QELXMLUTILSTransformer *transformer = QELXMLUTILSTransformer_newFromStringArray(&stylesheet, 1);
    ASSERT_NE(transformer, nullptr) << allLog();
    // The element handed over lies inside the merged document. The stylesheet asks for the line of
    // the root's child, so the result is 70003 for "in" and not 70002 for "end".
    QELXMLUTILSObject *result = keep(
        QELXMLUTILSTransformer_transform(transformer, QELXMLUTILSObject_lookUp(merged, "end")));
    ASSERT_NE(result, nullptr) << allLog();
    EXPECT_STREQ(QELXMLUTILSObject_getText(result), "70003");
    QELXMLUTILSTransformer_delete(transformer);
}

TEST_F(ParserTest, ThreadsParseIndependently) {
    // Errors are collected per thread: a failing parse never fails or blames another.
    QELLog_setVerbosity(QELLog_getModuleFacility(QEL_LOG_MODULE_XMLUTILS),
                        QEL_LOG_VERBOSITY_SILENT);
    const std::string file = writeFile("good.xml", "<dds>\n<a name=\"x\"/>\n</dds>");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The other
        // locals are captured by reference, which holds because the threads are joined before
        // those go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                QELXMLUTILSObject *root = t % 2 == 0
                                              ? QELXMLUTILSParser_parseUrlGroupList(file.c_str())
                                              : QELXMLUTILSParser_parseString("<dds><a></dds>");
                // Even threads must get a tree from the good file and odd threads must get null
                // from the malformed string. A mismatch either way is counted.
                if ((root != nullptr) != (t % 2 == 0)) {
                    ++failures;
                }
                // Half of the threads pass null here, which freeDom accepts.
                QELXMLUTILSParser_freeDom(root);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ParserTest, FreeDomRemovesTheElementFromItsParent) {
    QELXMLUTILSObject *root = parse("<dds><a name=\"1\"><b/></a><a name=\"2\"/></dds>");
    QELXMLUTILSObject *first = QELXMLUTILSObject_lookUp(root, "1");
    // The pointer serves as a marker: freeing must also cope with an element that has user data
    // attached.
    ASSERT_EQ(QELXMLUTILSObject_setUserData(first, this), 1);
    // Freeing an inner element has to unlink it first, or the root would keep a dangling first
    // child. The child "b" goes with it, and "2" moves up to be the first child.
    QELXMLUTILSParser_freeDom(first);
    QELXMLUTILSObject *left = QELXMLUTILSObject_getFirstChild(root);
    EXPECT_STREQ(QELXMLUTILSObject_getName(left), "2");
    EXPECT_EQ(QELXMLUTILSObject_getNextSibling(left), nullptr);
    QELXMLUTILSParser_freeDom(nullptr);
}

} // namespace
} // namespace qel::xml::testing
