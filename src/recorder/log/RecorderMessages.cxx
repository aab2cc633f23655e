/*
 * Defines the message objects of both lists, one per entry, with the entry's name stored as text
 * beside its format.
 */
#include "recorder/log/RecorderMessages.hpp"

#define RECORDER_LOG_DEFINE_MESSAGE(name, format)                                                  \
    const QELLogMessage name = {#name, format, RECORDER_LOG_MESSAGE_ID};

extern "C" {
RECORDER_LOG_MESSAGES(RECORDER_LOG_DEFINE_MESSAGE)
}

// These carry id 0, not the catalogue's id.
#define RECORDER_LOG_DEFINE_SERVICE_MESSAGE(identifier, name, format)                              \
    const QELLogMessage identifier = {#name, format, 0};

namespace qel::recording::log {
RECORDER_SERVICE_LOG_MESSAGES(RECORDER_LOG_DEFINE_SERVICE_MESSAGE)
} // namespace qel::recording::log
