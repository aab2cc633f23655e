// Verbosity levels of the recording side and the logging of caught service exceptions.
#pragma once

#include "apputils/ServiceException.hpp"
#include "qel/config/Verbosity.hpp"

#include <cstdint>

namespace qel::apputils::log {

// Module id under which the utility classes log (paths, entity names).
constexpr int QEL_LOG_MODULE_APPUTILS = 0x0F0000;

// The middleware's verbosity for a user level 0-6 (other levels: errors only).
qel::config::Verbosity dds_verbosity_from_level(int level);
// The recording side's verbosity for a user level 0-6 (other levels: errors only).
qel::config::Verbosity service_verbosity_from_level(int level);

// Prints "caught exception from:" and the exception's text under `method_name` when `mask`
// holds the error bit.
void log_service_exception(uint32_t mask, const ServiceException &exception,
                           const char *method_name);

// A warning of the utility classes: the two texts joined.
void log_utility_warning(const char *text, const char *detail);

} // namespace qel::apputils::log
