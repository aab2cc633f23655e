#include "persistence/service/ServiceDurSubManager.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "xtypes/Md5.hpp"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

struct PERSISTENCEServiceDurSubManager {
    std::mutex mutex;
    /* By name. */
    std::map<std::string, PERSISTENCEServiceDurSub> durSubs;
};

namespace {

bool fits(const char *text) {
    return std::strlen(text) <= PERSISTENCE_DURSUB_NAME_MAX;
}

} // namespace

extern "C" {

PERSISTENCEServiceDurSubManager *PERSISTENCEServiceDurSubManager_new(void) {
    return qel::osapi::allocateObject<PERSISTENCEServiceDurSubManager>(
        PERSISTENCELog_path(SUBMODULE));
}

void PERSISTENCEServiceDurSubManager_delete(PERSISTENCEServiceDurSubManager *self) {
    qel::osapi::freeObject(self);
}

int PERSISTENCEServiceDurSubManager_assertDurableSubscription(PERSISTENCEServiceDurSubManager *self,
                                                              int *updated, const char *name,
                                                              const char *topicName,
                                                              DDS_Long quorum) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_precondition(SUBMODULE, !fits(name), return 0);
    if (updated != nullptr) {
        *updated = 0;
    }
    if (topicName != nullptr && !fits(topicName)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "Durable Subscription Topic Name too long");
        return 0;
    }
    try {
        std::lock_guard<std::mutex> lock(self->mutex);
        auto found = self->durSubs.find(name);
        bool changed = false;
        if (found == self->durSubs.end()) {
            PERSISTENCEServiceDurSub record{};
            const auto digest =
                qel::xtypes::md5(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
            std::memcpy(record.guid.value, digest.data(), sizeof(record.guid.value));
            std::strcpy(record.name, name);
            found = self->durSubs.emplace(name, record).first;
            changed = true;
        }
        PERSISTENCEServiceDurSub &record = found->second;
        if (topicName != nullptr && std::strcmp(record.topicName, topicName) != 0) {
            std::strcpy(record.topicName, topicName);
            changed = true;
        }
        if (quorum > 0 && record.quorum != quorum) {
            record.quorum = quorum;
            changed = true;
        }
        if (updated != nullptr) {
            *updated = changed ? 1 : 0;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "durable subscription");
        return 0;
    }
}

int PERSISTENCEServiceDurSubManager_findDurableSubscription(PERSISTENCEServiceDurSubManager *self,
                                                            const char *name,
                                                            PERSISTENCEServiceDurSub *durSub) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSub, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto found = self->durSubs.find(name);
    if (found == self->durSubs.end()) {
        return 0;
    }
    *durSub = found->second;
    return 1;
}

int PERSISTENCEServiceDurSubManager_findActiveByGuid(PERSISTENCEServiceDurSubManager *self,
                                                     const DDS_GUID_t *guid,
                                                     PERSISTENCEServiceDurSub *durSub) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, guid, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, durSub, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (const auto &entry : self->durSubs) {
        if (entry.second.active &&
            std::memcmp(entry.second.guid.value, guid->value, sizeof(guid->value)) == 0) {
            *durSub = entry.second;
            return 1;
        }
    }
    return 0;
}

int PERSISTENCEServiceDurSubManager_activateDurableSubscription(
    PERSISTENCEServiceDurSubManager *self, const char *name) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, name, return 0);
    PERSISTENCELog_precondition(SUBMODULE, !fits(name), return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto found = self->durSubs.find(name);
    if (found != self->durSubs.end()) {
        found->second.active = 1;
    }
    return 1;
}

int PERSISTENCEServiceDurSubManager_inactivateDurableSubscription(
    PERSISTENCEServiceDurSubManager *self, const DDS_GUID_t *guid) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, guid, return 0);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (auto &entry : self->durSubs) {
        if (entry.second.active &&
            std::memcmp(entry.second.guid.value, guid->value, sizeof(guid->value)) == 0) {
            entry.second.active = 0;
        }
    }
    return 1;
}

void PERSISTENCEServiceDurSubManager_forEachActive(
    PERSISTENCEServiceDurSubManager *self, const char *topicName,
    void (*visit)(void *arg, const PERSISTENCEServiceDurSub *durSub), void *arg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, visit, return );
    std::vector<PERSISTENCEServiceDurSub> active;
    try {
        std::lock_guard<std::mutex> lock(self->mutex);
        for (const auto &entry : self->durSubs) {
            if (entry.second.active && std::strcmp(entry.second.topicName, topicName) == 0) {
                active.push_back(entry.second);
            }
        }
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "durable subscriptions");
        return;
    }
    for (const PERSISTENCEServiceDurSub &durSub : active) {
        visit(arg, &durSub);
    }
}

} // extern "C"
