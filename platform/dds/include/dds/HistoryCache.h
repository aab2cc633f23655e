/* An in-process history of dynamic-data samples with the read and take semantics of a DataReader
 * (instances by key, sample, view and instance states, KEEP_LAST or KEEP_ALL per instance, loans
 * and a data-available callback), filled directly by add-sample, dispose and unregister calls.
 * No participant and no wire: what one thread adds, readers of the same cache find, also when
 * they come later (the history stays until it is taken or pushed out by KEEP_LAST). */
#ifndef dds_HistoryCache_h
#define dds_HistoryCache_h

#include "dds/Qos.h"
#include "dds/SampleInfo.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_HistoryCache;
typedef struct DDS_HistoryCache DDS_HistoryCache;

/* Called after every change, outside the cache's lock, on the thread that made it. */
typedef void (*DDS_HistoryCache_OnDataAvailable)(void *listenerData);

/* KEEP_LAST with history.depth samples per instance, or KEEP_ALL. The type is copied. NULL on
 * bad arguments (a KEEP_LAST depth below 1). */
DDS_HistoryCache *DDS_HistoryCache_new(const DDS_TypeCode *type,
                                       const struct DDS_HistoryQosPolicy *history);
/* PRECONDITION_NOT_MET while loans are out. */
DDS_ReturnCode_t DDS_HistoryCache_delete(DDS_HistoryCache *self);
void DDS_HistoryCache_set_listener(DDS_HistoryCache *self, DDS_HistoryCache_OnDataAvailable fn,
                                   void *listenerData);

/* The sample is copied. The source timestamp is taken from `sourceTimestamp` unless it is NULL
 * or DDS_TIME_INVALID (then the time of the call). */
DDS_ReturnCode_t DDS_HistoryCache_add_sample(DDS_HistoryCache *self, const DDS_DynamicData *sample,
                                             const DDS_Time_t *sourceTimestamp);
/* The instance is the one of `keyHolder`'s key. */
DDS_ReturnCode_t DDS_HistoryCache_add_dispose(DDS_HistoryCache *self,
                                              const DDS_DynamicData *keyHolder,
                                              const DDS_Time_t *sourceTimestamp);
DDS_ReturnCode_t DDS_HistoryCache_add_unregister(DDS_HistoryCache *self,
                                                 const DDS_DynamicData *keyHolder,
                                                 const DDS_Time_t *sourceTimestamp);

/* Lends up to `maxSamples` (DDS_LENGTH_UNLIMITED: all) samples in the states asked for, oldest
 * first; `take` removes them from the history. The arrays stay valid until returned. NO_DATA
 * when nothing matches. */
DDS_ReturnCode_t DDS_HistoryCache_read_or_take(DDS_HistoryCache *self, DDS_DynamicData ***samples,
                                               struct DDS_SampleInfo ***infos, DDS_Long *count,
                                               DDS_Long maxSamples,
                                               DDS_SampleStateMask sampleStates,
                                               DDS_ViewStateMask viewStates,
                                               DDS_InstanceStateMask instanceStates,
                                               DDS_Boolean take);
/* BAD_PARAMETER for arrays this cache did not lend. */
DDS_ReturnCode_t DDS_HistoryCache_return_loan(DDS_HistoryCache *self, DDS_DynamicData **samples,
                                              struct DDS_SampleInfo **infos);
/* Samples held (data and state changes). */
DDS_Long DDS_HistoryCache_get_sample_count(DDS_HistoryCache *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_HistoryCache_h */
