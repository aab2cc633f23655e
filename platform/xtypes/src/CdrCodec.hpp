#pragma once

// Sample encoding and decoding between value trees and XCDR bytes.

#include "CdrStream.hpp"
#include "DynamicDataImpl.hpp"

#include <map>
#include <string>
#include <vector>

namespace qel::xtypes {

// Encapsulation kind of a type in a representation and byte order.
uint16_t encapsulationId(const DDS_TypeCode *type, bool xcdr2, bool bigEndian);

// Appends header, payload and final padding to out (NULL: only counts). Returns the size.
size_t encodeSample(const Node &node, const DDS_TypeCode *type, bool xcdr2, bool bigEndian,
                    bool keyOnly, std::vector<uint8_t> *out);
// Payload only, into an existing writer.
void encodeValue(CdrWriter &w, const Node &node, const DDS_TypeCode *type, bool keyOnly);
// Key members one after another with no DHEADER or member headers: the form of key-only
// samples and of key hashes. Nested structs give their own keys, or all members if keyless.
void encodeKeyFields(CdrWriter &w, const Node &node, const DDS_TypeCode *type);

// The members a reader of a sample needs, by index (a struct's allMembers, a union's members);
// all of a member whose selection is whole or that is selected as an element holder.
struct Selection {
    bool whole = false;
    std::map<uint32_t, Selection> members;
};

// Decodes a buffer with header into node; on failure node is unchanged. keysOnlyStored skips
// storing the non-key members of a full sample (they are still checked). With a selection, only
// the members it names are stored; the others are checked and keep their defaults.
bool decodeSample(const uint8_t *data, size_t size, const DDS_TypeCode *type, bool keyOnly,
                  Node &node, std::string &error, bool keysOnlyStored = false,
                  const Selection *selection = nullptr);

// Key hash of the key members of a value.
void keyHashOf(const Node &node, const DDS_TypeCode *type, uint8_t hash[16]);

} // namespace qel::xtypes
