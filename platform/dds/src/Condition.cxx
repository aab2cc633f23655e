// Guard, counting, status and read conditions over Cyclone's conditions.
#include <algorithm>

#include "Impl.hpp"
#include "dds/AsyncWaitSet.h"
#include "dds/WaitSet.h"

using namespace qel::dds;

namespace qel::dds {

// Takes a condition apart in a fixed order: wait sets first, then the reader and entity that point
// to it, then Cyclone's handle, and last the memory. Pointers to `c` are invalid afterwards.
void conditionDestroy(DDS_ConditionImpl *c) {
    // A wait set never keeps a deleted condition.
    std::vector<DDS_WaitSetImpl *> waitSets;
    std::vector<DDS_AsyncWaitSetImpl *> asyncWaitSets;
    {
        // The lists are moved out under the lock and walked after it is released. The detach calls
        // thus run without attachMutex held, and the loops do not depend on the condition's own
        // lists.
        std::lock_guard<std::mutex> lock(c->attachMutex);
        waitSets.swap(c->waitSets);
        asyncWaitSets.swap(c->asyncWaitSets);
    }
    for (DDS_WaitSetImpl *ws : waitSets)
        DDS_WaitSet_detach_condition(ws, c);
    for (DDS_AsyncWaitSetImpl *aws : asyncWaitSets)
        DDS_AsyncWaitSet_detach_condition(aws, c, nullptr);
    // Undoes the registration made when a condition is created for a reader, under the same
    // participant mutex. Guard, counting and status conditions are not entered there.
    if (c->reader != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(c->reader->participant->mutex);
        auto &v = c->reader->conditions;
        v.erase(std::remove(v.begin(), v.end(), c), v.end());
    }
    // Clears the entity's pointer only if it still refers to this condition, so another one stored
    // since is left alone.
    if (c->entity != nullptr && c->entity->statusCondition == c)
        c->entity->statusCondition = nullptr;
    // A status condition stands for its entity, which is not ours to delete here.
    if (c->kind != QelConditionKind::Status && c->handle > 0)
        dds_delete(c->handle);
    // Only now that Cyclone no longer evaluates the query may its slot go.
    querySlotRelease(c->querySlot);
    delete c;
}

// Borrows the entity's handle instead of creating one, which is why conditionDestroy() must not
// delete it. The entity's own `statusCondition` pointer is not set here.
DDS_ConditionImpl *statusConditionCreate(DDS_EntityImpl *e) {
    auto *c = new (std::nothrow) DDS_ConditionImpl();
    if (c == nullptr)
        return nullptr;
    c->kind = QelConditionKind::Status;
    c->entity = e;
    c->handle = e->handle;
    // The trigger value is masked with this, so until it is narrowed no status is filtered out by
    // it.
    c->enabledStatuses = DDS_STATUS_MASK_ALL;
    return c;
}

} // namespace qel::dds

namespace {

// Guard and counting conditions are both Cyclone guard conditions; only `kind` tells them apart,
// and the public functions check it.
DDS_ConditionImpl *guardNew(QelConditionKind kind) {
    auto *c = new (std::nothrow) DDS_ConditionImpl();
    if (c == nullptr)
        return nullptr;
    c->kind = kind;
    c->handle = dds_create_guardcondition(DDS_CYCLONEDDS_HANDLE);
    if (c->handle < 0) {
        // A plain delete is enough, as nothing refers to the new condition yet and there is no
        // handle to release.
        delete c;
        return nullptr;
    }
    return c;
}

} // namespace

extern "C" {

DDS_Boolean DDS_Condition_get_trigger_value(DDS_Condition *self) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    switch (self->kind) {
    case QelConditionKind::Guard:
    case QelConditionKind::Counting: {
        // A failed read counts as not triggered.
        bool triggered = false;
        return dds_read_guardcondition(self->handle, &triggered) == 0 && triggered;
    }
    case QelConditionKind::Status: {
        uint32_t changes = 0;
        if (dds_get_status_changes(self->handle, &changes) < 0)
            return DDS_BOOLEAN_FALSE;
        // Cyclone numbers its status bits in its own way, so they are translated before being
        // compared with the mask, which is kept in the API's bits.
        return (statusMaskFromCyclone(changes) & self->enabledStatuses) != 0;
    }
    // Reached by read conditions. dds_triggered() returns a negative code on error, so `> 0`
    // reports an error as not triggered.
    default:
        return dds_triggered(self->handle) > 0;
    }
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_ReturnCode_t DDS_Condition_set_handler(DDS_Condition *self,
                                           const DDS_ConditionHandler *handler) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    // A null handler clears the stored one. The structure is replaced as a whole under the mutex
    // that get_handler also takes, so a reader cannot see half of each.
    self->handler = handler != nullptr ? *handler : DDS_ConditionHandler{};
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Condition_get_handler(DDS_Condition *self, DDS_ConditionHandler *handler) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handler == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    *handler = self->handler;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_GuardCondition *DDS_GuardCondition_new(void) try { return guardNew(QelConditionKind::Guard); }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_GuardCondition_delete(DDS_GuardCondition *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Conditions of every kind share one implementation type, so the compiler does not stop a
    // counting condition from being passed here; this check does.
    DDSLog_precondition(self->kind != QelConditionKind::Guard, return DDS_RETCODE_BAD_PARAMETER);
    conditionDestroy(self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_GuardCondition_set_trigger_value(DDS_GuardCondition *self,
                                                      DDS_Boolean value) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->kind != QelConditionKind::Guard, return DDS_RETCODE_BAD_PARAMETER);
    return fromCyclone(dds_set_guardcondition(self->handle, value != 0));
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Condition *DDS_GuardCondition_as_condition(DDS_GuardCondition *self) try { return self; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_CountingCondition *DDS_CountingCondition_new(void) try {
    return guardNew(QelConditionKind::Counting);
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_CountingCondition_delete(DDS_CountingCondition *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->kind != QelConditionKind::Counting, return DDS_RETCODE_BAD_PARAMETER);
    conditionDestroy(self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_CountingCondition_increment(DDS_CountingCondition *self, DDS_Long delta) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->kind != QelConditionKind::Counting, return DDS_RETCODE_BAD_PARAMETER);
    // Held until the guard is set, so that two concurrent calls cannot lose a change or leave the
    // guard disagreeing with the count.
    std::lock_guard<std::mutex> lock(self->mutex);
    long count = self->count.load() + delta;
    // The count stops at zero: 2 with a delta of -5 gives -3, is stored as 0 and switches the
    // guard off. A following +1 gives 1 and switches it on.
    if (count < 0)
        count = 0;
    self->count.store(count);
    return fromCyclone(dds_set_guardcondition(self->handle, count > 0));
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_CountingCondition_reset(DDS_CountingCondition *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->kind != QelConditionKind::Counting, return DDS_RETCODE_BAD_PARAMETER);
    // The same lock as in increment, so the zero and the cleared guard appear as one step to it.
    std::lock_guard<std::mutex> lock(self->mutex);
    self->count.store(0);
    return fromCyclone(dds_set_guardcondition(self->handle, false));
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Long DDS_CountingCondition_get_count(DDS_CountingCondition *self) try {
    // Reads the atomic without the mutex, so a change in progress may or may not be included.
    return self != nullptr ? static_cast<DDS_Long>(self->count.load()) : 0;
}
QEL_DDS_C_BOUNDARY({})

DDS_Condition *DDS_CountingCondition_as_condition(DDS_CountingCondition *self) try { return self; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_StatusCondition_set_enabled_statuses(DDS_StatusCondition *self,
                                                          DDS_StatusMask mask) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(self->kind != QelConditionKind::Status, return DDS_RETCODE_BAD_PARAMETER);
    // Cyclone gets the mask first, on the entity's handle. If it refuses, `enabledStatuses` keeps
    // its old value and still matches what Cyclone uses.
    dds_return_t rc = dds_set_status_mask(self->handle, statusMaskToCyclone(mask));
    if (rc < 0)
        return fromCyclone(rc);
    self->enabledStatuses = mask;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_StatusMask DDS_StatusCondition_get_enabled_statuses(DDS_StatusCondition *self) try {
    return self != nullptr ? self->enabledStatuses : 0;
}
QEL_DDS_C_BOUNDARY(0)

DDS_Entity *DDS_StatusCondition_get_entity(DDS_StatusCondition *self) try {
    return self != nullptr ? self->entity : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Condition *DDS_StatusCondition_as_condition(DDS_StatusCondition *self) try { return self; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReadCondition *DDS_DataReader_create_readcondition(DDS_DataReader *self,
                                                       DDS_SampleStateMask sample_states,
                                                       DDS_ViewStateMask view_states,
                                                       DDS_InstanceStateMask instance_states) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    auto *c = new (std::nothrow) DDS_ConditionImpl();
    if (c == nullptr)
        return nullptr;
    c->kind = QelConditionKind::Read;
    // Kept separately as given, because Cyclone takes one combined mask while the getters below
    // return the three parts.
    c->sampleStates = sample_states;
    c->viewStates = view_states;
    c->instanceStates = instance_states;
    c->handle = dds_create_readcondition(
        self->handle, stateMaskToCyclone(sample_states, view_states, instance_states));
    if (c->handle < 0) {
        // Not yet in the reader's list, so it can be deleted directly.
        delete c;
        return nullptr;
    }
    c->reader = self;
    // The list is shared with conditionDestroy(), which removes entries under this same mutex.
    // Registration comes last, so only a condition with a valid handle gets in.
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    self->conditions.push_back(c);
    return c;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_DataReader_delete_readcondition(DDS_DataReader *self,
                                                     DDS_ReadCondition *condition) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_PRECONDITION_NOT_MET);
    // Rejects a condition of another reader, and also one that has no reader, such as a guard
    // condition.
    DDSLog_precondition(condition->reader != self, return DDS_RETCODE_PRECONDITION_NOT_MET);
    conditionDestroy(condition);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DataReader *DDS_ReadCondition_get_datareader(DDS_ReadCondition *self) try {
    return self != nullptr ? self->reader : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_SampleStateMask DDS_ReadCondition_get_sample_state_mask(DDS_ReadCondition *self) try {
    // Returns the mask as passed at creation; a null condition gives 0, which selects no state.
    return self != nullptr ? self->sampleStates : 0;
}
QEL_DDS_C_BOUNDARY(0)

DDS_ViewStateMask DDS_ReadCondition_get_view_state_mask(DDS_ReadCondition *self) try {
    return self != nullptr ? self->viewStates : 0;
}
QEL_DDS_C_BOUNDARY(0)

DDS_InstanceStateMask DDS_ReadCondition_get_instance_state_mask(DDS_ReadCondition *self) try {
    return self != nullptr ? self->instanceStates : 0;
}
QEL_DDS_C_BOUNDARY(0)

DDS_Condition *DDS_ReadCondition_as_condition(DDS_ReadCondition *self) try { return self; }
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
