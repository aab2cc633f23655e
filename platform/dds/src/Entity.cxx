// What every entity shares.
#include "Impl.hpp"

using namespace qel::dds;

namespace qel::dds {
DDS_ConditionImpl *statusConditionCreate(DDS_EntityImpl *e);
}

extern "C" {

DDS_ReturnCode_t DDS_Entity_enable(DDS_Entity *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Cyclone entities are live from creation; enabling only records the state.
    self->enabled = true;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Boolean DDS_Entity_is_enabled(const DDS_Entity *self) try {
    return self != nullptr && self->enabled;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

void DDS_Entity_get_guid(const DDS_Entity *self, DDS_GUID_t *guid) try {
    if (guid == nullptr)
        return;
    *guid = DDS_GUID_UNKNOWN;
    // The result was preset to the unknown GUID, so a null entity or a failed query leaves that
    // rather than stale bytes.
    dds_guid_t g;
    if (self != nullptr && dds_get_guid(self->handle, &g) == 0)
        guidFromCyclone(g, *guid);
}
QEL_DDS_C_BOUNDARY()

DDS_InstanceHandle_t DDS_Entity_get_instance_handle(const DDS_Entity *self) try {
    DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
    if (self == nullptr)
        return h;
    DDS_GUID_t g;
    // The handle is derived from the GUID, so it stays the same for as long as the GUID does. Only
    // a null entity gives the nil handle directly.
    DDS_Entity_get_guid(self, &g);
    handleFromGuid(g, h);
    return h;
}
QEL_DDS_C_BOUNDARY(DDS_HANDLE_NIL)

DDS_StatusCondition *DDS_Entity_get_statuscondition(DDS_Entity *self) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    // The condition is made on first request. The lock keeps two threads from each making one, and
    // being recursive it may already be held by the calling thread. The entity's participant
    // pointer must be set.
    std::lock_guard<std::recursive_mutex> lock(self->participant->mutex);
    if (self->statusCondition == nullptr)
        self->statusCondition = statusConditionCreate(self);
    return self->statusCondition;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_StatusMask DDS_Entity_get_status_changes(DDS_Entity *self) try {
    uint32_t changes = 0;
    // A failed query reads as no changes, so the caller cannot tell the two apart.
    if (self == nullptr || dds_get_status_changes(self->handle, &changes) < 0)
        return 0;
    return statusMaskFromCyclone(changes);
}
QEL_DDS_C_BOUNDARY({})

DDS_Entity *DDS_DomainParticipant_as_entity(DDS_DomainParticipant *p) try { return p; }
// The implicit conversion to the entity base does all the work: null stays null, and the result is
// the same object, not a new one to delete. The five functions below work alike.
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Entity *DDS_Topic_as_entity(DDS_Topic *t) try { return t; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Entity *DDS_Publisher_as_entity(DDS_Publisher *p) try { return p; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Entity *DDS_Subscriber_as_entity(DDS_Subscriber *s) try { return s; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Entity *DDS_DataWriter_as_entity(DDS_DataWriter *w) try { return w; }
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Entity *DDS_DataReader_as_entity(DDS_DataReader *r) try { return r; }
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
