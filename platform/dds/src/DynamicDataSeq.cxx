// Whole-sequence accessors of dynamic data, over the element-array accessors.
#include "dds/DynamicDataSeq.h"

#include "SequenceImpl.hpp"

namespace {

// Reads a whole sequence member in two steps: the member's info gives the element count, for which
// room is made, then the array accessor fills the buffer. Ops supplies the resizing for this
// sequence type. An error from either step goes back to the caller unchanged.
template <typename Seq, typename T, typename Ops>
DDS_ReturnCode_t
getSeq(const DDS_DynamicData *self, Seq *value, const char *name, DDS_DynamicDataMemberId id,
       DDS_ReturnCode_t (*getArray)(const DDS_DynamicData *, T *, DDS_UnsignedLong *, const char *,
                                    DDS_DynamicDataMemberId)) {
    if (value == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    DDS_DynamicDataMemberInfo info;
    DDS_ReturnCode_t rc = DDS_DynamicData_get_member_info(self, &info, name, id);
    if (rc != DDS_RETCODE_OK)
        return rc;
    // Sequence lengths are signed 32-bit while the count is unsigned. A count of 0x80000000 would
    // turn negative in the cast below, pass as smaller than the maximum and skip the growth.
    if (info.element_count > 0x7FFFFFFFu)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    auto count = static_cast<DDS_Long>(info.element_count);
    // Grows only when needed. With a maximum of 10 and 4 elements the buffer is kept; with a
    // maximum of 2 it is raised to 4.
    if (count > value->_maximum && !Ops::setMaximum(value, count))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    // Goes in as the room in the buffer and comes back as the length to record. The whole maximum
    // is offered, not just the count found above.
    DDS_UnsignedLong length = static_cast<DDS_UnsignedLong>(value->_maximum);
    rc = getArray(self, value->_contiguous_buffer, &length, name, id);
    if (rc != DDS_RETCODE_OK)
        return rc;
    // Set only once the elements are in place, so a failed read does not announce elements that
    // were not read. The maximum may have grown even so.
    value->_length = static_cast<DDS_Long>(length);
    return DDS_RETCODE_OK;
}

// Writes a whole sequence through the array accessor, which gets the sequence's own buffer without
// a copy in between. An empty sequence is passed on with a count of 0.
template <typename Seq, typename T>
DDS_ReturnCode_t
setSeq(DDS_DynamicData *self, const char *name, DDS_DynamicDataMemberId id, const Seq *value,
       DDS_ReturnCode_t (*setArray)(DDS_DynamicData *, const char *, DDS_DynamicDataMemberId,
                                    DDS_UnsignedLong, const T *)) {
    // A negative length must stop here: cast to unsigned, -1 would become 4294967295 elements.
    if (value == nullptr || value->_length < 0)
        return DDS_RETCODE_BAD_PARAMETER;
    return setArray(self, name, id, static_cast<DDS_UnsignedLong>(value->_length),
                    value->_contiguous_buffer);
}

} // namespace

// The accessors further down need a helper named after the sequence with Ops added, such as
// DDS_ShortSeqOps. A sequence type therefore has to be defined here, or be given that name by hand
// as the three below are, before it can be listed there. The traits named are those for plain
// values.
QEL_DDS_SEQUENCE_DEFINE(DDS_ShortSeq, DDS_Short, qel::dds::PodTraits<DDS_Short>)
QEL_DDS_SEQUENCE_DEFINE(DDS_UnsignedShortSeq, DDS_UnsignedShort,
                        qel::dds::PodTraits<DDS_UnsignedShort>)
QEL_DDS_SEQUENCE_DEFINE(DDS_UnsignedLongSeq, DDS_UnsignedLong,
                        qel::dds::PodTraits<DDS_UnsignedLong>)
QEL_DDS_SEQUENCE_DEFINE(DDS_FloatSeq, DDS_Float, qel::dds::PodTraits<DDS_Float>)
QEL_DDS_SEQUENCE_DEFINE(DDS_DoubleSeq, DDS_Double, qel::dds::PodTraits<DDS_Double>)
QEL_DDS_SEQUENCE_DEFINE(DDS_BooleanSeq, DDS_Boolean, qel::dds::PodTraits<DDS_Boolean>)
QEL_DDS_SEQUENCE_DEFINE(DDS_LongLongSeq, DDS_LongLong, qel::dds::PodTraits<DDS_LongLong>)
QEL_DDS_SEQUENCE_DEFINE(DDS_UnsignedLongLongSeq, DDS_UnsignedLongLong,
                        qel::dds::PodTraits<DDS_UnsignedLongLong>)
QEL_DDS_SEQUENCE_DEFINE(DDS_LongDoubleSeq, DDS_LongDouble, qel::dds::PodTraits<DDS_LongDouble>)
QEL_DDS_SEQUENCE_DEFINE(DDS_WcharSeq, DDS_Wchar, qel::dds::PodTraits<DDS_Wchar>)
QEL_DDS_SEQUENCE_DEFINE(DDS_Int8Seq, DDS_Int8, qel::dds::PodTraits<DDS_Int8>)
QEL_DDS_SEQUENCE_DEFINE(DDS_UInt8Seq, DDS_UInt8, qel::dds::PodTraits<DDS_UInt8>)

// The octet, char and long sequences are defined with the other basic sequences.
using DDS_OctetSeqOps =
    qel::dds::SeqOps<struct DDS_OctetSeq, DDS_Octet, qel::dds::PodTraits<DDS_Octet>>;
using DDS_CharSeqOps =
    qel::dds::SeqOps<struct DDS_CharSeq, DDS_Char, qel::dds::PodTraits<DDS_Char>>;
using DDS_LongSeqOps =
    qel::dds::SeqOps<struct DDS_LongSeq, DDS_Long, qel::dds::PodTraits<DDS_Long>>;

// Makes the set and get function of one sequence type. NAME is pasted into four names: for short,
// the public DDS_DynamicData_set_short_seq and DDS_DynamicData_get_short_seq, and the
// DDS_DynamicData_set_short_array and DDS_DynamicData_get_short_array they hand to the templates.
// TYPE has to be the element type of those array functions, or the function pointers do not
// convert and the line does not compile. The setter takes the value last and the getter takes it
// right after self.
#define QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(NAME, SEQ, TYPE)                                       \
    extern "C" DDS_ReturnCode_t DDS_DynamicData_set_##NAME##_seq(                                  \
        DDS_DynamicData *self, const char *member_name, DDS_DynamicDataMemberId member_id,         \
        const struct SEQ *value) {                                                                 \
        return setSeq<struct SEQ, TYPE>(self, member_name, member_id, value,                       \
                                        &DDS_DynamicData_set_##NAME##_array);                      \
    }                                                                                              \
    extern "C" DDS_ReturnCode_t DDS_DynamicData_get_##NAME##_seq(                                  \
        const DDS_DynamicData *self, struct SEQ *value, const char *member_name,                   \
        DDS_DynamicDataMemberId member_id) {                                                       \
        return getSeq<struct SEQ, TYPE, SEQ##Ops>(self, value, member_name, member_id,             \
                                                  &DDS_DynamicData_get_##NAME##_array);            \
    }

// One line for each element type. To add one, it needs a pair of array accessors under the same
// short name and a sequence with its Ops helper.
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(short, DDS_ShortSeq, DDS_Short)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(long, DDS_LongSeq, DDS_Long)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(ushort, DDS_UnsignedShortSeq, DDS_UnsignedShort)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(ulong, DDS_UnsignedLongSeq, DDS_UnsignedLong)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(float, DDS_FloatSeq, DDS_Float)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(double, DDS_DoubleSeq, DDS_Double)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(boolean, DDS_BooleanSeq, DDS_Boolean)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(char, DDS_CharSeq, DDS_Char)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(octet, DDS_OctetSeq, DDS_Octet)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(longlong, DDS_LongLongSeq, DDS_LongLong)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(ulonglong, DDS_UnsignedLongLongSeq, DDS_UnsignedLongLong)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(longdouble, DDS_LongDoubleSeq, DDS_LongDouble)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(wchar, DDS_WcharSeq, DDS_Wchar)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(int8, DDS_Int8Seq, DDS_Int8)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL(uint8, DDS_UInt8Seq, DDS_UInt8)
#undef QEL_DYNAMIC_DATA_SEQ_ACCESSORS_IMPL
