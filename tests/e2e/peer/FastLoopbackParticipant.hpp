// The Fast DDS peers' participant: on the loopback interface only (FastLoopback.xml), never on
// the network.
#pragma once

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

// A participant of `domain` with the loopback profile, or nullptr when it cannot be made.
inline eprosima::fastdds::dds::DomainParticipant *fastLoopbackParticipant(int domain) {
    using namespace eprosima::fastdds::dds;
    auto *factory = DomainParticipantFactory::get_instance();
    if (factory->load_XML_profiles_file(QEL_FAST_LOOPBACK_PROFILE) != ReturnCode_t::RETCODE_OK) {
        return nullptr;
    }
    return factory->create_participant_with_profile(domain, "loopback");
}
