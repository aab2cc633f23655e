// Out of memory at each allocation of a configuration's load in turn: every failure gives no
// manager and says why, nothing is left behind (the sanitizer finds what leaks), and the same
// load succeeds once memory is back. The nothrow allocations and the heap fail here; a throwing
// new does not: the DDS XML parser the load goes through lets std::bad_alloc through its C
// functions.
#include "CfgTestSupport.hpp"
#include "FailingAllocation.hpp"

#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileParticipant.h"

#include <string>

namespace qel::persistence::testing {
namespace {

using qel::router::testing::failEachAllocationInTurn;
using qel::router::testing::FailingAllocation;
using CfgFileAllocationFailureTest = CfgTest;

TEST_F(CfgFileAllocationFailureTest, ALoadThatRunsOutOfMemoryGivesNoManagerAndSaysWhy) {
    const std::string xml =
        "<dds><persistence_service name=\"S\">"
        "<annotation><documentation>kept</documentation></annotation>"
        "<participant name=\"p\"><domain_id>7</domain_id>"
        "<persistence_group name=\"g\"><filter>*</filter>"
        "<writer_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>3</depth></history>"
        "</writer_qos></persistence_group></participant></persistence_service></dds>";
    const char *strings[] = {xml.c_str()};
    PERSISTENCECfgFileManager *manager = nullptr;
    const int attempts = failEachAllocationInTurn(
        [&] { log_.clear(); },
        [&] {
            manager = PERSISTENCECfgFileManager_new("S", nullptr, nullptr, strings, 1);
            return manager != nullptr;
        },
        [&](int nth) { EXPECT_FALSE(log_.text().empty()) << "allocation " << nth; },
        FailingAllocation::Counted::alsoOsHeap);
    EXPECT_GT(attempts, 10);
    ASSERT_NE(manager, nullptr) << log_.text();
    PERSISTENCECfgFileParticipant *participant =
        PERSISTENCECfgFileApplication_getFirstParticipant(manager->serviceApp);
    ASSERT_NE(participant, nullptr);
    EXPECT_STREQ(PERSISTENCECfgFileParticipant_getName(participant), "p");
    PERSISTENCECfgFileManager_delete(manager);
}

} // namespace
} // namespace qel::persistence::testing
