// The services an administration client can reach, by the names their request readers announce
// in discovery: the tool tells at once that no service of a name is there, naming those that
// are, instead of waiting for a reply no service will send.
#pragma once

#include "dds/DataWriter.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qel::serviceadmin {

struct AnnouncedService {
    std::string name;     // the name requests are addressed by; "" when the reader announces none
    std::string resource; // the service its resources are under; "" when it announces none
};

// The services whose request readers `requests` has matched, by the properties that carry their
// names.
std::vector<AnnouncedService> matched_services(DDS_DataWriter *requests, const char *name_property,
                                               const char *resource_property);

// Whether a service of that list is one a command is for.
using ServiceTest = std::function<bool(const AnnouncedService &)>;

// Polls `services` until one passes `wanted` (with `reachable` true for the whole list: its
// replies can come back), until the list, not empty, has stayed the same long enough that
// discovery has brought every service there, or until the deadline. Returns the last list.
std::vector<AnnouncedService>
await_services(const std::function<std::vector<AnnouncedService>()> &services,
               const std::function<bool(size_t)> &reachable, const ServiceTest &wanted,
               std::chrono::steady_clock::time_point deadline);

// "a", "b" and "c": the names, quoted, in a sentence.
std::string names_of(const std::vector<AnnouncedService> &services);

} // namespace qel::serviceadmin
