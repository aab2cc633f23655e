#include "persistence/common/Holders.h"

#include "osapi/Sync.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/common/PersistenceLog.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

PERSISTENCEMutexGuard::PERSISTENCEMutexGuard(QELOsapiSemaphore *mutex, const char *description,
                                             unsigned int submodule)
    : mutex_(mutex), description_(description), submodule_(submodule) {
    if (mutex_ == nullptr) {
        return;
    }
    held_ = QELOsapiSemaphore_take(mutex_, nullptr) == QEL_OSAPI_SEMAPHORE_STATUS_OK;
    if (!held_) {
        PERSISTENCELog_exception(submodule_, QEL_LOG_FAILED_TO_LOCK_TEMPLATE, description_);
    }
}

bool PERSISTENCEMutexGuard::leave() {
    if (!held_) {
        return true;
    }
    held_ = false;
    if (QELOsapiSemaphore_give(mutex_) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(submodule_, QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, description_);
        return false;
    }
    return true;
}

PERSISTENCECfgMutexGuard::PERSISTENCECfgMutexGuard(PERSISTENCECfgFileManager *manager)
    : manager_(manager) {
    held_ = manager_ == nullptr || PERSISTENCECfgFileManager_enterMutex(manager_, &taken_);
    if (!held_) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_LOCK_TEMPLATE,
                                 "cfgFileManager mutex");
    }
}

bool PERSISTENCECfgMutexGuard::leave() {
    if (manager_ == nullptr || !taken_) {
        return true;
    }
    if (!PERSISTENCECfgFileManager_exitMutex(manager_, &taken_)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                 "cfgFileManager mutex");
        /* Not given: not tried again on the way out. */
        taken_ = 0;
        return false;
    }
    return true;
}
