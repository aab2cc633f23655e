// ddsperf's data type, built as a type code so the benchmark programs can publish, subscribe and
// forward it as serialized samples without generated code:
// struct KeyedSeq { uint32 seq; @key uint32 keyval; sequence<octet> baggage; }, final.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Topic.h"
#include "xtypes/TypeCodeFactory.h"

namespace qel::bench {

inline const char *kKeyedSeqType = "KeyedSeq";

inline DDS_TypeCode *keyedSeqType() {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(f, kKeyedSeqType,
                                                            DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode *octets = DDS_TypeCodeFactory_create_sequence_tc(f, 0, &DDS_g_tc_octet, &ex);
    DDS_TypeCode_add_member(tc, "seq", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_ulong,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "keyval", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_ulong,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode_add_member(tc, "baggage", DDS_TYPECODE_MEMBER_ID_INVALID, octets,
                            DDS_TYPECODE_NONKEY_MEMBER, &ex);
    DDS_TypeCodeFactory_delete_tc(f, octets, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? tc : nullptr;
}

inline void deleteType(DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
}

// A participant on the domain with the type registered and the named topics created.
inline DDS_DomainParticipant *keyedSeqParticipant(int domain, const DDS_TypeCode *type,
                                                  const char *const *names, DDS_Topic **topics,
                                                  int count) {
    DDS_DomainParticipant *p = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, nullptr, nullptr, DDS_STATUS_MASK_NONE);
    if (p == nullptr ||
        DDS_DomainParticipant_register_type_code(p, kKeyedSeqType, type) != DDS_RETCODE_OK)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        topics[i] =
            DDS_DomainParticipant_create_topic(p, names[i], kKeyedSeqType, nullptr, nullptr, 0);
        if (topics[i] == nullptr)
            return nullptr;
    }
    return p;
}

// XCDR1 little-endian bytes of a sample with an empty baggage.
inline std::vector<DDS_Octet> keyedSeqBytes(uint32_t seq, uint32_t key) {
    std::vector<DDS_Octet> bytes(16, 0);
    bytes[1] = 0x01;
    std::memcpy(&bytes[4], &seq, 4);
    std::memcpy(&bytes[8], &key, 4);
    return bytes;
}

inline uint32_t keyedSeqSeq(const DDS_Octet *bytes, DDS_UnsignedLong length) {
    uint32_t seq = 0;
    if (length >= 8)
        std::memcpy(&seq, bytes + 4, 4);
    return seq;
}

} // namespace qel::bench
