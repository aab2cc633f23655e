/* The sample-log files of persisted topics: "<prefix>LG<guid>_<n>.db" in the storage
 * directory. */
#ifndef persistence_common_ServiceTopicLog_h
#define persistence_common_ServiceTopicLog_h

#include "qel/routing/DdsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEDatabaseManager;

/* Removes every entry of the manager's storage directory whose name holds "LG" followed by the
 * text of the writer virtual GUID. An entry that cannot be removed is a warning and the purge
 * goes on. */
void PERSISTENCEServiceTopicLog_purge(struct PERSISTENCEDatabaseManager *dbManager,
                                      const DDS_GUID_t *dwVirtualGuid);

#ifdef __cplusplus
}
#endif

#endif /* persistence_common_ServiceTopicLog_h */
