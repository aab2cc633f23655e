// A participant of the test's process that declares the durable subscription "ds" (quorum 1) of
// a topic, through our DDS layer, and deletes what it made when it goes.
#pragma once

#include "dds/Builtin.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"

namespace qel::testing {

class DurableSubscription {
public:
    DurableSubscription(int domain, const char *topic)
        : participant_(DDS_DomainParticipantFactory_create_participant(
              DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0)) {
        DDS_EndpointGroup_t group{};
        group.role_name = const_cast<char *>("ds");
        group.quorum_count = 1;
        declared_ = participant_ != nullptr && DDS_DomainParticipant_register_durable_subscription(
                                                   participant_, &group, topic) == DDS_RETCODE_OK;
    }
    ~DurableSubscription() {
        if (participant_ != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant_);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                            participant_);
        }
    }
    DurableSubscription(const DurableSubscription &) = delete;
    DurableSubscription &operator=(const DurableSubscription &) = delete;

    bool declared() const { return declared_; }
    DDS_DomainParticipant *participant() const { return participant_; }

private:
    DDS_DomainParticipant *participant_;
    bool declared_ = false;
};

} // namespace qel::testing
