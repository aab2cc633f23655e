// The built-in topics' type codes are built on first use, once for the process. Out of memory
// then leaves none (never half a type), and a later use builds them.
#include "FailingAllocation.hpp"

#include "dds/Builtin.h"

#include <gtest/gtest.h>

namespace {

using qel::router::testing::failEachAllocationInTurn;

TEST(BuiltinTypeCodeTest, ATypeCodeThatCouldNotBeBuiltIsBuiltOnALaterUse) {
    const struct {
        const char *topic;
        const DDS_TypeCode *(*get)();
    } codes[] = {
        {"participant", DDS_ParticipantBuiltinTopicData_get_typecode},
        {"publication", DDS_PublicationBuiltinTopicData_get_typecode},
        {"subscription", DDS_SubscriptionBuiltinTopicData_get_typecode},
        {"virtual subscription", DDS_VirtualSubscriptionBuiltinTopicData_get_typecode},
    };
    for (const auto &c : codes) {
        const DDS_TypeCode *code = nullptr;
        const int attempts = failEachAllocationInTurn(
            [] {},
            [&] {
                code = c.get();
                return code != nullptr;
            },
            [&](int nth) { EXPECT_EQ(code, nullptr) << c.topic << " " << nth; });
        ASSERT_NE(code, nullptr) << c.topic;
        EXPECT_EQ(c.get(), code) << c.topic;
        // Run alone (as ctest runs it), each code is built here and fails at least once.
        if (attempts == 1) {
            GTEST_SKIP() << "the " << c.topic << " type code was built before this test";
        }
    }
}

} // namespace
