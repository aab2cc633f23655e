// The recording side's message templates, as plug-ins and hosts find them in the library.
#include "log/Log.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// Opens the library at run time, looks up each row of the table by its symbol name and compares
// the exported message's name, format text and id with that row. The lookup goes through the
// dynamic symbol table, so the test sees what a plug-in would find there and not what a header
// declares. Covering a further template takes one more row and no new code. The comparison runs
// from the table to the library, so a symbol that has no row goes unnoticed.
struct Template {
    // Used twice: as the symbol to look up and as the text that the message's own name field must
    // hold.
    const char *name;
    // Compared character by character, so a trailing newline, or the lack of one as in the type
    // representation row, is part of the expectation.
    const char *format;
};

// Every template of the catalogue with its text, as plug-ins and hosts rely on them.
const Template CATALOGUE[] = {
    {"RECORDER_LOG_SQLITE_FILE_NOT_FOUND_s", "connection file='%s' not found\n"},
    {"RECORDER_LOG_SQLITE_TABLE_NOT_FOUND_s", "table='%s' not found\n"},
    {"RECORDER_LOG_SQLITE_GET_CDR_BUFFER_FAILED",
     "!get obtain serialized CDR buffer from DynamicData object\n"},
    {"RECORDER_LOG_SQLITE_GET_CDR_BUFFER_LENGTH_FAILED",
     "!get serialized CDR buffer length from DynamicData object\n"},
    {"RECORDER_LOG_SQLITE_GET_JSON_BUFFER_FAILED",
     "!get serialized JSON buffer from DynamicData object\n"},
    {"RECORDER_LOG_SQLITE_GET_JSON_BUFFER_LENGTH_FAILED",
     "!get serialized JSON buffer length from DynamicData object\n"},
    {"RECORDER_LOG_SQLITE_UNSUPPORTED_DB_FORMAT", "unsupported DB format\n"},
    {"RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d",
     "unsupported field type: integral value = %d\n"},
    {"RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE", "unsupported application role kind\n"},
    {"RECORDER_LOG_SQLITE_INVALID_GET_VALUE_CALL_ss",
     "invalid call to %s; can't get field value as %s\n"},
    {"RECORDER_LOG_SQLITE_INVALID_SET_VALUE_CALL_ss",
     "invalid call to %s; can't set field value as %s\n"},
    {"RECORDER_LOG_SQLITE_STREAM_INFO_ALLOC_ERROR_d", "!allocate stream info array of size=%d\n"},
    {"RECORDER_LOG_SQLITE_NO_TABLES", "tables not found in the database\n"},
    {"RECORDER_LOG_SQLITE_EMPTY_TABLE_s",
     "table='%s' is empty and service start time is not present\n"},
    {"RECORDER_LOG_SQLITE_NO_USERDATA", "user-data tables not found in database\n"},
    {"RECORDER_LOG_SQLITE_NO_PUBLICATIONS_FOUND",
     "discovery publication data not found in database for specified time range\n"},
    {"RECORDER_LOG_PROPERTY_RETRIEVE_s", "!retrieve property='%s'\n"},
    {"RECORDER_LOG_PROPERTY_CONSTRUCTION_FAILURE_s", "!create property=%s\n"},
    {"RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds", "!parse %s with code %d=%s\n"},
    {"RECORDER_LOG_REPLAY_STARTING_TIME_ddd", "service scheduled to start at %02d:%02d:%02d\n"},
    {"RECORDER_LOG_REPLAY_STARTED_TIME_ddd", "service started at %02d:%02d:%02d\n"},
    {"RECORDER_LOG_REPLAY_TABLE_DISCARDED_ssdd",
     "Table (%s) discarded for stream (%s); different domain ID found:\n"
     "    recorded domain ID      = %d\n"
     "    configuration domain ID = %d\n"},
    {"RECORDER_LOG_REPLAY_NO_TABLE_FOR_STREAM_IN_DOMAIN_sd",
     "No table was found in the DB for stream (%s) and configured domain ID (%d)\n"},
    {"RECORDER_LOG_REPLAY_TAKING_SAMPLE_TIMESTAMPS_sdddd", "Taking sample from table (%s)\n"
                                                           "    current timestamp = %ld:%09d\n"
                                                           "    timestamp limit   = %ld:%09d\n"},
    {"RECORDER_LOG_SQLITE_SAMPLE_FOUND_dddd", "user data sample found:\n"
                                              "    sample timestamp = %d:%09d\n"
                                              "    timestamp limit  = %d:%09d\n"},
    {"RECORDER_LOG_NO_TYPE_REPRESENTATION_s", "no type representation found for type: %s"},
    {"RECORDER_LOG_NEWER_COMPONENT_VERSION_FOUND_ssss",
     "%s: detected newer version. The current version of the component in this tool (%s) is "
     "unable to read the newer %s version (%s) found in the DB and that was used for "
     "recording."},
    {"RECORDER_LOG_SQLITE_NO_TYPE_INFO_ss",
     "No type information found for stream in DCPSPublication table.\n"
     "    Topic name: [%s], type name = [%s]\n"},
    {"RECORDER_LOG_DATA_LOST_ss", "data lost: %s %s\n"},
};

// The symbol's address is taken as the message itself, so the library has to export a
// QELLogMessage object and not a pointer to one. The cast checks nothing; a name that is not
// exported gives null.
const QELLogMessage *exported(void *library, const char *name) {
    return static_cast<const QELLogMessage *>(dlsym(library, name));
}

TEST(MessageCatalogue, EveryTemplateIsExportedUnderItsNameWithItsTextAndTheCataloguesId) {
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
    // open and not a later call. RTLD_LOCAL keeps its symbols out of the global scope, which is
    // why lookups need the handle.
    void *library = dlopen(QEL_RECORDCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const Template &expected : CATALOGUE) {
        const QELLogMessage *message = exported(library, expected.name);
        // Has to stop the test, because the comparisons below dereference the message.
        ASSERT_NE(message, nullptr) << expected.name;
        EXPECT_STREQ(message->name, expected.name);
        EXPECT_STREQ(message->format, expected.format) << expected.name;
        // One id is shared by the whole table; messages are told apart by name and text alone.
        EXPECT_EQ(message->id, 0x0229FFFFu) << expected.name;
    }
    // Comes after the loop because the messages and their strings lie inside the library and may
    // be unmapped with it.
    dlclose(library);
}

} // namespace
