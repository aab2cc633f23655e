/* The DDS scalar types, shared by the DDS layer and the public plug-in headers. */
#ifndef qel_dds_DdsScalars_h
#define qel_dds_DdsScalars_h

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t DDS_Short;
typedef int32_t DDS_Long;
typedef int64_t DDS_LongLong;
typedef uint16_t DDS_UnsignedShort;
typedef uint32_t DDS_UnsignedLong;
typedef uint64_t DDS_UnsignedLongLong;
typedef float DDS_Float;
typedef double DDS_Double;
typedef long double DDS_LongDouble;
typedef char DDS_Char;
typedef uint32_t DDS_Wchar;
typedef uint8_t DDS_Octet;
typedef int8_t DDS_Int8;
typedef uint8_t DDS_UInt8;
typedef unsigned char DDS_Boolean;
typedef DDS_Long DDS_Enum;
#define DDS_BOOLEAN_TRUE ((DDS_Boolean)1)
#define DDS_BOOLEAN_FALSE ((DDS_Boolean)0)

#ifdef __cplusplus
}
#endif

#endif /* qel_dds_DdsScalars_h */
