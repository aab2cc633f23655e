/*
 * Shares DDS participants by name and deletes a tracked one when its last counted use is released.
 * A list of records pairs each name with a participant and a use count: asserting adds a record or
 * raises its count, deleting lowers it and drops the record once DDS has deleted the participant.
 * Asserting and looking up fall back to the DDS factory for names not in the list, and what they
 * find there is handed out uncounted. One mutex guards the list, so initialize must come before
 * these calls and finalize after the last of them.
 */
#include "router/common/ServiceParticipantFactory.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DomainParticipant.h"
#include "osapi/Heap.h"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_SERVICE

namespace {

/* The participant list is read and changed under its mutex. */
qel::osapi::LockLog listLock() {
    return qel::osapi::lockLog(ROUTERLog_path(SUBMODULE), "participant list mutex");
}

ROUTERParticipantInfo *infoOf(REDAInlineListNode *node) {
    return reinterpret_cast<ROUTERParticipantInfo *>(node); /* the node is the first field */
}

// Unlinks before freeing, because the list node lies inside the record. The participant is not
// touched, so it must already be deleted, or never have been created. The caller holds the mutex.
void removeInfo(ROUTERServiceParticipantFactory *self, ROUTERParticipantInfo *info) {
    REDAInlineList_removeNodeEA(&self->_participantInfoList, &info->_node);
    ROUTERParticipantInfo_delete(info);
}

// Takes no lock itself, so that functions already holding the mutex can use it; they must hold it
// for the whole walk. Names are compared exactly, case included.
ROUTERParticipantInfo *lookUpInfo(ROUTERServiceParticipantFactory *self, const char *name) {
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_participantInfoList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        if (std::strcmp(infoOf(node)->participantName, name) == 0) {
            return infoOf(node);
        }
    }
    return nullptr;
}

// The record keeps its own copy of the name, so the caller's string need not outlive the call.
// Whoever adds the record to the list fills in the participant and the count.
int initializeInfo(ROUTERParticipantInfo *self, const char *name) {
    REDAInlineListNode_init(&self->_node);
    self->participantName = DDS_String_dup(name);
    if (self->participantName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy participant name");
        return 0;
    }
    return 1;
}

void finalizeInfo(ROUTERParticipantInfo *self) {
    DDS_String_free(self->participantName);
}

} // namespace

extern "C" {

ROUTERParticipantInfo *ROUTERParticipantInfo_new(const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializeInfo, name);
}

void ROUTERParticipantInfo_delete(ROUTERParticipantInfo *self) {
    qel::osapi::deleteObjectIfAny(self, finalizeInfo);
}

int ROUTERServiceParticipantFactory_initialize(ROUTERServiceParticipantFactory *self,
                                               DDS_DomainParticipantFactory *factory) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, factory, return 0);
    // Clearing first leaves _mutex null when a later step fails, and finalize accepts that.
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
        // A second finalize then finds null and does nothing.
        self->_mutex = nullptr;
    }
}

// The lock ends with this call, so the returned record stays valid only until the last use of its
// name is released; the caller needs a use of its own while it reads the record.
ROUTERParticipantInfo *
ROUTERServiceParticipantFactory_lookUpParticipantInfo(ROUTERServiceParticipantFactory *self,
                                                      const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    qel::osapi::ScopedSemaphore lock({self->_mutex}, listLock());
    if (!lock.held()) {
        return nullptr;
    }
    return lookUpInfo(self, name);
}

DDS_DomainParticipant *
ROUTERServiceParticipantFactory_assertParticipant(ROUTERServiceParticipantFactory *self,
                                                  const char *name, DDS_Long domainId,
                                                  const DDS_DomainParticipantQos *qos) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, qos, return nullptr);
    qel::osapi::ScopedSemaphore lock({self->_mutex}, listLock());
    if (!lock.held()) {
        return nullptr;
    }

    // The mutex is held from this lookup to the end of the creation, so two threads asserting a
    // new name cannot both create a participant.
    ROUTERParticipantInfo *info = lookUpInfo(self, name);
    if (info != nullptr) {
        // The name alone decides the match: domainId and qos are ignored once a record exists. A
        // first assert sets the count to 1 and a second makes it 2, so two deletes are needed
        // before the participant goes.
        ++info->participantAssertionCount;
        return info->participant;
    }
    /* A participant created outside this factory is shared as it is, without counting. */
    DDS_DomainParticipant *existing =
        DDS_DomainParticipantFactory_lookup_participant_by_name(self->_factory, name);
    if (existing != nullptr) {
        return existing;
    }

    // The record is made before the participant, so running out of memory here leaves no
    // participant to undo. Until the creation below returns, the listed record has a null
    // participant, which the mutex keeps other threads from seeing.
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
        // Without this, the next assert of the name would find the record and return its null
        // participant instead of trying to create one again.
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
    qel::osapi::ScopedSemaphore lock({self->_mutex}, listLock());
    if (!lock.held()) {
        return nullptr;
    }
    // Looking up adds no use, so it must not be paired with a delete.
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
    qel::osapi::ScopedSemaphore lock({self->_mutex}, listLock());
    if (!lock.held()) {
        return 0;
    }

    ROUTERParticipantInfo *info = lookUpInfo(self, name);
    // An unknown name counts as success. This is also where the release of an uncounted
    // participant ends: assert gave it out without a record, so it is left alive for its creator.
    if (info == nullptr) {
        return 1;
    }
    // With a count of 2 this leaves 1 and returns; with 1 it reaches 0 and the deletion goes on.
    if (--info->participantAssertionCount > 0) {
        return 1;
    }
    // DDS refuses to delete a participant that still contains entities, so these go first.
    if (DDS_DomainParticipant_delete_contained_entities(info->participant) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                            "participant contained entities");
        // The record stays listed at 0, so the deletion can be tried again: another delete takes
        // the count to -1, which is not above 0, and comes back here. An assert instead raises it
        // to 1 and reuses the participant.
        info->participantAssertionCount = 0;
        return 0;
    }
    if (DDS_DomainParticipantFactory_delete_participant(self->_factory, info->participant) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "DomainParticipant");
        info->participantAssertionCount = 0;
        return 0;
    }
    // Only after both DDS deletions succeed, since the record holds the pointer that a retry
    // needs.
    removeInfo(self, info);
    return 1;
}

int ROUTERServiceParticipantFactory_addParticipant(ROUTERServiceParticipantFactory *self,
                                                   const char *name,
                                                   DDS_DomainParticipant *participant) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, name, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, participant, return 0);
    qel::osapi::ScopedSemaphore lock({self->_mutex}, listLock());
    if (!lock.held()) {
        return 0;
    }

    if (lookUpInfo(self, name) != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "participant already exists in this factory");
        return 0;
    }
    // A name the DDS factory already resolves is refused as well, so adding never starts counting
    // a participant that assert would hand out uncounted.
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
    // The one who adds holds the first use. From here on the participant is treated like one
    // created by assert, so the last delete destroys it too.
    info->participantAssertionCount = 1;
    REDAInlineList_addNodeToBackEA(&self->_participantInfoList, &info->_node);
    return 1;
}

} // extern "C"
