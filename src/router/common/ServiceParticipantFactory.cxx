#include "router/common/ServiceParticipantFactory.h"

#include "dds/DomainParticipant.h"
#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_SERVICE

namespace {

class Lock {
public:
    explicit Lock(QELOsapiSemaphore *mutex) : mutex_(mutex) {
        QELOsapiSemaphore_take(mutex_, nullptr);
    }
    ~Lock() { QELOsapiSemaphore_give(mutex_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    QELOsapiSemaphore *mutex_;
};

ROUTERParticipantInfo *infoOf(REDAInlineListNode *node) {
    return reinterpret_cast<ROUTERParticipantInfo *>(node); /* the node is the first field */
}

void removeInfo(ROUTERServiceParticipantFactory *self, ROUTERParticipantInfo *info) {
    REDAInlineList_removeNodeEA(&self->_participantInfoList, &info->_node);
    ROUTERParticipantInfo_delete(info);
}

ROUTERParticipantInfo *lookUpInfo(ROUTERServiceParticipantFactory *self, const char *name) {
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_participantInfoList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        if (std::strcmp(infoOf(node)->participantName, name) == 0) {
            return infoOf(node);
        }
    }
    return nullptr;
}

} // namespace

extern "C" {

ROUTERParticipantInfo *ROUTERParticipantInfo_new(const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    auto *self = static_cast<ROUTERParticipantInfo *>(
        QELOsapiHeap_allocateStructure(sizeof(ROUTERParticipantInfo)));
    if (self == nullptr) {
        return nullptr;
    }
    REDAInlineListNode_init(&self->_node);
    self->participantName = DDS_String_dup(name);
    if (self->participantName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy participant name");
        QELOsapiHeap_free(self);
        return nullptr;
    }
    return self;
}

void ROUTERParticipantInfo_delete(ROUTERParticipantInfo *self) {
    if (self == nullptr) {
        return;
    }
    DDS_String_free(self->participantName);
    QELOsapiHeap_free(self);
}

int ROUTERServiceParticipantFactory_initialize(ROUTERServiceParticipantFactory *self,
                                               DDS_DomainParticipantFactory *factory) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, factory, return 0);
    std::memset(self, 0, sizeof(*self));
    self->_factory = factory;
    REDAInlineList_init(&self->_participantInfoList);
    self->_mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_mutex == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "participant list mutex");
        return 0;
    }
    return 1;
}

void ROUTERServiceParticipantFactory_finalize(ROUTERServiceParticipantFactory *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_mutex != nullptr) {
        QELOsapiSemaphore_delete(self->_mutex);
        self->_mutex = nullptr;
    }
}

ROUTERParticipantInfo *
ROUTERServiceParticipantFactory_lookUpParticipantInfo(ROUTERServiceParticipantFactory *self,
                                                      const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    Lock lock(self->_mutex);
    return lookUpInfo(self, name);
}

DDS_DomainParticipant *
ROUTERServiceParticipantFactory_assertParticipant(ROUTERServiceParticipantFactory *self,
                                                  const char *name, DDS_Long domainId,
                                                  const DDS_DomainParticipantQos *qos) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, qos, return nullptr);
    Lock lock(self->_mutex);

    ROUTERParticipantInfo *info = lookUpInfo(self, name);
    if (info != nullptr) {
        ++info->participantAssertionCount;
        return info->participant;
    }
    /* A participant created outside this factory is shared as it is, without counting. */
    DDS_DomainParticipant *existing =
        DDS_DomainParticipantFactory_lookup_participant_by_name(self->_factory, name);
    if (existing != nullptr) {
        return existing;
    }

    info = ROUTERParticipantInfo_new(name);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERParticipantInfo");
        return nullptr;
    }
    REDAInlineList_addNodeToBackEA(&self->_participantInfoList, &info->_node);
    info->participant =
        DDS_DomainParticipantFactory_create_participant(self->_factory, domainId, qos, nullptr, 0);
    if (info->participant == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DomainParticipant");
        removeInfo(self, info);
        return nullptr;
    }
    info->participantAssertionCount = 1;
    return info->participant;
}

DDS_DomainParticipant *
ROUTERServiceParticipantFactory_lookUpParticipant(ROUTERServiceParticipantFactory *self,
                                                  const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    Lock lock(self->_mutex);
    ROUTERParticipantInfo *info = lookUpInfo(self, name);
    if (info != nullptr) {
        return info->participant;
    }
    return DDS_DomainParticipantFactory_lookup_participant_by_name(self->_factory, name);
}

int ROUTERServiceParticipantFactory_deleteParticipant(ROUTERServiceParticipantFactory *self,
                                                      const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, name, return 0);
    Lock lock(self->_mutex);

    ROUTERParticipantInfo *info = lookUpInfo(self, name);
    if (info == nullptr) {
        return 1;
    }
    if (--info->participantAssertionCount > 0) {
        return 1;
    }
    if (DDS_DomainParticipant_delete_contained_entities(info->participant) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                            "participant contained entities");
        info->participantAssertionCount = 0;
        return 0;
    }
    if (DDS_DomainParticipantFactory_delete_participant(self->_factory, info->participant) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "DomainParticipant");
        info->participantAssertionCount = 0;
        return 0;
    }
    removeInfo(self, info);
    return 1;
}

int ROUTERServiceParticipantFactory_addParticipant(ROUTERServiceParticipantFactory *self,
                                                   const char *name,
                                                   DDS_DomainParticipant *participant) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, name, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, participant, return 0);
    Lock lock(self->_mutex);

    if (lookUpInfo(self, name) != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "participant already exists in this factory");
        return 0;
    }
    if (DDS_DomainParticipantFactory_lookup_participant_by_name(self->_factory, name) != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "participant already exits in Domain Participant Factory");
        return 0;
    }
    ROUTERParticipantInfo *info = ROUTERParticipantInfo_new(name);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERParticipantInfo");
        return 0;
    }
    info->participant = participant;
    info->participantAssertionCount = 1;
    REDAInlineList_addNodeToBackEA(&self->_participantInfoList, &info->_node);
    return 1;
}

} // extern "C"
