/*
 * Checks the plain property classes that carry service and monitoring settings: their defaults,
 * their setters and their copies. Setters return the property itself, so calls can be chained, and
 * a getter shares its name with the setter.
 */
#include "qel/recording/ServiceProperty.hpp"
#include "qel/recording/monitoring/MonitoringProperty.hpp"

#include <gtest/gtest.h>

using qel::recording::ApplicationRoleKind;
using qel::recording::ServiceProperty;

TEST(ServiceProperty, DefaultsChainedSettersAndIndependentCopies) {
    const ServiceProperty defaults;
    EXPECT_TRUE(defaults.enforce_xsd_validation());
    EXPECT_FALSE(defaults.ignore_default_files());
    EXPECT_EQ(defaults.application_role(), ApplicationRoleKind::RECORD_APPLICATION);
    EXPECT_TRUE(defaults.user_environment().empty());

    ServiceProperty property;
    property.service_name("Rec")
        .application_role(ApplicationRoleKind::REPLAY_APPLICATION)
        .cfg_file("a.xml;b.xml")
        .domain_id_base(3);
    // The environment is changed in place through the reference that the getter returns, not
    // through a setter.
    property.user_environment()["DIR"] = "/data";
    EXPECT_EQ(property.service_name(), "Rec");
    EXPECT_EQ(property.application_role(), ApplicationRoleKind::REPLAY_APPLICATION);
    EXPECT_EQ(property.cfg_file(), "a.xml;b.xml");
    EXPECT_EQ(property.domain_id_base(), 3);

    // The copy must own its map: writing "/other" through it leaves "/data" in the source.
    ServiceProperty copy = property;
    copy.user_environment()["DIR"] = "/other";
    EXPECT_EQ(property.user_environment().at("DIR"), "/data");
}

TEST(MonitoringProperty, DefaultsAndSetters) {
    qel::recording::monitoring::MonitoringProperty property;
    EXPECT_FALSE(property.is_enabled());
    EXPECT_EQ(property.sampling_period(), dds::core::Duration::zero());
    // Setting the publication period takes a whole Duration, here 5 seconds and 0 nanoseconds.
    property.is_enabled(true).publication_period(dds::core::Duration(5, 0));
    EXPECT_TRUE(property.is_enabled());
    EXPECT_EQ(property.publication_period(), dds::core::Duration(5, 0));
}
