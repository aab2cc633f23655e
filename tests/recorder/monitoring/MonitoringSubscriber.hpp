// A monitoring tool's view of a recording service: reliable, TRANSIENT_LOCAL readers of the
// three monitoring topics on their own participant, decoding the recording service's samples.
#pragma once

#include "RecordingServiceMonitoring_TypeCode.h"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "qel/recording/RecordingServiceMonitoring.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace qel::recording::testing {

namespace Mon = QEL::RecordingService::Monitoring;
using QEL::Service::Monitoring::ResourceKind;

// Joins a domain as a monitoring tool does and gathers what a service publishes on its three
// monitoring topics. MonitoringSubscriber owns the participant and one TopicReader for each topic.
// Nothing is pushed to the test: a reader hands over new samples only when take() runs, and it
// keeps all it ever took. The other queries work on that growing list, so a test can repeat a
// question inside wait_for, every 20 ms, until the answer turns true. The readers' lists have no
// lock and belong to the calling thread.
inline bool wait_for(const std::function<bool()> &condition,
                     std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Looked at only after the condition has failed, so the condition is tried at least once
        // even with a limit of zero.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One entry of a reader's history. When valid is false, as for a bare dispose notice, sample stays
// default constructed and only state and instance carry meaning.
template <typename Sample> struct Received {
    Sample sample;
    bool valid = true;
    DDS_InstanceStateKind state = DDS_ALIVE_INSTANCE_STATE;
    // Ties a notice without data to the earlier samples of the same instance.
    DDS_InstanceHandle_t instance{};
};

template <typename Sample> class TopicReader {
public:
    TopicReader(DDS_DomainParticipant *participant, const char *topic_name, const char *type_name,
                const DDS_TypeCode *type) {
        // The type has to be known to the participant under this name before a topic can refer to
        // it.
        DDS_DomainParticipant_register_type_code(participant, type_name, type);
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant, topic_name, type_name,
                                                              DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_Subscriber *subscriber = DDS_DomainParticipant_create_subscriber(
            participant, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
        DDS_DataReaderQos qos;
        DDS_DataReaderQos_initialize(&qos);
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        // Transient-local durability lets a reader that joins late still get what the writers
        // retain. Keep-all history stops a newer sample of an instance from pushing out one not
        // yet taken, which matters to tests that count events or add up periodics.
        qos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        qos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        reader_ = DDS_Subscriber_create_datareader(
            subscriber, DDS_Topic_as_topicdescription(topic), &qos, nullptr, 0);
        DDS_DataReaderQos_finalize(&qos);
        EXPECT_NE(reader_, nullptr);
    }

    // What arrived so far, decoded, in arrival order.
    const std::vector<Received<Sample>> &take() {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // Having no new data is not DDS_RETCODE_OK either, so an idle poll leaves here with the
        // history as it was and no loan to give back.
        if (reader_ == nullptr ||
            DDS_DataReader_read_or_take_serialized(reader_, &samples, &count, &infos,
                                                   DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                                   DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
                                                   DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
            return received_;
        }
        for (DDS_Long i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            Received<Sample> r;
            r.valid = info->valid_data;
            r.state = info->instance_state;
            r.instance = info->instance_handle;
            if (r.valid) {
                // Decoded while the buffers are still on loan; they must not be touched once the
                // loan is returned below.
                from_cdr(r.sample, samples[i].buffer, samples[i].length);
            }
            received_.push_back(r);
        }
        DDS_DataReader_return_loan_serialized(reader_, samples, &infos);
        return received_;
    }

    // Whether the instance of that sample was seen disposed.
    bool disposed(const Sample &sample) {
        // Taken once for both loops. Another take() inside them could grow the vector and
        // invalidate their iterators.
        const std::vector<Received<Sample>> &all = take();
        for (const Received<Sample> &r : all) {
            // A dispose notice may come without data and so without a GUID. The search therefore
            // goes from the GUID to a valid sample, from there to its instance handle, and then to
            // an entry with that handle in the disposed state.
            if (!r.valid || r.sample.object_guid() != sample.object_guid()) {
                continue;
            }
            for (const Received<Sample> &d : all) {
                if (d.state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
                    DDS_InstanceHandle_equals(&d.instance, &r.instance)) {
                    return true;
                }
            }
        }
        return false;
    }

    // The last valid sample of each resource identifier.
    template <typename Entity>
    std::map<std::string, Sample> last_by_resource(const Entity &entity_of) {
        std::map<std::string, Sample> last;
        for (const Received<Sample> &r : take()) {
            if (r.valid) {
                // The history is in arrival order, so a later sample overwrites an earlier one of
                // the same key.
                last[entity_of(r.sample)] = r.sample;
            }
        }
        return last;
    }

private:
    DDS_DataReader *reader_ = nullptr;
    std::vector<Received<Sample>> received_;
};

class MonitoringSubscriber {
public:
    explicit MonitoringSubscriber(int domain)
        : participant_(DDS_DomainParticipantFactory_create_participant(
              DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
              DDS_STATUS_MASK_NONE)),
          configs(participant_, "qel/service/monitoring/config",
                  "QEL::Service::Monitoring::Config",
                  QEL_RecordingService_Monitoring_Config_get_typecode()),
          events(participant_, "qel/service/monitoring/event", "QEL::Service::Monitoring::Event",
                 QEL_RecordingService_Monitoring_Event_get_typecode()),
          periodics(participant_, "qel/service/monitoring/periodic",
                    "QEL::Service::Monitoring::Periodic",
                    QEL_RecordingService_Monitoring_Periodic_get_typecode()) {}
    ~MonitoringSubscriber() {
        // The readers have no destructor of their own and are deleted here. DDS refuses to delete
        // a participant that still contains entities.
        DDS_DomainParticipant_delete_contained_entities(participant_);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant_);
    }
    // A copy would delete the same participant a second time.
    MonitoringSubscriber(const MonitoringSubscriber &) = delete;
    MonitoringSubscriber &operator=(const MonitoringSubscriber &) = delete;

private:
    // Declared before the readers because members are initialised in declaration order and each
    // reader is created on this participant.
    DDS_DomainParticipant *participant_;

public:
    TopicReader<Mon::Config> configs;
    TopicReader<Mon::Event> events;
    TopicReader<Mon::Periodic> periodics;
};

} // namespace qel::recording::testing
