// Filling a sample so that every member its type declares is present with a neutral value:
// numbers zero, strings empty, sequences filled to their bound (unbounded ones left empty, longer
// bounds to DRT_SEQUENCE_EXPANSION_MAX), every array element set, and the first member of every
// union selected. Internal to the library: the older walk and the printer use it.
#pragma once

#include "DynamicType.h"

DDS_ReturnCode_t DRT_DynamicData_initialize_sample(DDS_DynamicData *sample);
DDS_ReturnCode_t DRT_DynamicData_initialize_struct(DDS_DynamicData *sample,
                                                   const DDS_TypeCode *type);
// Selects and fills the member at `index` of the union's type.
DDS_ReturnCode_t DRT_DynamicData_initialize_union(DDS_DynamicData *sample, DDS_UnsignedLong index);
// One member, named `member_name`; its type and kind are given with aliases resolved.
DDS_ReturnCode_t DRT_DynamicData_initialize_data(DDS_DynamicData *sample,
                                                 const DDS_TypeCode *member_type,
                                                 const char *member_name, DDS_TCKind member_kind);
// A member (by name, or by id when the name is NULL) of a number, character, flag or text kind,
// set to zero or empty text.
DDS_ReturnCode_t DRT_DynamicData_add_data(DDS_DynamicData *sample, DDS_TCKind kind,
                                          const char *name, DDS_DynamicDataMemberId id = 0);
// A sequence member (by name, or by id when the name is NULL) of `length` neutral elements.
DDS_ReturnCode_t DRT_DynamicData_add_sequence(DDS_DynamicData *sample, const char *member_name,
                                              DDS_DynamicDataMemberId member_id, DDS_Long length,
                                              DDS_TCKind element_kind);
// Every element of an array member: by name, or by id index + 1 when the name is NULL (index
// 0xFFFFFFFF wraps to id 0, naming the member by name). `array_type` is the member's type, known
// also where the sample cannot tell it yet (a union branch not yet selected).
DDS_ReturnCode_t DRT_DynamicData_add_array(DDS_DynamicData *sample, const char *member_name,
                                           DDS_UnsignedLong index, const DDS_TypeCode *array_type,
                                           DDS_TCKind element_kind);
