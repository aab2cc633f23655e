// Messages of the reader of older recordings, and how it logs.
#pragma once

#include "log/Log.h"
#include "log/Messages.h"

#define RECORDER_LEGACY_MESSAGES(X)                                                                \
    X(RECORDER_LOG_REPLAY_TABLE_DISCARDED_ssdd,                                                    \
      "Table (%s) discarded for stream (%s); different domain ID found:\n"                         \
      "    recorded domain ID      = %d\n"                                                         \
      "    configuration domain ID = %d\n")                                                        \
    X(RECORDER_LOG_REPLAY_NO_TABLE_FOR_STREAM_IN_DOMAIN_sd,                                        \
      "No table was found in the DB for stream (%s) and configured domain ID (%d)\n")              \
    X(RECORDER_LOG_REPLAY_TAKING_SAMPLE_TIMESTAMPS_sdddd, "Taking sample from table (%s)\n"        \
                                                          "    current timestamp = %ld:%09d\n"     \
                                                          "    timestamp limit   = %ld:%09d\n")

extern "C" {
RECORDER_LEGACY_MESSAGES(QEL_LOG_DECLARE_MESSAGE)
}

#define LegacyLog_exception(message, ...)                                                          \
    QELLog_exception(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
#define LegacyLog_warn(message, ...)                                                               \
    QELLog_warn(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
#define LegacyLog_debug(message, ...)                                                              \
    QELLog_debug(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, message, ##__VA_ARGS__)
