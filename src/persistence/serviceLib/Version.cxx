/*
 * Defines the library's version constant, its four numbers taken from the QEL_VERSION macros.
 */
#include "qel/Version.h"
#include "qel/persistence/PersistenceService.h"

extern "C" {
const struct QEL_PersistenceServiceLibraryVersion_t QEL_PersistenceServiceLibraryVersion_g_version =
    {QEL_VERSION_MAJOR, QEL_VERSION_MINOR, QEL_VERSION_RELEASE, QEL_VERSION_REVISION};
}
