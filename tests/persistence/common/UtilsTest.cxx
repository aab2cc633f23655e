// The marks of the service's participants: name, version property and service kind.
#include "persistence/common/Utils.h"
#include "qel/Version.h"

#include <gtest/gtest.h>

namespace {

// Checks the three setters that mark a participant's QoS, on a struct the fixture initializes
// before each test and finalizes afterwards. The setters answer 1 on success, and the name and
// version setters answer 0 for a null argument. Repeated calls on one struct show that a later
// value replaces the earlier one.
class ParticipantQos : public ::testing::Test {
protected:
    void SetUp() override { DDS_DomainParticipantQos_initialize(&qos_); }
    void TearDown() override { DDS_DomainParticipantQos_finalize(&qos_); }
    DDS_DomainParticipantQos qos_;
};

TEST_F(ParticipantQos, NameNamesTheServiceTheApplicationAndTheParticipant) {
    ASSERT_EQ(PERSISTENCEUtils_setParticipantName(&qos_, "app", "p"), 1);
    EXPECT_STREQ(qos_.participant_name.name, "QEL Persistence Service: app: p");
    // An empty application name is a valid value: both separators stay, giving ": : p". Only a
    // null pointer is refused.
    ASSERT_EQ(PERSISTENCEUtils_setParticipantName(&qos_, "", "p"), 1);
    EXPECT_STREQ(qos_.participant_name.name, "QEL Persistence Service: : p");
    const std::string longName(5000, 'n'); // never shortened
    ASSERT_EQ(PERSISTENCEUtils_setParticipantName(&qos_, "app", longName.c_str()), 1);
    EXPECT_EQ(std::string(qos_.participant_name.name), "QEL Persistence Service: app: " + longName);
    EXPECT_EQ(PERSISTENCEUtils_setParticipantName(&qos_, nullptr, "p"), 0);
    EXPECT_EQ(PERSISTENCEUtils_setParticipantName(&qos_, "app", nullptr), 0);
    EXPECT_EQ(PERSISTENCEUtils_setParticipantName(nullptr, "app", "p"), 0);
}

TEST_F(ParticipantQos, VersionPropertyIsPropagatedAndAssertedOnce) {
    ASSERT_EQ(PERSISTENCEUtils_setServiceVersion(&qos_), 1);
    ASSERT_EQ(PERSISTENCEUtils_setServiceVersion(&qos_), 1);
    // Two calls leave one property, so setting the version again must replace the entry under its
    // name, not append another.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_get_number_of_properties(&qos_.property), 1);
    const DDS_Property_t *property =
        DDS_PropertyQosPolicyHelper_lookup_property(&qos_.property, "qel.service.version");
    ASSERT_NE(property, nullptr);
    EXPECT_STREQ(property->value, QEL_VERSION_TEXT);
    EXPECT_EQ(property->propagate, DDS_BOOLEAN_TRUE);
    EXPECT_EQ(PERSISTENCEUtils_setServiceVersion(nullptr), 0);
}

TEST_F(ParticipantQos, KindIsThePersistenceService) {
    // The starting kind is checked first, so the later value can only come from the setter.
    EXPECT_EQ(qos_.service.kind, DDS_NO_SERVICE_QOS);
    EXPECT_EQ(PERSISTENCEUtils_setServiceKind(&qos_), 1);
    EXPECT_EQ(qos_.service.kind, DDS_PERSISTENCE_SERVICE_QOS);
}

} // namespace
