// Durations, times, GUIDs, instance handles, return-code and policy names, basic sequences.
#include "dds/Infrastructure.h"

#include <climits>
#include <cstring>

#include "DdsLog.hpp"
#include "SequenceImpl.hpp"
#include "osapi/Heap.h"

namespace {

// Element hooks that let the sequence macro own heap strings: each slot holds its own duplicate,
// so sequences don't share characters through these hooks. init and copy report a failed
// duplication as false.
struct StringTraits {
    // An initialised slot holds an allocated empty string rather than null, so later code can read
    // or replace it like any other element.
    static bool init(char **e) { return (*e = DDS_String_dup("")) != nullptr; }
    // Overwrites the destination pointer without freeing what it held, so a live string there must
    // be released first. A null source is stored as an empty string, so null and "" become the
    // same element after a copy.
    static bool copy(char **dst, char *const *src) {
        *dst = DDS_String_dup(*src != nullptr ? *src : "");
        return *dst != nullptr;
    }
    // Clears the slot after freeing it, so no dangling pointer stays in the buffer.
    static void fini(char **e) {
        DDS_String_free(*e);
        *e = nullptr;
    }
};

// Typed long long so that products with a 32-bit seconds field are computed in 64 bits.
constexpr long long kNanosPerSec = 1000000000LL;

// Bytewise equality for sequences of plain elements. It suits element types without padding, since
// memcmp would also compare padding bytes. Two null sequences are equal, while a null one differs
// from an existing empty one.
template <typename Seq> DDS_Boolean podSeqEquals(const Seq *left, const Seq *right) {
    if (left == nullptr || right == nullptr)
        return left == right;
    if (left->_length != right->_length)
        return DDS_BOOLEAN_FALSE;
    // The length test comes first because an empty sequence may have no buffer, and memcmp must
    // not be given null pointers even for zero bytes.
    return left->_length == 0 ||
           std::memcmp(left->_contiguous_buffer, right->_contiguous_buffer,
                       sizeof(*left->_contiguous_buffer) * static_cast<size_t>(left->_length)) == 0;
}

} // namespace

// Each use generates the functions of one sequence type from its element type and traits. Plain
// elements use PodTraits; DDS_StringSeq needs StringTraits because its elements are owned
// pointers.
QEL_DDS_SEQUENCE_DEFINE(DDS_OctetSeq, DDS_Octet, qel::dds::PodTraits<DDS_Octet>)
QEL_DDS_SEQUENCE_DEFINE(DDS_CharSeq, DDS_Char, qel::dds::PodTraits<DDS_Char>)
QEL_DDS_SEQUENCE_DEFINE(DDS_LongSeq, DDS_Long, qel::dds::PodTraits<DDS_Long>)
QEL_DDS_SEQUENCE_DEFINE(DDS_InstanceHandleSeq, DDS_InstanceHandle_t,
                        qel::dds::PodTraits<DDS_InstanceHandle_t>)
QEL_DDS_SEQUENCE_DEFINE(DDS_GUIDSeq, DDS_GUID_t, qel::dds::PodTraits<DDS_GUID_t>)
QEL_DDS_SEQUENCE_DEFINE(DDS_DataRepresentationIdSeq, DDS_DataRepresentationId_t,
                        qel::dds::PodTraits<DDS_DataRepresentationId_t>)
QEL_DDS_SEQUENCE_DEFINE(DDS_StringSeq, char *, StringTraits)

extern "C" {

// Has the same bytes as DDS_GUID_AUTO, so a comparison by value can't tell the two apart; the
// meaning depends on where the GUID is used.
const DDS_GUID_t DDS_GUID_UNKNOWN = {{0}};
const DDS_GUID_t DDS_GUID_AUTO = {{0}};
// What makes this handle nil is the final 0, the isValid flag. The key hash length is 16 even
// here, so the length says nothing about validity.
const DDS_InstanceHandle_t DDS_HANDLE_NIL = {{{0}, 16}, 0};
// A signed high word and an unsigned low word: read together as 64 bits they are -1, which sorts
// below DDS_SEQUENCE_NUMBER_ZERO.
const DDS_SequenceNumber_t DDS_SEQUENCE_NUMBER_UNKNOWN = {-1, 0xffffffffu};
const DDS_SequenceNumber_t DDS_SEQUENCE_NUMBER_ZERO = {0, 0};
// The largest positive signed 64-bit value, 2^63 - 1, split into its two words.
const DDS_SequenceNumber_t DDS_SEQUENCE_NUMBER_MAX = {0x7fffffff, 0xffffffffu};
// An all-zero GUID with the unknown sequence number. DDS_AUTO_SAMPLE_IDENTITY has the same value,
// so these two can't be told apart by content either.
const DDS_SampleIdentity_t DDS_UNKNOWN_SAMPLE_IDENTITY = {{{0}}, {-1, 0xffffffffu}};
const DDS_SampleIdentity_t DDS_AUTO_SAMPLE_IDENTITY = {{{0}}, {-1, 0xffffffffu}};

// Both fields must hold their infinite markers; a duration with just one of them counts as finite.
// Null is not infinite.
DDS_Boolean DDS_Duration_is_infinite(const DDS_Duration_t *self) try {
    return self != nullptr && self->sec == DDS_DURATION_INFINITE_SEC &&
           self->nanosec == DDS_DURATION_INFINITE_NSEC;
}
// The function's body is a try block, and this macro supplies the handlers that must follow it.
// Its argument is the result for the failure case, so it has to fit the return type; void
// functions pass nothing.
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_Duration_is_zero(const DDS_Duration_t *self) try {
    return self != nullptr && self->sec == 0 && self->nanosec == 0;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_LongLong DDS_Duration_to_nanosecs(const DDS_Duration_t *self) try {
    // Null counts as a zero duration, which also decides how DDS_Duration_compare orders it.
    if (self == nullptr)
        return 0;
    // Infinity is mapped before the arithmetic, since multiplying its marker fields would give an
    // ordinary finite number. DDS_Duration_from_nanosecs turns LLONG_MAX back into infinity.
    if (DDS_Duration_is_infinite(self))
        return LLONG_MAX;
    // Widening the seconds before multiplying keeps the product from overflowing 32 bits: {3, 5}
    // gives 3000000005.
    return static_cast<long long>(self->sec) * kNanosPerSec + self->nanosec;
}
QEL_DDS_C_BOUNDARY(0)

DDS_Duration_t DDS_Duration_from_nanosecs(DDS_LongLong nanosecs) try {
    // Values whose whole seconds reach the infinite marker saturate to infinity, so the narrowing
    // cast below can't wrap a large positive count into a wrong one.
    if (nanosecs == LLONG_MAX || nanosecs / kNanosPerSec >= DDS_DURATION_INFINITE_SEC)
        return DDS_Duration_t DDS_DURATION_INFINITE;
    long long sec = nanosecs / kNanosPerSec;
    long long ns = nanosecs % kNanosPerSec;
    // C++ division truncates towards zero, so a negative input can leave a negative remainder,
    // which the unsigned field can't hold. Borrowing one second fixes this: -1 gives sec 0 and ns
    // -1, then sec -1 and ns 999999999, which DDS_Duration_to_nanosecs converts back to -1.
    if (ns < 0) {
        ns += kNanosPerSec;
        --sec;
    }
    return DDS_Duration_t{static_cast<DDS_Long>(sec), static_cast<DDS_UnsignedLong>(ns)};
}
QEL_DDS_C_BOUNDARY(DDS_Duration_t DDS_DURATION_ZERO)

int DDS_Duration_compare(const DDS_Duration_t *left, const DDS_Duration_t *right) try {
    // Comparing totals rather than fields makes {1, 0} equal to {0, 1000000000}. Infinity becomes
    // LLONG_MAX, so it sorts after finite durations and equals itself.
    long long l = DDS_Duration_to_nanosecs(left), r = DDS_Duration_to_nanosecs(right);
    return l < r ? -1 : (l > r ? 1 : 0);
}
QEL_DDS_C_BOUNDARY(0)

DDS_Boolean DDS_Time_is_invalid(const DDS_Time_t *self) try {
    // A time is valid only with non-negative seconds and a nanosecond part below one full second.
    // Unlike the conversions, which read null as 0, this test treats null as invalid.
    return self == nullptr || self->sec < 0 || self->nanosec >= 1000000000u;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_TRUE)

DDS_LongLong DDS_Time_to_nanosecs(const DDS_Time_t *self) try {
    if (self == nullptr)
        return 0;
    // There is no validity check here: an invalid time is converted by the same arithmetic, so
    // callers who care must ask DDS_Time_is_invalid first.
    return static_cast<long long>(self->sec) * kNanosPerSec + self->nanosec;
}
QEL_DDS_C_BOUNDARY(0)

DDS_LongLong DDS_Time_to_millisecs(const DDS_Time_t *self) try {
    if (self == nullptr)
        return 0;
    // The nanosecond part is truncated, not rounded: {1, 999999999} gives 1000 + 999 = 1999.
    return static_cast<long long>(self->sec) * 1000 + self->nanosec / 1000000;
}
QEL_DDS_C_BOUNDARY(0)

DDS_Time_t DDS_Time_from_nanosecs(DDS_LongLong nanosecs) try {
    // Times before zero have no valid form, so they become the invalid time instead of borrowing a
    // second as durations do.
    if (nanosecs < 0)
        return DDS_Time_t DDS_TIME_INVALID;
    // Seconds beyond the signed 32-bit range saturate to the maximum time. Without this the cast
    // below would wrap.
    if (nanosecs / kNanosPerSec > 0x7fffffffLL)
        return DDS_Time_t DDS_TIME_MAX;
    // Both parts are non-negative here, so no borrow is needed: 1500000000 gives {1, 500000000}.
    return DDS_Time_t{static_cast<DDS_Long>(nanosecs / kNanosPerSec),
                      static_cast<DDS_UnsignedLong>(nanosecs % kNanosPerSec)};
}
QEL_DDS_C_BOUNDARY(DDS_Time_t DDS_TIME_INVALID)

int DDS_Time_compare(const DDS_Time_t *left, const DDS_Time_t *right) try {
    // A null time compares as zero, so it equals a time of {0, 0}, and times with negative seconds
    // sort before it.
    long long l = DDS_Time_to_nanosecs(left), r = DDS_Time_to_nanosecs(right);
    return l < r ? -1 : (l > r ? 1 : 0);
}
QEL_DDS_C_BOUNDARY(0)

DDS_Boolean DDS_GUID_equals(const DDS_GUID_t *left, const DDS_GUID_t *right) try {
    // Any null makes this false, even when both are null, whereas DDS_GUID_compare returns 0 for
    // two nulls. The two functions are therefore not interchangeable for null arguments.
    return left != nullptr && right != nullptr && std::memcmp(left->value, right->value, 16) == 0;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

int DDS_GUID_compare(const DDS_GUID_t *left, const DDS_GUID_t *right) try {
    // Null sorts before every GUID, and two nulls are equal, which keeps the order total.
    if (left == nullptr || right == nullptr)
        return left == right ? 0 : (left == nullptr ? -1 : 1);
    int c = std::memcmp(left->value, right->value, 16);
    // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. The order is
    // that of unsigned bytes, first byte first.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
QEL_DDS_C_BOUNDARY(0)

void DDS_GUID_copy(DDS_GUID_t *self, const DDS_GUID_t *other) try {
    if (self != nullptr && other != nullptr)
        *self = *other;
}
QEL_DDS_C_BOUNDARY()

void DDS_GUID_zero(DDS_GUID_t *self) try {
    if (self != nullptr)
        std::memset(self->value, 0, 16);
}
QEL_DDS_C_BOUNDARY()

DDS_Boolean DDS_InstanceHandle_equals(const DDS_InstanceHandle_t *left,
                                      const DDS_InstanceHandle_t *right) try {
    // Takes its null rule from the comparison: two null handles are equal, unlike two null GUIDs
    // in DDS_GUID_equals.
    return DDS_InstanceHandle_compare(left, right) == 0;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

int DDS_InstanceHandle_compare(const DDS_InstanceHandle_t *left,
                               const DDS_InstanceHandle_t *right) try {
    if (left == nullptr || right == nullptr)
        return left == right ? 0 : (left == nullptr ? -1 : 1);
    // Validity is compared before the key, so an invalid handle sorts before a valid one whatever
    // their key bytes are.
    if (left->isValid != right->isValid)
        return left->isValid ? 1 : -1;
    // All 16 key bytes count and the stored length does not. Two invalid handles are also compared
    // by their bytes, so both can be nil and still differ.
    int c = std::memcmp(left->keyHash.value, right->keyHash.value, 16);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
QEL_DDS_C_BOUNDARY(0)

DDS_Boolean DDS_InstanceHandle_is_nil(const DDS_InstanceHandle_t *self) try {
    // Only the flag decides; the key bytes are not examined.
    return self == nullptr || !self->isValid;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_TRUE)

void DDS_GUID_from_instance_handle(DDS_GUID_t *guid, const DDS_InstanceHandle_t *handle) try {
    // The validity flag is not checked, so a nil handle's key bytes are copied as they are.
    // Callers who need to tell the cases apart test the handle first.
    if (guid != nullptr && handle != nullptr)
        std::memcpy(guid->value, handle->keyHash.value, 16);
}
QEL_DDS_C_BOUNDARY()

void DDS_GUID_to_instance_handle(const DDS_GUID_t *guid, DDS_InstanceHandle_t *handle) try {
    if (guid == nullptr || handle == nullptr)
        return;
    // Length and flag are set along with the bytes, so the result is a complete, valid handle for
    // any GUID, an all-zero one included. If either pointer is null nothing is written.
    std::memcpy(handle->keyHash.value, guid->value, 16);
    handle->keyHash.length = 16;
    handle->isValid = 1;
}
QEL_DDS_C_BOUNDARY()

void DDS_BuiltinTopicKey_to_guid(const DDS_BuiltinTopicKey_t *key, DDS_GUID_t *guid) try {
    if (key == nullptr || guid == nullptr)
        return;
    // Each 32-bit word is held in host order; the GUID is its big-endian byte string.
    for (int i = 0; i < 4; ++i) {
        // Shifting an unsigned value picks the octets by significance, independent of the host's
        // byte order: 0x01020304 in word 1 becomes octets 1, 2, 3, 4 at positions 4 to 7.
        auto v = static_cast<uint32_t>(key->value[i]);
        guid->value[4 * i] = static_cast<DDS_Octet>(v >> 24);
        guid->value[4 * i + 1] = static_cast<DDS_Octet>(v >> 16);
        guid->value[4 * i + 2] = static_cast<DDS_Octet>(v >> 8);
        guid->value[4 * i + 3] = static_cast<DDS_Octet>(v);
    }
}
QEL_DDS_C_BOUNDARY()

const char *DDS_QosPolicyId_to_string(DDS_QosPolicyId_t id) try {
    // Indexed directly by policy id, so the order of the entries is the mapping and a new name
    // must sit at its own id. Id 11, for example, gives RELIABILITY_QOS_POLICY_NAME.
    static const char *const names[] = {"INVALID_QOS_POLICY_NAME",
                                        "USERDATA_QOS_POLICY_NAME",
                                        "DURABILITY_QOS_POLICY_NAME",
                                        "PRESENTATION_QOS_POLICY_NAME",
                                        "DEADLINE_QOS_POLICY_NAME",
                                        "LATENCYBUDGET_QOS_POLICY_NAME",
                                        "OWNERSHIP_QOS_POLICY_NAME",
                                        "OWNERSHIPSTRENGTH_QOS_POLICY_NAME",
                                        "LIVELINESS_QOS_POLICY_NAME",
                                        "TIMEBASEDFILTER_QOS_POLICY_NAME",
                                        "PARTITION_QOS_POLICY_NAME",
                                        "RELIABILITY_QOS_POLICY_NAME",
                                        "DESTINATIONORDER_QOS_POLICY_NAME",
                                        "HISTORY_QOS_POLICY_NAME",
                                        "RESOURCELIMITS_QOS_POLICY_NAME",
                                        "ENTITYFACTORY_QOS_POLICY_NAME",
                                        "WRITERDATALIFECYCLE_QOS_POLICY_NAME",
                                        "READERDATALIFECYCLE_QOS_POLICY_NAME",
                                        "TOPICDATA_QOS_POLICY_NAME",
                                        "GROUPDATA_QOS_POLICY_NAME",
                                        "TRANSPORTPRIORITY_QOS_POLICY_NAME",
                                        "LIFESPAN_QOS_POLICY_NAME",
                                        "DURABILITYSERVICE_QOS_POLICY_NAME",
                                        "DATA_REPRESENTATION_QOS_POLICY_NAME",
                                        "TYPE_CONSISTENCY_ENFORCEMENT_QOS_POLICY_NAME"};
    // The bound follows the table's size: ids 0 to 24 are named, while 25 or a negative id gets
    // the fallback. The returned strings are static and must not be freed.
    if (id < 0 || id >= static_cast<DDS_Long>(sizeof(names) / sizeof(names[0])))
        return "UNKNOWN_QOS_POLICY_NAME";
    return names[id];
}
QEL_DDS_C_BOUNDARY("UNKNOWN_QOS_POLICY_NAME")

const char *DDS_ReturnCode_toString(DDS_ReturnCode_t code) try {
    // Indexed by the return code itself, so entries can't be reordered: code 10 gives
    // DDS_RETCODE_TIMEOUT. As with policy names, the result is a static string.
    static const char *const names[] = {"DDS_RETCODE_OK",
                                        "DDS_RETCODE_ERROR",
                                        "DDS_RETCODE_UNSUPPORTED",
                                        "DDS_RETCODE_BAD_PARAMETER",
                                        "DDS_RETCODE_PRECONDITION_NOT_MET",
                                        "DDS_RETCODE_OUT_OF_RESOURCES",
                                        "DDS_RETCODE_NOT_ENABLED",
                                        "DDS_RETCODE_IMMUTABLE_POLICY",
                                        "DDS_RETCODE_INCONSISTENT_POLICY",
                                        "DDS_RETCODE_ALREADY_DELETED",
                                        "DDS_RETCODE_TIMEOUT",
                                        "DDS_RETCODE_NO_DATA",
                                        "DDS_RETCODE_ILLEGAL_OPERATION"};
    // The negative test is needed because the code is signed and would otherwise index before the
    // table.
    if (code < 0 || code >= static_cast<DDS_Long>(sizeof(names) / sizeof(names[0])))
        return "DDS_RETCODE_UNKNOWN";
    return names[code];
}
QEL_DDS_C_BOUNDARY("DDS_RETCODE_UNKNOWN")

DDS_Boolean DDS_StringSeq_equals(const struct DDS_StringSeq *left,
                                 const struct DDS_StringSeq *right) try {
    if (left == nullptr || right == nullptr)
        return left == right;
    if (left->_length != right->_length)
        return DDS_BOOLEAN_FALSE;
    for (DDS_Long i = 0; i < left->_length; ++i) {
        const char *l = left->_contiguous_buffer[i], *r = right->_contiguous_buffer[i];
        // A null element equals an empty string, in line with how StringTraits copies null. The
        // strings are compared by content, since equal sequences hold different pointers.
        if (std::strcmp(l ? l : "", r ? r : "") != 0)
            return DDS_BOOLEAN_FALSE;
    }
    return DDS_BOOLEAN_TRUE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_StringSeq_from_array(struct DDS_StringSeq *self, const char **array,
                                     DDS_Long length) try {
    // A null array is accepted only with length 0, which yields an empty sequence.
    if (self == nullptr || length < 0 || (array == nullptr && length > 0))
        return DDS_BOOLEAN_FALSE;
    // The strings are gathered in a temporary first, so a failed duplication part way through
    // leaves the caller's sequence untouched.
    struct DDS_StringSeq tmp;
    DDS_StringSeq_initialize(&tmp);
    if (!DDS_StringSeq_set_length(&tmp, length))
        return DDS_BOOLEAN_FALSE;
    for (DDS_Long i = 0; i < length; ++i) {
        // Null entries of the array are stored as empty strings.
        if (DDS_String_replace(&tmp._contiguous_buffer[i], array[i] ? array[i] : "") == nullptr) {
            DDS_StringSeq_finalize(&tmp);
            return DDS_BOOLEAN_FALSE;
        }
    }
    // The result is kept in a variable because the temporary's strings must still be released
    // before returning, whether or not the copy succeeded.
    bool ok = DDS_StringSeq_copy(self, &tmp) != nullptr;
    DDS_StringSeq_finalize(&tmp);
    return ok;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean DDS_GUIDSeq_equals(const struct DDS_GUIDSeq *left,
                               const struct DDS_GUIDSeq *right) try {
    return podSeqEquals(left, right);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean
DDS_DataRepresentationIdSeq_equals(const struct DDS_DataRepresentationIdSeq *left,
                                   const struct DDS_DataRepresentationIdSeq *right) try {
    return podSeqEquals(left, right);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

} // extern "C"
