#ifndef XTYPES_TYPEOBJECT_H
#define XTYPES_TYPEOBJECT_H

/* XTypes type objects: what DDS programs exchange in discovery to describe their types. A
 * DDS_TypeObject holds the complete and minimal type objects of a type and of every type it
 * uses, so it converts to a type code on its own. */

#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DDS_TypeObject DDS_TypeObject;
typedef struct DDS_TypeObjectFactory DDS_TypeObjectFactory;

/* NULL for types that type objects cannot describe (e.g. recursive ones), and when memory runs
 * out. */
DDS_TypeObject *DDS_TypeObject_create_from_typecode(const DDS_TypeCode *type);
/* The same; *retcode says why there is none: DDS_RETCODE_UNSUPPORTED for a type that type
 * objects cannot describe, DDS_RETCODE_OUT_OF_RESOURCES when memory ran out (DDS_RETCODE_OK
 * with a result). */
DDS_TypeObject *DDS_TypeObject_create_from_typecode_w_retcode(const DDS_TypeCode *type,
                                                              DDS_ReturnCode_t *retcode);
void DDS_TypeObject_delete(DDS_TypeObject *self);
/* A new type code the caller deletes with DDS_TypeCodeFactory_delete_tc; NULL on failure. */
DDS_TypeCode *DDS_TypeObject_convert_to_typecode(const DDS_TypeObject *self);

/* Self-contained serialized form (its type information and type mapping), read back by
 * DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer. */
DDS_UnsignedLong DDS_TypeObject_get_serialized_size(const DDS_TypeObject *self);
/* *length: room in buffer on entry, bytes written on return. */
DDS_ReturnCode_t DDS_TypeObject_serialize(const DDS_TypeObject *self, char *buffer,
                                          DDS_UnsignedLong *length);

/* The standard's wire forms (XCDR2 little-endian, no encapsulation header), as discovery
 * carries them: TypeInformation, TypeMapping, and the complete TypeIdentifier of the type.
 * buffer NULL: *length becomes the size needed. */
DDS_ReturnCode_t DDS_TypeObject_get_type_information(const DDS_TypeObject *self, char *buffer,
                                                     DDS_UnsignedLong *length);
DDS_ReturnCode_t DDS_TypeObject_get_type_mapping(const DDS_TypeObject *self, char *buffer,
                                                 DDS_UnsignedLong *length);
DDS_ReturnCode_t DDS_TypeObject_get_type_identifier(const DDS_TypeObject *self, char *buffer,
                                                    DDS_UnsignedLong *length);

DDS_TypeObjectFactory *DDS_TypeObjectFactory_new(void);
void DDS_TypeObjectFactory_delete(DDS_TypeObjectFactory *self);
DDS_TypeObject *DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
    DDS_TypeObjectFactory *self, const char *buffer, DDS_UnsignedLong length);
/* From a TypeInformation and the TypeMapping holding the complete type objects it refers to;
 * every type object is checked against its hash. error (if not NULL) says why on failure. */
DDS_TypeObject *DDS_TypeObjectFactory_create_typeobject_from_type_information(
    DDS_TypeObjectFactory *self, const char *type_information, DDS_UnsignedLong information_length,
    const char *type_mapping, DDS_UnsignedLong mapping_length, char *error, size_t error_size);

/* From serialized complete TypeObjects (XCDR2 little-endian, DHEADER first: the bytes the
 * standard hashes), the type's own first, then those of every type it uses, e.g. as resolved one
 * by one in discovery. */
DDS_TypeObject *DDS_TypeObjectFactory_create_typeobject_from_type_objects(
    DDS_TypeObjectFactory *self, const char *const *type_objects, const DDS_UnsignedLong *lengths,
    DDS_UnsignedLong count, char *error, size_t error_size);

typedef struct DDS_TypeObjectAssignabilityProperty {
    DDS_Boolean ignoreMemberNames;
    DDS_Boolean ignoreEnumLiteralNames;
    DDS_Boolean ignoreSequenceBounds;
    DDS_Boolean ignoreStringBounds;
    DDS_Boolean preventTypeWidening;
    DDS_Boolean useXcdr2;
    DDS_Boolean zeroBoundAsUnbounded;
    DDS_Boolean useTypeObjectV1Rules;
    DDS_Boolean strictBoundEqualityChecking;
} DDS_TypeObjectAssignabilityProperty;

/* Whether samples of source can be read as target. */
DDS_Boolean
DDS_TypeObject_is_assignable_w_property(const DDS_TypeObject *target, const DDS_TypeObject *source,
                                        const DDS_TypeObjectAssignabilityProperty *property);

#ifdef __cplusplus
}
#endif

#endif
