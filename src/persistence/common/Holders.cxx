#include "persistence/common/Holders.h"

#include "osapi/Sync.h"
#include "persistence/common/PersistenceLog.h"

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
