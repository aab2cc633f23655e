#pragma once

// XTypes type objects (the standard's TypeObject, TypeIdentifier, TypeInformation and
// TypeMapping) made from and turned into our type codes.

#include "CdrStream.hpp"
#include "TypeCodeImpl.hpp"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::xtypes::xt {

using Bytes = std::vector<uint8_t>;
using Hash = std::array<uint8_t, 14>;

constexpr uint8_t TK_NONE = 0x00, TK_BOOLEAN = 0x01, TK_BYTE = 0x02, TK_INT16 = 0x03,
                  TK_INT32 = 0x04, TK_INT64 = 0x05, TK_UINT16 = 0x06, TK_UINT32 = 0x07,
                  TK_UINT64 = 0x08, TK_FLOAT32 = 0x09, TK_FLOAT64 = 0x0A, TK_FLOAT128 = 0x0B,
                  TK_INT8 = 0x0C, TK_UINT8 = 0x0D, TK_CHAR8 = 0x10, TK_CHAR16 = 0x11,
                  TK_STRING8 = 0x20, TK_STRING16 = 0x21, TK_ALIAS = 0x30, TK_ENUM = 0x40,
                  TK_BITMASK = 0x41, TK_STRUCTURE = 0x51, TK_UNION = 0x52, TK_SEQUENCE = 0x60,
                  TK_ARRAY = 0x61, TK_MAP = 0x62;
constexpr uint8_t TI_STRING8_SMALL = 0x70, TI_STRING8_LARGE = 0x71, TI_STRING16_SMALL = 0x72,
                  TI_STRING16_LARGE = 0x73, TI_PLAIN_SEQUENCE_SMALL = 0x80,
                  TI_PLAIN_SEQUENCE_LARGE = 0x81, TI_PLAIN_ARRAY_SMALL = 0x90,
                  TI_PLAIN_ARRAY_LARGE = 0x91;
constexpr uint8_t EK_MINIMAL = 0xF1, EK_COMPLETE = 0xF2, EK_BOTH = 0xF3;

constexpr uint16_t FLAG_TRY_CONSTRUCT1 = 0x0001, FLAG_IS_EXTERNAL = 0x0004,
                   FLAG_IS_OPTIONAL = 0x0008, FLAG_IS_MUST_UNDERSTAND = 0x0010,
                   FLAG_IS_KEY = 0x0020, FLAG_IS_DEFAULT = 0x0040;
constexpr uint16_t TYPE_IS_FINAL = 0x0001, TYPE_IS_APPENDABLE = 0x0002, TYPE_IS_MUTABLE = 0x0004,
                   TYPE_IS_NESTED = 0x0008, TYPE_IS_AUTOID_HASH = 0x0010;

struct TypeId {
    uint8_t kind = TK_NONE;
    uint32_t bound = 0;          // strings, sequences
    std::vector<uint32_t> dims;  // arrays
    uint8_t equivKind = EK_BOTH; // plain collections
    uint16_t elementFlags = 0;   // plain collections
    std::shared_ptr<TypeId> element;
    Hash hash{}; // EK_MINIMAL, EK_COMPLETE

    bool isHashed() const { return kind == EK_MINIMAL || kind == EK_COMPLETE; }
};

void writeTypeId(CdrWriter &w, const TypeId &id);
bool readTypeId(CdrReader &r, TypeId &id, int depth = 0);

// Type objects of a type and every type it uses, minimal and complete.
struct TypeObjectSet {
    TypeId minimalTop, completeTop;
    // Serialized TypeObjects (XCDR2 little-endian, DHEADER included: the bytes that are hashed).
    std::map<Hash, Bytes> minimal, complete;
    std::map<Hash, Hash> completeToMinimal;
    // Dependency order of the hashed types below the top one, as first reached.
    std::vector<Hash> minimalDeps, completeDeps;
};

// Builds the set for a type code; false with error for kinds type objects cannot carry.
bool buildTypeObjects(const DDS_TypeCode *tc, TypeObjectSet &out, std::string &error);
Bytes typeInformation(const TypeObjectSet &set);
Bytes typeMapping(const TypeObjectSet &set);
// Reads TypeInformation and TypeMapping bytes (XCDR2 little-endian, no header) back into a set
// (complete objects only are required).
bool parseTypeInformationAndMapping(const uint8_t *info, size_t infoSize, const uint8_t *map,
                                    size_t mapSize, TypeObjectSet &out, std::string &error);
// Our type code for the complete top type; NULL with error when something is missing or bad.
TypeCodePtr toTypeCode(const TypeObjectSet &set, std::string &error);

} // namespace qel::xtypes::xt
