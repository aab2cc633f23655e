/*
 * Lists the services whose request readers a client's writer has matched, and waits until that
 * list is fit to act on. matched_services takes one sorted snapshot; await_services polls a
 * function that returns such snapshots and compares each with the last, which works only if equal
 * sets come in the same order. names_of then words a list for a message. Nothing is kept between
 * calls.
 */
#include "ServiceDirectory.hpp"

#include "dds/Builtin.h"

#include <algorithm>
#include <thread>

namespace qel::serviceadmin {

namespace {

// Discovery brings the services already running in one burst, in answer to the client's first
// announcement; a list unchanged this long after its last change holds them all.
constexpr auto SETTLED_AFTER = std::chrono::seconds(1);
constexpr auto POLL_PERIOD = std::chrono::milliseconds(10);

// An absent property and one without a value both give "". The result is a copy, so it outlives
// the finalizing of `data`.
std::string property(const DDS_SubscriptionBuiltinTopicData &data, const char *name) {
    const DDS_Property_t *found = DDS_PropertyQosPolicyHelper_lookup_property(&data.property, name);
    return found != nullptr && found->value != nullptr ? found->value : "";
}

bool same(const AnnouncedService &left, const AnnouncedService &right) {
    return left.name == right.name && left.resource == right.resource;
}

} // namespace

std::vector<AnnouncedService> matched_services(DDS_DataWriter *requests, const char *name_property,
                                               const char *resource_property) {
    std::vector<AnnouncedService> services;
    DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    // A failed call leaves the list empty, which the caller cannot tell from no match.
    if (DDS_DataWriter_get_matched_subscriptions(requests, &handles) == DDS_RETCODE_OK) {
        for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(&handles); ++i) {
            DDS_SubscriptionBuiltinTopicData data;
            DDS_SubscriptionBuiltinTopicData_initialize(&data);
            // A reader that went meanwhile is left out.
            if (DDS_DataWriter_get_matched_subscription_data(
                    requests, &data, DDS_InstanceHandleSeq_get_reference(&handles, i)) ==
                DDS_RETCODE_OK) {
                services.push_back(
                    {property(data, name_property),
                     resource_property != nullptr ? property(data, resource_property) : ""});
            }
            DDS_SubscriptionBuiltinTopicData_finalize(&data);
        }
    }
    DDS_InstanceHandleSeq_finalize(&handles);
    // Sorted, so that a list is compared with the last and printed in one order.
    std::sort(services.begin(), services.end(), [](const auto &left, const auto &right) {
        return left.name != right.name ? left.name < right.name : left.resource < right.resource;
    });
    return services;
}

std::vector<AnnouncedService>
await_services(const std::function<std::vector<AnnouncedService>()> &services,
               const std::function<bool(size_t)> &reachable, const ServiceTest &wanted,
               std::chrono::steady_clock::time_point deadline) {
    std::vector<AnnouncedService> last;
    auto changed = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<AnnouncedService> now = services();
        const auto time = std::chrono::steady_clock::now();
        if (!std::equal(now.begin(), now.end(), last.begin(), last.end(), same)) {
            last = std::move(now);
            changed = time;
        }
        // Both ways out need `reachable`. A wanted service ends the wait at once; otherwise a list
        // last changed at 0.2 s is returned at about 1.2 s. An empty list never settles, so it is
        // waited on until the deadline.
        if (!last.empty() && reachable(last.size()) &&
            (std::any_of(last.begin(), last.end(), wanted) || time - changed >= SETTLED_AFTER)) {
            return last;
        }
        // Tested after a poll, so even a deadline already past gets one look. The list returned
        // here may be empty or not yet reachable.
        if (time >= deadline) {
            return last;
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
}

std::string names_of(const std::vector<AnnouncedService> &services) {
    std::string text;
    for (size_t i = 0; i < services.size(); ++i) {
        if (i > 0) {
            // The last name is joined by "and" without a comma, so two names read "a" and "b".
            text += i + 1 == services.size() ? " and " : ", ";
        }
        text +=
            services[i].name.empty() ? "one that tells no name" : "\"" + services[i].name + "\"";
    }
    return text;
}

} // namespace qel::serviceadmin
