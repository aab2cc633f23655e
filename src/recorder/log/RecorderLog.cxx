#include "recorder/log/RecorderLog.hpp"

namespace qel::recording::log {

namespace {

// The logging library's facility of the recording service itself (its own messages go through
// the routing service's facility, which the engine's logger sets).
constexpr auto RECORDING_SERVICE_FACILITY = static_cast<QELLogFacility>(4);

} // namespace

void service_verbosity(unsigned int mask) {
    QELLog_setVerbosity(RECORDING_SERVICE_FACILITY, mask);
}

unsigned int service_verbosity() {
    return QELLog_getVerbosity(RECORDING_SERVICE_FACILITY);
}

} // namespace qel::recording::log
