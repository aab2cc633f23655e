/*
 * Checks how variable references in a parsed XML document are expanded, in attributes and in text.
 * Values come from a property list passed by the caller or from the configuration variables of
 * another document, linked through the root's user data.
 */
#include "qel/routing/RoutingService.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "xml/Object.h"
#include "xml/Parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Owns a parsed tree and frees it at the end of the scope. Copying is deleted because two owners
// would free the same root.
struct Document {
    explicit Document(const std::string &text)
        : root(QELXMLUTILSParser_parseString(text.c_str())) {}
    ~Document() { QELXMLUTILSParser_freeDom(root); }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    QELXMLUTILSObject *root;
};

struct Globals {
    Globals() { EXPECT_TRUE(QEL_RoutingService_initialize_globalsI()); }
    ~Globals() { QEL_RoutingService_finalize_globalsI(); }
};

// A document not merged yet sees the configuration variables of the root its user data points
// to, as a loader of several files hands them over; without it the reference is unknown.
TEST(ExpandXmlVariables, ADocumentFindsTheVariablesOfTheDocumentsMergedBeforeIt) {
    // Declared first, so it is destroyed last, after both trees have been freed.
    Globals globals;
    Document earlier("<dds><configuration_variables><value><element><name>DOMAIN</name>"
                     "<value>7</value></element></value></configuration_variables></dds>");
    Document later("<dds><x domain='$(DOMAIN)'>$(HOST)</x></dds>");
    ASSERT_NE(earlier.root, nullptr);
    ASSERT_NE(later.root, nullptr);
    QEL_RoutingServiceProperties environment;
    QEL_RoutingServiceProperties_initialize(&environment);
    QEL_RoutingServiceProperties_add(&environment, "HOST", "here");
    const QELXMLUTILSObject *x = QELXMLUTILSObject_getFirstChild(later.root);

    // HOST is in the environment but DOMAIN is nowhere, and one unknown name fails the call. The
    // attribute keeps its reference, so the same tree can be expanded again below.
    EXPECT_FALSE(QEL_RoutingService_expand_xml_variables(later.root, &environment));
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(x, "domain"), "$(DOMAIN)");

    ASSERT_EQ(QELXMLUTILSObject_setUserData(later.root, earlier.root), 1);
    EXPECT_TRUE(QEL_RoutingService_expand_xml_variables(later.root, &environment));
    EXPECT_STREQ(QELXMLUTILSObject_getAttribute(x, "domain"), "7");
    EXPECT_STREQ(QELXMLUTILSObject_getText(x), "here");
    QEL_RoutingServiceProperties_finalize(&environment);
}

} // namespace
