// QoS records and the participant factory.
#include <gtest/gtest.h>

#include <cstring>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "reda/Worker.h"

namespace {

TEST(DdsQos, CopyIsDeepAndEqualityFollowsContent) {
    struct DDS_DataWriterQos a, b;
    DDS_DataWriterQos_initialize(&a);
    DDS_DataWriterQos_initialize(&b);
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &b));
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_add_property(&a.property, "k", "v", 1), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(&a.property, "k", "w", 0),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    a.history.depth = 7;
    ASSERT_EQ(DDS_DataWriterQos_copy(&b, &a), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &b));
    // Changing the copy leaves the source alone.
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_assert_property(&b.property, "k", "changed", 0),
              DDS_RETCODE_OK);
    EXPECT_STREQ(DDS_PropertyQosPolicyHelper_lookup_property(&a.property, "k")->value, "v");
    EXPECT_FALSE(DDS_DataWriterQos_equals(&a, &b));
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_lookup_property(&a.property, "K"), nullptr);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_remove_property(&b.property, "k"), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_get_number_of_properties(&b.property), 0);
    DDS_DataWriterQos_finalize(&a);
    DDS_DataWriterQos_finalize(&b);
}

TEST(DdsQos, PartitionsAndStringSequences) {
    struct DDS_PublisherQos q;
    DDS_PublisherQos_initialize(&q);
    const char *names[] = {"A", "B*"};
    ASSERT_TRUE(DDS_StringSeq_from_array(&q.partition.name, names, 2));
    struct DDS_PublisherQos c;
    DDS_PublisherQos_initialize(&c);
    ASSERT_EQ(DDS_PublisherQos_copy(&c, &q), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_PartitionQosPolicy_equals(&q.partition, &c.partition));
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&c.partition.name, 1), "B*");
    EXPECT_EQ(DDS_StringSeq_get_reference(&c.partition.name, 2), nullptr);
    DDS_PublisherQos_finalize(&q);
    DDS_PublisherQos_finalize(&c);
}

TEST(DdsFactory, ParticipantsByNameWorkerFactoryAndDeletion) {
    DDS_DomainParticipantFactory *f = DDS_TheParticipantFactory;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, DDS_DomainParticipantFactory_get_instance());
    EXPECT_NE(DDS_DomainParticipantFactory_get_worker_factoryI(f), nullptr);
    int domain = qel::testing::reserveDomainId();
    struct DDS_DomainParticipantQos q;
    DDS_DomainParticipantQos_initialize(&q);
    DDS_DomainParticipantFactory_get_default_participant_qos(f, &q);
    q.participant_name.name = DDS_String_dup("dds-test-participant");
    DDS_DomainParticipant *p =
        DDS_DomainParticipantFactory_create_participant(f, domain, &q, nullptr, 0);
    DDS_DomainParticipantQos_finalize(&q);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DDS_DomainParticipantFactory_lookup_participant_by_name(f, "dds-test-participant"),
              p);
    EXPECT_EQ(DDS_DomainParticipantFactory_lookup_participant_by_name(f, "other"), nullptr);
    EXPECT_EQ(DDS_DomainParticipant_get_domain_id(p), domain);
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(p, nullptr, nullptr, 0);
    ASSERT_NE(pub, nullptr);
    // Not empty yet.
    EXPECT_EQ(DDS_DomainParticipantFactory_delete_participant(f, p),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_DomainParticipant_delete_contained_entities(p), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DomainParticipantFactory_delete_participant(f, p), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DomainParticipantFactory_lookup_participant_by_name(f, "dds-test-participant"),
              nullptr);
    EXPECT_EQ(DDS_DomainParticipantFactory_create_participant(f, 500, nullptr, nullptr, 0),
              nullptr);
}

} // namespace
