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

// Runs `attempt` with its nth allocation failing, for n = 1, 2, ... until an attempt meets no
// failure and succeeds; `prepare` runs before each attempt with no allocation failing, and
// `check(n)` after each failed one tests what it left. The last n.
template <typename Prepare, typename Attempt, typename Check>
int failEachAllocationInTurn(Prepare prepare, Attempt attempt, Check check) {
    for (int nth = 1;; ++nth) {
        prepare();
        bool succeeded = false;
        int failed = 0;
        {
            FailingAllocation failing(FailingAllocation::anySize, nth, Counted::alsoOsHeap);
            succeeded = attempt();
            failed = failing.failed();
        }
        if (failed == 0) {
            EXPECT_TRUE(succeeded) << "without a failure";
            return nth;
        }
        EXPECT_FALSE(succeeded) << "allocation " << nth << " failed unnoticed";
        check(nth);
        if (::testing::Test::HasFailure()) {
            return nth;
        }
    }
}

TEST_F(CfgFileAllocationFailureTest, SelectingAServiceUndoesWhatEachFailureLeftHalfBuilt) {
    // A first selection builds the process-wide type codes of the built-in types once.
    ASSERT_TRUE(load(configuration(kRoutes))) << log_.text();
    ASSERT_NE(loadService("S"), nullptr) << log_.text();
    freshParser();
    ASSERT_TRUE(load(configuration(kRoutes))) << log_.text();
    const int attempts = failEachAllocationInTurn(
        [&] { log_.clear(); }, [&] { return loadService("S") != nullptr; },
        [&](int nth) {
            EXPECT_TRUE(logged("initialize parser extensions, service name = S")) << nth;
            EXPECT_FALSE(holdsObject(element("S"))) << "allocation " << nth;
        });
    EXPECT_GT(attempts, 20);
    EXPECT_NE(route("T"), nullptr);
    EXPECT_NE(autoRoute("AT"), nullptr);
}

TEST_F(CfgFileAllocationFailureTest, LoadingADocumentLeavesNoRootAfterAnyFailure) {
    const std::string text = configuration(kRoutes);
    const int attempts = failEachAllocationInTurn(
        [&] {
            freshParser();
            ASSERT_NE(parser(), nullptr) << log_.text();
        },
        [&] { return loadString(parser(), text); },
        [&](int nth) {
            EXPECT_FALSE(log_.text().empty()) << nth;
            EXPECT_EQ(parser()->_xmlRoot, nullptr) << "allocation " << nth;
        });
    EXPECT_GT(attempts, 2);
    EXPECT_NE(loadService("S"), nullptr) << log_.text();
}

// A parser that cannot be made is no parser at all; its parts are released.
TEST_F(CfgFileAllocationFailureTest, MakingAParserFailsCleanlyAtEachAllocation) {
    ROUTERCfgFileParser *made = nullptr;
    const int attempts =
        failEachAllocationInTurn([&] { log_.clear(); },
                                 [&] {
                                     made = ROUTERCfgFileParser_newWithParams(&property_, 0, ".");
                                     return made != nullptr;
                                 },
                                 [&](int nth) {
                                     EXPECT_FALSE(log_.text().empty()) << nth;
                                     if (made != nullptr) {
                                         ROUTERCfgFileParser_delete(made);
                                     }
                                 });
    EXPECT_GT(attempts, 20);
    ROUTERCfgFileParser_delete(made);
}

} // namespace
} // namespace qel::router::testing
