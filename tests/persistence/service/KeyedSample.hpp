// The persisted-topic tests' application type, as the typed peer defines it, for the test and the
// peers made with our DDS layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qel/dds/DdsTypes.h"
#include "xtypes/TypeCodeFactory.h"

namespace qel::persistence::testing {

constexpr const char *kKeyedTypeName = "persist::Keyed";

// persist::Keyed: @appendable { @key long id; string<32> name; long value; }.
inline DDS_TypeCode *keyedType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(
        f, kKeyedTypeName, DDS_EXTENSIBLE_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode *str = DDS_TypeCodeFactory_create_string_tc(f, 32, &ex);
    DDS_TypeCode_add_member(tc, "id", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "name", DDS_TYPECODE_MEMBER_ID_INVALID, str,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "value", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCodeFactory_delete_tc(f, str, &ex);
    return tc;
}

struct KeyedValue {
    int32_t id;
    int32_t value;
};

// The id and value of a serialized persist::Keyed sample, in XCDR2: header, DHEADER, id, name
// (length, text), value.
inline KeyedValue keyedValue(const unsigned char *b) {
    KeyedValue v;
    int32_t length;
    std::memcpy(&v.id, b + 8, 4);
    std::memcpy(&length, b + 12, 4);
    std::memcpy(&v.value, b + 16 + ((length + 3) & ~3), 4);
    return v;
}

// persist::Keyed {id, "s<id>", value} in XCDR2, as the peer's writer sends it.
inline std::vector<DDS_Octet> keyedBytes(int id, int value) {
    std::vector<DDS_Octet> body;
    auto put32 = [&body](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            body.push_back(static_cast<DDS_Octet>(v >> (8 * i)));
        }
    };
    const std::string name = "s" + std::to_string(id);
    put32(static_cast<uint32_t>(id));
    put32(static_cast<uint32_t>(name.size() + 1));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    while (body.size() % 4 != 0) {
        body.push_back(0);
    }
    put32(static_cast<uint32_t>(value));
    std::vector<DDS_Octet> sample = {0x00, 0x09, 0x00, 0x00};
    for (int i = 0; i < 4; ++i) {
        sample.push_back(static_cast<DDS_Octet>(body.size() >> (8 * i)));
    }
    sample.insert(sample.end(), body.begin(), body.end());
    return sample;
}

inline std::string guidHex(const DDS_GUID_t &guid) {
    char hex[33];
    for (int k = 0; k < 16; ++k)
        std::snprintf(hex + 2 * k, 3, "%02x", guid.value[k]);
    return hex;
}

} // namespace qel::persistence::testing
