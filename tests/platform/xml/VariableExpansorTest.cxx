/*
 * Expands $(NAME) references in the attributes and text of parsed XML and checks the result or the
 * logged error. The fixture puts overlapping names into the process environment, a dictionary and
 * a configuration map, each with its own value, so the expanded text shows which source answered.
 * The environment is asked first, then the dictionary, then the look-up callback. Tests either
 * walk a tree through the visitor or expand one element directly.
 */
#include "XmlTestSupport.hpp"

#include "xml/Parser.h"
#include "xml/VariableExpansor.h"

#include <cstdlib>
#include <map>
#include <string>

namespace qel::xml::testing {
namespace {

using Variables = std::map<std::string, std::string>;

// Returns null for an unknown name. Otherwise the pointer refers to the string inside the map, so
// it stays good only while that entry is unchanged.
const char *lookUpIn(const Variables &variables, const char *name) {
    auto found = variables.find(name);
    return found != variables.end() ? found->second.c_str() : nullptr;
}

// Like the engine: a record that starts with the expander and holds its configuration variables.
struct Expander {
    // Has to stay the first member: getVarValue casts a pointer to it back to the whole Expander.
    QELXMLUTILSVariableExpansor expansor;
    Variables configurationVariables;
};

// The untyped pointer is the address of dictionary_ given at initialization, so the cast has to
// match that member's type.
const char *dictionaryLookUp(const void *dictionary, const char *name) {
    return lookUpIn(*static_cast<const Variables *>(dictionary), name);
}

const char *getVarValue(QELXMLUTILSVariableExpansor *self, const char *name) {
    return lookUpIn(reinterpret_cast<Expander *>(self)->configurationVariables, name);
}

class VariableExpansorTest : public XmlTest {
protected:
    void SetUp() override {
        XmlTest::SetUp();
        // A is in all three sources, B in two and C in one, which gives "env", "dict" and "cfg" in
        // turn. This relies on B and C not being set in the environment of the test run.
        setenv("QEL_XML_TEST_A", "env", 1);
        dictionary_ = {{"QEL_XML_TEST_A", "dict"}, {"QEL_XML_TEST_B", "dict"}};
        expander_.configurationVariables = {{"QEL_XML_TEST_A", "cfg"},
                                            {"QEL_XML_TEST_B", "cfg"},
                                            {"QEL_XML_TEST_C", "cfg & <more>"}};
        ASSERT_EQ(QELXMLUTILSVariableExpansor_initialize(&expander_.expansor, &dictionary_,
                                                         dictionaryLookUp, getVarValue),
                  1);
    }
    void TearDown() override {
        unsetenv("QEL_XML_TEST_A");
        QELXMLUTILSVariableExpansor_finalize(&expander_.expansor);
        XmlTest::TearDown();
    }

    // Enters through the visitor embedded in the expander and returns 1 when the walk succeeds, 0
    // when an expansion fails.
    int visit(QELXMLUTILSObject *element) {
        return QELXMLUTILSVisitor_visit(&expander_.expansor._parent, element);
    }

    Variables dictionary_;
    Expander expander_;
};

TEST_F(VariableExpansorTest, ExpandsFromEnvironmentThenDictionaryThenLookUp) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // A dollar sign counts only when an opening parenthesis follows directly, so "$5", "$ (x)" and
    // a final "$" stay as they are. The value with "&" and "<" goes in literally and is not parsed
    // as markup.
    const Case cases[] = {
        {"$(QEL_XML_TEST_A)", "env"},
        {"$(QEL_XML_TEST_B)", "dict"},
        {"$(QEL_XML_TEST_C)", "cfg & <more>"},
        {"[$(QEL_XML_TEST_A)|$(QEL_XML_TEST_B)]", "[env|dict]"},
        {"cost $5 and $ (x) and $", "cost $5 and $ (x) and $"},
        {"$(QEL_XML_TEST_A)$(QEL_XML_TEST_A)", "envenv"},
    };
    for (const Case &c : cases) {
        QELXMLUTILSObject *root = parse("<dds><e/></dds>");
        QELXMLUTILSObject *e = QELXMLUTILSObject_getFirstChild(root);
        ASSERT_EQ(QELXMLUTILSObject_setAttribute(e, "value", c.text), 1);
        ASSERT_EQ(QELXMLUTILSObject_setText(e, c.text), 1);
        ASSERT_EQ(visit(root), 1) << c.text << "\n" << allLog();
        EXPECT_STREQ(QELXMLUTILSObject_getAttribute(e, "value"), c.expected) << c.text;
        EXPECT_STREQ(QELXMLUTILSObject_getText(e), c.expected) << c.text;
    }
}

TEST_F(VariableExpansorTest, FailsOnWhatItCannotExpandNamingVariableFileAndLine) {
    const std::string file = writeFile("vars.xml", "<dds>\n"
                                                   "  <a name=\"$(QEL_XML_TEST_B)\"/>\n"
                                                   "  <b name=\"$(QEL_XML_TEST_B)\">\n"
                                                   "    $(QEL_XML_TEST_UNDEFINED)</b>\n"
                                                   "  <c name=\"$(QEL_XML_TEST_B)\"/>\n"
                                                   "  <d>$(QEL_XML_TEST_B</d>\n"
                                                   "</dds>\n");
    QELXMLUTILSObject *root = keep(QELXMLUTILSParser_parseUrlGroupList(file.c_str()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(visit(root), 0);
    EXPECT_TRUE(logged({"QEL_XML_TEST_UNDEFINED", file + ":3:"})) << allLog();
    QELXMLUTILSObject *a = QELXMLUTILSObject_getFirstChild(root);
    QELXMLUTILSObject *b = QELXMLUTILSObject_getNextSibling(a);
    QELXMLUTILSObject *c = QELXMLUTILSObject_getNextSibling(b);
    // Elements before the failure are expanded; the failed one is left whole; the walk stopped.
    EXPECT_STREQ(QELXMLUTILSObject_getName(a), "dict");
    // The variable in this name is known and would give "dict"; it stays unexpanded because the
    // text of the same element failed.
    EXPECT_STREQ(QELXMLUTILSObject_getName(b), "$(QEL_XML_TEST_B)");
    EXPECT_STREQ(QELXMLUTILSObject_getName(c), "$(QEL_XML_TEST_B)");

    clearLog();
    // The walk stopped at b, so d still has its reference without a closing parenthesis and is
    // expanded directly.
    QELXMLUTILSObject *d = QELXMLUTILSObject_getNextSibling(c);
    EXPECT_EQ(QELXMLUTILSVariableExpansor_expand(&expander_.expansor, d), 0);
    EXPECT_TRUE(logged({"malformed", file + ":6:"})) << allLog();
    clearLog();
    // An empty name is reported as malformed, not as an undefined variable.
    QELXMLUTILSObject *empty = parse("<e>$()</e>");
    EXPECT_EQ(QELXMLUTILSVariableExpansor_expand(&expander_.expansor, empty), 0);
    EXPECT_TRUE(logged({"malformed", "(string):1:"})) << allLog();
}

} // namespace
} // namespace qel::xml::testing
