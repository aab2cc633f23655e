// The recording side's message catalogue (module 0x290000), exported for plug-ins and hosts, and
// the engine's service templates that the recording service prints with texts of its own.
#pragma once

#include "log/Messages.h"

// The list takes a macro X and applies it to each (name, format) pair, so one entry here feeds
// both the declarations below and the definitions in RecorderMessages.cxx. The letters that end a
// name follow the format's conversions: PARSER_FAILURE_sds takes a string, an int and a string.
// The letter d also stands for %ld, as in TIMESTAMPS_sdddd, whose seconds must be passed as long.
// The format lives in an object, so the compiler does not check arguments against it; a changed
// conversion means visiting the callers. Each line but the last needs its trailing backslash.
#define RECORDER_LOG_MESSAGES(X)                                                                   \
    X(RECORDER_LOG_SQLITE_FILE_NOT_FOUND_s, "connection file='%s' not found\n")                    \
    X(RECORDER_LOG_SQLITE_TABLE_NOT_FOUND_s, "table='%s' not found\n")                             \
    X(RECORDER_LOG_SQLITE_GET_CDR_BUFFER_FAILED,                                                   \
      "!get obtain serialized CDR buffer from DynamicData object\n")                               \
    X(RECORDER_LOG_SQLITE_GET_CDR_BUFFER_LENGTH_FAILED,                                            \
      "!get serialized CDR buffer length from DynamicData object\n")                               \
    X(RECORDER_LOG_SQLITE_GET_JSON_BUFFER_FAILED,                                                  \
      "!get serialized JSON buffer from DynamicData object\n")                                     \
    X(RECORDER_LOG_SQLITE_GET_JSON_BUFFER_LENGTH_FAILED,                                           \
      "!get serialized JSON buffer length from DynamicData object\n")                              \
    X(RECORDER_LOG_SQLITE_UNSUPPORTED_DB_FORMAT, "unsupported DB format\n")                        \
    X(RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d,                                                \
      "unsupported field type: integral value = %d\n")                                             \
    X(RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE, "unsupported application role kind\n")             \
    X(RECORDER_LOG_SQLITE_INVALID_GET_VALUE_CALL_ss,                                               \
      "invalid call to %s; can't get field value as %s\n")                                         \
    X(RECORDER_LOG_SQLITE_INVALID_SET_VALUE_CALL_ss,                                               \
      "invalid call to %s; can't set field value as %s\n")                                         \
    X(RECORDER_LOG_SQLITE_STREAM_INFO_ALLOC_ERROR_d, "!allocate stream info array of size=%d\n")   \
    X(RECORDER_LOG_SQLITE_NO_TABLES, "tables not found in the database\n")                         \
    X(RECORDER_LOG_SQLITE_EMPTY_TABLE_s,                                                           \
      "table='%s' is empty and service start time is not present\n")                               \
    X(RECORDER_LOG_SQLITE_NO_USERDATA, "user-data tables not found in database\n")                 \
    X(RECORDER_LOG_SQLITE_NO_PUBLICATIONS_FOUND,                                                   \
      "discovery publication data not found in database for specified time range\n")               \
    X(RECORDER_LOG_PROPERTY_RETRIEVE_s, "!retrieve property='%s'\n")                               \
    X(RECORDER_LOG_PROPERTY_CONSTRUCTION_FAILURE_s, "!create property=%s\n")                       \
    X(RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds, "!parse %s with code %d=%s\n")                     \
    X(RECORDER_LOG_REPLAY_STARTING_TIME_ddd, "service scheduled to start at %02d:%02d:%02d\n")     \
    X(RECORDER_LOG_REPLAY_STARTED_TIME_ddd, "service started at %02d:%02d:%02d\n")                 \
    X(RECORDER_LOG_REPLAY_TABLE_DISCARDED_ssdd,                                                    \
      "Table (%s) discarded for stream (%s); different domain ID found:\n"                         \
      "    recorded domain ID      = %d\n"                                                         \
      "    configuration domain ID = %d\n")                                                        \
    X(RECORDER_LOG_REPLAY_NO_TABLE_FOR_STREAM_IN_DOMAIN_sd,                                        \
      "No table was found in the DB for stream (%s) and configured domain ID (%d)\n")              \
    X(RECORDER_LOG_REPLAY_TAKING_SAMPLE_TIMESTAMPS_sdddd, "Taking sample from table (%s)\n"        \
                                                          "    current timestamp = %ld:%09d\n"     \
                                                          "    timestamp limit   = %ld:%09d\n")    \
    X(RECORDER_LOG_SQLITE_SAMPLE_FOUND_dddd, "user data sample found:\n"                           \
                                             "    sample timestamp = %d:%09d\n"                    \
                                             "    timestamp limit  = %d:%09d\n")                   \
    X(RECORDER_LOG_NO_TYPE_REPRESENTATION_s, "no type representation found for type: %s")          \
    X(RECORDER_LOG_NEWER_COMPONENT_VERSION_FOUND_ssss,                                             \
      "%s: detected newer version. The current version of the component in this tool (%s) is "     \
      "unable to read the newer %s version (%s) found in the DB and that was used for "            \
      "recording.")                                                                                \
    X(RECORDER_LOG_SQLITE_NO_TYPE_INFO_ss,                                                         \
      "No type information found for stream in DCPSPublication table.\n"                           \
      "    Topic name: [%s], type name = [%s]\n")                                                  \
    X(RECORDER_LOG_DATA_LOST_ss, "data lost: %s %s\n")

// Every message of the catalogue carries this id.
#define RECORDER_LOG_MESSAGE_ID 0x0229FFFFu

extern "C" {
RECORDER_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)
}

// The engine's service templates the recording service prints, each under the engine's name:
// (identifier, name, format). The identifiers are C++ names, as the engine defines some of the
// names for its own texts.
#define RECORDER_SERVICE_LOG_MESSAGES(X)                                                           \
    X(REMOTE_COMMAND_FAILURE, QEL_SERVICE_LOG_REMOTE_SERVICE_COMMAND_FAILURE_s,                    \
      "!process remote command: %s\n")                                                             \
    X(REMOTE_UNSUPPORTED_COMMAND, QEL_SERVICE_LOG_REMOTE_SERVICE_UNSUPPORTED_COMMAND_ss,           \
      "command=%s not supported for resource=%s\n")                                                \
    X(RUNTIME_PROPERTY, QEL_SERVICE_LOG_RUNTIME_PROPERTY_ssssssssL,                                \
      "product='%s', version=%s, config_name=%s, app_name='%s', arch=%s, build=%s, user='%s', "    \
      "host='%s', process_id=%llu\n")                                                              \
    X(ATTACH_ADAPTER_FAILURE, ROUTER_LOG_ATTACH_ADAPTER_FAILURE_s, "!attach: adapter plugin '%s'\n")

// Uses the identifier alone: the RUNTIME_PROPERTY entry becomes "extern const QELLogMessage
// RUNTIME_PROPERTY;". The name and format are still parameters because the list passes three
// arguments to whatever macro it is given; their text goes into the object in
// RecorderMessages.cxx. The extern matters, since a const object at namespace scope is otherwise
// private to its source file. The definition there sees this declaration first and so gets
// external linkage, which lets other sources link to it.
#define RECORDER_LOG_DECLARE_SERVICE_MESSAGE(identifier, name, format)                             \
    extern const QELLogMessage identifier;

namespace qel::recording::log {
// The namespace must be the one RecorderMessages.cxx defines the objects in; in another one the
// definitions would not match these declarations and users would fail to link. The objects can be
// passed by reference to print_plain, which forwards the arguments unchecked. RUNTIME_PROPERTY,
// for one, needs eight C strings followed by an unsigned long long for %llu, so a narrower process
// id has to be cast first.
RECORDER_SERVICE_LOG_MESSAGES(RECORDER_LOG_DECLARE_SERVICE_MESSAGE)
} // namespace qel::recording::log
