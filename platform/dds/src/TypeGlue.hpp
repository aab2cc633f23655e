// What the DDS layer needs from the type system, in one place.
#pragma once

#include <cstdint>
#include <vector>

#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCode.h"

namespace qel::dds::glue {

// The 16-byte key hash of a serialized sample (or key-only buffer); zeros for keyless types.
bool keyHash(const DDS_TypeCode *type, const unsigned char *buf, uint32_t len, bool keyOnly,
             unsigned char out[16]);
// The key-only buffer of a full serialized sample, in the sample's encoding.
bool keyOnlyBuffer(const DDS_TypeCode *type, const unsigned char *buf, uint32_t len,
                   std::vector<unsigned char> &out);
// Representation (XCDR or XCDR2) and byte order of an encapsulation header.
bool encapsulationInfo(const unsigned char *buf, uint32_t len, DDS_DataRepresentationId_t &rep,
                       bool &bigEndian);
bool isKeyed(const DDS_TypeCode *type);

// Where a struct's keys sit when every member up to its last key is a primitive: the key hash and
// the key-only buffer are then read from fixed offsets, without decoding. Offsets count from the
// payload (after the encapsulation header), in XCDR and XCDR2; hash is where the key goes in the
// hash, which is also where it sits in an XCDR2 key-only payload; key1 is where it sits in an
// XCDR key-only payload.
struct FixedKeyField {
    uint32_t xcdr1;
    uint32_t xcdr2;
    uint32_t hash;
    uint32_t key1;
    uint32_t size;
};
struct FixedKeys {
    bool usable = false;
    bool appendable = false; // XCDR2 payload starts with a DHEADER
    uint32_t xcdr1End = 0;   // payload bytes the keys need
    uint32_t xcdr2End = 0;
    uint32_t key1End = 0; // key-only payload bytes before padding, XCDR and XCDR2
    uint32_t key2End = 0;
    std::vector<FixedKeyField> fields;
};
FixedKeys fixedKeys(const DDS_TypeCode *type);
// The key hash of a full sample by the fixed offsets; false when the sample's encoding or size
// does not fit them (then it must be decoded).
bool fixedKeyHash(const FixedKeys &keys, const unsigned char *buf, uint32_t len,
                  unsigned char out[16]);
// Room for any key-only buffer read by fixed offsets: the header and keys of at most 16 octets,
// each padded by less than its size in XCDR.
constexpr uint32_t kFixedKeyOnlyMax = 4 + 32;
// The key-only buffer of a full sample by the fixed offsets, byte for byte what keyOnlyBuffer
// makes of it, into out; its size, or 0 when the sample's encoding or size does not fit them.
uint32_t fixedKeyOnlyBuffer(const FixedKeys &keys, const unsigned char *buf, uint32_t len,
                            unsigned char out[kFixedKeyOnlyMax]);
// Whether two type codes describe the same type (a null one only another null one); unknown
// when telling ran out of memory, which is logged.
enum class TypeMatch { same, different, unknown };
TypeMatch typesMatch(const DDS_TypeCode *a, const DDS_TypeCode *b);
DDS_TypeCode *cloneType(const DDS_TypeCode *type);
void deleteType(DDS_TypeCode *type);
// XCDR for final types, XCDR2 for types that can evolve.
DDS_DataRepresentationId_t defaultRepresentation(const DDS_TypeCode *type);

// XTypes type objects, in the form idlc embeds in its output and Cyclone exchanges: the
// TypeInformation and the TypeMapping (the type and its dependencies), each XCDR2
// little-endian without encapsulation header.
//   typeObjectsOf: those of our type code (what our sertype announces); false when type objects
//   cannot describe the type (then it is matched by name only); std::bad_alloc when memory runs
//   out (a type that would be announced is never silently matched by name only).
//   typeCodeFromTypeObjects: the type code they describe (owned by the caller); NULL when the
//   type system cannot convert them.
bool typeObjectsOf(const DDS_TypeCode *type, std::vector<unsigned char> &typeInformation,
                   std::vector<unsigned char> &typeMapping);
DDS_TypeCode *typeCodeFromTypeObjects(const unsigned char *typeInformation, uint32_t infoSize,
                                      const unsigned char *typeMapping, uint32_t mapSize);

} // namespace qel::dds::glue
