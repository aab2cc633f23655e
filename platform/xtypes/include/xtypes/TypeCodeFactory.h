/*
 * Gives C callers one interface for making, copying and deleting type codes. The factory comes
 * from DDS_TypeCodeFactory_get_instance and goes into each later call as self; the creating,
 * cloning and deleting calls also take an ex for reporting an exception code. Composite types are
 * built from the inside out: a sequence, array, alias or union takes an existing type code as its
 * element, original or discriminator type.
 */
#ifndef XTYPES_TYPECODEFACTORY_H
#define XTYPES_TYPECODEFACTORY_H

/* Creates, clones and deletes type codes. Type codes made here are owned by the caller, who
 * deletes them with DDS_TypeCodeFactory_delete_tc; the primitive ones are shared constants. */

#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Only declared here, so callers can hold a pointer to a factory but cannot make or copy one
   themselves. */
typedef struct DDS_TypeCodeFactory DDS_TypeCodeFactory;

DDS_TypeCodeFactory *DDS_TypeCodeFactory_get_instance(void);

/* The result is const because one constant may serve as element or member type in many type codes
   at once. */
const DDS_TypeCode *DDS_TypeCodeFactory_get_primitive_tc(DDS_TypeCodeFactory *self,
                                                         DDS_TCKind kind);
/* The parameters name no members of the struct's own; those are added to the returned type code
   afterwards. */
DDS_TypeCode *DDS_TypeCodeFactory_create_struct_tc(DDS_TypeCodeFactory *self, const char *name,
                                                   DDS_ExtensibilityKind extensibility,
                                                   const DDS_TypeCode *base,
                                                   DDS_ExceptionCode_t *ex);
DDS_TypeCode *DDS_TypeCodeFactory_create_union_tc(DDS_TypeCodeFactory *self, const char *name,
                                                  DDS_ExtensibilityKind extensibility,
                                                  const DDS_TypeCode *discriminator_type,
                                                  DDS_ExceptionCode_t *ex);
/* bit_bound 0 means 32. */
DDS_TypeCode *DDS_TypeCodeFactory_create_enum_tc(DDS_TypeCodeFactory *self, const char *name,
                                                 DDS_UnsignedShort bit_bound,
                                                 DDS_ExceptionCode_t *ex);
DDS_TypeCode *DDS_TypeCodeFactory_create_alias_tc(DDS_TypeCodeFactory *self, const char *name,
                                                  const DDS_TypeCode *original_type,
                                                  DDS_ExceptionCode_t *ex);
DDS_TypeCode *DDS_TypeCodeFactory_create_string_tc(DDS_TypeCodeFactory *self,
                                                   DDS_UnsignedLong bound, DDS_ExceptionCode_t *ex);
DDS_TypeCode *DDS_TypeCodeFactory_create_wstring_tc(DDS_TypeCodeFactory *self,
                                                    DDS_UnsignedLong bound,
                                                    DDS_ExceptionCode_t *ex);
DDS_TypeCode *DDS_TypeCodeFactory_create_sequence_tc(DDS_TypeCodeFactory *self,
                                                     DDS_UnsignedLong bound,
                                                     const DDS_TypeCode *element_type,
                                                     DDS_ExceptionCode_t *ex);
/* dimensions points to dimension_count lengths, so a 3 by 4 array is one call with {3, 4} and a
   count of 2, not an array of arrays. */
DDS_TypeCode *DDS_TypeCodeFactory_create_array_tc(DDS_TypeCodeFactory *self,
                                                  const DDS_UnsignedLong *dimensions,
                                                  DDS_UnsignedLong dimension_count,
                                                  const DDS_TypeCode *element_type,
                                                  DDS_ExceptionCode_t *ex);
/* Turns a const type code, which the holder may not delete, into a copy that is the caller's own
   to change and delete. */
DDS_TypeCode *DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory *self, const DDS_TypeCode *tc,
                                           DDS_ExceptionCode_t *ex);
/* Deleting a primitive type code or NULL does nothing. */
void DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory *self, DDS_TypeCode *tc,
                                   DDS_ExceptionCode_t *ex);

#ifdef __cplusplus
}
#endif

#endif
