/* The synchronisation side of a persisted topic, inside the service: what the topic's reception
 * thread and write path call. */
#ifndef persistence_service_ServiceTopicSync_h
#define persistence_service_ServiceTopicSync_h

#include "persistence/service/ServiceTopic.h"

/* Synchronisation with redundant services: the topic calls the synchronisation manager's hooks
 * around each re-published sample, offers it to the other services on the topic's
 * synchronisation stream, and reads what it misses from them through a synchronisation reader
 * whose filter the manager's selection changes. Called while the topic is created, before its
 * persistence reader's samples are taken. 1 on success. */
int PERSISTENCEServiceTopicSync_enable(struct PERSISTENCEServiceTopic *self,
                                       struct PERSISTENCEServiceTopicSyncListener *listener);
/* The topic's synchronisation hooks when synchronisation is on for it and the sample can be
 * synchronised (its original writer's sequence number is known), else NULL. */
const struct PERSISTENCEServiceTopicSyncListener *
PERSISTENCEServiceTopicSync_listenerFor(struct PERSISTENCEServiceTopic *self,
                                        const struct DDS_SampleInfo *info);
/* Reports a sample taken from the persistence reader to the synchronisation manager: one that
 * came straight from its application writer makes that writer a provider of its own samples up
 * to the sample's sequence number. */
void PERSISTENCEServiceTopicSync_onReceived(struct PERSISTENCEServiceTopic *self,
                                            const struct DDS_SampleInfo *info);
/* Puts what the synchronisation reader holds into the persistence reader's remote-writer
 * queue. */
void PERSISTENCEServiceTopicSync_take(struct PERSISTENCEServiceTopic *self);
/* Offers a re-published sample to the other services, with its identity. */
void PERSISTENCEServiceTopicSync_publish(struct PERSISTENCEServiceTopic *self,
                                         const struct DDS_SampleInfo *info,
                                         const struct DDS_SerializedSample *sample);
/* Adds what the synchronisation readers received to the topic's statistics; 1, or 0 when their
 * protocol status cannot be read. */
int PERSISTENCEServiceTopicSync_addStats(struct PERSISTENCEServiceTopic *self,
                                         struct PERSISTENCEServiceTopicStats *stats);
/* Stops the topic's read thread serving the synchronisation reader's arrivals; 1 when done
 * (or nothing to do), 0 when the read thread did not let go in time. */
int PERSISTENCEServiceTopicSync_detach(struct PERSISTENCEServiceTopic *self);
/* Hands a stopped topic whose creation failed to the synchronisation manager when its state knows
 * the topic: the manager's thread may still call it back, and deletes it once gone. 1 when the
 * topic is no longer the caller's to free (handed over, or kept for good when it could not be). */
int PERSISTENCEServiceTopicSync_retire(struct PERSISTENCEServiceTopic *self);
/* Deletes the synchronisation entities (the reception thread has stopped). */
void PERSISTENCEServiceTopicSync_delete(struct PERSISTENCEServiceTopic *self);

#endif
