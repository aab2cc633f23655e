// The layer's own type codes (built-in topics, request-reply headers) are built on first use,
// once for the process. Out of memory then leaves none (never half a type), and a later use builds
// them.
#include "FailingAllocation.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"

#include "dds/Builtin.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/RequestReply.h"
#include "dds/Topic.h"
#include "xtypes/TypeCodeFactory.h"

#include "TypeGlue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using qel::router::testing::failEachAllocationInTurn;

// For each built-in topic, the getter is retried while one allocation after another is made to
// fail. An attempt counts as successful when it returns a type code, and after each failed attempt
// the pointer must still be null, so no partly built code was handed out.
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
        // The setup step is empty because a failed attempt must leave nothing that needs undoing.
        // The getter itself overwrites the pointer on every attempt.
        const int attempts = failEachAllocationInTurn(
            [] {},
            [&] {
                code = c.get();
                return code != nullptr;
            },
            [&](int nth) { EXPECT_EQ(code, nullptr) << c.topic << " " << nth; });
        ASSERT_NE(code, nullptr) << c.topic;
        // A second call must return the same pointer, which shows that the code is kept and not
        // built again for each caller.
        EXPECT_EQ(c.get(), code) << c.topic;
        // Run alone (as ctest runs it), each code is built here and fails at least once.
        if (attempts == 1) {
            // One attempt means that no allocation failed, so the failure path was not exercised
            // for this code. The skip leaves the test at once, and the codes further down the
            // table are not tried.
            GTEST_SKIP() << "the " << c.topic << " type code was built before this test";
        }
    }
}

// The names of a structure's members, in order.
std::vector<std::string> memberNames(const DDS_TypeCode *type) {
    std::vector<std::string> names;
    for (DDS_UnsignedLong i = 0; i < DDS_TypeCode_member_count(type, nullptr); ++i) {
        names.push_back(DDS_TypeCode_member_name(type, i, nullptr));
    }
    return names;
}

TEST(BuiltinTypeCodeTest, ARequestReplyEnvelopeThatCouldNotBeBuiltIsBuiltWholeOnALaterUse) {
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, qel::testing::reserveDomainId(), DDS_PARTICIPANT_QOS_DEFAULT,
        nullptr, 0);
    ASSERT_NE(participant, nullptr);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // The payload stays in scope until after the participant is deleted below, so it outlives the
    // topics whose envelopes were made from it.
    qel::testing::OwnedTypeCode payload(DDS_TypeCodeFactory_create_struct_tc(
        DDS_TypeCodeFactory_get_instance(), "Command", DDS_FINAL_EXTENSIBILITY, nullptr, &ex));
    ASSERT_NE(payload, nullptr);
    ASSERT_NE(DDS_TypeCode_add_member(payload.get(), "id", DDS_TYPECODE_MEMBER_ID_INVALID,
                                      &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex),
              DDS_TYPECODE_INDEX_INVALID);
    // Each row pairs a creating function with the header members that its envelope must have, in
    // order.
    const struct {
        const char *topic;
        DDS_Topic *(*create)(DDS_DomainParticipant *, const char *, const DDS_TypeCode *);
        std::vector<std::string> headerMembers;
    } envelopes[] = {
        {"CommandRequest", DDS_RequestReply_create_request_topic, {"requestId", "instanceName"}},
        {"CommandReply", DDS_RequestReply_create_reply_topic, {"relatedRequestId", "remoteEx"}},
    };
    for (const auto &e : envelopes) {
        DDS_Topic *topic = nullptr;
        // Every attempt asks the same participant for the same topic name, so a failed creation
        // must not leave anything behind that makes the next one fail.
        failEachAllocationInTurn(
            [] {},
            [&] {
                topic = e.create(participant, e.topic, payload.get());
                return topic != nullptr;
            },
            [&](int nth) { EXPECT_EQ(topic, nullptr) << e.topic << " " << nth; });
        ASSERT_NE(topic, nullptr) << e.topic;
        const DDS_TypeCode *envelope =
            DDS_TopicDescription_get_typecode(DDS_Topic_as_topicdescription(topic));
        ASSERT_NE(envelope, nullptr) << e.topic;
        // Comparing the complete lists of names catches a type that lost a member to a failed
        // allocation. The header is member 0 and is checked in the same way.
        EXPECT_EQ(memberNames(envelope), (std::vector<std::string>{"header", "data"})) << e.topic;
        EXPECT_EQ(memberNames(DDS_TypeCode_member_type(envelope, 0, nullptr)), e.headerMembers)
            << e.topic;
    }
    // A participant that still contains entities cannot be deleted, so the topics go first.
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
}

// A type whose type objects cannot be built for want of memory is not taken for one that type
// objects cannot describe: that would make a topic that is matched by its name only. The
// out-of-memory reaches the topic's creation, which fails.
TEST(BuiltinTypeCodeTest, TypeObjectsThatFindNoMemoryAreNotTakenForAnIndescribableType) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    qel::testing::OwnedTypeCode type(
        DDS_TypeCodeFactory_create_struct_tc(DDS_TypeCodeFactory_get_instance(), "Described",
                                             DDS_EXTENSIBLE_EXTENSIBILITY, nullptr, &ex));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(DDS_TypeCode_add_member(type.get(), "id", DDS_TYPECODE_MEMBER_ID_INVALID,
                                      &DDS_g_tc_long, DDS_TYPECODE_KEY_MEMBER, &ex),
              DDS_TYPECODE_INDEX_INVALID);
    std::vector<unsigned char> information;
    std::vector<unsigned char> mapping;
    bool outOfMemory = false;
    // Both vectors and the flag are reset before each attempt, so what the checks see belongs to
    // that attempt alone.
    const int attempts = failEachAllocationInTurn(
        [&] {
            information.clear();
            mapping.clear();
            outOfMemory = false;
        },
        [&] {
            // Three outcomes are told apart: true for a described type, false without an exception
            // for one that cannot be described, and bad_alloc for lack of memory. Only the last
            // may happen here, and the flag records it.
            try {
                return qel::dds::glue::typeObjectsOf(type.get(), information, mapping);
            } catch (const std::bad_alloc &) {
                outOfMemory = true;
                return false;
            }
        },
        [&](int nth) { EXPECT_TRUE(outOfMemory) << "taken for an indescribable type: " << nth; });
    // More than one attempt proves that at least one allocation failed. With a single attempt the
    // check on the flag would never have run.
    EXPECT_GT(attempts, 1);
    EXPECT_FALSE(information.empty());
    EXPECT_FALSE(mapping.empty());
}

} // namespace
