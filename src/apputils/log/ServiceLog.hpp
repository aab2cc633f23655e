// The log path of the utility classes: verbosity levels of the recording side, the lines of
// caught exceptions, and the utility classes' own lines. Code of src/apputils logs through nothing
// else.
#pragma once

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "qel/config/Verbosity.hpp"

#include <cstdint>

namespace qel::apputils::log {

// The middleware's verbosity for a user level 0-6 (other levels: errors only).
qel::config::Verbosity dds_verbosity_from_level(int level);
// The recording side's verbosity for a user level 0-6 (other levels: errors only).
qel::config::Verbosity service_verbosity_from_level(int level);

// The verbosity that governs the recording side's lines: the routing service's facility.
uint32_t recording_verbosity();

// Prints "caught exception from:" and the exception's text under `method_name` when `mask`
// holds the error bit.
void log_service_exception(uint32_t mask, const ServiceException &exception,
                           const char *method_name);
// Prints `message` at the error level under `function`, without a location, when `mask` holds
// the error bit: the line of any other exception caught.
void log_caught_error(uint32_t mask, const char *function, const QELLogMessage *message, ...);

// A warning of the utility classes: the two texts joined.
void log_utility_warning(const char *text, const char *detail);

} // namespace qel::apputils::log

// A line of the utility classes at `levelBit`, logged under `function`.
#define APPUTILSLog_logFrom(function, levelBit, message, ...)                                      \
    QELLog_printMessage(QEL_LOG_MODULE_APPUTILS, 0xFFFFFFFFu, levelBit, __FILE__, __LINE__,        \
                        function, &(message), ##__VA_ARGS__)
