// A DDS reader of one monitoring topic, typed by the generated routing monitoring types.
#pragma once

#include "RoutingServiceMonitoring.h"
#include "WaitFor.hpp"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qel::monitoring::testing {

using qel::testing::waitFor;

// One received entry. The sample may own memory from its type's initialize function, and copying
// the entry copies only the pointers, so just one copy may be finalized.
template <typename Sample> struct Received {
    Sample sample;
    // When false, the sample was only initialized and carries no data; the instance state is then
    // what the entry tells.
    bool valid = true;
    DDS_InstanceStateKind state = DDS_ALIVE_INSTANCE_STATE;
};

// Sample: a generated topic type with its plain-structure functions.
template <typename Sample> struct SampleOps {
    // Called once by the reader's constructor, to register the type under the name the topic is
    // created with.
    const DDS_TypeCode *(*typeCode)(void);
    DDS_ReturnCode_t (*deserialize)(Sample *, const char *, DDS_UnsignedLong);
    DDS_Boolean (*initialize)(Sample *);
    void (*finalize)(Sample *);
};

inline const SampleOps<QEL_RoutingService_Monitoring_Config> kConfigOps = {
    QEL_RoutingService_Monitoring_Config_get_typecode,
    QEL_RoutingService_Monitoring_ConfigPlugin_deserialize_from_cdr_buffer,
    QEL_RoutingService_Monitoring_Config_initialize, QEL_RoutingService_Monitoring_Config_finalize};
inline const SampleOps<QEL_RoutingService_Monitoring_Event> kEventOps = {
    QEL_RoutingService_Monitoring_Event_get_typecode,
    QEL_RoutingService_Monitoring_EventPlugin_deserialize_from_cdr_buffer,
    QEL_RoutingService_Monitoring_Event_initialize, QEL_RoutingService_Monitoring_Event_finalize};
inline const SampleOps<QEL_RoutingService_Monitoring_Periodic> kPeriodicOps = {
    QEL_RoutingService_Monitoring_Periodic_get_typecode,
    QEL_RoutingService_Monitoring_PeriodicPlugin_deserialize_from_cdr_buffer,
    QEL_RoutingService_Monitoring_Periodic_initialize,
    QEL_RoutingService_Monitoring_Periodic_finalize};

// A participant of its own with a reliable, TRANSIENT_LOCAL reader of one monitoring topic.
template <typename Sample> class MonitoringReader {
public:
    // A missing participant is recorded as a test failure rather than thrown, and reader_ then
    // stays null.
    MonitoringReader(int domainId, const char *topicName, const char *typeName,
                     const SampleOps<Sample> &ops)
        : ops_(ops) {
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domainId, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
            DDS_STATUS_MASK_NONE);
        if (participant_ == nullptr) {
            ADD_FAILURE() << "no participant";
            return;
        }
        DDS_DomainParticipant_register_type_code(participant_, typeName, ops.typeCode());
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant_, topicName, typeName,
                                                              DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_Subscriber *subscriber = DDS_DomainParticipant_create_subscriber(
            participant_, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
        DDS_DataReaderQos qos;
        DDS_DataReaderQos_initialize(&qos);
        // Reliable and transient-local together let the reader receive samples that a matching
        // writer published before the two met, so a test need not race the first publications.
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        // Keeps each sample until it is taken. With a limited history a quick run of updates to
        // one instance would lose the earlier ones, and the tests add up counts over all of them.
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        reader_ = DDS_Subscriber_create_datareader(subscriber, DDS_Topic_as_topicdescription(topic),
                                                   &qos, nullptr, 0);
        DDS_DataReaderQos_finalize(&qos);
        EXPECT_NE(reader_, nullptr);
    }
    // Finalizes the decoded samples first, then the entities inside the participant, and the
    // participant last, because DDS refuses to delete a participant that still contains entities.
    ~MonitoringReader() {
        for (Received<Sample> &r : received_) {
            ops_.finalize(&r.sample);
        }
        if (participant_ != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant_);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                            participant_);
        }
    }
    MonitoringReader(const MonitoringReader &) = delete;
    MonitoringReader &operator=(const MonitoringReader &) = delete;

    // Takes what arrived and keeps it, decoded, in arrival order.
    const std::vector<Received<Sample>> &take() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // The last argument makes this a take, so a sample is handed out once. Any result but OK,
        // having no data included, leaves the kept samples as they are.
        if (DDS_DataReader_read_or_take_serialized(
                reader_, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
            return received_;
        }
        for (DDS_Long i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            Received<Sample> r;
            // Done for entries without data as well, because the destructor finalizes every kept
            // sample.
            ops_.initialize(&r.sample);
            r.valid = info->valid_data;
            r.state = info->instance_state;
            if (r.valid) {
                // A sample that cannot be decoded fails the test but is still kept, so positions
                // in the vector go on matching the arrival order.
                EXPECT_EQ(ops_.deserialize(&r.sample,
                                           reinterpret_cast<const char *>(samples[i].buffer),
                                           samples[i].length),
                          DDS_RETCODE_OK);
            }
            // Copies the pointers inside the sample along with it; the local one is deliberately
            // not finalized, as the vector now owns that memory.
            received_.push_back(r);
        }
        // The serialized buffers are on loan from the reader, so they go back only after the last
        // one has been decoded.
        DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
        return received_;
    }
    // Counts everything received since the reader was made, not what arrived during this call.
    bool waitForCount(size_t n) {
        return waitFor([&] { return take().size() >= n; });
    }

private:
    SampleOps<Sample> ops_;
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataReader *reader_ = nullptr;
    std::vector<Received<Sample>> received_;
};

} // namespace qel::monitoring::testing
