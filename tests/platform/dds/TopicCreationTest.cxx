// A topic whose creation runs out of memory at any step fails, says so in the log and leaves
// nothing behind (the leak checker sees what it would), also where Cyclone compares its type with
// one the domain already knows.
#include "FailingAllocation.hpp"
#include "LogCapture.hpp"
#include "ParticipantHolder.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"

#include "dds/Topic.h"
#include "xtypes/TypeCodeFactory.h"

#include <gtest/gtest.h>

namespace {

using qel::router::testing::failEachAllocationInTurn;
using qel::testing::OwnedParticipant;

// Names longer than a short string keeps in place, so that copying them allocates.
constexpr const char *kTopicName = "TopicCreationUnderPressure";
constexpr const char *kTypeName = "TopicCreationUnderPressureType";

// A participant of `domain` with the test's type registered.
OwnedParticipant participantWithType(int domain, const DDS_TypeCode *type) {
    OwnedParticipant participant = qel::testing::newParticipant(domain);
    if (participant != nullptr && DDS_DomainParticipant_register_type_code(
                                      participant.get(), kTypeName, type) != DDS_RETCODE_OK) {
        participant.reset();
    }
    return participant;
}

TEST(TopicCreation, ATopicThatFindsNoMemoryFailsLoggedAndLeavesNothing) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    qel::testing::OwnedTypeCode type(DDS_TypeCodeFactory_create_struct_tc(
        DDS_TypeCodeFactory_get_instance(), kTypeName, DDS_FINAL_EXTENSIBILITY, nullptr, &ex));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(DDS_TypeCode_add_member(type.get(), "identifierOfTheSample",
                                      DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                                      DDS_TYPECODE_KEY_MEMBER, &ex),
              DDS_TYPECODE_INDEX_INVALID);
    const struct {
        const char *name;
        // Another participant of the domain made a topic of the type first: Cyclone then
        // compares the new topic's type with that one.
        bool typeKnownToTheDomain;
    } cases[] = {{"the first topic of its type", false}, {"a type the domain knows", true}};
    for (const auto &c : cases) {
        const int domain = qel::testing::reserveDomainId();
        OwnedParticipant first;
        if (c.typeKnownToTheDomain) {
            first = participantWithType(domain, type.get());
            ASSERT_NE(first, nullptr) << c.name;
            ASSERT_NE(DDS_DomainParticipant_create_topic(first.get(), kTopicName, kTypeName,
                                                         DDS_TOPIC_QOS_DEFAULT, nullptr, 0),
                      nullptr)
                << c.name;
        }
        OwnedParticipant participant = participantWithType(domain, type.get());
        ASSERT_NE(participant, nullptr) << c.name;
        qel::testing::LogCapture log;
        DDS_Topic *topic = nullptr;
        const int attempts = failEachAllocationInTurn(
            [&] { log.clear(); },
            [&] {
                topic = DDS_DomainParticipant_create_topic(participant.get(), kTopicName, kTypeName,
                                                           DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
                return topic != nullptr;
            },
            [&](int nth) {
                EXPECT_EQ(topic, nullptr) << c.name << ", allocation " << nth;
                EXPECT_EQ(DDS_DomainParticipant_find_topic(participant.get(), kTopicName, nullptr),
                          nullptr)
                    << c.name << ", allocation " << nth;
                EXPECT_FALSE(log.lines().empty())
                    << c.name << ": allocation " << nth << " failed without a word";
            });
        EXPECT_GT(attempts, 1) << c.name;
        ASSERT_NE(topic, nullptr) << c.name;
        EXPECT_EQ(DDS_DomainParticipant_find_topic(participant.get(), kTopicName, nullptr), topic)
            << c.name;
    }
}

} // namespace
