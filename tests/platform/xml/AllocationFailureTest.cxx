// Out of memory where an element's own record is made: the call that needed it fails, says so,
// and leaves the documents as they were.
#include "FailingAllocation.hpp"
#include "XmlTestSupport.hpp"

#include "xml/Parser.h"

#include <string>

namespace qel::xml::testing {
namespace {

using qel::router::testing::failEachAllocationInTurn;
using qel::router::testing::FailingAllocation;
class AllocationFailureTest : public XmlTest {
protected:
    // Parses `text` with each of its allocations failing in turn: each failure is logged and
    // gives no document (none left behind). The root parsed once memory is back, or NULL.
    QELXMLUTILSObject *parsedWhileMemoryRunsOut(const std::string &text) {
        QELXMLUTILSObject *root = nullptr;
        const int attempts =
            failEachAllocationInTurn([&] { clearLog(); },
                                     [&] {
                                         root = QELXMLUTILSParser_parseString(text.c_str());
                                         return root != nullptr;
                                     },
                                     [&](int nth) { EXPECT_FALSE(allLog().empty()) << nth; });
        EXPECT_GT(attempts, 1);
        return keep(root);
    }
};

int childCount(const QELXMLUTILSObject *element) {
    int count = 0;
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        ++count;
    }
    return count;
}

TEST_F(AllocationFailureTest, UserDataThatCannotBeAttachedIsReportedAndClearingNeedsNoMemory) {
    QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChild(parse("<dds><route/></dds>"));
    ASSERT_NE(route, nullptr);
    {
        FailingAllocation failing(FailingAllocation::anySize, 1);
        EXPECT_EQ(QELXMLUTILSObject_setUserData(route, this), 0);
        EXPECT_EQ(failing.failed(), 1);
        EXPECT_EQ(QELXMLUTILSObject_getUserData(route), nullptr);
        EXPECT_EQ(QELXMLUTILSObject_setUserData(route, nullptr), 1);
        QELXMLUTILSObject_clearUserData(route);
    }
    ASSERT_EQ(QELXMLUTILSObject_setUserData(route, this), 1);
    EXPECT_EQ(QELXMLUTILSObject_getUserData(route), this);
    QELXMLUTILSObject_clearUserData(route);
    EXPECT_EQ(QELXMLUTILSObject_getUserData(route), nullptr);
}

// A copy from another source must name that source; one that cannot is no copy.
TEST_F(AllocationFailureTest, ACopyThatCannotKeepItsSourceIsNotAdded) {
    const std::string file =
        writeFile("route.xml", "<dds>\n<route name=\"R\"><input/></route>\n</dds>");
    QELXMLUTILSObject *source = keep(QELXMLUTILSParser_parseUrlGroupList(file.c_str()));
    ASSERT_NE(source, nullptr);
    QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChild(source);
    QELXMLUTILSObject *session = QELXMLUTILSObject_getFirstChild(parse("<dds><session/></dds>"));
    QELXMLUTILSObject *copy = nullptr;
    const int attempts =
        failEachAllocationInTurn([&] { clearLog(); },
                                 [&] {
                                     copy = QELXMLUTILSObject_copyAsChild(session, route);
                                     return copy != nullptr;
                                 },
                                 [&](int nth) {
                                     EXPECT_EQ(childCount(session), 0) << nth;
                                     EXPECT_TRUE(logged({"element copy"})) << nth << allLog();
                                 });
    EXPECT_GT(attempts, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(childCount(session), 1);
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(copy), file);
    EXPECT_EQ(QELXMLUTILSObject_getSourcePath(QELXMLUTILSObject_getFirstChild(copy)), file);
}

// Beyond the lines libxml2 can hold, an element's line is kept in its record.
TEST_F(AllocationFailureTest, ADocumentWhoseLinesCannotBeKeptIsNotParsed) {
    QELXMLUTILSObject *root =
        parsedWhileMemoryRunsOut("<dds>" + std::string(70000, '\n') + "<route/></dds>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(QELXMLUTILSObject_getLineNumber(QELXMLUTILSObject_getFirstChild(root)), 70001);
}

// Out of memory while a parsed document is put in its normal form (texts merged around a
// comment, entities of attributes inlined): no document, and none left behind.
TEST_F(AllocationFailureTest, ADocumentThatCannotBeNormalizedIsNotParsed) {
    QELXMLUTILSObject *root =
        parsedWhileMemoryRunsOut("<dds><route name=\"first &amp; second, long enough to be kept\">"
                                 "the first part of a text long enough<!-- a comment -->"
                                 " and the second part of it</route></dds>");
    ASSERT_NE(root, nullptr);
    const QELXMLUTILSObject *route = QELXMLUTILSObject_getFirstChild(root);
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(route, "name"),
                 "first & second, long enough to be kept");
    EXPECT_STREQ(QELXMLUTILSObject_getText(route),
                 "the first part of a text long enough and the second part of it");
}

} // namespace
} // namespace qel::xml::testing
