// A participant of the test's process that declares the durable subscription "ds" (quorum 1) of
// a topic, through our DDS layer, and deletes what it made when it goes.
#pragma once

#include "ParticipantHolder.hpp"
#include "dds/Builtin.h"

namespace qel::testing {

class DurableSubscription {
public:
    DurableSubscription(int domain, const char *topic) : participant_(newParticipant(domain)) {
        DDS_EndpointGroup_t group{};
        group.role_name = const_cast<char *>("ds");
        group.quorum_count = 1;
        declared_ = participant_ != nullptr &&
                    DDS_DomainParticipant_register_durable_subscription(participant_.get(), &group,
                                                                        topic) == DDS_RETCODE_OK;
    }

    bool declared() const { return declared_; }
    DDS_DomainParticipant *participant() const { return participant_.get(); }

private:
    OwnedParticipant participant_;
    bool declared_ = false;
};

} // namespace qel::testing
