// QoS records and the participant factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "reda/Worker.h"

namespace {

// Exercises the C API's value types and the participant factory in one process, without sending a
// sample. The first three tests share a pattern: initialize records, change one, copy it, and
// check that the content follows while the storage stays separate. The factory test instead takes
// one participant from creation through lookup by name to deletion, where the order matters
// because a participant that still contains entities is refused. No state passes from one test to
// another.
TEST(DdsQos, CopyIsDeepAndEqualityFollowsContent) {
    struct DDS_DataWriterQos a, b;
    DDS_DataWriterQos_initialize(&a);
    DDS_DataWriterQos_initialize(&b);
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &b));
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_add_property(&a.property, "k", "v", 1), DDS_RETCODE_OK);
    // The key exists already, so adding is refused and "v" stays. Overwriting is left to
    // assert_property, used further down.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(&a.property, "k", "w", 0),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    // A plain field changes along with the property sequence, so the copy and the comparison have
    // to cover both kinds of member.
    a.history.depth = 7;
    ASSERT_EQ(DDS_DataWriterQos_copy(&b, &a), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &b));
    // Changing the copy leaves the source alone.
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_assert_property(&b.property, "k", "changed", 0),
              DDS_RETCODE_OK);
    EXPECT_STREQ(DDS_PropertyQosPolicyHelper_lookup_property(&a.property, "k")->value, "v");
    EXPECT_FALSE(DDS_DataWriterQos_equals(&a, &b));
    // Names are matched by case, and a miss gives null instead of an error code.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_lookup_property(&a.property, "K"), nullptr);
    // The earlier assert replaced the value and added no second entry, so one removal brings the
    // count from 1 to 0.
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
    // Index 2 equals the length, one past the last name, and yields null.
    EXPECT_EQ(DDS_StringSeq_get_reference(&c.partition.name, 2), nullptr);
    DDS_PublisherQos_finalize(&q);
    DDS_PublisherQos_finalize(&c);
}

// Octet sequences: new octets are zero, also those a shorter length left behind; a copy is
// exact; a loaned buffer grows only within its maximum.
TEST(DdsSequences, OctetsGrowZeroedCopyWholeAndStayInTheirLoan) {
    struct DDS_OctetSeq s;
    ASSERT_TRUE(DDS_OctetSeq_initialize(&s));
    ASSERT_TRUE(DDS_OctetSeq_set_length(&s, 1000));
    DDS_Octet *b = DDS_OctetSeq_get_contiguous_buffer(&s);
    EXPECT_TRUE(std::all_of(b, b + 1000, [](DDS_Octet o) { return o == 0; }));
    // The values run from 1 to 251 and skip 0, so an octet left over from here can be told from a
    // cleared one.
    for (int i = 0; i < 1000; ++i)
        b[i] = static_cast<DDS_Octet>(i % 251 + 1);
    // Octets 10 to 19 hold 11 to 20 at this point. Shrinking to 10 and growing to 20 has to clear
    // them, while b[9] keeps 9 % 251 + 1 = 10.
    ASSERT_TRUE(DDS_OctetSeq_set_length(&s, 10));
    ASSERT_TRUE(DDS_OctetSeq_set_length(&s, 20));
    // Fetched again because a change of length may move the buffer.
    b = DDS_OctetSeq_get_contiguous_buffer(&s);
    EXPECT_EQ(b[9], 10);
    EXPECT_TRUE(std::all_of(b + 10, b + 20, [](DDS_Octet o) { return o == 0; }));

    struct DDS_OctetSeq c;
    ASSERT_TRUE(DDS_OctetSeq_initialize(&c));
    ASSERT_NE(DDS_OctetSeq_copy(&c, &s), nullptr);
    ASSERT_EQ(DDS_OctetSeq_get_length(&c), 20);
    EXPECT_EQ(std::memcmp(DDS_OctetSeq_get_contiguous_buffer(&c), b, 20), 0);

    DDS_Octet lent[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    struct DDS_OctetSeq l;
    ASSERT_TRUE(DDS_OctetSeq_initialize(&l));
    // The loan starts with length 2 and maximum 8, so growing to 6 clears octets 2 to 5 and must
    // leave 6 and 7 at 9. Length 9 is refused, as a loaned buffer cannot be reallocated.
    ASSERT_TRUE(DDS_OctetSeq_loan_contiguous(&l, lent, 2, 8));
    ASSERT_TRUE(DDS_OctetSeq_set_length(&l, 6));
    const DDS_Octet expected[8] = {9, 9, 0, 0, 0, 0, 9, 9};
    EXPECT_EQ(std::memcmp(lent, expected, 8), 0);
    EXPECT_FALSE(DDS_OctetSeq_set_length(&l, 9));
    EXPECT_TRUE(DDS_OctetSeq_unloan(&l));
    DDS_OctetSeq_finalize(&s);
    DDS_OctetSeq_finalize(&c);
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
    // The record owns this string and frees it when finalized, so it has to be a DDS allocation
    // and not the literal.
    q.participant_name.name = DDS_String_dup("dds-test-participant");
    DDS_DomainParticipant *p =
        DDS_DomainParticipantFactory_create_participant(f, domain, &q, nullptr, 0);
    // Finalized before the result is checked, so the record is released on failure too. The lookup
    // by name below then shows that the participant kept its own copy.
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
    // The usual RTPS port mapping starts at 7400 + 250 * domain, which for 500 gives 132400, above
    // the largest port 65535.
    EXPECT_EQ(DDS_DomainParticipantFactory_create_participant(f, 500, nullptr, nullptr, 0),
              nullptr);
}

} // namespace
