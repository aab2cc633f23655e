/* Helpers shared by the files of the synchronisation state. */
#ifndef persistence_sync_SyncStateInternal_h
#define persistence_sync_SyncStateInternal_h

#include <stdio.h>

#include "persistence/sync/SyncLog.h"
#include "persistence/sync/SyncState.h"

#define SYNC_SUBMODULE PERSISTENCE_SUBMODULE_MASK_SYNC

#define SYNC_GUID_FORMAT "%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X"
#define SYNC_GUID_ARGS(g)                                                                          \
    (g)->value[0], (g)->value[1], (g)->value[2], (g)->value[3], (g)->value[4], (g)->value[5],      \
        (g)->value[6], (g)->value[7], (g)->value[8], (g)->value[9], (g)->value[10],                \
        (g)->value[11], (g)->value[12], (g)->value[13], (g)->value[14], (g)->value[15]

/* An error through one of the logging library's templates, its argument formatted first. */
#define SYNC_ERROR(messageTemplate, ...)                                                           \
    do {                                                                                           \
        char syncText_[512];                                                                       \
        snprintf(syncText_, sizeof(syncText_), __VA_ARGS__);                                       \
        PERSISTENCELog_exception(SYNC_SUBMODULE, messageTemplate, syncText_);                      \
    } while (0)
/* Local information, formatted only when it is printed. */
#define SYNC_LOCAL(...)                                                                            \
    do {                                                                                           \
        if (PERSISTENCELog_isEnabled(SYNC_SUBMODULE, QEL_LOG_BIT_LOCAL)) {                         \
            char syncText_[1024];                                                                  \
            snprintf(syncText_, sizeof(syncText_), __VA_ARGS__);                                   \
            PERSISTENCELog_local(SYNC_SUBMODULE, QEL_LOG_ANY_s, syncText_);                        \
        }                                                                                          \
    } while (0)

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
