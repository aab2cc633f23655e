// An administration request's bytes as a service reads them: decoded from CDR into a request,
// then its resource identifier, body scheme, XML body (parsed as the service parses it) and state
// read as the service reads them. Refusals are expected, faults are not.
#include "FuzzTarget.hpp"

#include "apputils/ResourceIdentifier.h"
#include "router/remoteConfig/AdminSupport.h"
#include "xml/Parser.h"
#include "xtypes/DynamicDataCdr.h"

#include <cstring>
#include <string>

namespace {

// A request as a requester serializes it.
FuzzInput encoded(int action, const char *resource, const char *body) {
    // Initialized first so that the replaced strings have a valid old value, and finalized at the
    // end, which frees those copies.
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, action);
    DDS_String_replace(&request.resource_identifier, resource);
    DDS_String_replace(&request.string_body, body);
    DDS_DynamicData *data = DDS_DynamicData_new(QEL_Service_Admin_CommandRequest_get_typecode(),
                                                &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    FuzzInput bytes(4096);
    // In and out: it goes in as the buffer's capacity and comes back as the number of bytes
    // written, to which the vector is then cut.
    DDS_UnsignedLong length = static_cast<DDS_UnsignedLong>(bytes.size());
    // The checks run left to right, so a null sample is never filled and a failed conversion is
    // never serialized.
    if (data == nullptr ||
        QEL_Service_Admin_CommandRequest_to_dynamic_data(&request, data) != DDS_RETCODE_OK ||
        DDS_DynamicData_to_cdr_buffer(data, reinterpret_cast<char *>(bytes.data()), &length) !=
            DDS_RETCODE_OK) {
        // A failure gives an empty seed, and not 4096 zero bytes that would pass for a request.
        length = 0;
    }
    bytes.resize(length);
    DDS_DynamicData_delete(data);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    return bytes;
}

} // namespace

// Each run builds and frees its own sample and request, so no input influences the next. What the
// calls return is mostly ignored, because a refusal is a normal outcome and just a crash or a
// sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DDS_DynamicData *sample = DDS_DynamicData_new(QEL_Service_Admin_CommandRequest_get_typecode(),
                                                  &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    // Bytes that fail to decode stop here and go straight to the cleanup. The helpers below
    // therefore see requests that have passed both conversions, as they would in a service.
    if (sample != nullptr &&
        DDS_DynamicData_from_cdr_buffer(sample, reinterpret_cast<const char *>(data),
                                        static_cast<DDS_UnsignedLong>(size)) == DDS_RETCODE_OK &&
        QEL_Service_Admin_CommandRequest_from_dynamic_data(&request, sample) == DDS_RETCODE_OK) {
        QEL_RoutingServiceAdminSupport_getAction(&request);
        APPUTILSResourceIdentifier identifier;
        if (APPUTILSResourceIdentifier_initialize(&identifier)) {
            // The outcome of the parse is not looked at: the identifier is finalized whether the
            // text was a valid resource path or not.
            APPUTILSResourceIdentifier_parse(&identifier, request.resource_identifier);
            APPUTILSResourceIdentifier_finalize(&identifier);
        }
        // The helpers below take a C string, so a missing body is presented as an empty one.
        const char *body = request.string_body != nullptr ? request.string_body : "";
        QEL_RoutingServiceAdminSupport_getSchemeKind(body);
        // A named local, because the next call works on its buffer and the pointer it returns has
        // to stay usable until the parse is done.
        std::string content = QEL_RoutingServiceAdminSupport_getBodyContent(body);
        const char *xml =
            QEL_RoutingServiceAdminSupport_getXmlCodeFromStringBodyContent(content.data());
        if (QEL_RoutingServiceAdminSupport_getSchemeKind(body) == QEL_SERVICE_ADMIN_SCHEME_STRING) {
            QELXMLUTILSParser_freeDom(QELXMLUTILSParser_parseStringWithoutDtd(xml));
        }
        QEL_Service_EntityStateKind state;
        // The same variable serves both readers of the state, once from the text body and once
        // from the octets. Its value is not used afterwards.
        QEL_RoutingServiceAdminSupport_getStateFromStringBody(body, &state);
        QEL_RoutingServiceAdminSupport_getStateFromOctetBody(&request.octet_body, &state);
        QEL_RoutingServiceAdminSupport_isResourceOctetBody(&request.octet_body);
    }
    // Common to all paths, including a failed decode, which is why the request is initialized
    // before the first check.
    QEL_Service_Admin_CommandRequest_finalize(&request);
    DDS_DynamicData_delete(sample);
    return 0;
}

// One well-formed request for each main path: an empty body, XML in an escaped string body, a
// plain state word and a file reference. Starting from valid CDR lets mutations get past the
// decoding, which random bytes would seldom do.
std::vector<FuzzInput> fuzz_seeds() {
    return {
        encoded(QEL_Service_Admin_GET_ACTION, "/routing_services/s/domain_routes/D", ""),
        encoded(QEL_Service_Admin_UPDATE_ACTION, "/routing_services/s/domain_routes/D",
                "str://\"<domain_route name=\\\"D\\\"><session name=\\\"S\\\"/></domain_route>\""),
        encoded(QEL_Service_Admin_UPDATE_ACTION, "/routing_services/s/state", "paused"),
        encoded(QEL_Service_Admin_CREATE_ACTION, "/routing_services/s/domain_routes",
                "file:///nonexistent/route.xml"),
    };
}
