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
bool typesEqual(const DDS_TypeCode *a, const DDS_TypeCode *b);
DDS_TypeCode *cloneType(const DDS_TypeCode *type);
void deleteType(DDS_TypeCode *type);
// XCDR for final types, XCDR2 for types that can evolve.
DDS_DataRepresentationId_t defaultRepresentation(const DDS_TypeCode *type);

} // namespace qel::dds::glue
