/*
 * Answers small questions about a route: its current state, its event condition, its place in the
 * processing order and the time between two clock readings. Nothing here changes the route, and a
 * null argument gives 0 or a null pointer.
 */
#include "router/service/TopicRoute.h"

#include <cstdint>

#include "router/log/RouterLog.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
// Bounds the seconds so that multiplying them by 1000000 stays far inside 64 bits.
constexpr int64_t SECONDS_LIMIT = 4294967295LL;

} // namespace

extern "C" {

// This and the next two read the current state, not the requested one.
int ROUTERTopicRoute_isEnabled(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERTopicRouteState_isEnabled(&self->_state);
}

int ROUTERTopicRoute_isStarted(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERTopicRouteState_isStarted(&self->_state);
}

int ROUTERTopicRoute_isRunning(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERTopicRouteState_isRunning(&self->_state);
}

DDS_GuardCondition *ROUTERTopicRoute_getOnEventCondition(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERProcessorEventScheduler_getOnEventCondition(&self->_processorEventScheduler);
}

DDS_Long ROUTERTopicRoute_compareBySlot(const struct ROUTERTopicRoute *left,
                                        const struct ROUTERTopicRoute *right) {
    ROUTERLog_preconditionNull(SUBMODULE, left, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, right, return 0);
    // 32-bit differences that wrap, as the processing order is defined.
    const uint32_t l = left->_settings.slot != right->_settings.slot
                           ? static_cast<uint32_t>(left->_settings.slot)
                           : static_cast<uint32_t>(left->_settings.configurationIndex);
    const uint32_t r = left->_settings.slot != right->_settings.slot
                           ? static_cast<uint32_t>(right->_settings.slot)
                           : static_cast<uint32_t>(right->_settings.configurationIndex);
    return static_cast<DDS_Long>(l - r);
}

DDS_UnsignedLongLong ROUTERTopicRoute_durationInMicroseconds(const QELNtpTime *start,
                                                             const QELNtpTime *end) {
    ROUTERLog_preconditionNull(SUBMODULE, start, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, end, return 0);
    int64_t seconds = end->sec - start->sec;
    if (seconds > SECONDS_LIMIT) {
        seconds = SECONDS_LIMIT;
    } else if (seconds < -SECONDS_LIMIT) {
        seconds = -SECONDS_LIMIT;
    }
    uint32_t fraction = end->frac - start->frac; // modulo 2^32
    // Borrows one second for the wrapped fraction: from 10.75 s to 12.25 s, 2 becomes 1 and the
    // fraction is half of 2^32. At the lower limit nothing is borrowed, which keeps the bound.
    if (end->frac < start->frac) {
        if (seconds == -SECONDS_LIMIT) {
            fraction = 0;
        } else {
            --seconds;
        }
    }
    // A clock that stepped back gives a negative duration, which counts as none: the latency
    // counter is unsigned and would otherwise jump by almost 2^64.
    if (seconds < 0) {
        return 0;
    }
    // One microsecond is about 4295 units of 2^-32 s. The division rounds down, so half a second
    // gives 499996 and a fraction never reaches a full second.
    return static_cast<DDS_UnsignedLongLong>(seconds) * 1000000u + fraction / 4295u;
}

} // extern "C"
