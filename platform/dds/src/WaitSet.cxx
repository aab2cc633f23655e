// Wait sets over a Cyclone wait set owned by the library, so that conditions of any participant
// and domain can be attached.
#include <algorithm>
#include <vector>

#include "Impl.hpp"
#include "SequenceImpl.hpp"
#include "dds/WaitSet.h"

using namespace qel::dds;

QEL_DDS_SEQUENCE_DEFINE(DDS_ConditionSeq, DDS_Condition *, qel::dds::PodTraits<DDS_Condition *>)

struct DDS_WaitSetImpl {
    // Cyclone's wait set, which does the actual waiting; `attached` mirrors what was attached to
    // it.
    dds_entity_t handle = 0;
    // Guards `attached`. It is not held while a wait blocks.
    std::mutex mutex;
    // In order of attachment, each condition at most once. The conditions are not owned: deleting
    // the wait set detaches them and leaves them alive.
    std::vector<DDS_ConditionImpl *> attached;
};

extern "C" {

DDS_WaitSet *DDS_WaitSet_new(void) try {
    auto *ws = new (std::nothrow) DDS_WaitSetImpl();
    if (ws == nullptr)
        return nullptr;
    ws->handle = dds_create_waitset(DDS_CYCLONEDDS_HANDLE);
    // Cyclone reports errors as negative handles, so the half-made object is deleted and never
    // reaches the caller.
    if (ws->handle < 0) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "WaitSet");
        delete ws;
        return nullptr;
    }
    return ws;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_WaitSet_delete(DDS_WaitSet *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Each condition keeps a reference back to its wait sets in `waitSets`; it must go before the
    // wait set does, or the condition would point to freed memory.
    for (DDS_ConditionImpl *c : self->attached)
        conditionDetached(&DDS_ConditionImpl::waitSets, c, self);
    dds_delete(self->handle);
    delete self;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_WaitSet_attach_condition(DDS_WaitSet *self, DDS_Condition *condition) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Attaching a condition twice succeeds and changes nothing, so one detach is always enough.
    if (std::find(self->attached.begin(), self->attached.end(), condition) != self->attached.end())
        return DDS_RETCODE_OK;
    try {
        // Room is made first so that the `push_back` at the end cannot throw, when Cyclone and the
        // condition already know of the attachment.
        self->attached.reserve(self->attached.size() + 1);
    } catch (const std::bad_alloc &) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    if (!conditionAttached(&DDS_ConditionImpl::waitSets, condition, self))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    // The condition's own address is the attachment value. Cyclone hands it back when the
    // condition triggers, and `DDS_WaitSet_wait` casts it back to the condition.
    dds_return_t rc = dds_waitset_attach(self->handle, condition->handle,
                                         reinterpret_cast<dds_attach_t>(condition));
    if (rc < 0) {
        // Undoes the back reference, so a failed attach leaves no trace.
        conditionDetached(&DDS_ConditionImpl::waitSets, condition, self);
        return fromCyclone(rc);
    }
    self->attached.push_back(condition);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_WaitSet_detach_condition(DDS_WaitSet *self, DDS_Condition *condition) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(condition == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto it = std::find(self->attached.begin(), self->attached.end(), condition);
    if (it == self->attached.end())
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    dds_waitset_detach(self->handle, condition->handle);
    self->attached.erase(it);
    conditionDetached(&DDS_ConditionImpl::waitSets, condition, self);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_WaitSet_wait(DDS_WaitSet *self, struct DDS_ConditionSeq *active,
                                  const DDS_Duration_t *timeout) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(active == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(timeout == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    size_t n;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        // Only the count is taken under the mutex. It is released before blocking, so other
        // threads can attach and detach during the wait.
        n = self->attached.size();
    }
    // One slot more than the conditions attached, so the array is never empty: 3 conditions give 4
    // slots, none gives 1.
    std::vector<dds_attach_t> xs(n + 1);
    dds_return_t rc = dds_waitset_wait(self->handle, xs.data(), xs.size(), toCyclone(*timeout));
    if (rc < 0)
        return fromCyclone(rc);
    // Zero triggered means the timeout passed; the sequence is emptied so that no conditions of an
    // earlier wait remain in it.
    if (rc == 0) {
        DDS_ConditionSeq_set_length(active, 0);
        return DDS_RETCODE_TIMEOUT;
    }
    // Cyclone returns how many triggered, which can exceed the slots when conditions were attached
    // during the wait. With 2 attached at first there are 3 slots; if 5 trigger, only 3 are filled
    // and `count` is 3.
    auto count = std::min(static_cast<size_t>(rc), xs.size());
    if (!DDS_ConditionSeq_ensure_length(active, static_cast<DDS_Long>(count),
                                        static_cast<DDS_Long>(count)))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    for (size_t i = 0; i < count; ++i)
        active->_contiguous_buffer[i] = reinterpret_cast<DDS_Condition *>(xs[i]);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_WaitSet_get_conditions(DDS_WaitSet *self,
                                            struct DDS_ConditionSeq *attached) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(attached == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Held through the copy, so the length and the pointers belong to the same moment. The
    // sequence receives pointers to the conditions themselves, in order of attachment.
    std::lock_guard<std::mutex> lock(self->mutex);
    auto n = static_cast<DDS_Long>(self->attached.size());
    if (!DDS_ConditionSeq_ensure_length(attached, n, n))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    for (DDS_Long i = 0; i < n; ++i)
        attached->_contiguous_buffer[i] = self->attached[static_cast<size_t>(i)];
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
