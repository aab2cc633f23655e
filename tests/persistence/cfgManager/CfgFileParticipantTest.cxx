// The participant element: its domain, its durable subscriptions, its groups and its QoS.
#include "CfgTestSupport.hpp"

#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"

#include <string>

namespace qel::persistence::testing {
namespace {

using Participant = PERSISTENCECfgFileParticipant;

// Gives the tests a participant parsed from a whole service document. A refused document shows up
// as a null pointer, so tests that expect success stop on ASSERT_NE and print log_, which holds
// the parser's reason.
class ParticipantTest : public CfgTest {
protected:
    Participant *participant(const std::string &participantXml,
                             const std::string &qosLibraries = "") {
        // The application is checked before its participant list is read: a refused parse gives no
        // application, and the null then reaches the caller as the refusal result that other tests
        // compare with.
        PERSISTENCECfgFileApplication *app = service(participantXml, qosLibraries);
        return app != nullptr ? PERSISTENCECfgFileApplication_getFirstParticipant(app) : nullptr;
    }
};

// With neither form the domain stays -1, which marks it as unset. When both forms are present the
// child replaces the attribute: domain_id="3" with a child of 5 gives 5.
TEST_F(ParticipantTest, DomainIdFromTheAttributeOrTheChild) {
    struct Case {
        const char *xml;
        DDS_DomainId_t domainId;
    } cases[] = {
        {"<participant/>", -1},
        {"<participant domain_id=\"3\"/>", 3},
        {"<participant domain_id=\"3\"><domain_id>5</domain_id></participant>", 5},
    };
    for (const Case &c : cases) {
        Participant *p = participant(c.xml);
        ASSERT_NE(p, nullptr) << c.xml << "\n" << log_.text();
        EXPECT_EQ(p->domainId, c.domainId) << c.xml;
    }
    // The second value is one more than 2147483647, the largest signed 32-bit number. It has to be
    // refused and not wrapped to a negative domain, just as text that is no number is.
    for (const char *bad : {"<participant domain_id=\"x\"/>",
                            "<participant><domain_id>2147483648</domain_id></participant>"}) {
        EXPECT_EQ(participant(bad), nullptr) << bad;
    }
}

TEST_F(ParticipantTest, DurableSubscriptions) {
    Participant *p = participant("<participant><durable_subscriptions>"
                                 "<element><name>a</name><topic_name>T1</topic_name></element>"
                                 "<element><name>b</name><topic_name>T2</topic_name>"
                                 "<quorum_count>3</quorum_count></element>"
                                 "<element><topic_name>T3</topic_name></element>"
                                 "</durable_subscriptions></participant>");
    ASSERT_NE(p, nullptr) << log_.text();
    // The subscriptions form a singly linked list in document order, ended by a null next. A
    // missing quorum_count becomes 1, as for the first element.
    const PERSISTENCECfgDurableSubscription *subscription = p->durableSubscriptions;
    ASSERT_NE(subscription, nullptr);
    EXPECT_STREQ(subscription->name, "a");
    EXPECT_STREQ(subscription->topicName, "T1");
    EXPECT_EQ(subscription->quorumCount, 1);
    subscription = subscription->next;
    ASSERT_NE(subscription, nullptr);
    EXPECT_STREQ(subscription->name, "b");
    EXPECT_EQ(subscription->quorumCount, 3);
    subscription = subscription->next;
    ASSERT_NE(subscription, nullptr);
    // An omitted name stays null and is not turned into an empty string, so code that reads the
    // list must check it before use.
    EXPECT_EQ(subscription->name, nullptr);
    EXPECT_STREQ(subscription->topicName, "T3");
    EXPECT_EQ(subscription->next, nullptr);

    struct Case {
        const char *xml;
        const char *message;
    } refusals[] = {
        {"<participant><durable_subscriptions>\n<element><quorum_count>0</quorum_count>"
         "</element></durable_subscriptions></participant>",
         "Parse error at line 4: unexpected value for quorum_count; cannot be UNLIMITED"},
        {"<participant><durable_subscriptions>\n<element><quorum_count>-1</quorum_count>"
         "</element></durable_subscriptions></participant>",
         "Parse error at line 4: unexpected value for quorum_count; cannot be UNLIMITED"},
    };
    for (const Case &c : refusals) {
        // Both cases expect the same message, so without clearing the log the second could pass on
        // the text left by the first.
        log_.clear();
        EXPECT_EQ(participant(c.xml), nullptr);
        EXPECT_TRUE(log_.contains(c.message)) << log_.text();
    }
}

TEST_F(ParticipantTest, GroupsInDocumentOrderAndTheFirstOfANameWins) {
    Participant *p = participant("<participant><persistence_group name=\"g\" filter=\"A\"/>"
                                 "<persistence_group name=\"h\"/>"
                                 "<persistence_group name=\"g\" filter=\"B\"/></participant>");
    ASSERT_NE(p, nullptr) << log_.text();
    PERSISTENCECfgFileTopicSet *first = PERSISTENCECfgFileParticipant_getFirstTopicSet(p);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->filter, "A");
    // Stepping needs only the current group, not the participant, and follows document order: A,
    // then h, then the second g.
    PERSISTENCECfgFileTopicSet *second = PERSISTENCECfgFileParticipant_getNextTopicSet(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(PERSISTENCECfgFileTopicSet_getName(second), "h");
    ASSERT_NE(PERSISTENCECfgFileParticipant_getNextTopicSet(second), nullptr);
    // Names need not be unique. The lookup is compared by address, since both groups are called g
    // and only the first, with filter A, may be returned; an unknown name gives null.
    EXPECT_EQ(PERSISTENCECfgFileParticipant_getTopicSetByName(p, "g"), first);
    EXPECT_EQ(PERSISTENCECfgFileParticipant_getTopicSetByName(p, "none"), nullptr);
}

// Three sources are tried in order: a cached QoS, then the one in the document, then the factory
// default. The test goes through them from the last to the first.
TEST_F(ParticipantTest, QosFromTheCacheTheDocumentOrTheFactory) {
    Participant *plain = participant("<participant/>");
    ASSERT_NE(plain, nullptr);
    DDS_DomainParticipantQos expected, qos;
    DDS_DomainParticipantQos_initialize(&expected);
    DDS_DomainParticipantQos_initialize(&qos);
    // The expected value is read from the factory and not written down here, so the test holds
    // whatever default the factory has.
    ASSERT_EQ(DDS_DomainParticipantFactory_get_default_participant_qos(DDS_TheParticipantFactory,
                                                                       &expected),
              DDS_RETCODE_OK);
    ASSERT_EQ(PERSISTENCECfgFileParticipant_getQos(plain, &qos), 1);
    EXPECT_TRUE(DDS_DomainParticipantQos_equals(&qos, &expected));

    // The name comes from the participant's own element and the limit of 2048 from profile P in
    // library L, named by base_name. Both must be present afterwards, which shows that inline
    // values are laid over the inherited ones.
    Participant *p = participant(
        "<participant><domain_participant_qos base_name=\"L::P\">"
        "<participant_name><name>fromXml</name></participant_name></domain_participant_qos>"
        "</participant>",
        "<qos_library name=\"L\"><qos_profile name=\"P\"><participant_qos><resource_limits>"
        "<max_objects_per_thread>2048</max_objects_per_thread></resource_limits>"
        "</participant_qos></qos_profile></qos_library>");
    ASSERT_NE(p, nullptr) << log_.text();
    ASSERT_EQ(PERSISTENCECfgFileParticipant_getQos(p, &qos), 1);
    EXPECT_STREQ(qos.participant_name.name, "fromXml");
    EXPECT_EQ(qos.resource_limits.max_objects_per_thread, 2048);

    // Only the local copy changes here; the document still says fromXml. After the copy is
    // asserted as cached, reading must give "cached", which proves that the cache is asked first.
    DDS_String_replace(&qos.participant_name.name, "cached");
    ASSERT_EQ(PERSISTENCECfgFileParticipant_assertCachedQos(p, &qos), 1);
    // A newly initialised structure receives the result, so the name cannot be left over from qos.
    DDS_DomainParticipantQos other;
    DDS_DomainParticipantQos_initialize(&other);
    ASSERT_EQ(PERSISTENCECfgFileParticipant_getQos(p, &other), 1);
    EXPECT_STREQ(other.participant_name.name, "cached");
    DDS_DomainParticipantQos_finalize(&other);
    DDS_DomainParticipantQos_finalize(&qos);
    DDS_DomainParticipantQos_finalize(&expected);
}

} // namespace
} // namespace qel::persistence::testing
