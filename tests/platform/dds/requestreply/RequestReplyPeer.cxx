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

// The typed wrappers made here work on the same object as the untyped calls, which is why the
// replier created below can be handed straight to DDS_Replier_get_request_datareader and
// DDS_Replier_delete.
DDS_REQUEST_REPLY_TYPED(QEL_RoutingServiceAdmin, QEL_Service_Admin_CommandRequest,
                        QEL_Service_Admin_CommandReply)

namespace {

// Builds a reply sample of its own, sends it tagged with the identity of the request it answers,
// and releases it whether or not the send worked. The id is what lets the requester pick this
// reply out from others.
bool reply(QEL_RoutingServiceAdminReplier *replier, const QEL_Service_Admin_CommandRequest &in,
           const DDS_SampleIdentity_t &id) {
    QEL_Service_Admin_CommandReply out;
    QEL_Service_Admin_CommandReply_initialize(&out);
    // The initialized sample may already own a string, so it is freed before the pointer is
    // replaced. The finalize below then frees the duplicate.
    DDS_String_free(out.string_body);
    out.string_body = DDS_String_dup(in.string_body);
    bool ok = QEL_RoutingServiceAdminReplier_send_reply(replier, &out, &id) == DDS_RETCODE_OK;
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
    QEL_RoutingServiceAdminReplier *replier = QEL_RoutingServiceAdminReplier_new(&params);
    if (replier == nullptr)
        return 4;
    DDS_WaitSet *waitSet = DDS_WaitSet_new();
    DDS_ReadCondition *condition = DDS_DataReader_create_readcondition(
        DDS_Replier_get_request_datareader(replier), DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
        DDS_ANY_INSTANCE_STATE);
    // The condition accepts samples in any state, so it stays true while the request reader holds
    // anything. The inner loop therefore has to empty the reader, or the next wait would return at
    // once.
    DDS_WaitSet_attach_condition(waitSet, DDS_ReadCondition_as_condition(condition));

    QEL_Service_Admin_CommandRequest request, held;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_Service_Admin_CommandRequest_initialize(&held);
    DDS_SampleIdentity_t id, heldId;
    bool holding = false;
    int status = 0;
    for (bool running = true; running;) {
        struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
        DDS_Duration_t limit = {120, 0};
        if (DDS_WaitSet_wait(waitSet, &active, &limit) != DDS_RETCODE_OK) {
            status = 5; // nobody asked for two minutes
            running = false;
        }
        DDS_ConditionSeq_finalize(&active);
        // Requests are drained until none is left, even after "stop": those already queued behind
        // it are still answered before the outer loop ends.
        while (QEL_RoutingServiceAdminReplier_take_request(replier, &request, &id, nullptr) ==
               DDS_RETCODE_OK) {
            if (std::strcmp(request.string_body, "stop") == 0) {
                running = false;
            } else if (std::strcmp(request.string_body, "late") == 0) {
                // A deep copy is needed because the next take overwrites request. Only the newest
                // held request is remembered.
                QEL_Service_Admin_CommandRequest_copy(&held, &request);
                heldId = id;
                holding = true;
            } else {
                // For "late" followed by "next", the replies leave in the order "late", "next". A
                // failed send only changes the exit status, and the loop goes on.
                if (holding && !reply(replier, held, heldId))
                    status = 6;
                holding = false;
                if (!reply(replier, request, id))
                    status = 6;
            }
        }
    }
    QEL_Service_Admin_CommandRequest_finalize(&request);
    QEL_Service_Admin_CommandRequest_finalize(&held);
    // Teardown runs from user to used: the condition leaves the wait set first, then is deleted
    // through its reader, which must still exist, so the replier goes after it.
    DDS_WaitSet_detach_condition(waitSet, DDS_ReadCondition_as_condition(condition));
    DDS_WaitSet_delete(waitSet);
    DDS_DataReader_delete_readcondition(DDS_Replier_get_request_datareader(replier), condition);
    DDS_Replier_delete(replier);
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
    return status;
}
