// Out of memory at each allocation of the parser's work in turn: every failure is reported, what
// was half built is undone (the sanitizer finds what leaks), and the same work succeeds again once
// memory is back.
#include "CfgTestSupport.hpp"
#include "FailingAllocation.hpp"

#include <string>

namespace qel::router::testing {
namespace {

using CfgFileAllocationFailureTest = CfgTest;
// The parser's records come from nothrow allocations and the OS layer's heap, which fail here.
// Its C++ containers and strings, and those of the DDS XML parser it calls, let std::bad_alloc
// through its C functions to the engine's public boundary: a throwing new is not failed here.
constexpr FailingAllocation::Counted kCounted = FailingAllocation::Counted::alsoOsHeap;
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
    const int attempts = failEachAllocationInTurn(
        [&] { log_.clear(); }, [&] { return loadService("S") != nullptr; },
        [&](int nth) {
            EXPECT_TRUE(logged("initialize parser extensions, service name = S")) << nth;
            EXPECT_FALSE(holdsObject(element("S"))) << "allocation " << nth;
        },
        kCounted);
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
        },
        kCounted);
    EXPECT_GT(attempts, 2);
    EXPECT_NE(loadService("S"), nullptr) << log_.text();
}

// An update copy whose QoS start from the live entity's: one that cannot be made leaves nothing.
TEST_F(CfgFileAllocationFailureTest, AnUpdateCopyFailsCleanlyAtEachAllocation) {
    const struct {
        const char *path;
        const char *update;
    } cases[] = {
        {"S::D::1", "<participant><participant_qos><resource_limits>"
                    "<type_code_max_serialized_length>1234</type_code_max_serialized_length>"
                    "</resource_limits></participant_qos></participant>"},
        {"S::D::Sess", "<session><subscriber_qos/><publisher_qos/></session>"},
        {"S::D::Sess::T::in", "<input><datareader_qos><history><depth>3</depth></history>"
                              "</datareader_qos></input>"},
    };
    property_.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    ASSERT_TRUE(load(configuration(kRoutes))) << log_.text();
    ASSERT_NE(loadService("S"), nullptr) << log_.text();
    for (const auto &c : cases) {
        QELXMLUTILSObject *live = element(c.path);
        ASSERT_NE(live, nullptr) << c.path;
        QELXMLUTILSObject *copy = nullptr;
        const int attempts = failEachAllocationInTurn(
            [&] {
                log_.clear();
                if (copy != nullptr) {
                    ROUTERCfgFileParser_deleteEntity(parser(), copy);
                }
            },
            [&] {
                copy = ROUTERCfgFileParser_parseUpdate(parser(), live, c.update);
                return copy != nullptr;
            },
            [&](int nth) { EXPECT_FALSE(log_.text().empty()) << c.path << " " << nth; }, kCounted);
        EXPECT_GT(attempts, 2) << c.path;
        ASSERT_NE(copy, nullptr) << c.path << log_.text();
        ROUTERCfgFileParser_deleteEntity(parser(), copy);
    }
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
                                 },
                                 kCounted);
    EXPECT_GT(attempts, 20);
    ROUTERCfgFileParser_delete(made);
}

// The type code of service requests is built on first use, once for the process; out of memory
// then leaves none, and a later use builds it.
TEST_F(CfgFileAllocationFailureTest, TheServiceRequestTypeCodeIsBuiltOnALaterUse) {
    const DDS_TypeCode *code = nullptr;
    const int attempts = failEachAllocationInTurn(
        [] {},
        [&] {
            code = ROUTERCfgFileRouteStreamPort_getServiceRequestTypeCode();
            return code != nullptr;
        },
        [&](int nth) { EXPECT_EQ(code, nullptr) << nth; });
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(ROUTERCfgFileRouteStreamPort_getServiceRequestTypeCode(), code);
    if (attempts == 1) {
        GTEST_SKIP() << "the type code was built before this test";
    }
}

} // namespace
} // namespace qel::router::testing
