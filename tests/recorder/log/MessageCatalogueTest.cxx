// The recording side's message templates, as plug-ins and hosts find them in the library.
#include "log/Log.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

const char *const CATALOGUE[] = {
    "RECORDER_LOG_SQLITE_FILE_NOT_FOUND_s",
    "RECORDER_LOG_SQLITE_TABLE_NOT_FOUND_s",
    "RECORDER_LOG_SQLITE_GET_CDR_BUFFER_FAILED",
    "RECORDER_LOG_SQLITE_GET_CDR_BUFFER_LENGTH_FAILED",
    "RECORDER_LOG_SQLITE_GET_JSON_BUFFER_FAILED",
    "RECORDER_LOG_SQLITE_GET_JSON_BUFFER_LENGTH_FAILED",
    "RECORDER_LOG_SQLITE_UNSUPPORTED_DB_FORMAT",
    "RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d",
    "RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE",
    "RECORDER_LOG_SQLITE_INVALID_GET_VALUE_CALL_ss",
    "RECORDER_LOG_SQLITE_INVALID_SET_VALUE_CALL_ss",
    "RECORDER_LOG_SQLITE_STREAM_INFO_ALLOC_ERROR_d",
    "RECORDER_LOG_SQLITE_NO_TABLES",
    "RECORDER_LOG_SQLITE_EMPTY_TABLE_s",
    "RECORDER_LOG_SQLITE_NO_USERDATA",
    "RECORDER_LOG_SQLITE_NO_PUBLICATIONS_FOUND",
    "RECORDER_LOG_PROPERTY_RETRIEVE_s",
    "RECORDER_LOG_PROPERTY_CONSTRUCTION_FAILURE_s",
    "RECORDER_LOG_PROPERTY_PARSER_FAILURE_sds",
    "RECORDER_LOG_REPLAY_STARTING_TIME_ddd",
    "RECORDER_LOG_REPLAY_STARTED_TIME_ddd",
    "RECORDER_LOG_REPLAY_TABLE_DISCARDED_ssdd",
    "RECORDER_LOG_REPLAY_NO_TABLE_FOR_STREAM_IN_DOMAIN_sd",
    "RECORDER_LOG_REPLAY_TAKING_SAMPLE_TIMESTAMPS_sdddd",
    "RECORDER_LOG_SQLITE_SAMPLE_FOUND_dddd",
    "RECORDER_LOG_NO_TYPE_REPRESENTATION_s",
    "RECORDER_LOG_NEWER_COMPONENT_VERSION_FOUND_ssss",
    "RECORDER_LOG_SQLITE_NO_TYPE_INFO_ss",
    "RECORDER_LOG_DATA_LOST_ss",
};

const QELLogMessage *exported(void *library, const char *name) {
    return static_cast<const QELLogMessage *>(dlsym(library, name));
}

TEST(MessageCatalogue, EveryTemplateIsExportedUnderItsName) {
    void *library = dlopen(QEL_RECORDCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char *name : CATALOGUE) {
        const QELLogMessage *message = exported(library, name);
        ASSERT_NE(message, nullptr) << name;
        EXPECT_STREQ(message->name, name);
        EXPECT_NE(message->format, nullptr) << name;
    }
    EXPECT_STREQ(exported(library, "RECORDER_LOG_NO_TYPE_REPRESENTATION_s")->format,
                 "no type representation found for type: %s");
    dlclose(library);
}

} // namespace
