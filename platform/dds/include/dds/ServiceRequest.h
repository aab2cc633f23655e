/* Service requests: how a remote reader asks a writer's service for something, such as the
 * history a topic query selects. Each request is one instance of the participant's built-in
 * service-request topic. Cyclone has no topic queries, so no request ever arrives on this
 * platform (see platform/README.md); the record exists so that proxies of such requests can be
 * written and tested. */
#ifndef dds_ServiceRequest_h
#define dds_ServiceRequest_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DDS_SERVICE_REQUEST_TOPIC_NAME "DCPSServiceRequest"

/* Service ids of the requests. */
#define DDS_UNKNOWN_SERVICE_REQUEST_ID 0
#define DDS_TOPIC_QUERY_SERVICE_REQUEST_ID 1

struct DDS_ServiceRequest {
    DDS_Long service_id;
    DDS_GUID_t instance_id; /* the request's id as its issuer made it */
    struct DDS_OctetSeq request_body;
};

#ifdef __cplusplus
}
#endif

#endif /* dds_ServiceRequest_h */
