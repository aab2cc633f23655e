/* Request-reply over two topics, in the OMG DDS-RPC basic mapping: every request sample carries a
 * header with the request's sample identity and every reply a header with the identity of the
 * request it answers, so concurrent requesters never take each other's replies. Payloads are
 * dynamic data of the payload types (e.g. generated types' type codes), unchanged on the wire
 * inside the envelope; see platform/README.md for the wire format. */
#ifndef dds_RequestReply_h
#define dds_RequestReply_h

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Infrastructure.h"
#include "dds/SampleInfo.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DDS_Requester DDS_Requester;
typedef struct DDS_Replier DDS_Replier;

/* The endpoints of either side. Topics named here are looked up on the participant first (a
 * content-filtered topic made on a request topic may be named: its filter sees the envelope, e.g.
 * "data.application_name"); missing ones are created with the envelope types. publisher,
 * subscriber and the QoS records may be NULL (participant defaults). Reliability is always
 * RELIABLE and history KEEP_ALL, so that no request or reply replaces another. */
struct DDS_RequestReplyParams {
    DDS_DomainParticipant *participant;
    const char *request_topic_name;
    const char *reply_topic_name;
    const DDS_TypeCode *request_type; /* payload types */
    const DDS_TypeCode *reply_type;
    DDS_Publisher *publisher;
    DDS_Subscriber *subscriber;
    const struct DDS_DataWriterQos *datawriter_qos;
    const struct DDS_DataReaderQos *datareader_qos;
};

/* Registers the envelope type of a payload type (named "<payload name>_Request" or "_Reply")
 * and creates the topic, or returns the participant's topic of that name. */
DDS_Topic *DDS_RequestReply_create_request_topic(DDS_DomainParticipant *participant,
                                                 const char *topic_name,
                                                 const DDS_TypeCode *request_type);
DDS_Topic *DDS_RequestReply_create_reply_topic(DDS_DomainParticipant *participant,
                                               const char *topic_name,
                                               const DDS_TypeCode *reply_type);

DDS_Requester *DDS_Requester_new(const struct DDS_RequestReplyParams *params);
DDS_ReturnCode_t DDS_Requester_delete(DDS_Requester *self);
/* Writes the request; identity (may be NULL) receives the identity replies will relate to. */
DDS_ReturnCode_t DDS_Requester_send_request(DDS_Requester *self, const DDS_DynamicData *request,
                                            DDS_SampleIdentity_t *identity);
/* Waits until at least min_count replies related to the request are there; TIMEOUT otherwise.
 * Replies to other requests (of any requester) never count. */
DDS_ReturnCode_t DDS_Requester_wait_for_replies(DDS_Requester *self, DDS_Long min_count,
                                                const DDS_Duration_t *max_wait,
                                                const DDS_SampleIdentity_t *related_request);
/* Takes one reply related to the request into reply (payload type); NO_DATA when none. */
DDS_ReturnCode_t DDS_Requester_take_reply(DDS_Requester *self, DDS_DynamicData *reply,
                                          const DDS_SampleIdentity_t *related_request);
DDS_DataWriter *DDS_Requester_get_request_datawriter(DDS_Requester *self);
DDS_DataReader *DDS_Requester_get_reply_datareader(DDS_Requester *self);

DDS_Replier *DDS_Replier_new(const struct DDS_RequestReplyParams *params);
DDS_ReturnCode_t DDS_Replier_delete(DDS_Replier *self);
/* Takes the next request into request (payload type) with the identity to reply to, and its
 * sample information when info is not NULL. NO_DATA when none. A request that does not decode is
 * dropped when info is NULL; otherwise it is taken with info->valid_data false and request left
 * as it was, so that the caller can answer it with an error: identity is the request's when that
 * could be read, else all zero (DDS_GUID_UNKNOWN). */
DDS_ReturnCode_t DDS_Replier_take_request(DDS_Replier *self, DDS_DynamicData *request,
                                          DDS_SampleIdentity_t *identity,
                                          struct DDS_SampleInfo *info);
DDS_ReturnCode_t DDS_Replier_send_reply(DDS_Replier *self, const DDS_DynamicData *reply,
                                        const DDS_SampleIdentity_t *related_request);
DDS_DataReader *DDS_Replier_get_request_datareader(DDS_Replier *self);
DDS_DataWriter *DDS_Replier_get_reply_datawriter(DDS_Replier *self);

/* Waits up to max_wait until reply_writer has matched a reader of the participant of the writer
 * `requester` (its GUID), and only while request_reader still matches that writer: discovery
 * announces a participant's writers and readers apart, so a request may come before its
 * requester's reply reader is known, and a reply written then goes to nobody. OK once matched;
 * TIMEOUT when the wait ran out or the requester went. Repliers of their own (not DDS_Replier)
 * call it before they answer. */
DDS_ReturnCode_t DDS_RequestReply_wait_for_requester_readerI(DDS_DataWriter *reply_writer,
                                                             DDS_DataReader *request_reader,
                                                             const DDS_GUID_t *requester,
                                                             const DDS_Duration_t *max_wait);

/* Typed requesters and repliers over generated plain-structure types (whose support provides
 * <T>_get_typecode, <T>_to_dynamic_data and <T>_from_dynamic_data), e.g.
 *   DDS_REQUEST_REPLY_TYPED(QEL_RoutingServiceAdmin, QEL_Service_Admin_CommandRequest,
 *                           QEL_Service_Admin_CommandReply)
 * gives QEL_RoutingServiceAdminRequester and ...Replier with _new (the params' types are set),
 * _send_request, _take_reply, _take_request and _send_reply on the structures. */
#define DDS_REQUEST_REPLY_TYPED(Prefix, Req, Rep)                                                  \
    typedef DDS_Requester Prefix##Requester;                                                       \
    typedef DDS_Replier Prefix##Replier;                                                           \
    static inline struct DDS_RequestReplyParams Prefix##_typed_params(                             \
        const struct DDS_RequestReplyParams *params) {                                             \
        struct DDS_RequestReplyParams p = *params;                                                 \
        p.request_type = Req##_get_typecode();                                                     \
        p.reply_type = Rep##_get_typecode();                                                       \
        return p;                                                                                  \
    }                                                                                              \
    static inline Prefix##Requester *Prefix##Requester_new(                                        \
        const struct DDS_RequestReplyParams *params) {                                             \
        struct DDS_RequestReplyParams p;                                                           \
        if (params == NULL)                                                                        \
            return DDS_Requester_new(NULL);                                                        \
        p = Prefix##_typed_params(params);                                                         \
        return DDS_Requester_new(&p);                                                              \
    }                                                                                              \
    static inline Prefix##Replier *Prefix##Replier_new(                                            \
        const struct DDS_RequestReplyParams *params) {                                             \
        struct DDS_RequestReplyParams p;                                                           \
        if (params == NULL)                                                                        \
            return DDS_Replier_new(NULL);                                                          \
        p = Prefix##_typed_params(params);                                                         \
        return DDS_Replier_new(&p);                                                                \
    }                                                                                              \
    static inline DDS_ReturnCode_t Prefix##Requester_send_request(                                 \
        Prefix##Requester *self, const Req *request, DDS_SampleIdentity_t *identity) {             \
        DDS_DynamicData *d =                                                                       \
            DDS_DynamicData_new(Req##_get_typecode(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);         \
        DDS_ReturnCode_t rc =                                                                      \
            d == NULL ? DDS_RETCODE_OUT_OF_RESOURCES : Req##_to_dynamic_data(request, d);          \
        if (rc == DDS_RETCODE_OK)                                                                  \
            rc = DDS_Requester_send_request(self, d, identity);                                    \
        DDS_DynamicData_delete(d);                                                                 \
        return rc;                                                                                 \
    }                                                                                              \
    static inline DDS_ReturnCode_t Prefix##Requester_take_reply(                                   \
        Prefix##Requester *self, Rep *reply, const DDS_SampleIdentity_t *related_request) {        \
        DDS_DynamicData *d =                                                                       \
            DDS_DynamicData_new(Rep##_get_typecode(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);         \
        DDS_ReturnCode_t rc = d == NULL ? DDS_RETCODE_OUT_OF_RESOURCES                             \
                                        : DDS_Requester_take_reply(self, d, related_request);      \
        if (rc == DDS_RETCODE_OK)                                                                  \
            rc = Rep##_from_dynamic_data(reply, d);                                                \
        DDS_DynamicData_delete(d);                                                                 \
        return rc;                                                                                 \
    }                                                                                              \
    static inline DDS_ReturnCode_t Prefix##Replier_take_request(                                   \
        Prefix##Replier *self, Req *request, DDS_SampleIdentity_t *identity,                       \
        struct DDS_SampleInfo *info) {                                                             \
        DDS_DynamicData *d =                                                                       \
            DDS_DynamicData_new(Req##_get_typecode(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);         \
        DDS_ReturnCode_t rc = d == NULL ? DDS_RETCODE_OUT_OF_RESOURCES                             \
                                        : DDS_Replier_take_request(self, d, identity, info);       \
        if (rc == DDS_RETCODE_OK)                                                                  \
            rc = Req##_from_dynamic_data(request, d);                                              \
        DDS_DynamicData_delete(d);                                                                 \
        return rc;                                                                                 \
    }                                                                                              \
    static inline DDS_ReturnCode_t Prefix##Replier_send_reply(                                     \
        Prefix##Replier *self, const Rep *reply, const DDS_SampleIdentity_t *related_request) {    \
        DDS_DynamicData *d =                                                                       \
            DDS_DynamicData_new(Rep##_get_typecode(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);         \
        DDS_ReturnCode_t rc =                                                                      \
            d == NULL ? DDS_RETCODE_OUT_OF_RESOURCES : Rep##_to_dynamic_data(reply, d);            \
        if (rc == DDS_RETCODE_OK)                                                                  \
            rc = DDS_Replier_send_reply(self, d, related_request);                                 \
        DDS_DynamicData_delete(d);                                                                 \
        return rc;                                                                                 \
    }

#ifdef __cplusplus
}
#endif

#endif /* dds_RequestReply_h */
