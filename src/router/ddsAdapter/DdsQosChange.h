/* Which policy keeps a running reader or writer from taking a new QoS: the middleware changes only
 * a few policies of a live entity (user data and the lifecycles; for readers the time-based
 * filter; for writers lifespan, ownership strength, batching and availability). Deadline and
 * latency budget, which the standard lets change, Cyclone refuses to change. */
#ifndef router_ddsAdapter_DdsQosChange_h
#define router_ddsAdapter_DdsQosChange_h

#include "dds/Qos.h"

/* The XML name of the first policy that differs between the two and cannot change on a live
 * entity; NULL when the live entity can take `wanted` as it is. */
const char *ROUTERDdsQosChange_immutableReaderPolicy(const struct DDS_DataReaderQos *current,
                                                     const struct DDS_DataReaderQos *wanted);
const char *ROUTERDdsQosChange_immutableWriterPolicy(const struct DDS_DataWriterQos *current,
                                                     const struct DDS_DataWriterQos *wanted);

#endif /* router_ddsAdapter_DdsQosChange_h */
