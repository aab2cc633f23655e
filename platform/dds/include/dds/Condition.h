/* Conditions: guard, status, read, query and counting conditions. */
#ifndef dds_Condition_h
#define dds_Condition_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What an asynchronous wait set calls when the condition triggers. */
typedef struct DDS_ConditionHandler {
    void *handler_data;
    void (*on_condition_triggered)(void *handler_data, DDS_Condition *condition);
} DDS_ConditionHandler;
#define DDS_ConditionHandler_INITIALIZER                                                           \
    { NULL, NULL }

DDS_Boolean DDS_Condition_get_trigger_value(DDS_Condition *self);
DDS_ReturnCode_t DDS_Condition_set_handler(DDS_Condition *self,
                                           const DDS_ConditionHandler *handler);
DDS_ReturnCode_t DDS_Condition_get_handler(DDS_Condition *self, DDS_ConditionHandler *handler);

/* Guard conditions: triggered by hand. */
DDS_GuardCondition *DDS_GuardCondition_new(void);
DDS_ReturnCode_t DDS_GuardCondition_delete(DDS_GuardCondition *self);
DDS_ReturnCode_t DDS_GuardCondition_set_trigger_value(DDS_GuardCondition *self, DDS_Boolean value);
DDS_Condition *DDS_GuardCondition_as_condition(DDS_GuardCondition *self);

/* Counting conditions: triggered while the count is above zero. */
DDS_CountingCondition *DDS_CountingCondition_new(void);
DDS_ReturnCode_t DDS_CountingCondition_delete(DDS_CountingCondition *self);
/* Adds delta (may be negative); the count never goes below zero. */
DDS_ReturnCode_t DDS_CountingCondition_increment(DDS_CountingCondition *self, DDS_Long delta);
DDS_ReturnCode_t DDS_CountingCondition_reset(DDS_CountingCondition *self);
DDS_Long DDS_CountingCondition_get_count(DDS_CountingCondition *self);
DDS_Condition *DDS_CountingCondition_as_condition(DDS_CountingCondition *self);

/* Status conditions: triggered while an enabled status of their entity has changed. */
DDS_ReturnCode_t DDS_StatusCondition_set_enabled_statuses(DDS_StatusCondition *self,
                                                          DDS_StatusMask mask);
DDS_StatusMask DDS_StatusCondition_get_enabled_statuses(DDS_StatusCondition *self);
DDS_Entity *DDS_StatusCondition_get_entity(DDS_StatusCondition *self);
DDS_Condition *DDS_StatusCondition_as_condition(DDS_StatusCondition *self);

/* Read and query conditions: triggered while their reader has samples in their states (and,
 * for a query, matching the query). */
DDS_DataReader *DDS_ReadCondition_get_datareader(DDS_ReadCondition *self);
DDS_SampleStateMask DDS_ReadCondition_get_sample_state_mask(DDS_ReadCondition *self);
DDS_ViewStateMask DDS_ReadCondition_get_view_state_mask(DDS_ReadCondition *self);
DDS_InstanceStateMask DDS_ReadCondition_get_instance_state_mask(DDS_ReadCondition *self);
DDS_Condition *DDS_ReadCondition_as_condition(DDS_ReadCondition *self);
/* The expression, owned by the condition; NULL for a read condition. */
const char *DDS_QueryCondition_get_query_expression(DDS_QueryCondition *self);
DDS_ReturnCode_t DDS_QueryCondition_get_query_parameters(DDS_QueryCondition *self,
                                                         struct DDS_StringSeq *params);
DDS_ReturnCode_t DDS_QueryCondition_set_query_parameters(DDS_QueryCondition *self,
                                                         const struct DDS_StringSeq *params);
DDS_ReadCondition *DDS_QueryCondition_as_readcondition(DDS_QueryCondition *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_Condition_h */
