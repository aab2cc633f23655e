/*
 * Holds the spelling of the configuration's elements and attributes, and turns element texts into
 * typed values. Readers fetch a child, an attribute or a text through the small access helpers,
 * then pass the text to one of the enumeration converters, which share a single table-driven,
 * case-insensitive search. Missing elements are answered with null, a fallback or zero, while text
 * that can't be converted raises an exception. Apart from the constant names there is no shared
 * state.
 */
#include "recorder/config/XmlVocabulary.hpp"

#include "apputils/ServiceException.hpp"
#include "ddsxml/Messages.h"
#include "ddsxml/XmlParser.h"
#include "dds/core/Exception.hpp"
#include "reda/String.h"

namespace qel::recording::config {

// Constants at namespace scope have internal linkage in C++ unless declared extern first, so the
// included header is what lets other files link to these. They are built during static
// initialization, and the globals of another file can't rely on them being ready.
const std::string NAME_TAG = "name";
const std::string ADMINISTRATION_TAG = "administration";
const std::string MONITORING_TAG = "monitoring";
const std::string ENABLED_TAG = "enabled";
const std::string DOMAIN_ID_TAG = "domain_id";
const std::string SAMPLING_PERIOD_TAG = "statistics_sampling_period";
const std::string PUBLICATION_PERIOD_TAG = "status_publication_period";
// These four texts and "playback" below are also spelled out in the tag functions of XmlSupport,
// so a change must be made in both places.
const std::string DOMAIN_PARTICIPANT_TAG = "domain_participant";
const std::string SESSION_TAG = "session";
const std::string TOPIC_GROUP_TAG = "topic_group";
const std::string TOPIC_TAG = "topic";
const std::string STREAM_TAG = "stream";

const std::string INPUT_STORAGE_TAG = "input_storage";
const std::string OUTPUT_STORAGE_TAG = "output_storage";
const std::string FLUSH_PERIOD_TAG = "flush_period";
const std::string MAX_SAMPLES_PER_READ_TAG = "max_samples_per_read";
const std::string ENABLE_BUFFERING_MODE_TAG = "enable_buffering_mode";
const std::string INSTANCE_INDEXING_TAG = "instance_indexing";
const std::string TIMESTAMPS_TAG = "timestamps";
const std::string SQLITE_TAG = "sqlite";
// This pair is easily swapped: STORAGE_PLUGIN_TAG is the element "plugin", while PLUGIN_TAG is the
// element "storage_plugin".
const std::string STORAGE_PLUGIN_TAG = "plugin";
const std::string PLUGIN_TAG = "storage_plugin";
const std::string STORAGE_PLUGIN_ATTR = "plugin_name";
const std::string DLL_TAG = "dll";
const std::string CREATE_FUNCTION_TAG = "create_function";
const std::string STORAGE_LEGACY_TAG = "legacy";
const std::string LEGACY_FILE_PATH_TAG = "file_path";
const std::string LEGACY_DOMAIN_MAPPING_TAG = "domain_mapping";
const std::string LEGACY_DOMAIN_MAP_TAG = "domain_map";
const std::string LEGACY_DOMAIN_NAME_ATTR = "legacy_domain_name";
// Same text as PARTICIPANT_REF_ATTR below, under a separate constant for the legacy mapping.
const std::string LEGACY_PARTICIPANT_ATTR = "participant_ref";

const std::string FILE_TAG = "file";
const std::string FILE_SUFFIX_TAG = "file_suffix";
const std::string FILESET_TAG = "fileset";
const std::string WORKSPACE_DIR_TAG = "workspace_dir";
const std::string EXEC_DIR_EXPRESSION_TAG = "execution_dir_expression";
const std::string FILENAME_EXPRESSION_TAG = "filename_expression";
const std::string ROLLOVER_TAG = "rollover";
const std::string FILE_SIZE_LIMIT_TAG = "file_size_limit";
const std::string FILE_SIZE_UNIT_ATTR = "unit";
const std::string TIME_LIMIT_TAG = "time_limit";
const std::string START_TIME_ATTR = "start_time";
// The plural forms here differ from "hour", "minute" and "second" further down; a lookup with the
// wrong set finds no child.
const std::string DAYS_TAG = "days";
const std::string HOURS_TAG = "hours";
const std::string MINUTES_TAG = "minutes";
const std::string SECONDS_TAG = "seconds";
const std::string STORAGE_FORMAT_TAG = "storage_format";
const std::string OVERWRITE_POLICY_TAG = "overwrite_policy_kind";
const std::string DATABASE_DIR_TAG = "database_dir";
const std::string SQLITE_INIT_STRING_TAG = "sql_initialization_string";

const std::string PARTICIPANT_REF_ATTR = "participant_ref";
const std::string DEFAULT_PARTICIPANT_REF_ATTR = "default_participant_ref";
const std::string CONNECTION_REF_ATTR = "connection_ref";
const std::string TOPIC_NAME_TAG = "topic_name";
const std::string REGISTERED_TYPE_NAME_TAG = "registered_type_name";
const std::string ALLOW_TOPIC_FILTER_TAG = "allow_topic_name_filter";
const std::string DENY_TOPIC_FILTER_TAG = "deny_topic_name_filter";
const std::string ALLOW_TYPE_FILTER_TAG = "allow_type_name_filter";
const std::string DENY_TYPE_FILTER_TAG = "deny_type_name_filter";

const std::string DATA_SELECTION_TAG = "data_selection";
const std::string TIME_RANGE_TAG = "time_range";
const std::string BEGIN_TIME_TAG = "begin_time";
const std::string END_TIME_TAG = "end_time";
// The text itself ends in "tag", hence the doubled suffix in the constant's name.
const std::string BEGIN_TAG_TAG = "begin_tag";
const std::string END_TAG_TAG = "end_tag";
const std::string PLAYBACK_TAG = "playback";
const std::string LOOPING_TAG = "enable_looping";
const std::string START_REPLAY_TIME_TAG = "start_replay_local_time";
const std::string HOUR_TAG = "hour";
const std::string MINUTE_TAG = "minute";
const std::string SECOND_TAG = "second";
const std::string RATE_TAG = "rate";
const std::string INSTANCE_HISTORY_TAG = "instance_history_replay";
const std::string DEBUG_MODE_TAG = "debug_mode";
const std::string REVERSE_MODE_TAG = "reverse_mode";
const std::string SLICE_PERIOD_TAG = "slice_period";
const std::string BREAKPOINTS_TAG = "initial_breakpoints";
const std::string ELEMENT_TAG = "element";
const std::string BREAKPOINT_LABEL_ATTR = "label";
const std::string SAMPLE_ORDER_TAG = "sample_order";

namespace {

// The enumerator whose text equals `text` ignoring case; UnsupportedError otherwise.
template <typename Enum, std::size_t N>
Enum from_text(const std::string &text, const char *const (&names)[N], const char *error) {
    // The position in the table is the enumerator's value, so each table must list its names in
    // the order of the enum, starting at 0 and without gaps. With the size unit table, "megabytes"
    // matches index 2 and becomes MEGABYTES. The size N is deduced from the array, so a longer
    // table needs no change here.
    for (std::size_t i = 0; i < N; ++i) {
        if (REDAString_iCompare(text.c_str(), names[i]) == 0) {
            return Enum(static_cast<typename Enum::type>(i));
        }
    }
    // Also reached for an empty text, since no table has an empty name. The message is the
    // caller's fixed text, so its list of accepted values must be kept in step with the table by
    // hand.
    throw dds::core::UnsupportedError(error);
}

// Shared by the parser and to_string, so that what one writes the other reads back. It holds plain
// pointers to literals and needs no run-time initialization.
const char *const SAMPLE_ORDER_NAMES[] = {"RECEPTION_TIMESTAMP", "SOURCE_TIMESTAMP"};

} // namespace

SizeUnit size_unit_from_string(const std::string &text) {
    // Order follows SizeUnit_def: index 0 is BYTES and index 3 is GIGABYTES.
    static const char *const names[] = {"BYTES", "KILOBYTES", "MEGABYTES", "GIGABYTES"};
    return from_text<SizeUnit>(
        text, names,
        "Unrecognized SizeUnit value, must be one of {BYTES,KILOBYTES,MEGABYTES,GIGABYTES}");
}

InstanceIndexingTimestamps instance_indexing_timestamps_from_string(const std::string &text) {
    static const char *const names[] = {"RECEPTION", "SOURCE", "BOTH"};
    return from_text<InstanceIndexingTimestamps>(
        text, names,
        "Unrecognized InstanceIndexingTimestamps value, must be one of {RECEPTION,SOURCE,BOTH}");
}

SampleOrder sample_order_from_string(const std::string &text) {
    return from_text<SampleOrder>(text, SAMPLE_ORDER_NAMES,
                                  "Unrecognized sample_order value, must be one of "
                                  "{RECEPTION_TIMESTAMP, SOURCE_TIMESTAMP}");
}

OverwritePolicyKind overwrite_policy_from_string(const std::string &text) {
    static const char *const names[] = {"OVERWRITE", "DO_NOT_TOUCH"};
    return from_text<OverwritePolicyKind>(
        text, names, "Unrecognized OverwritePolicy value, must be one of {OVERWRITE,DO_NOT_TOUCH}");
}

std::string to_string(SampleOrder order) {
    // Indexes the table with the enumerator's value, so the order must hold one of the two
    // declared values. The result is in upper case whatever case was parsed: "source_timestamp"
    // comes back as "SOURCE_TIMESTAMP".
    return SAMPLE_ORDER_NAMES[order.underlying()];
}

QELXMLUTILSObject *child(const QELXMLUTILSObject *element, const std::string &tag) {
    // Accepting null lets callers chain lookups through optional elements and test only the last
    // result.
    return element != nullptr ? QELXMLUTILSObject_getFirstChildWithTag(element, tag.c_str())
                              : nullptr;
}

std::string attribute(const QELXMLUTILSObject *element, const std::string &name,
                      const std::string &fallback) {
    // The element is passed on without the null test that child makes. An attribute that is
    // present but empty gives its empty value, not the fallback.
    const char *value = QELXMLUTILSObject_getAttribute(element, name.c_str());
    return value != nullptr ? value : fallback;
}

std::string child_text(const QELXMLUTILSObject *element, const std::string &tag,
                       const std::string &fallback) {
    // A null element also ends in the fallback, because child returns null for it. A child that is
    // present but empty gives its own text, so the fallback marks absence only.
    const QELXMLUTILSObject *found = child(element, tag);
    return found != nullptr ? QELXMLUTILSObject_getText(found) : fallback;
}

void duration(dds::core::Duration &duration, const QELXMLUTILSObject *element) {
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    const QELXMLUTILSObject *sec = child(element, "sec");
    const QELXMLUTILSObject *nanosec = child(element, "nanosec");
    // The context is shared by both conversions, so this must run right after each one; a single
    // test at the end couldn't tell which part to name in the exception.
    const auto check = [&context](const QELXMLUTILSObject *part) {
        if (context.error != 0) {
            throw apputils::ServiceException("duration", &QELXML_LOG_PARSER_ILLEGAL_VALUE_ds,
                                             QELXMLUTILSObject_getLineNumber(part),
                                             QELXMLUTILSObject_getTagName(part));
        }
    };
    int32_t seconds = 0;
    // Empty text skips the conversion and keeps the 0. With "5" in sec and an empty nanosec the
    // result is 5 seconds and 0 nanoseconds.
    if (sec != nullptr && *QELXMLUTILSObject_getText(sec) != '\0') {
        seconds = DDS_XMLHelper_str_to_int(QELXMLUTILSObject_getText(sec), &context);
        check(sec);
    }
    uint32_t nanoseconds = 0;
    if (nanosec != nullptr && *QELXMLUTILSObject_getText(nanosec) != '\0') {
        nanoseconds = DDS_XMLHelper_str_to_unsigned_int(QELXMLUTILSObject_getText(nanosec),
                                                        &context);
        check(nanosec);
    }
    // Assigned only once both parts have converted, so an exception leaves the caller's value as
    // it was. A null element gives a zero duration, not the previous value.
    duration = dds::core::Duration(seconds, nanoseconds);
}

} // namespace qel::recording::config
