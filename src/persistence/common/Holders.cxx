/*
 * Takes and gives the configuration mutex for a scope, counting a missing manager as success.
 */
#include "persistence/common/Holders.h"

#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

bool PERSISTENCECfgMutexLock::take() const {
    // The null test comes first because the mutex is read through the manager.
    return manager == nullptr || qel::osapi::SemaphoreLock{manager->mutex}.take();
}

bool PERSISTENCECfgMutexLock::give() const {
    return manager == nullptr || qel::osapi::SemaphoreLock{manager->mutex}.give();
}

PERSISTENCECfgMutexGuard::PERSISTENCECfgMutexGuard(PERSISTENCECfgFileManager *manager)
    : ScopedLock({manager},
                 qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "cfgFileManager mutex")) {}
