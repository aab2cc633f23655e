/* Sizes of what the DDS layer keeps for a participant about what the network brings, so that
 * tests and diagnostics can see that it shrinks again when its subjects go. */
#ifndef dds_CacheStatistics_h
#define dds_CacheStatistics_h

#include "dds/DomainParticipant.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_CacheStatisticsI {
    /* Key-only buffers of the instances known in the domain, kept by its topics' types. */
    DDS_Long type_keys;
    /* Publications its readers keep (matched ones, and unmatched ones whose samples may still
     * be unread). */
    DDS_Long reader_publications;
    /* Returned loans its readers keep for reuse. */
    DDS_Long reader_free_loans;
    /* Instances its writers keep registered (for auto-dispose at deletion). */
    DDS_Long writer_instances;
};

DDS_ReturnCode_t DDS_DomainParticipant_get_cache_statisticsI(DDS_DomainParticipant *self,
                                                             struct DDS_CacheStatisticsI *stats);

#ifdef __cplusplus
}
#endif

#endif /* dds_CacheStatistics_h */
