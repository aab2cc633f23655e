// A replier in its own process: answers each CommandRequest with a CommandReply whose string body
// is the request's. A request whose body is "late" is held and answered just before the next one,
// so a requester sees its reply only after it gave up waiting. "stop" ends the process.
#include "ServiceAdmin.h"
#include "dds/Condition.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/RequestReply.h"
#include "dds/WaitSet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool reply(DDS_Replier *replier, const DDS_DynamicData *request, const DDS_SampleIdentity_t &id) {
    QEL_Service_Admin_CommandRequest in;
    QEL_Service_Admin_CommandReply out;
    QEL_Service_Admin_CommandRequest_initialize(&in);
    QEL_Service_Admin_CommandReply_initialize(&out);
    DDS_DynamicData *data = DDS_DynamicData_new(QEL_Service_Admin_CommandReply_get_typecode(),
                                                &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    bool ok = QEL_Service_Admin_CommandRequest_from_dynamic_data(&in, request) == DDS_RETCODE_OK;
    if (ok) {
        DDS_String_free(out.string_body);
        out.string_body = DDS_String_dup(in.string_body);
        ok = QEL_Service_Admin_CommandReply_to_dynamic_data(&out, data) == DDS_RETCODE_OK &&
             DDS_Replier_send_reply(replier, data, &id) == DDS_RETCODE_OK;
    }
    DDS_DynamicData_delete(data);
    QEL_Service_Admin_CommandRequest_finalize(&in);
    QEL_Service_Admin_CommandReply_finalize(&out);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, std::atoi(argv[1]), DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
        DDS_STATUS_MASK_NONE);
    if (participant == nullptr)
        return 3;
    DDS_RequestReplyParams params = {};
    params.participant = participant;
    params.request_topic_name = QEL_Service_Admin_COMMAND_REQUEST_TOPIC_NAME;
    params.reply_topic_name = QEL_Service_Admin_COMMAND_REPLY_TOPIC_NAME;
    params.request_type = QEL_Service_Admin_CommandRequest_get_typecode();
    params.reply_type = QEL_Service_Admin_CommandReply_get_typecode();
    DDS_Replier *replier = DDS_Replier_new(&params);
    if (replier == nullptr)
        return 4;
    DDS_WaitSet *waitSet = DDS_WaitSet_new();
    DDS_ReadCondition *condition = DDS_DataReader_create_readcondition(
        DDS_Replier_get_request_datareader(replier), DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
        DDS_ANY_INSTANCE_STATE);
    DDS_WaitSet_attach_condition(waitSet, DDS_ReadCondition_as_condition(condition));
    std::printf("ready\n");
    std::fflush(stdout);

    DDS_DynamicData *held = nullptr;
    DDS_SampleIdentity_t heldId;
    int status = 0;
    for (bool running = true; running;) {
        struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
        DDS_Duration_t limit = {120, 0};
        if (DDS_WaitSet_wait(waitSet, &active, &limit) != DDS_RETCODE_OK) {
            status = 5; // nobody asked for two minutes
            running = false;
        }
        DDS_ConditionSeq_finalize(&active);
        for (;;) {
            DDS_DynamicData *request = DDS_DynamicData_new(
                QEL_Service_Admin_CommandRequest_get_typecode(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
            DDS_SampleIdentity_t id;
            if (DDS_Replier_take_request(replier, request, &id, nullptr) != DDS_RETCODE_OK) {
                DDS_DynamicData_delete(request);
                break;
            }
            char *body = nullptr;
            DDS_DynamicData_get_string(request, &body, nullptr, "string_body", 0);
            std::string text = body != nullptr ? body : "";
            DDS_String_free(body);
            if (text == "stop") {
                running = false;
            } else if (text == "late") {
                held = request;
                heldId = id;
                continue;
            } else {
                if (held != nullptr) {
                    reply(replier, held, heldId);
                    DDS_DynamicData_delete(held);
                    held = nullptr;
                }
                if (!reply(replier, request, id))
                    status = 6;
            }
            DDS_DynamicData_delete(request);
        }
    }
    DDS_DynamicData_delete(held);
    DDS_WaitSet_detach_condition(waitSet, DDS_ReadCondition_as_condition(condition));
    DDS_WaitSet_delete(waitSet);
    DDS_DataReader_delete_readcondition(DDS_Replier_get_request_datareader(replier), condition);
    DDS_Replier_delete(replier);
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    return status;
}
