/* The administration's own queue of requests. They are taken from the request reader as they
 * arrive, on the middleware's delivery thread, and wait here for the administration thread. The
 * reader is never left full while that thread waits (for the service's lock during a stop, for
 * one): a full reader holds up the middleware's delivery, and with it the deletion of every
 * other reader of the domain. */
#ifndef router_remoteConfig_AdminRequestQueue_h
#define router_remoteConfig_AdminRequestQueue_h

#include "router/remoteConfig/AdminSupport.h"

#include "dds/Condition.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bounds of what waits: a request beyond them is answered at once with an error, and one request
 * of any size is always taken. */
#define ROUTER_ADMIN_REQUEST_QUEUE_LENGTH_MAX 1024
#define ROUTER_ADMIN_REQUEST_QUEUE_BYTES_MAX (64 * 1024 * 1024)

struct ROUTERAdminRequestQueue;

/* A request taken from the queue, with the information it arrived with. */
struct ROUTERAdminQueuedRequest {
    QEL_Service_Admin_CommandRequest request;
    struct DDS_SampleInfo info;
    DDS_SampleIdentity_t identity;
    size_t bytes;
};

/* An empty queue fed from the replier's request reader with the requests for `serviceName` (or for
 * any service); NULL when it cannot be made. Every service of a domain reads the one request
 * topic: a request for another service is dropped, one that cannot be decoded is answered with
 * an error when its identity can be read (its target cannot be), and logged. */
struct ROUTERAdminRequestQueue *ROUTERAdminRequestQueue_new(ROUTERAdminReplier *replier,
                                                            const char *serviceName);
/* Closes the queue first; the replier may go only after the queue is closed. */
void ROUTERAdminRequestQueue_delete(struct ROUTERAdminRequestQueue *self);
/* Nothing more is taken or answered; returns once a take in progress has ended. */
void ROUTERAdminRequestQueue_close(struct ROUTERAdminRequestQueue *self);
/* Takes what the reader holds into the queue. Runs on the middleware's delivery thread. */
void ROUTERAdminRequestQueue_takeArrived(struct ROUTERAdminRequestQueue *self);
/* The oldest request, now the caller's to release; NULL when none waits. */
struct ROUTERAdminQueuedRequest *ROUTERAdminRequestQueue_pop(struct ROUTERAdminRequestQueue *self);
void ROUTERAdminQueuedRequest_release(struct ROUTERAdminQueuedRequest *request);
/* Triggered while a request waits. */
DDS_GuardCondition *ROUTERAdminRequestQueue_getCondition(struct ROUTERAdminRequestQueue *self);

#ifdef __cplusplus
}
#endif

#endif /* router_remoteConfig_AdminRequestQueue_h */
