#include "qel/persistence/PersistenceService.h"

extern "C" {
const struct QEL_PersistenceServiceLibraryVersion_t QEL_PersistenceServiceLibraryVersion_g_version =
    {7, 7, 0, 0};
}
