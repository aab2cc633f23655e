// The recording services' monitoring samples as they travel: each branch of the unions, absent
// optional members, and branches the discriminator does not select.
#include "qel/recording/RecordingServiceMonitoring.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Mon = QEL::RecordingService::Monitoring;
using QEL::Service::Monitoring::ResourceKind;

// Each test fills a monitoring sample, passes it through to_cdr and from_cdr, and checks the copy
// by equality, by discriminator or by reading a branch back. Assigning a branch also moves the
// discriminator, so _d is set directly only where no branch value is given. Source and target
// objects are reused between round trips, so a decode has to replace what its target already held.
TEST(RecordingMonitoringTypes, TopicConfigTravelsWithItsTopicGroup) {
    Mon::TopicConfig topic;
    topic.resource_id("/recording_services/R/sessions/S/topics/T");
    topic.topic_name("Square");
    topic.registered_type_name("ShapeType");
    topic.participant_name("P");
    // A single non-zero element away from the start shows that both value and position survive:
    // index 3 must read 42 again after decoding.
    topic.topic_group().value()[3] = 42;
    Mon::Config sample;
    sample.object_guid().value()[0] = 1;
    sample.value().recording_topic(topic);
    EXPECT_EQ(sample.value()._d(), ResourceKind::RECORDING_TOPIC);

    Mon::Config back;
    from_cdr(back, to_cdr(sample));
    EXPECT_EQ(back, sample);
    EXPECT_EQ(back.value().recording_topic().topic_group().value()[3], 42);
    // Reading a branch the discriminator does not select throws instead of handing out a default
    // value.
    EXPECT_THROW(back.value().recording_service(), std::logic_error);

    // The service branch may leave host, process, storage and participants out.
    Mon::ServiceConfig service;
    service.application_name("rec");
    sample.value().recording_service(service);
    // The target still holds the topic branch from the first round trip, so this decode must also
    // switch a filled union to another branch.
    from_cdr(back, to_cdr(sample));
    EXPECT_EQ(back.value()._d(), ResourceKind::RECORDING_SERVICE);
    EXPECT_FALSE(back.value().recording_service().host().has_value());
    EXPECT_FALSE(back.value().recording_service().participants().has_value());
    EXPECT_EQ(back.value().recording_service().application_name(), "rec");
}

TEST(RecordingMonitoringTypes, PeriodicAndEventBranches) {
    Mon::Periodic periodic;
    periodic.value().recording_topic(Mon::TopicPeriodic());
    Mon::Periodic back;
    from_cdr(back, to_cdr(periodic));
    // Without network statistics the member is absent, not zero.
    EXPECT_FALSE(back.value().recording_topic().network_performance().has_value());

    Mon::SqliteDatabasePeriodic sqlite;
    sqlite.current_file("rec/file_0.db");
    sqlite.current_timestamp_sec(12);
    Mon::ServicePeriodic service;
    service.current_timestamp_nanos(5);
    service.builtin_sqlite(sqlite);
    periodic.value().recording_service(service);
    from_cdr(back, to_cdr(periodic));
    EXPECT_EQ(back, periodic);

    Mon::Event event;
    Mon::SqliteDatabaseEvent rolled;
    rolled.rollover_count(3);
    Mon::ServiceEvent service_event;
    service_event.builtin_sqlite(rolled);
    event.value().recording_service(service_event);
    Mon::Event event_back;
    from_cdr(event_back, to_cdr(event));
    // Both levels are optional: the arrow unwraps the database event, the star its count.
    EXPECT_EQ(*event_back.value().recording_service().builtin_sqlite()->rollover_count(), 3);

    for (ResourceKind kind : {ResourceKind::RECORDING_SESSION, ResourceKind::RECORDING_TOPIC_GROUP}) {
        Mon::Event other;
        // Only the discriminator is set, and that must be enough to encode the event.
        other.value()._d(kind);
        from_cdr(event_back, to_cdr(other));
        EXPECT_EQ(event_back.value()._d(), kind);
    }
    // A label of no recording entity selects no branch.
    Mon::Config none;
    none.value()._d(ResourceKind::ROUTING_SERVICE);
    // The label is accepted and branch 0 stands for none selected; only reading a branch throws.
    EXPECT_EQ(none.value()._branch(), 0u);
    EXPECT_THROW(none.value().recording_topic(), std::logic_error);
}
