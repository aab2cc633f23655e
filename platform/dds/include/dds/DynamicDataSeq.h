/* Sequences of every primitive kind and the dynamic-data accessors that read or write a whole
 * sequence or array member through them. The accessors behave as the _array ones of
 * xtypes/DynamicData.h: a set replaces the collection's elements with the sequence's (an array
 * member takes exactly its element count); a get fills the sequence, growing an owned one, and
 * fails with DDS_RETCODE_OUT_OF_RESOURCES when a loaned one is too small. */
#ifndef dds_DynamicDataSeq_h
#define dds_DynamicDataSeq_h

#include "dds/Infrastructure.h"
#include "xtypes/DynamicData.h"

#ifdef __cplusplus
extern "C" {
#endif

DDS_SEQUENCE_DECLARE(DDS_ShortSeq, DDS_Short);
DDS_SEQUENCE_DECLARE(DDS_UnsignedShortSeq, DDS_UnsignedShort);
DDS_SEQUENCE_DECLARE(DDS_UnsignedLongSeq, DDS_UnsignedLong);
DDS_SEQUENCE_DECLARE(DDS_FloatSeq, DDS_Float);
DDS_SEQUENCE_DECLARE(DDS_DoubleSeq, DDS_Double);
DDS_SEQUENCE_DECLARE(DDS_BooleanSeq, DDS_Boolean);
DDS_SEQUENCE_DECLARE(DDS_LongLongSeq, DDS_LongLong);
DDS_SEQUENCE_DECLARE(DDS_UnsignedLongLongSeq, DDS_UnsignedLongLong);
DDS_SEQUENCE_DECLARE(DDS_LongDoubleSeq, DDS_LongDouble);
DDS_SEQUENCE_DECLARE(DDS_WcharSeq, DDS_Wchar);
DDS_SEQUENCE_DECLARE(DDS_Int8Seq, DDS_Int8);
DDS_SEQUENCE_DECLARE(DDS_UInt8Seq, DDS_UInt8);

#define QEL_DYNAMIC_DATA_SEQ_ACCESSORS(NAME, SEQ)                                                  \
    DDS_ReturnCode_t DDS_DynamicData_set_##NAME##_seq(                                             \
        DDS_DynamicData *self, const char *member_name, DDS_DynamicDataMemberId member_id,         \
        const struct SEQ *value);                                                                  \
    DDS_ReturnCode_t DDS_DynamicData_get_##NAME##_seq(const DDS_DynamicData *self,                 \
                                                      struct SEQ *value, const char *member_name,  \
                                                      DDS_DynamicDataMemberId member_id);

QEL_DYNAMIC_DATA_SEQ_ACCESSORS(short, DDS_ShortSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(long, DDS_LongSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(ushort, DDS_UnsignedShortSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(ulong, DDS_UnsignedLongSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(float, DDS_FloatSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(double, DDS_DoubleSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(boolean, DDS_BooleanSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(char, DDS_CharSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(octet, DDS_OctetSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(longlong, DDS_LongLongSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(ulonglong, DDS_UnsignedLongLongSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(longdouble, DDS_LongDoubleSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(wchar, DDS_WcharSeq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(int8, DDS_Int8Seq)
QEL_DYNAMIC_DATA_SEQ_ACCESSORS(uint8, DDS_UInt8Seq)
#undef QEL_DYNAMIC_DATA_SEQ_ACCESSORS

#ifdef __cplusplus
}
#endif

#endif /* dds_DynamicDataSeq_h */
