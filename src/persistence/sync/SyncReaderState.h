/* What one persistence DataReader has written so far: per (source, instance) the highest virtual
 * sequence number, so that a sample reaching the topic twice (from its writer and through another
 * service) is written once, and a keep-last history never takes an older one for its instance's
 * latest. No lock: used from the write path of its topic, one thread at a time. */
#ifndef persistence_sync_SyncReaderState_h
#define persistence_sync_SyncReaderState_h

#include "dds/Infrastructure.h"
#include "reda/Skiplist.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCESyncSourceInstanceState {
    DDS_GUID_t sourceVirtualGuid;
    DDS_InstanceHandle_t instanceHandle;
    DDS_SequenceNumber_t lastReceivedVirtualSN;
};

struct PERSISTENCESyncReaderState {
    struct REDASkiplist sourceInstanceStateList;
    struct REDASkiplistDescription sourceInstanceStateListDesc;
    int sourceInstanceStateListDescInitialized;
};

/* Orders by source GUID, then instance handle. */
int PERSISTENCESyncSourceInstanceStateKey_compare(const void *left, const void *right);

struct PERSISTENCESyncReaderState *PERSISTENCESyncReaderState_new(void);
void PERSISTENCESyncReaderState_delete(struct PERSISTENCESyncReaderState *me);
/* 1 when a sample of the source and instance at or above `sampleVirtualSN` was written. */
int PERSISTENCESyncReaderState_isSampleAlreadyReceived(const struct PERSISTENCESyncReaderState *me,
                                                       const DDS_GUID_t *sourceVirtualGuid,
                                                       const DDS_InstanceHandle_t *instanceHandle,
                                                       const DDS_SequenceNumber_t *sampleVirtualSN);
int PERSISTENCESyncReaderState_assertSourceInstanceState(
    struct PERSISTENCESyncReaderState *me, const DDS_GUID_t *sourceVirtualGuid,
    const DDS_SequenceNumber_t *lastReceivedVirtualSN, const DDS_InstanceHandle_t *instanceHandle);
/* Forgets every instance of the source (its virtual writer emptied) or, with `instanceHandle`,
 * that one instance of it (the instance was purged), so that the state does not grow with
 * instances and writers that are gone. */
void PERSISTENCESyncReaderState_removeSourceInstances(struct PERSISTENCESyncReaderState *me,
                                                      const DDS_GUID_t *sourceVirtualGuid,
                                                      const DDS_InstanceHandle_t *instanceHandle);
/* The number of (source, instance) pairs held. */
int PERSISTENCESyncReaderState_getSourceInstanceCount(const struct PERSISTENCESyncReaderState *me);

/* Sequence numbers: high signed first, then low unsigned. */
int PERSISTENCESyncSequenceNumber_compare(const DDS_SequenceNumber_t *left,
                                          const DDS_SequenceNumber_t *right);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncReaderState_h */
