/* What every entity has: enabling, its instance handle (its GUID), its status condition. */
#ifndef dds_Entity_h
#define dds_Entity_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

DDS_ReturnCode_t DDS_Entity_enable(DDS_Entity *self);
DDS_Boolean DDS_Entity_is_enabled(const DDS_Entity *self);
/* The entity's GUID as an instance handle; DDS_HANDLE_NIL for NULL. */
DDS_InstanceHandle_t DDS_Entity_get_instance_handle(const DDS_Entity *self);
void DDS_Entity_get_guid(const DDS_Entity *self, DDS_GUID_t *guid);
/* Created on first use, deleted with the entity. */
DDS_StatusCondition *DDS_Entity_get_statuscondition(DDS_Entity *self);
/* Statuses that changed since they were last read. */
DDS_StatusMask DDS_Entity_get_status_changes(DDS_Entity *self);

DDS_Entity *DDS_DomainParticipant_as_entity(DDS_DomainParticipant *p);
DDS_Entity *DDS_Topic_as_entity(DDS_Topic *t);
DDS_Entity *DDS_Publisher_as_entity(DDS_Publisher *p);
DDS_Entity *DDS_Subscriber_as_entity(DDS_Subscriber *s);
DDS_Entity *DDS_DataWriter_as_entity(DDS_DataWriter *w);
DDS_Entity *DDS_DataReader_as_entity(DDS_DataReader *r);

#ifdef __cplusplus
}
#endif

#endif /* dds_Entity_h */
