#include "recorder/log/RecorderMessages.hpp"

extern "C" {
RECORDER_LOG_MESSAGES(QEL_LOG_DEFINE_MESSAGE)
}

#define RECORDER_LOG_DEFINE_SERVICE_MESSAGE(identifier, name, format)                              \
    const QELLogMessage identifier = {#name, format};

namespace qel::recording::log {
RECORDER_SERVICE_LOG_MESSAGES(RECORDER_LOG_DEFINE_SERVICE_MESSAGE)
} // namespace qel::recording::log
