/* What discovery announces of an entity besides its QoS: protocol version, vendor id, locators,
 * transports and locator filters. */
#ifndef dds_Locator_h
#define dds_Locator_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DDS_ProtocolVersion_t {
    DDS_Octet major;
    DDS_Octet minor;
} DDS_ProtocolVersion_t;

typedef struct DDS_VendorId_t {
    DDS_Octet vendorId[2];
} DDS_VendorId_t;

DDS_SEQUENCE_DECLARE(DDS_EncapsulationIdSeq, DDS_UnsignedShort);

#define DDS_LOCATOR_ADDRESS_LENGTH_MAX 16
typedef struct DDS_Locator_t {
    DDS_Long kind;
    DDS_UnsignedLong port;
    DDS_Octet address[DDS_LOCATOR_ADDRESS_LENGTH_MAX];
    struct DDS_EncapsulationIdSeq encapsulations;
} DDS_Locator_t;
DDS_SEQUENCE_DECLARE(DDS_LocatorSeq, DDS_Locator_t);

typedef struct DDS_TransportInfo_t {
    DDS_Long class_id;
    DDS_Long message_size_max;
} DDS_TransportInfo_t;
DDS_SEQUENCE_DECLARE(DDS_TransportInfoSeq, DDS_TransportInfo_t);

/* Locators a writer sends to when a reader's filter expression matches. */
typedef struct DDS_LocatorFilter_t {
    struct DDS_LocatorSeq locators;
    char *filter_expression;
} DDS_LocatorFilter_t;
DDS_SEQUENCE_DECLARE(DDS_LocatorFilterSeq, DDS_LocatorFilter_t);
struct DDS_LocatorFilterQosPolicy {
    struct DDS_LocatorFilterSeq locator_filters;
    char *filter_name; /* NULL: no locator filter */
};
DDS_ReturnCode_t DDS_LocatorFilterQosPolicy_finalize(struct DDS_LocatorFilterQosPolicy *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_Locator_h */
