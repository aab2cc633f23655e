// Out of memory at each allocation of the parser's work in turn: every failure is reported, what
// was half built is undone (the sanitizer finds what leaks), and the same work succeeds again once
// memory is back.
#include "CfgTestSupport.hpp"
#include "FailingAllocation.hpp"

#include <string>

namespace qel::router::testing {
namespace {

using CfgFileAllocationFailureTest = CfgTest;
using Counted = FailingAllocation::Counted;

const std::string kRoutes =
    "<topic_route name=\"T\"><input name=\"in\" participant=\"1\"><topic_name>A</topic_name>"
    "<registered_type_name>Shape</registered_type_name></input>"
    "<output name=\"out\" participant=\"2\"><topic_name>A</topic_name>"
    "<registered_type_name>Shape</registered_type_name></output></topic_route>"
    "<auto_topic_route name=\"AT\"><input participant=\"1\"><allow_topic_name_filter>*"
    "</allow_topic_name_filter></input><output participant=\"2\"/></auto_topic_route>";

// Whether an element below `element` (itself included) still holds a configuration object.
bool holdsObject(QELXMLUTILSObject *element) {
    if (QELXMLUTILSObject_getUserData(element) != nullptr) {
        return true;
    }
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        if (holdsObject(child)) {
            return true;
        }
    }
    return false;
}

TEST_F(CfgFileAllocationFailureTest, SelectingAServiceUndoesWhatEachFailureLeftHalfBuilt) {
    // A first selection builds the process-wide type codes of the built-in types once.
    ASSERT_TRUE(load(configuration(kRoutes))) << log_.text();
    ASSERT_NE(loadService("S"), nullptr) << log_.text();
    freshParser();
    ASSERT_TRUE(load(configuration(kRoutes))) << log_.text();
    int nth = 1;
    for (;; ++nth) {
        log_.clear();
        void *service = nullptr;
        int failed = 0;
        {
            FailingAllocation failing(FailingAllocation::anySize, nth, Counted::alsoOsHeap);
            service = loadService("S");
            failed = failing.failed();
        }
        if (failed == 0) {
            ASSERT_NE(service, nullptr) << log_.text();
            break;
        }
        ASSERT_EQ(service, nullptr) << "allocation " << nth << " failed unnoticed";
        EXPECT_TRUE(logged("initialize parser extensions, service name = S")) << nth;
        ASSERT_FALSE(holdsObject(element("S"))) << "allocation " << nth;
    }
    EXPECT_GT(nth, 20);
    EXPECT_NE(route("T"), nullptr);
    EXPECT_NE(autoRoute("AT"), nullptr);
}

TEST_F(CfgFileAllocationFailureTest, LoadingADocumentLeavesNoRootAfterAnyFailure) {
    const std::string text = configuration(kRoutes);
    int nth = 1;
    for (;; ++nth) {
        freshParser();
        ASSERT_NE(parser(), nullptr) << log_.text();
        bool loaded = false;
        int failed = 0;
        {
            FailingAllocation failing(FailingAllocation::anySize, nth, Counted::alsoOsHeap);
            loaded = loadString(parser(), text);
            failed = failing.failed();
        }
        if (failed == 0) {
            ASSERT_TRUE(loaded) << log_.text();
            break;
        }
        ASSERT_FALSE(loaded) << "allocation " << nth << " failed unnoticed";
        EXPECT_FALSE(log_.text().empty()) << nth;
        ASSERT_EQ(parser()->_xmlRoot, nullptr) << "allocation " << nth;
    }
    EXPECT_GT(nth, 2);
    EXPECT_NE(loadService("S"), nullptr) << log_.text();
}

// A parser that cannot be made is no parser at all; its parts are released.
TEST_F(CfgFileAllocationFailureTest, MakingAParserFailsCleanlyAtEachAllocation) {
    int nth = 1;
    for (;; ++nth) {
        log_.clear();
        ROUTERCfgFileParser *made = nullptr;
        int failed = 0;
        {
            FailingAllocation failing(FailingAllocation::anySize, nth, Counted::alsoOsHeap);
            made = ROUTERCfgFileParser_newWithParams(&property_, 0, ".");
            failed = failing.failed();
        }
        if (failed == 0) {
            ASSERT_NE(made, nullptr) << log_.text();
            ROUTERCfgFileParser_delete(made);
            break;
        }
        EXPECT_EQ(made, nullptr) << "allocation " << nth << " failed unnoticed";
        EXPECT_FALSE(log_.text().empty()) << nth;
        if (made != nullptr) {
            ROUTERCfgFileParser_delete(made);
        }
    }
    EXPECT_GT(nth, 20);
}

} // namespace
} // namespace qel::router::testing
