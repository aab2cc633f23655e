#include "persistence/common/Holders.h"

#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

bool PERSISTENCECfgMutexLock::take() {
    return manager == nullptr || PERSISTENCECfgFileManager_enterMutex(manager, &taken);
}

bool PERSISTENCECfgMutexLock::give() {
    return manager == nullptr || PERSISTENCECfgFileManager_exitMutex(manager, &taken);
}

PERSISTENCECfgMutexGuard::PERSISTENCECfgMutexGuard(PERSISTENCECfgFileManager *manager)
    : ScopedLock({manager, 0},
                 qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "cfgFileManager mutex")) {}
