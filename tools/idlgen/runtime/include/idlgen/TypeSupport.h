/* What the generated plain-structure (C) mapping shares: allocation parameters and the headers
 * every generated header needs. */
#ifndef idlgen_TypeSupport_h
#define idlgen_TypeSupport_h

#include "dds/DomainParticipant.h"
#include "dds/Infrastructure.h"
#include "dds/Sequence.h"
#include "osapi/Heap.h"
#include "xtypes/DynamicData.h"
#include "xtypes/DynamicDataCdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a sample is initialized: allocate_memory gives strings their own empty text (else they
 * stay NULL); allocate_optional_members makes optional members present with default values
 * (else they are absent, NULL); allocate_pointers is kept for callers that pass it. */
struct DDS_TypeAllocationParams_t {
    DDS_Boolean allocate_pointers;
    DDS_Boolean allocate_optional_members;
    DDS_Boolean allocate_memory;
};
#define DDS_TYPE_ALLOCATION_PARAMS_DEFAULT                                                         \
    { DDS_BOOLEAN_TRUE, DDS_BOOLEAN_FALSE, DDS_BOOLEAN_TRUE }

/* How a sample is finalized: without delete_pointers, strings and optional members are left to
 * their owner (e.g. a string pointing into the caller's buffer). */
struct DDS_TypeDeallocationParams_t {
    DDS_Boolean delete_pointers;
    DDS_Boolean delete_optional_members;
};
#define DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT                                                       \
    { DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE }

#ifdef __cplusplus
}
#endif

#endif /* idlgen_TypeSupport_h */
