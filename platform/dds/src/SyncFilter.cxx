// The synchronisation sample (written by hand in XCDR1, little-endian, as its type code
// describes it, so the filter reads its header at fixed offsets) and the replication filter.
// Cyclone's headers first: ours redefine some of its names.
#include "ContentFilter.hpp"

#include "dds/SyncFilter.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "DdsLog.hpp"
#include "LittleEndian.hpp"
#include "xtypes/TypeCodeFactory.h"

namespace {

using qel::dds::getU32;
using qel::dds::putU32;

// Offsets in the serialized sample (the 4-octet encapsulation header first).
constexpr size_t kInstance = 4;
// Follows the 16 octets of the instance: 4 + 16 = 20. The offsets below continue the same sum, so
// a change to one member moves all that come after it, and the member table in
// DDS_SyncSample_create_typecode must change with them.
constexpr size_t kWriter = 20;
constexpr size_t kSeqHigh = 36;
constexpr size_t kSeqLow = 40;
constexpr size_t kSource = 44;
constexpr size_t kRelatedSource = 60;
constexpr size_t kKind = 76;
// The kind takes one octet at 76. CDR aligns the 4-octet length to a multiple of 4, which leaves
// 77 to 79 as padding.
constexpr size_t kLength = 80;
// Also the smallest valid sample, one with an empty payload.
constexpr size_t kPayload = 84;

// A GUID of sixteen zero octets serves as "none", which DDS_SyncFilter_pass relies on for the
// related source.
bool guidIsZero(const DDS_Octet *g) {
    static const DDS_Octet zero[16] = {};
    return std::memcmp(g, zero, 16) == 0;
}

// The encoded record: "QRF1", self GUID, component count (4 octets, least significant first),
// per component source, provider, high and low, then the user filter's length and text.
constexpr char kMagic[4] = {'Q', 'R', 'F', '1'};
// 40 octets. With the 24 octets before the components and the 4 of the text length, a record
// without components or user filter takes 28, and one with a single component 68.
constexpr size_t kComponentSize = 16 + 16 + 4 + 4;

// A symbol's position is its 6-bit value; unbase64 depends on that when it subtracts pointers.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each 3 octets into 4 symbols of 6 bits. "QRF" is 0x515246, which splits into 20, 21, 9 and
// 6 and gives "UVJG".
std::string base64(const std::string &bytes) {
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for
    // fewer than two octets.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kBase64[(v >> s) & 63];
    }
    size_t rest = bytes.size() - i;
    // One octet left gives two symbols and "==", two give three symbols and "=". The unused low
    // bits stay zero, and the text length remains a multiple of 4.
    if (rest > 0) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict inverse of base64: line breaks, foreign characters and incomplete groups are refused.
// Octets are appended as they are decoded, so out may hold a partial result when this returns
// false.
bool unbase64(const char *text, std::string &out) {
    size_t n = std::strlen(text);
    if (n % 4 != 0)
        return false;
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            const char *at = c != '\0' ? std::strchr(kBase64, c) : nullptr;
            // Padding counts only as the third or fourth character of the last group. It still
            // shifts v, so the octets before it end up in their usual places.
            if (c == '=' && i + 4 == n && j >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            // The second test refuses a symbol after padding, as in "QQ=A".
            if (at == nullptr || pad > 0)
                return false;
            v = (v << 6) | static_cast<uint32_t>(at - kBase64);
        }
        // v holds 24 bits and each cast keeps the low 8. Two pads leave one octet to write, one
        // pad leaves two.
        out += static_cast<char>(v >> 16);
        if (pad < 2)
            out += static_cast<char>(v >> 8);
        if (pad < 1)
            out += static_cast<char>(v);
    }
    return true;
}

// The explicit length matters: a small number has zero octets, at which a C string append would
// stop.
void appendU32(std::string &s, uint32_t v) {
    DDS_Octet b[4];
    putU32(b, v);
    s.append(reinterpret_cast<const char *>(b), 4);
}

// Joins the halves into one number that can be compared directly: high 1 and low 5 give
// 4294967301. As low is unsigned, its top bit does not spread into the high half.
int64_t seqOf(DDS_Long high, DDS_UnsignedLong low) {
    return (static_cast<int64_t>(high) << 32) | low;
}

// The meta-fields of the SQL synchronisation filter and the sample members that hold them.
struct MetaField {
    const char *name;
    const char *member;
    // True when a comparison must be expanded octet by octet; false when replacing the name is
    // enough.
    bool guid;
};
// The first name that matches at a position wins. No name here is a prefix of another, so the
// order is free; keep it that way when adding one.
constexpr MetaField kMetaFields[] = {{"@si.wg.v", "writer_guid", true},
                                     {"@rsg.v", "related_source_guid", true},
                                     {"@sg.v", "source_guid", true},
                                     {"@si.sn.h", "sn_high", false},
                                     {"@si.sn.l", "sn_low", false}};

// May stop at the end of the string, where the callers' compare still accepts the index. The cast
// is needed because std::isspace is undefined for negative characters.
void skipSpace(const std::string &s, size_t &i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
}

// "&hex(<hexadecimal digits>)" at i: the GUID it stands for, the digits right-aligned ("&hex(0)"
// is the zero GUID).
bool hexGuid(const std::string &s, size_t &i, DDS_Octet (&guid)[16]) {
    static const char kOpen[] = "&hex(";
    if (s.compare(i, sizeof kOpen - 1, kOpen) != 0)
        return false;
    size_t at = i + sizeof kOpen - 1;
    const size_t end = s.find(')', at);
    // Between 1 and 32 digits, as 16 octets hold no more.
    if (end == std::string::npos || end == at || end - at > 32)
        return false;
    std::memset(guid, 0, 16);
    // Goes from the last digit to the first. Testing before decrementing ends the loop at the
    // opening bracket without the unsigned index wrapping.
    for (size_t k = end; k-- > at;) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[k])));
        const char *digit = std::strchr("0123456789ABCDEF", c);
        // std::strchr also finds the terminating zero, so a zero character in the text has to be
        // refused separately.
        if (c == '\0' || digit == nullptr)
            return false;
        // Counts digits from the right; even ones fill the low half of an octet, odd ones the high
        // half. For "&hex(1A2)" the 2 and the A make octet 15 0xA2, and the 1 makes octet 14 0x01.
        const size_t nibble = end - 1 - k;
        guid[15 - nibble / 2] |=
            static_cast<DDS_Octet>((digit - "0123456789ABCDEF") << (4 * (nibble % 2)));
    }
    // The position moves on success alone, while guid may already be partly filled after a
    // failure.
    i = end + 1;
    return true;
}

} // namespace

namespace qel::dds {

// Rewrites a filter in one pass from left to right, replacing meta-fields by sample members and
// copying the rest: "@si.sn.l > 5" becomes "sn_low > 5". On failure it returns false with the
// reason in error, and out holds just the part done so far.
bool syncSampleSql(const std::string &s, std::string &out, std::string &error) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\'') {
            // Quoted text is copied as it stands, a doubled quote included.
            const size_t end = s.find('\'', i + 1);
            if (end == std::string::npos) {
                error = "unterminated string";
                return false;
            }
            out.append(s, i, end + 1 - i);
            // A doubled quote needs no case of its own: the search stops at the first of the pair
            // and the next round starts a new literal at the second. Meta-field names inside
            // quotes are therefore left alone.
            i = end + 1;
            continue;
        }
        const MetaField *field = nullptr;
        for (const MetaField &f : kMetaFields) {
            if (s.compare(i, std::strlen(f.name), f.name) == 0) {
                field = &f;
                break;
            }
        }
        if (field == nullptr) {
            out += s[i++];
            continue;
        }
        i += std::strlen(field->name);
        // Sequence number halves are plain integers, so the operator and operand that follow are
        // copied unchanged by later rounds.
        if (!field->guid) {
            out += field->member;
            continue;
        }
        // A GUID compares only for (in)equality with a GUID literal: member by member.
        skipSpace(s, i);
        bool equal;
        if (s.compare(i, 1, "=") == 0) {
            equal = true;
            i += 1;
        } else if (s.compare(i, 2, "<>") == 0 || s.compare(i, 2, "!=") == 0) {
            equal = false;
            i += 2;
        } else {
            error = std::string(field->name) + " compares only with = or <>";
            return false;
        }
        skipSpace(s, i);
        DDS_Octet guid[16];
        if (!hexGuid(s, i, guid)) {
            error = std::string(field->name) + " compares only with &hex(<GUID>)";
            return false;
        }
        // The brackets keep the sixteen terms together beside other conditions and under NOT.
        // "@sg.v <> &hex(0)" becomes "NOT (source_guid[0] = 0 AND ... AND source_guid[15] = 0)".
        out += equal ? "(" : "NOT (";
        for (int k = 0; k < 16; ++k) {
            out += std::string(k == 0 ? "" : " AND ") + field->member + "[" + std::to_string(k) +
                   "] = " + std::to_string(guid[k]);
        }
        out += ")";
    }
    return true;
}

} // namespace qel::dds

extern "C" {

DDS_TypeCode *DDS_SyncSample_create_typecode(void) try {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_UnsignedLong sixteen = 16;
    DDS_TypeCode *guid = DDS_TypeCodeFactory_create_array_tc(f, &sixteen, 1, &DDS_g_tc_octet, &ex);
    DDS_TypeCode *bytes = DDS_TypeCodeFactory_create_sequence_tc(f, 0, &DDS_g_tc_octet, &ex);
    // A final type carries no member headers in XCDR1, which is what makes the fixed offsets
    // possible.
    DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(f, DDS_SYNC_SAMPLE_TYPE_NAME,
                                                            DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    // The members are listed in the order of the offsets above; reordering them would make the
    // type disagree with what DDS_SyncSample_serialize writes. The instance is the sole key.
    if (guid != nullptr && bytes != nullptr && tc != nullptr) {
        const struct {
            const char *name;
            const DDS_TypeCode *type;
            DDS_Boolean key;
        } members[] = {{"instance", guid, DDS_TYPECODE_KEY_MEMBER},
                       {"writer_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"sn_high", &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER},
                       {"sn_low", &DDS_g_tc_ulong, DDS_TYPECODE_NONKEY_MEMBER},
                       {"source_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"related_source_guid", guid, DDS_TYPECODE_NONKEY_MEMBER},
                       {"kind", &DDS_g_tc_octet, DDS_TYPECODE_NONKEY_MEMBER},
                       {"data", bytes, DDS_TYPECODE_NONKEY_MEMBER}};
        for (const auto &m : members)
            DDS_TypeCode_add_member(tc, m.name, DDS_TYPECODE_MEMBER_ID_INVALID, m.type, m.key, &ex);
    }
    DDS_TypeCodeFactory_delete_tc(f, guid, &ex);
    DDS_TypeCodeFactory_delete_tc(f, bytes, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DDS_TypeCodeFactory_delete_tc(f, tc, &ex);
        return nullptr;
    }
    return tc;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_UnsignedLong DDS_SyncSample_get_serialized_size(DDS_UnsignedLong length) try {
    // The size the caller must provide as buffer to DDS_SyncSample_serialize: a payload of 10
    // octets needs 94.
    return static_cast<DDS_UnsignedLong>(kPayload) + length;
}
QEL_DDS_C_BOUNDARY(0)

void DDS_SyncSample_serialize(const struct DDS_SyncSampleHeader *header, const DDS_Octet *payload,
                              DDS_UnsignedLong length, DDS_Octet *buffer) try {
    // Clears what is not written below: the first octet and the options of the encapsulation
    // header, and the padding after the kind.
    std::memset(buffer, 0, kPayload);
    buffer[1] = 0x01; // CDR_LE
    std::memcpy(buffer + kInstance, header->instance, 16);
    std::memcpy(buffer + kWriter, header->identity.writer_guid.value, 16);
    putU32(buffer + kSeqHigh, static_cast<uint32_t>(header->identity.sequence_number.high));
    putU32(buffer + kSeqLow, header->identity.sequence_number.low);
    std::memcpy(buffer + kSource, header->source_guid.value, 16);
    std::memcpy(buffer + kRelatedSource, header->related_source_guid.value, 16);
    buffer[kKind] = header->kind;
    putU32(buffer + kLength, length);
    // An empty payload may come with a null pointer, which std::memcpy must not be given even for
    // zero octets.
    if (length > 0)
        std::memcpy(buffer + kPayload, payload, length);
}
QEL_DDS_C_BOUNDARY()

DDS_Boolean DDS_SyncSample_deserialize(const DDS_Octet *buffer, DDS_UnsignedLong size,
                                       struct DDS_SyncSampleHeader *header,
                                       const DDS_Octet **payload, DDS_UnsignedLong *length) try {
    // The size is tested before the header octets are read. Other encapsulations, big-endian
    // included, are refused because getU32 reads little-endian.
    if (buffer == nullptr || size < kPayload || buffer[0] != 0 || buffer[1] != 0x01)
        return DDS_BOOLEAN_FALSE;
    const uint32_t n = getU32(buffer + kLength);
    // Subtracting cannot wrap, as size is at least kPayload here, whereas adding n to kPayload
    // could overflow in 32 bits. A sample of 94 octets allows n up to 10; extra octets after the
    // payload are tolerated.
    if (n > size - kPayload)
        return DDS_BOOLEAN_FALSE;
    // Outputs are written from here on, so a refused sample leaves them untouched. The payload is
    // not copied: the pointer returned leads into buffer and lasts as long as it does.
    std::memcpy(header->instance, buffer + kInstance, 16);
    std::memcpy(header->identity.writer_guid.value, buffer + kWriter, 16);
    header->identity.sequence_number.high = static_cast<DDS_Long>(getU32(buffer + kSeqHigh));
    header->identity.sequence_number.low = getU32(buffer + kSeqLow);
    std::memcpy(header->source_guid.value, buffer + kSource, 16);
    std::memcpy(header->related_source_guid.value, buffer + kRelatedSource, 16);
    header->kind = buffer[kKind];
    *payload = buffer + kPayload;
    *length = n;
    return DDS_BOOLEAN_TRUE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

void DDS_Filter_ReplicationFilter_initialize(struct DDS_Filter_ReplicationFilter *self) try {
    // All zero means no user filter, no components and a zero self GUID. It overwrites pointers
    // without freeing them, so it is for a fresh structure.
    std::memset(static_cast<void *>(self), 0, sizeof(*self));
}
QEL_DDS_C_BOUNDARY()

void DDS_Filter_ReplicationFilter_finalize(struct DDS_Filter_ReplicationFilter *self) try {
    // The structure must have been initialized, as its pointers are released. Clearing it
    // afterwards leaves no stale pointer, and it can be filled again.
    DDS_String_free(self->user_filter);
    delete[] self->source_components._buffer;
    DDS_Filter_ReplicationFilter_initialize(self);
}
QEL_DDS_C_BOUNDARY()

DDS_Boolean DDS_Filter_SourceComponentSeq_ensure_length(struct DDS_Filter_SourceComponentSeq *self,
                                                        DDS_Long length, DDS_Long maximum) try {
    // The maximum is just checked against the length; no spare room is reserved.
    DDSLog_precondition(self == nullptr || length < 0 || maximum < length,
                        return DDS_BOOLEAN_FALSE);
    // Allocates a new, zeroed array on each call, so earlier components are lost even if the
    // length stays the same. A length of 0 still gets one element. The old array is freed after
    // the allocation succeeds, so a failure keeps it.
    auto *buffer = new (std::nothrow) DDS_Filter_SourceComponent[length > 0 ? length : 1]();
    if (buffer == nullptr)
        return DDS_BOOLEAN_FALSE;
    delete[] self->_buffer;
    self->_buffer = buffer;
    self->_length = length;
    return DDS_BOOLEAN_TRUE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

struct DDS_Filter_SourceComponent *
DDS_Filter_SourceComponentSeq_get_reference(struct DDS_Filter_SourceComponentSeq *self,
                                            DDS_Long i) try {
    // The pointer returned stays valid until the next ensure_length or finalize on the same
    // sequence.
    DDSLog_precondition(self == nullptr || i < 0 || i >= self->_length, return nullptr);
    return &self->_buffer[i];
}
QEL_DDS_C_BOUNDARY(nullptr)

char *DDS_SyncFilter_encodeReplicationFilter(const struct DDS_Filter_ReplicationFilter *f) try {
    DDSLog_precondition(f == nullptr, return nullptr);
    // The length is passed because kMagic has no terminating zero.
    std::string bytes(kMagic, sizeof kMagic);
    bytes.append(reinterpret_cast<const char *>(f->self_guid.value), 16);
    appendU32(bytes, static_cast<uint32_t>(f->source_components._length));
    for (DDS_Long i = 0; i < f->source_components._length; ++i) {
        const DDS_Filter_SourceComponent &c = f->source_components._buffer[i];
        bytes.append(reinterpret_cast<const char *>(c.source_virtual_guid.value), 16);
        bytes.append(reinterpret_cast<const char *>(c.selected_remote_provider.value), 16);
        appendU32(bytes, static_cast<uint32_t>(c.last_published_virtual_sn.high));
        appendU32(bytes, c.last_published_virtual_sn.low);
    }
    // A missing user filter is written as empty text, and decoding turns empty text back into a
    // null pointer.
    const std::string user = f->user_filter != nullptr ? f->user_filter : "";
    appendU32(bytes, static_cast<uint32_t>(user.size()));
    bytes += user;
    // Base64 keeps the record whole as a C string, since its GUIDs and numbers may contain zero
    // octets. The caller owns the duplicate.
    return DDS_String_dup(base64(bytes).c_str());
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Boolean DDS_SyncFilter_decodeReplicationFilter(const char *text,
                                                   struct DDS_Filter_ReplicationFilter *f) try {
    DDSLog_precondition(text == nullptr || f == nullptr, return DDS_BOOLEAN_FALSE);
    // Drops what f held before the text is examined, so f must be initialized and its old contents
    // are gone even if the text is refused.
    DDS_Filter_ReplicationFilter_finalize(f);
    std::string bytes;
    // 24 octets are the magic, the self GUID and the count: 4 + 16 + 4. Less than that could not
    // be read at the offsets below.
    if (!unbase64(text, bytes) || bytes.size() < 24 || bytes.compare(0, 4, kMagic, 4) != 0)
        return DDS_BOOLEAN_FALSE;
    const auto *p = reinterpret_cast<const DDS_Octet *>(bytes.data());
    const size_t size = bytes.size();
    const uint32_t count = getU32(p + 20);
    size_t at = 24;
    // Dividing first bounds count, so the product in the second test cannot overflow. With 68
    // octets (68 - 24) / 40 allows one component, and the 4 that remain hold the text length.
    if (count > (size - at) / kComponentSize || size - at - count * kComponentSize < 4)
        return DDS_BOOLEAN_FALSE;
    const uint32_t userLength = getU32(p + at + count * kComponentSize);
    // The text must fill the rest exactly; both a cut record and trailing octets are refused.
    if (userLength != size - at - count * kComponentSize - 4)
        return DDS_BOOLEAN_FALSE;
    std::memcpy(f->self_guid.value, p + 4, 16);
    if (!DDS_Filter_SourceComponentSeq_ensure_length(
            &f->source_components, static_cast<DDS_Long>(count), static_cast<DDS_Long>(count)))
        return DDS_BOOLEAN_FALSE;
    // After the loop, at stands on the text length, which is why the user filter is read from at +
    // 4.
    for (uint32_t i = 0; i < count; ++i, at += kComponentSize) {
        DDS_Filter_SourceComponent &c = f->source_components._buffer[i];
        std::memcpy(c.source_virtual_guid.value, p + at, 16);
        std::memcpy(c.selected_remote_provider.value, p + at + 16, 16);
        c.last_published_virtual_sn.high = static_cast<DDS_Long>(getU32(p + at + 32));
        c.last_published_virtual_sn.low = getU32(p + at + 36);
    }
    if (userLength > 0) {
        f->user_filter = DDS_String_alloc(userLength);
        if (f->user_filter == nullptr)
            return DDS_BOOLEAN_FALSE;
        std::memcpy(f->user_filter, p + at + 4, userLength);
        // The record stores the text without a terminator.
        f->user_filter[userLength] = '\0';
    }
    return DDS_BOOLEAN_TRUE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_SyncFilter_pass(const struct DDS_Filter_ReplicationFilter *f,
                                const struct DDS_SyncSampleHeader *h) try {
    // Decides whether a sample goes to the reader described by f. A component for the sample's
    // writer settles it; otherwise the general rule at the end applies.
    DDSLog_precondition(f == nullptr || h == nullptr, return DDS_BOOLEAN_FALSE);
    const DDS_Octet *related = h->related_source_guid.value;
    for (DDS_Long i = 0; i < f->source_components._length; ++i) {
        const DDS_Filter_SourceComponent &c = f->source_components._buffer[i];
        // The first component for this writer decides, and later ones for the same writer are not
        // consulted.
        if (std::memcmp(h->identity.writer_guid.value, c.source_virtual_guid.value, 16) != 0)
            continue;
        // A provider that is the source itself means the source's own samples. Past the last
        // number the self GUID holds, a sample it put into circulation is one it lost: it
        // takes it back (the reader's redundancy filtering drops a copy it still has).
        const bool fromProvider =
            std::memcmp(c.selected_remote_provider.value, c.source_virtual_guid.value, 16) != 0 &&
            std::memcmp(related, c.selected_remote_provider.value, 16) == 0;
        // Needs an accepted route, either the chosen provider or no related source, and a number
        // beyond the last one published. With a last number of 7, sample 7 is refused and 8
        // passes.
        return (fromProvider || guidIsZero(related)) &&
               seqOf(h->identity.sequence_number.high, h->identity.sequence_number.low) >
                   seqOf(c.last_published_virtual_sn.high, c.last_published_virtual_sn.low);
    }
    // Without a component for the writer, a sample passes if it has no related source and does not
    // stem from the self GUID, so a reader is not sent its own samples.
    return guidIsZero(related) && std::memcmp(h->source_guid.value, f->self_guid.value, 16) != 0
               ? DDS_BOOLEAN_TRUE
               : DDS_BOOLEAN_FALSE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

} // extern "C"
