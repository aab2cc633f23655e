#include "persistence/common/Holders.h"

#include "osapi/Sync.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

bool PERSISTENCEMutexLock::take() {
    if (mutex == nullptr) {
        return false;
    }
    if (QELOsapiSemaphore_take(mutex, nullptr) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(submodule, QEL_LOG_FAILED_TO_LOCK_TEMPLATE, description);
        return false;
    }
    return true;
}

bool PERSISTENCEMutexLock::give() {
    if (QELOsapiSemaphore_give(mutex) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(submodule, QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, description);
        return false;
    }
    return true;
}

bool PERSISTENCECfgMutexLock::take() {
    if (manager != nullptr && !PERSISTENCECfgFileManager_enterMutex(manager, &taken)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_LOCK_TEMPLATE,
                                 "cfgFileManager mutex");
        return false;
    }
    return true;
}

bool PERSISTENCECfgMutexLock::give() {
    if (manager != nullptr && !PERSISTENCECfgFileManager_exitMutex(manager, &taken)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                 "cfgFileManager mutex");
        return false;
    }
    return true;
}
