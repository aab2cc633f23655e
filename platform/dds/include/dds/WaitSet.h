/* Wait sets: block until one of the attached conditions triggers. */
#ifndef dds_WaitSet_h
#define dds_WaitSet_h

#include "dds/Condition.h"

#ifdef __cplusplus
extern "C" {
#endif

DDS_SEQUENCE_DECLARE(DDS_ConditionSeq, DDS_Condition *);

/* A wait set accepts conditions of any participant and domain. */
DDS_WaitSet *DDS_WaitSet_new(void);
DDS_ReturnCode_t DDS_WaitSet_delete(DDS_WaitSet *self);
/* Attaching an attached condition again is OK. */
DDS_ReturnCode_t DDS_WaitSet_attach_condition(DDS_WaitSet *self, DDS_Condition *condition);
/* PRECONDITION_NOT_MET when the condition is not attached. */
DDS_ReturnCode_t DDS_WaitSet_detach_condition(DDS_WaitSet *self, DDS_Condition *condition);
/* The triggered conditions; TIMEOUT when none triggered within timeout. */
DDS_ReturnCode_t DDS_WaitSet_wait(DDS_WaitSet *self, struct DDS_ConditionSeq *active_conditions,
                                  const DDS_Duration_t *timeout);
DDS_ReturnCode_t DDS_WaitSet_get_conditions(DDS_WaitSet *self,
                                            struct DDS_ConditionSeq *attached_conditions);

#ifdef __cplusplus
}
#endif

#endif /* dds_WaitSet_h */
