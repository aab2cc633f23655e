// The vocabulary of the recorder configuration: element and attribute names, enumerations and
// the conversions of element texts shared by every reader.
#pragma once

#include "dds/core/Duration.hpp"
#include "dds/core/SafeEnum.hpp"
#include "xml/Object.h"

#include <string>

namespace qel::recording::config {

// ---- Tags ----------------------------------------------------------------------------------

extern const std::string NAME_TAG;
// Names ending in _TAG are looked up as child elements and those ending in _ATTR as attributes.
// The extern declarations give the definitions external linkage, so each constant needs both a
// line here and one in the source file.
extern const std::string ADMINISTRATION_TAG;
extern const std::string MONITORING_TAG;
extern const std::string ENABLED_TAG;
extern const std::string DOMAIN_ID_TAG;
extern const std::string SAMPLING_PERIOD_TAG;
extern const std::string PUBLICATION_PERIOD_TAG;
extern const std::string DOMAIN_PARTICIPANT_TAG;
extern const std::string SESSION_TAG;
extern const std::string TOPIC_GROUP_TAG;
extern const std::string TOPIC_TAG;
extern const std::string STREAM_TAG;

extern const std::string INPUT_STORAGE_TAG;
extern const std::string OUTPUT_STORAGE_TAG;
extern const std::string FLUSH_PERIOD_TAG;
extern const std::string MAX_SAMPLES_PER_READ_TAG;
extern const std::string ENABLE_BUFFERING_MODE_TAG;
extern const std::string INSTANCE_INDEXING_TAG;
extern const std::string TIMESTAMPS_TAG;
extern const std::string SQLITE_TAG;
// Holds "plugin", whereas PLUGIN_TAG on the next line holds "storage_plugin"; check the text
// before choosing between them.
extern const std::string STORAGE_PLUGIN_TAG;
extern const std::string PLUGIN_TAG;
extern const std::string STORAGE_PLUGIN_ATTR;
extern const std::string DLL_TAG;
extern const std::string CREATE_FUNCTION_TAG;
extern const std::string STORAGE_LEGACY_TAG;
extern const std::string LEGACY_FILE_PATH_TAG;
extern const std::string LEGACY_DOMAIN_MAPPING_TAG;
extern const std::string LEGACY_DOMAIN_MAP_TAG;
extern const std::string LEGACY_DOMAIN_NAME_ATTR;
// Equal in text to PARTICIPANT_REF_ATTR, so the two can't be told apart by comparing strings.
extern const std::string LEGACY_PARTICIPANT_ATTR;

extern const std::string FILE_TAG;
extern const std::string FILE_SUFFIX_TAG;
extern const std::string FILESET_TAG;
extern const std::string WORKSPACE_DIR_TAG;
extern const std::string EXEC_DIR_EXPRESSION_TAG;
extern const std::string FILENAME_EXPRESSION_TAG;
extern const std::string ROLLOVER_TAG;
extern const std::string FILE_SIZE_LIMIT_TAG;
extern const std::string FILE_SIZE_UNIT_ATTR;
extern const std::string TIME_LIMIT_TAG;
extern const std::string START_TIME_ATTR;
// Plural element names, unlike the singular HOUR_TAG, MINUTE_TAG and SECOND_TAG.
extern const std::string DAYS_TAG;
extern const std::string HOURS_TAG;
extern const std::string MINUTES_TAG;
extern const std::string SECONDS_TAG;
extern const std::string STORAGE_FORMAT_TAG;
extern const std::string OVERWRITE_POLICY_TAG;
extern const std::string DATABASE_DIR_TAG;
extern const std::string SQLITE_INIT_STRING_TAG;

extern const std::string PARTICIPANT_REF_ATTR;
extern const std::string DEFAULT_PARTICIPANT_REF_ATTR;
extern const std::string CONNECTION_REF_ATTR;
extern const std::string TOPIC_NAME_TAG;
extern const std::string REGISTERED_TYPE_NAME_TAG;
extern const std::string ALLOW_TOPIC_FILTER_TAG;
extern const std::string DENY_TOPIC_FILTER_TAG;
extern const std::string ALLOW_TYPE_FILTER_TAG;
extern const std::string DENY_TYPE_FILTER_TAG;

extern const std::string DATA_SELECTION_TAG;
extern const std::string TIME_RANGE_TAG;
extern const std::string BEGIN_TIME_TAG;
extern const std::string END_TIME_TAG;
extern const std::string BEGIN_TAG_TAG;
extern const std::string END_TAG_TAG;
extern const std::string PLAYBACK_TAG;
extern const std::string LOOPING_TAG;
extern const std::string START_REPLAY_TIME_TAG;
extern const std::string HOUR_TAG;
extern const std::string MINUTE_TAG;
extern const std::string SECOND_TAG;
extern const std::string RATE_TAG;
extern const std::string INSTANCE_HISTORY_TAG;
extern const std::string DEBUG_MODE_TAG;
extern const std::string REVERSE_MODE_TAG;
extern const std::string SLICE_PERIOD_TAG;
extern const std::string BREAKPOINTS_TAG;
extern const std::string ELEMENT_TAG;
extern const std::string BREAKPOINT_LABEL_ATTR;
extern const std::string SAMPLE_ORDER_TAG;

// ---- Enumerations --------------------------------------------------------------------------

struct SizeUnit_def {
    // safe_enum takes the enumeration from the nested name "type". The values double as indexes
    // into the converter's name table, so a new unit goes at the end of both, or at the same
    // position in both.
    enum type { BYTES = 0, KILOBYTES = 1, MEGABYTES = 2, GIGABYTES = 3 };
};
typedef dds::core::safe_enum<SizeUnit_def> SizeUnit;

struct SampleOrder_def {
    // Both the parser and to_string depend on these values matching the positions in the shared
    // name table.
    enum type { RECEPTION_TIMESTAMP = 0, SOURCE_TIMESTAMP = 1 };
};
typedef dds::core::safe_enum<SampleOrder_def> SampleOrder;

struct OverwritePolicyKind_def {
    // Values follow the order of the names in overwrite_policy_from_string; reordering one alone
    // would silently swap the two policies.
    enum type { OVERWRITE = 0, DO_NOT_TOUCH = 1 };
};
typedef dds::core::safe_enum<OverwritePolicyKind_def> OverwritePolicyKind;

struct InstanceIndexingTimestamps_def {
    // Also used as table positions, with BOTH at index 2. The accepted texts are the short
    // "RECEPTION" and "SOURCE", not the longer ones of SampleOrder.
    enum type { RECEPTION = 0, SOURCE = 1, BOTH = 2 };
};
typedef dds::core::safe_enum<InstanceIndexingTimestamps_def> InstanceIndexingTimestamps;

// Case-insensitive; an unknown text throws dds::core::UnsupportedError.
SizeUnit size_unit_from_string(const std::string &text);
// An empty text throws as well, so for an optional element the caller must supply a default first,
// for example through the fallback of child_text.
InstanceIndexingTimestamps instance_indexing_timestamps_from_string(const std::string &text);
// Expects the full "SOURCE_TIMESTAMP"; the short "SOURCE" taken by the indexing converter above is
// refused here.
SampleOrder sample_order_from_string(const std::string &text);
// The whole name must match, underscores included: "do_not_touch" is accepted, "do not touch"
// throws.
OverwritePolicyKind overwrite_policy_from_string(const std::string &text);
// Inverse of sample_order_from_string, giving the upper-case spelling. The other enumerations have
// no such counterpart here.
std::string to_string(SampleOrder order);

// ---- Element access ------------------------------------------------------------------------

// The first child with the tag, or null.
QELXMLUTILSObject *child(const QELXMLUTILSObject *element, const std::string &tag);
// The attribute's value; `fallback` when absent.
std::string attribute(const QELXMLUTILSObject *element, const std::string &name,
                      const std::string &fallback = "");
// The text of the first child with the tag; `fallback` when there is no such child.
std::string child_text(const QELXMLUTILSObject *element, const std::string &tag,
                       const std::string &fallback = "");

// Overwrites both parts of `duration` from the children "sec" and "nanosec" (absent or empty
// parts are 0).
void duration(dds::core::Duration &duration, const QELXMLUTILSObject *element);

} // namespace qel::recording::config
