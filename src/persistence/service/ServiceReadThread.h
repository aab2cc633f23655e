/* A read thread: one wait set and one thread that serve the persistence DataReaders attached to
 * it, one batch at a time and in turn. A persisted topic with its own subscriber has one of its
 * own; the persisted topics of a group with a single subscriber share the group's. */
#ifndef persistence_service_ServiceReadThread_h
#define persistence_service_ServiceReadThread_h

#include "dds/Condition.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEServiceReadThread;

/* Called on the read thread while `condition` is triggered, and once a second while nothing is. */
typedef void (*PERSISTENCEServiceReadThread_OnData)(void *param);

/* Starts the thread under the given name; NULL on failure. */
struct PERSISTENCEServiceReadThread *PERSISTENCEServiceReadThread_new(const char *threadName);
/* Stops the thread, which ends within its current batch or one second of waiting; 1 when it did,
 * 0 (nothing freed) when it did not end in time. */
int PERSISTENCEServiceReadThread_delete(struct PERSISTENCEServiceReadThread *self);
/* Serves `condition` from now on by calling `onData(param)`; 1 on success. */
int PERSISTENCEServiceReadThread_attach(struct PERSISTENCEServiceReadThread *self,
                                        DDS_Condition *condition,
                                        PERSISTENCEServiceReadThread_OnData onData, void *param);
/* Stops serving `condition`: once this returns 1, `onData` is not running for it and is not
 * called again. 0 when the thread did not finish its current batch in time (the condition stays
 * served) or the condition was not attached. */
int PERSISTENCEServiceReadThread_detach(struct PERSISTENCEServiceReadThread *self,
                                        DDS_Condition *condition);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceReadThread_h */
