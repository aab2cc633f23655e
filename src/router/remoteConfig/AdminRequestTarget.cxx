/*
 * Decides whether a request's kind and name point at this service, a misspelling, another service
 * or nothing known, testing from the exact match down to the loosest.
 */
#include "router/remoteConfig/AdminRequestTarget.h"

#include "apputils/NameValidation.h"

#include <cstdlib>
#include <cstring>

namespace {

// Further than this many edits, a kind is no misspelling of a kind the service knows.
constexpr int kNearMissEdits = 2;

} // namespace

extern "C" {

struct ROUTERAdminRequestTarget
ROUTERAdminRequestTarget_of(const struct ROUTERAdminRequestService *service, const char *kind,
                            const char *name) {
    int distance = 0;
    const int closest =
        APPUTILSNameValidation_findClosest(kind, service->kinds, service->kindCount, &distance);
    if (closest >= 0 && distance == 0) {
        // Only the first kind in the table has its name compared with the service's own; an empty
        // name matches.
        const bool otherName = closest == 0 && *name != '\0' && service->serviceName != nullptr &&
                               std::strcmp(name, service->serviceName) != 0;
        return {otherName ? ROUTER_ADMIN_REQUEST_OTHER_NAME : ROUTER_ADMIN_REQUEST_OWN, nullptr};
    }
    if (*name == '\0') {
        return {ROUTER_ADMIN_REQUEST_OWN, nullptr};
    }
    // The sign of the distance is ignored: 2 and -2 count as misspellings, 3 falls through.
    if (closest >= 0 && std::abs(distance) <= kNearMissEdits) {
        return {ROUTER_ADMIN_REQUEST_MISSPELT, service->kinds[closest]};
    }
    if (std::strstr(kind, "_services") != nullptr) {
        return {ROUTER_ADMIN_REQUEST_OTHER_SERVICE, nullptr};
    }
    return {ROUTER_ADMIN_REQUEST_UNKNOWN, nullptr};
}

} // extern "C"
