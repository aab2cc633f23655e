// Administration requests a hostile or broken peer could send a service built on the engine.
#pragma once

#include "router/remoteConfig/AdminSupport.h"

#include "dds/DataWriter.h"
#include "dds/Entity.h"
#include "qel/routing/RemoteConfigClient.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace qel::testing {

// A request envelope as a requester writes it (XCDR2, little endian): the header (request
// identity, empty instance name), then a request {instance_id 0, no application name, `action`,
// "", "", no octets}. An action that is no enumerator makes the request undecodable while its
// identity stays readable.
inline std::vector<unsigned char> requestEnvelope(const DDS_SampleIdentity_t &id, int32_t action) {
    std::vector<unsigned char> bytes = {0x00, 0x07, 0x00, 0x00};
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        }
    };
    const auto align4 = [&] {
        while ((bytes.size() - 4) % 4 != 0) {
            bytes.push_back(0);
        }
    };
    const auto emptyString = [&] {
        align4();
        u32(1);
        bytes.push_back(0);
    };
    bytes.insert(bytes.end(), id.writer_guid.value, id.writer_guid.value + 16);
    u32(static_cast<uint32_t>(id.sequence_number.high));
    u32(id.sequence_number.low);
    emptyString(); // instanceName
    align4();
    const std::size_t dheader = bytes.size();
    u32(0);
    u32(0);             // instance_id
    bytes.push_back(0); // application_name absent
    align4();
    u32(static_cast<uint32_t>(action));
    emptyString(); // resource_identifier
    emptyString(); // string_body
    align4();
    u32(0); // octet_body
    const uint32_t size = static_cast<uint32_t>(bytes.size() - dheader - 4);
    std::memcpy(bytes.data() + dheader, &size, 4);
    return bytes;
}

// The reply of a service on `domain` to a request of `action`, written as raw bytes: an
// undecodable request (action 99) must be answered like any other. False when no reply came.
inline bool replyToRawRequest(int domain, int32_t action, QEL_Service_Admin_CommandReply &reply) {
    QEL_RoutingServiceAdminRequester *requester =
        ROUTERRemoteConfigClient_createRequester(domain, 30);
    if (requester == nullptr) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ROUTERRemoteConfigClient_hasMatchingServerI(requester, 1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DDS_DataWriter *writer = DDS_Requester_get_request_datawriter(requester->_requester);
    DDS_SampleIdentity_t id{};
    DDS_Entity_get_guid(DDS_DataWriter_as_entity(writer), &id.writer_guid);
    id.sequence_number.low = 1000;
    const std::vector<unsigned char> bytes = requestEnvelope(id, action);
    struct DDS_SerializedSample sample = {};
    sample.buffer = bytes.data();
    sample.length = static_cast<DDS_UnsignedLong>(bytes.size());
    const DDS_Duration_t wait = {30, 0};
    const bool replied =
        DDS_DataWriter_write_serialized(writer, &sample, nullptr) == DDS_RETCODE_OK &&
        DDS_Requester_wait_for_replies(requester->_requester, 1, &wait, &id) == DDS_RETCODE_OK &&
        ROUTERAdminRequester_take_reply(requester->_requester, &reply, &id) == DDS_RETCODE_OK;
    ROUTERRemoteConfigClient_deleteRequester(requester);
    return replied;
}

} // namespace qel::testing
