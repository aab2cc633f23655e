// The engine's generated administration types come before its public headers, which otherwise
// declare their own subset of them.
#include "ServiceAdmin.h"

#include "recorder/service/RemoteService.hpp"

#include "dds/core/Exception.hpp"
#include "recorder/service/Service.hpp"

#include <cstring>
#include <memory>

namespace qel::recording::service {

namespace {

struct NativeRequest {
    NativeRequest() { QEL_Service_Admin_CommandRequest_initialize(&value); }
    ~NativeRequest() { QEL_Service_Admin_CommandRequest_finalize(&value); }
    QEL_Service_Admin_CommandRequest value;
};

void to_native(QEL_Service_Admin_CommandRequest &native,
               const QEL::Service::Admin::CommandRequest &request) {
    native.instance_id = request.instance_id();
    DDS_String_free(native.application_name);
    native.application_name =
        request.application_name() ? DDS_String_dup(request.application_name()->c_str()) : nullptr;
    native.action = static_cast<QEL_Service_Admin_CommandActionKind>(request.action());
    DDS_String_free(native.resource_identifier);
    native.resource_identifier = DDS_String_dup(request.resource_identifier().c_str());
    DDS_String_free(native.string_body);
    native.string_body = DDS_String_dup(request.string_body().c_str());
    const auto length = static_cast<DDS_Long>(request.octet_body().size());
    if (!DDS_OctetSeq_ensure_length(&native.octet_body, length, length)) {
        throw std::bad_alloc();
    }
    if (length > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&native.octet_body),
                    request.octet_body().data(), request.octet_body().size());
    }
}

void from_native(QEL::Service::Admin::CommandReply &reply,
                 const QEL_Service_Admin_CommandReply &native) {
    reply.retcode(static_cast<QEL::Service::Admin::CommandReplyRetcode>(native.retcode));
    reply.native_retcode(native.native_retcode);
    reply.string_body(native.string_body != nullptr ? native.string_body : "");
    const DDS_Octet *octets = DDS_OctetSeq_get_contiguous_buffer(&native.octet_body);
    reply.octet_body(std::vector<uint8_t>(
        octets, octets + DDS_OctetSeq_get_length(&native.octet_body)));
}

} // namespace

void RemoteService::on_command(const QEL_Service_Admin_CommandRequest &request,
                               const DDS_SampleInfo &info,
                               QEL_RoutingServiceAdminReplier &replier) {
    QEL_RoutingService *engine = service_.router()->native();
    QEL_Service_Admin_CommandReply *reply = nullptr;
    QEL_RoutingService_execute_command(engine, &reply, &request);
    if (reply != nullptr) {
        QEL_RoutingServiceAdminReplier_send_reply(&replier, reply, &info);
        QEL_RoutingService_return_reply(engine, reply);
    }
}

QEL::Service::Admin::CommandReply &
RemoteService::execute_command(QEL::Service::Admin::CommandReply &reply,
                               const QEL::Service::Admin::CommandRequest &request) {
    NativeRequest native;
    to_native(native.value, request);
    QEL_RoutingService *engine = service_.router()->native();
    QEL_Service_Admin_CommandReply *native_reply = nullptr;
    QEL_RoutingService_execute_command(engine, &native_reply, &native.value);
    if (native_reply == nullptr) {
        throw dds::core::Error("execute_command: the engine gave no reply");
    }
    struct ReplyGuard {
        QEL_RoutingService *engine;
        QEL_Service_Admin_CommandReply *reply;
        ~ReplyGuard() { QEL_RoutingService_return_reply(engine, reply); }
    } guard{engine, native_reply};
    from_native(reply, *native_reply);
    return reply;
}

} // namespace qel::recording::service
