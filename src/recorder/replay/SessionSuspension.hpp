// Holds the engine's sessions still while the replay clock is changed in several steps (a jump,
// a rate change, a breakpoint edit): with the update token held and every session suspended, no
// stream reader reads the clock half changed. Resumes on destruction.
#pragma once

#include "recorder/admin/RoutingServiceTokens.hpp"

namespace qel::recording::storage {

class SessionSuspension {
public:
    // Throws a ServiceException when the engine cannot be held, leaving it as it was.
    explicit SessionSuspension(QEL_RoutingService *service) : update_(service), suspend_(service) {}

private:
    // Taken in this order, released in the reverse one.
    service::RoutingServiceUpdateToken update_;
    service::RoutingServiceSuspendSessionsToken suspend_;
};

} // namespace qel::recording::storage
