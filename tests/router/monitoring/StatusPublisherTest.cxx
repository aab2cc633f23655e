/*
 * Exercises a monitoring status publisher on a real DDS domain, with a separate reader checking
 * what reaches the wire. The fixture chains three objects: a configuration, a participant factory
 * that counts users of shared participants, and the publisher that draws on both. Registering a
 * topic is the turning point of each test: after it the publisher has a participant, and the
 * returned handle is what samples are published, disposed and finally unregistered with. The
 * remaining tests follow the participant's ownership: joined when another user already created it,
 * given up on finalize, and kept when a registration fails.
 */
#include "router/monitoring/MonitoringTypePlugins.h"
#include "router/monitoring/StatusPublisher.h"

#include "LogCapture.hpp"
#include "MonitoringTestSupport.hpp"
#include "TestDomain.hpp"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileMonitoring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qel::monitoring::testing::kConfigOps;
using qel::monitoring::testing::MonitoringReader;

// Writer and reader must agree on both the topic name and the type name to match, so both sides
// take them from these two constants.
const char *const kConfigTopic = "qel/service/monitoring/config";
const char *const kConfigType = "QEL::Service::Monitoring::Config";

class StatusPublisher : public ::testing::Test {
protected:
    // The domain id is set after the configuration's initialize, so that initialize cannot
    // overwrite it. A failed ASSERT here skips the test body, but GoogleTest still runs TearDown;
    // the members are therefore value-initialized, so that finalize meets zeros and not garbage.
    void SetUp() override {
        domainId_ = qel::testing::reserveDomainId();
        ASSERT_TRUE(ROUTERCfgFileMonitoring_initialize(&cfg_));
        cfg_.domainId = domainId_;
        ASSERT_TRUE(ROUTERServiceParticipantFactory_initialize(&factory_, DDS_TheParticipantFactory));
        ASSERT_TRUE(ROUTERStatusPublisher_initialize(&publisher_, &cfg_, &factory_, "Router1",
                                                     DDS_ROUTING_SERVICE_QOS));
        QEL_RoutingService_Monitoring_Config_initialize(&sample_);
    }
    // Reverse order of SetUp: the publisher gives its participant back through the factory, so it
    // goes before the factory, and the configuration goes last. Two tests finalize the publisher
    // themselves, so finalize has to accept a second call.
    void TearDown() override {
        QEL_RoutingService_Monitoring_Config_finalize(&sample_);
        ROUTERStatusPublisher_finalize(&publisher_);
        ROUTERServiceParticipantFactory_finalize(&factory_);
        ROUTERCfgFileMonitoring_finalize(&cfg_);
    }

    // Null when the registration fails; otherwise the caller has to unregister the handle before
    // the publisher is finalized.
    QEL_RoutingServiceMonitoringTopicHandle *registerConfig() {
        return ROUTERStatusPublisher_registerMonitoringTopic(&publisher_, kConfigTopic, kConfigType,
                                                             &ROUTERMonitoringTypePlugin_g_config);
    }
    // A service's Config sample keyed by `key`.
    QEL_RoutingService_Monitoring_Config &serviceConfig(unsigned char key, const char *resourceId) {
        // Every byte of the GUID becomes `key`, so equal keys address the same instance and
        // different keys different ones.
        std::memset(sample_.parent.object_guid.value, key, sizeof(sample_.parent.object_guid.value));
        // The discriminator selects the union branch filled in below; the reader checks it before
        // reading that branch.
        sample_.value._d = QEL_Service_Monitoring_ROUTING_SERVICE;
        DDS_String_replace(&sample_.value._u.routing_service.parent.resource_id, resourceId);
        DDS_String_replace(&sample_.value._u.routing_service.application_name, "app");
        // There is one sample for the whole fixture: the next call overwrites it, so publish the
        // result before asking for another.
        return sample_;
    }
    // Asks the live participant, so it needs a successful registration first. The name is copied
    // into the string before the QoS that owns it is finalized; a null name reads as empty.
    std::string participantName() {
        DDS_DomainParticipantQos qos;
        DDS_DomainParticipantQos_initialize(&qos);
        DDS_DomainParticipant_get_qos(publisher_.participant, &qos);
        std::string name = qos.participant_name.name != nullptr ? qos.participant_name.name : "";
        DDS_DomainParticipantQos_finalize(&qos);
        return name;
    }

    int domainId_ = 0;
    ROUTERCfgFileMonitoring cfg_{};
    ROUTERServiceParticipantFactory factory_{};
    ROUTERStatusPublisher publisher_{};
    QEL_RoutingService_Monitoring_Config sample_{};
};

// Three samples go out for two instances: key 1 as a and then b, key 2 as c. A reader that joins
// later should get b and c, a having been replaced by b.
TEST_F(StatusPublisher, LateReadersGetTheLastSampleOfEveryEntityAndSeeDisposes) {
    QEL_RoutingServiceMonitoringTopicHandle *handle = registerConfig();
    ASSERT_NE(handle, nullptr);
    // No name is configured here, so it is built from the "Router1" given to the publisher in
    // SetUp.
    EXPECT_EQ(participantName(), "QEL Routing Service: Router1.Monitoring");

    ASSERT_TRUE(ROUTERStatusPublisher_publishMonitoringData(&publisher_, handle,
                                                            &serviceConfig(1, "/routing_services/a")));
    ASSERT_TRUE(ROUTERStatusPublisher_publishMonitoringData(&publisher_, handle,
                                                            &serviceConfig(1, "/routing_services/b")));
    ASSERT_TRUE(ROUTERStatusPublisher_publishMonitoringData(&publisher_, handle,
                                                            &serviceConfig(2, "/routing_services/c")));

    // Joining afterwards: the last sample of each instance.
    MonitoringReader<QEL_RoutingService_Monitoring_Config> reader(domainId_, kConfigTopic,
                                                                  kConfigType, kConfigOps);
    ASSERT_TRUE(reader.waitForCount(2));
    std::vector<std::string> ids;
    for (const auto &received : reader.take()) {
        ASSERT_TRUE(received.valid);
        ASSERT_EQ(received.sample.value._d, QEL_Service_Monitoring_ROUTING_SERVICE);
        ids.push_back(received.sample.value._u.routing_service.parent.resource_id);
    }
    // Exactly two ids, b and c, also rules out that the superseded a was delivered.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "/routing_services/b"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "/routing_services/c"), ids.end());

    // Disposing goes by the object GUID.
    ASSERT_TRUE(ROUTERStatusPublisher_disposeMonitoringData(&publisher_, handle,
                                                            &serviceConfig(2, "/routing_services/c")));
    // Two samples plus the dispose make three.
    ASSERT_TRUE(reader.waitForCount(3));
    const auto &disposed = reader.take().back();
    EXPECT_EQ(disposed.state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);

    ROUTERStatusPublisher_unregisterMonitoringTopic(&publisher_, handle);
}

TEST_F(StatusPublisher, ASharedParticipantLivesAsLongAsItsOtherUserNeedsIt) {
    // Another part of the engine created the shared participant first.
    DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    DDS_String_replace(&qos.participant_name.name, "administration");
    DDS_DomainParticipant *shared = ROUTERServiceParticipantFactory_assertParticipant(
        &factory_, cfg_.sharedParticipantRef, domainId_, &qos);
    DDS_DomainParticipantQos_finalize(&qos);
    ASSERT_NE(shared, nullptr);

    QEL_RoutingServiceMonitoringTopicHandle *handle = registerConfig();
    ASSERT_NE(handle, nullptr);
    // Both users ask the factory under the same reference, so registration finds the existing
    // participant and creates none.
    EXPECT_EQ(publisher_.participant, shared);
    EXPECT_EQ(participantName(), "administration"); // its QoS is not touched
    ROUTERStatusPublisher_unregisterMonitoringTopic(&publisher_, handle);
    ROUTERStatusPublisher_finalize(&publisher_);

    // Monitoring released only its own reference: the other user still has the participant.
    ROUTERParticipantInfo *info =
        ROUTERServiceParticipantFactory_lookUpParticipantInfo(&factory_, cfg_.sharedParticipantRef);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->participant, shared);
    // The count left is the one from the test's own assertParticipant; giving that up as well
    // removes the entry, and the lookup below finds nothing.
    EXPECT_EQ(info->participantAssertionCount, 1);
    ASSERT_TRUE(ROUTERServiceParticipantFactory_deleteParticipant(&factory_,
                                                                  cfg_.sharedParticipantRef));
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipantInfo(&factory_,
                                                                    cfg_.sharedParticipantRef),
              nullptr);
}

TEST_F(StatusPublisher, ConfiguredParticipantNameIsKeptAndItsParticipantReleased) {
    // Changed after the publisher was initialized in SetUp, so this works only because the
    // configuration is read at registration; it must stay valid until then.
    DDS_String_replace(&cfg_.participantQos.participant_name.name, "my monitoring");
    QEL_RoutingServiceMonitoringTopicHandle *handle = registerConfig();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(participantName(), "my monitoring");
    ROUTERStatusPublisher_unregisterMonitoringTopic(&publisher_, handle);
    ROUTERStatusPublisher_finalize(&publisher_);
    // Nobody else asserted this participant, so finalizing the publisher drops the last reference
    // and the factory forgets it.
    EXPECT_EQ(publisher_.participant, nullptr);
    EXPECT_EQ(ROUTERServiceParticipantFactory_lookUpParticipantInfo(&factory_,
                                                                    cfg_.sharedParticipantRef),
              nullptr);
}

TEST_F(StatusPublisher, AFailedRegistrationLeavesNothingBehind) {
    // Must exist before the call whose message it is to catch.
    qel::testing::LogCapture log;
    // Cyclone refuses topic names with '-'.
    EXPECT_EQ(ROUTERStatusPublisher_registerMonitoringTopic(&publisher_, "bad-topic", kConfigType,
                                                            &ROUTERMonitoringTypePlugin_g_config),
              nullptr);
    EXPECT_TRUE(log.contains("monitoring Topic creation failure")) << log.text();
    // The participant and publisher stay and serve the next registration.
    ASSERT_NE(publisher_.publisher, nullptr);
    QEL_RoutingServiceMonitoringTopicHandle *handle = registerConfig();
    ASSERT_NE(handle, nullptr);
    ROUTERStatusPublisher_unregisterMonitoringTopic(&publisher_, handle);
}

} // namespace
