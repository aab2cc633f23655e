/* Helpers shared by the files of the synchronisation state. */
#ifndef persistence_sync_SyncStateInternal_h
#define persistence_sync_SyncStateInternal_h

#include "persistence/sync/SyncLog.h"
#include "persistence/sync/SyncMessages.h"
#include "persistence/sync/SyncState.h"

#define SYNC_SUBMODULE PERSISTENCE_SUBMODULE_MASK_SYNC

#ifdef __cplusplus
extern "C" {
#endif

/* The worker's cursor of the table, started; NULL after logging "%s cursor". */
struct REDACursor *PERSISTENCESyncState_startTableCursor(struct PERSISTENCESyncState *me,
                                                         const char *tableName,
                                                         struct REDAWorker *worker);
/* As above, then the table locked; NULL (cursor finished) after logging "%s". */
struct REDACursor *PERSISTENCESyncState_startLockedTableCursor(struct PERSISTENCESyncState *me,
                                                               const char *tableName,
                                                               struct REDAWorker *worker);
/* Logs a refused modification: local information when the row is no longer available, else an
 * error; `what` names the table. */
void PERSISTENCESyncState_logModifyFailure(int failReason, const char *tableName);
/* Makes the row `key` (read-only part `readOnlyArea`, NULL for none) of the table `tableName`
 * under `ea` and opens its read-write area; NULL with the failure logged. */
void *PERSISTENCESyncState_assertRowArea(struct REDACursor *cursor, const char *tableName,
                                         const void *key, const void *readOnlyArea,
                                         struct REDAExclusiveArea *ea);
/* The made-up announcement of a source (an application writer) standing as the provider of its
 * own samples, published up to `lastPublishedSn` (PERSISTENCESyncState_g_unknownSN: not
 * known). */
int PERSISTENCESyncState_announceSourceAsProvider(struct PERSISTENCESyncState *me,
                                                  const DDS_GUID_t *source,
                                                  const DDS_SequenceNumber_t *lastPublishedSn,
                                                  struct REDAExclusiveArea *ea,
                                                  struct REDAWorker *worker);
int PERSISTENCESyncState_isZeroSequenceNumber(const DDS_SequenceNumber_t *sn);
int PERSISTENCESyncState_isEmptyGuid(const DDS_GUID_t *guid);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncStateInternal_h */
