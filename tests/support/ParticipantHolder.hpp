// A participant a test made, deleted with everything it holds on every way out of the test: an
// ASSERT that returns early leaks nothing.
#pragma once

#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"

#include <memory>

namespace qel::testing {

struct ParticipantDeleter {
    void operator()(DDS_DomainParticipant *participant) const {
        DDS_DomainParticipant_delete_contained_entities(participant);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    }
};
using OwnedParticipant = std::unique_ptr<DDS_DomainParticipant, ParticipantDeleter>;

// A participant of `domain` with the default QoS; null when it cannot be made.
inline OwnedParticipant newParticipant(int domain) {
    return OwnedParticipant(DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0));
}

} // namespace qel::testing
