// The GUIDs that key the recording service's monitoring samples: one per application name, one
// per resource of the application, the same in every process.
#pragma once

#include "apputils/ResourceIdentifier.hpp"
#include "qel/service/ServiceCommon.hpp"

#include <cstdint>
#include <string>

namespace qel::apputils::monitoring {

using ResourceGuid = QEL::Service::Monitoring::ResourceGuid;

void compute_application_guid(ResourceGuid &guid_out, const std::string &application_name);
// The GUID of the resource `resource_id` of the application `application_guid`.
void compute_object_id(ResourceGuid &guid_out, const ResourceGuid &application_guid,
                       const ResourceIdentifier &resource_id);

struct NetworkPerformanceCounters {
    int64_t received_samples = 0;
    int64_t received_bytes = 0;
    int64_t latency_ms = 0;
};

} // namespace qel::apputils::monitoring
