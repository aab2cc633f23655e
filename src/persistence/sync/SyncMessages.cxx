/*
 * Defines every message of the synchronisation catalogue, with the template list taken whole from
 * the header.
 */
#include "persistence/sync/SyncMessages.h"

extern "C" {
// The C linkage must match that of the header's declarations.
PERSISTENCE_SYNC_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}
