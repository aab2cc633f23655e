/* The sample log of a persisted topic: an on-disk queue between the reception of samples and
 * their re-publication, so that samples received but not yet published survive a restart.
 *
 * Samples are appended in arrival order to a chain of SQLite data files
 * "<prefix>LG<guid>_<n>.db" (one table each), the writer moving to the next file once the
 * current one holds the configured size. The reading side takes them back in batches; the
 * bookmark database "<prefix>LG<guid>.db" records the file being written, the reading position
 * (file and next ROWID to read) and the last consumed file removed. A batch counts as consumed
 * only when the next batch is asked for, that is once its samples were written: a restart
 * resumes with the first sample not yet published. The reading thread also removes the data files
 * it has finished and records its position, each at its own period.
 *
 * Each data file holds one table LG<guid> with the columns related_source_guid, virtual_guid,
 * virtual_sn, instance_state, instance_handle, source_timestamp, batch_sample,
 * sample_encapsulation, sample_data (NULL without octets) and valid_data (0 for a dispose or
 * unregister, whose key octets sample_data keeps). */
#ifndef persistence_common_ServiceTopicLog_h
#define persistence_common_ServiceTopicLog_h

#include "dds/SampleInfo.h"
#include "persistence/service/ServiceType.h"
#include "qel/dds/DdsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEDatabaseManager;
struct PERSISTENCEServiceTopicLog;

struct PERSISTENCEServiceTopicLogProperty {
    /* Names the log's files. */
    DDS_GUID_t dwVirtualGuid;
    /* MiB after which the writer moves to a new data file (0: a file per sample). */
    int logFileSize;
    /* Octets of sample data the buffers start with; a larger sample is stored whole. */
    int maxDataSize;
    /* Samples returned by one read at most (at least 1). */
    int logReadBatch;
    /* Milliseconds between removals of consumed data files (at least 1). */
    int logFlushPeriod;
    /* Milliseconds between records of the reading position; 0: after every batch; negative:
     * only with the removals. */
    int logBookmarkPeriod;
};

/* Opens the log of the property's writer GUID in the manager's storage, continuing from its
 * bookmark when one exists. NULL on failure (logged), e.g. a read batch or flush period below 1. */
struct PERSISTENCEServiceTopicLog *
PERSISTENCEServiceTopicLog_new(struct PERSISTENCEDatabaseManager *dbManager,
                               const struct PERSISTENCEServiceTopicLogProperty *property);
void PERSISTENCEServiceTopicLog_delete(struct PERSISTENCEServiceTopicLog *self);

/* Appends one received sample (data or, without data, a dispose or unregister) with its sample
 * information. One thread at a time. 1 on success. The samples appended become durable, and
 * readable, with the next commit. */
int PERSISTENCEServiceTopicLog_addSample(struct PERSISTENCEServiceTopicLog *self,
                                         const struct DDS_SampleInfo *sampleInfo,
                                         const struct ServiceType *sample);
/* Commits what was appended since the last commit, in one transaction. The appending thread.
 * 1 on success; 0, logged, when the samples could not be committed (they are then not kept). */
int PERSISTENCEServiceTopicLog_commitSamples(struct PERSISTENCEServiceTopicLog *self);

/* The next samples in arrival order: `*length` (0 to the read batch) entries of the log's arrays,
 * valid until the next call, which also marks them consumed. Sample information carries the
 * stored fields and zeros elsewhere. One thread at a time (not the appending one). On failure
 * (0, `*length` 0, the driver's message logged unless it repeats the last one) nothing is
 * consumed: the next call reads the same samples again. */
int PERSISTENCEServiceTopicLog_getNextSamples(struct PERSISTENCEServiceTopicLog *self,
                                              struct DDS_SampleInfo **sampleInfo,
                                              struct ServiceType **sample, int *length);

/* The files of the log whose rest could not be read and was skipped (their samples not
 * published). */
long long
PERSISTENCEServiceTopicLog_getDamagedFileCount(const struct PERSISTENCEServiceTopicLog *self);

/* Calls `visit` with the original identity and the instance of every sample the log holds that
 * was not consumed yet (what an earlier run left), in arrival order; of a damaged file, those the
 * reading side reads before it skips the rest. Before the first read. 1 on success. */
int PERSISTENCEServiceTopicLog_forEachUnread(struct PERSISTENCEServiceTopicLog *self,
                                             void (*visit)(void *arg, const DDS_GUID_t *original,
                                                           const DDS_SequenceNumber_t *sn,
                                                           const DDS_InstanceHandle_t *instance),
                                             void *arg);

/* Whether entry `entry` of the last batch is one an earlier run received (and this run's reader
 * never did). */
int PERSISTENCEServiceTopicLog_isFromEarlierRun(const struct PERSISTENCEServiceTopicLog *self,
                                                int entry);

/* Marks the first `count` entries of the last batch consumed: they were published. A stop in the
 * middle of a batch marks what it published, which the log then records, so that the next run
 * publishes the rest and nothing twice. */
void PERSISTENCEServiceTopicLog_setConsumed(struct PERSISTENCEServiceTopicLog *self, int count);

/* Where the log stands: the data file being written (-1 before the first), the file being read,
 * the next ROWID to read in it, and the highest consumed file whose removal was attempted. */
void PERSISTENCEServiceTopicLog_getPositions(const struct PERSISTENCEServiceTopicLog *self,
                                             long long *writeFileIndex, long long *readFileIndex,
                                             long long *rowId, long long *lastFlushFileIndex);

/* Removes every entry of the manager's storage directory whose name holds "LG" followed by the
 * text of the writer virtual GUID. An entry that cannot be removed is a warning and the purge
 * goes on. */
void PERSISTENCEServiceTopicLog_purge(struct PERSISTENCEDatabaseManager *dbManager,
                                      const DDS_GUID_t *dwVirtualGuid);

#ifdef __cplusplus
}
#endif

#endif /* persistence_common_ServiceTopicLog_h */
