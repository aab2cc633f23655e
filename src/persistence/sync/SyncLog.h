/* Logging of the synchronisation: the persistence module with its synchronisation sub-module. */
#ifndef persistence_sync_SyncLog_h
#define persistence_sync_SyncLog_h

#include "persistence/common/PersistenceLog.h"

#define PERSISTENCE_SUBMODULE_MASK_SYNC 0x5000u

#endif /* persistence_sync_SyncLog_h */
