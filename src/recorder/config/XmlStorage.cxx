/*
 * Reads the storage configuration of a service, from the choice of storage kind down to single
 * SQLite, legacy and plug-in settings. XmlService picks the storage element and states the role
 * and direction; XmlStorageEntities reads the settings common to the storage kinds, then hands
 * over to the reader of the first kind whose element is present. The classes after it supply the
 * pieces for one kind each and keep no state. Optional elements fall back to defaults, while text
 * that does not convert and required elements that are missing throw a ServiceException.
 */
#include "recorder/config/XmlStorage.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "ddsxml/Messages.h"
#include "ddsxml/XmlParser.h"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/config/XmlService.hpp"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/StorageKind.hpp"
#include "reda/String.h"

namespace qel::recording::config {

namespace {

// Reports the line of the element in the XML document together with the tag, so the user can find
// the value.
[[noreturn]] void throw_illegal_value(const char *context, const QELXMLUTILSObject *element,
                                      const std::string &tag) {
    throw apputils::ServiceException(context, &QELXML_LOG_PARSER_ILLEGAL_VALUE_ds,
                                     QELXMLUTILSObject_getLineNumber(element), tag.c_str());
}

// `REDAString_strToBoolean` of the child's text; `fallback` when there is no such child.
bool boolean_child(const QELXMLUTILSObject *element, const std::string &tag, bool fallback,
                   const char *context) {
    const QELXMLUTILSObject *found = child(element, tag);
    if (found == nullptr) {
        return fallback;
    }
    int value = 0;
    // Only a missing child gives the fallback. A child with unreadable text throws, so a typing
    // error cannot silently switch a setting off.
    if (!REDAString_strToBoolean(QELXMLUTILSObject_getText(found), &value)) {
        throw_illegal_value(context, found, tag);
    }
    return value != 0;
}

} // namespace

// ---- Storage element -------------------------------------------------------------------------

bool XmlStorageEntities::has_flush_period(const QELXMLUTILSObject *storage_object) {
    return child(storage_object, FLUSH_PERIOD_TAG) != nullptr;
}

int32_t XmlStorageEntities::max_samples_per_read(const QELXMLUTILSObject *storage_object) {
    const QELXMLUTILSObject *element = child(storage_object, MAX_SAMPLES_PER_READ_TAG);
    if (element == nullptr) {
        // The default applies to a missing element only; one with unreadable text throws below.
        return 1024;
    }
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Long value = DDS_XMLHelper_str_to_int(QELXMLUTILSObject_getText(element), &context);
    if (context.error != 0) {
        throw apputils::ServiceException("max_samples_per_read", &QEL_LOG_GET_FAILURE_s,
                                         "max_samples_per_read as integer from string");
    }
    // A read of no samples would leave the reader waiting forever.
    if (value <= 0) {
        // Zero converts without an error, so the range needs this test of its own; the smallest
        // accepted value is 1.
        throw_illegal_value("max_samples_per_read", element, MAX_SAMPLES_PER_READ_TAG);
    }
    return value;
}

bool XmlStorageEntities::buffering_mode_enabled(const QELXMLUTILSObject *storage_object) {
    const QELXMLUTILSObject *element = child(storage_object, ENABLE_BUFFERING_MODE_TAG);
    if (element == nullptr) {
        return false;
    }
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Boolean value =
        DDS_XMLHelper_str_to_boolean(QELXMLUTILSObject_getText(element), &context);
    // Has to come before the value is used, since a failed conversion is reported through the
    // context and not by the return value.
    if (context.error != 0) {
        throw apputils::ServiceException("buffering_mode_enabled", &QEL_LOG_GET_FAILURE_s,
                                         "<enable_buffering_mode> as boolean from string");
    }
    return value != 0;
}

// Without the element the constructed defaults stand. An element without an enabled child turns
// indexing off explicitly.
InstanceIndexingProperty
XmlStorageEntities::instance_indexing(const QELXMLUTILSObject *storage_object) {
    InstanceIndexingProperty property;
    const QELXMLUTILSObject *element = child(storage_object, INSTANCE_INDEXING_TAG);
    if (element == nullptr) {
        return property;
    }
    property.enabled(boolean_child(element, ENABLED_TAG, false, "instance_indexing"));
    // Read whether or not indexing is enabled; without the child the default timestamp kinds stay.
    if (const QELXMLUTILSObject *timestamps = child(element, TIMESTAMPS_TAG)) {
        property.timestamp_kinds(
            instance_indexing_timestamps_from_string(QELXMLUTILSObject_getText(timestamps)));
    }
    return property;
}

// Fills one property from the storage element. The role and the direction are only passed on,
// because the same element can describe a storage to read or one to write.
StorageProperty XmlStorageEntities::get_storage(const QELXMLUTILSObject *storage_object,
                                                ApplicationRoleKind role, bool output) {
    StorageProperty property;
    // No storage element is a valid case here and gives the defaults; callers that require one
    // check before calling.
    if (storage_object == nullptr) {
        return property;
    }
    // These settings do not depend on the storage kind, so they are read even if no kind matches
    // below.
    property.has_flush_period(has_flush_period(storage_object))
        .max_samples_per_read(max_samples_per_read(storage_object))
        .buffering_mode_enabled(buffering_mode_enabled(storage_object))
        .instance_indexing(instance_indexing(storage_object));
    // The order of the descriptors decides: if an element holds several kinds, the first in this
    // list wins and the others are ignored.
    for (const storage::StorageKindDescriptor &kind : storage::storage_kinds()) {
        // A descriptor may have no tag, in which case it has no element to look for and is
        // skipped.
        const QELXMLUTILSObject *element =
            kind.tag != nullptr ? child(storage_object, *kind.tag) : nullptr;
        if (element != nullptr) {
            // The parent is the service element, passed along because a kind may refer to things
            // outside its own element, as the legacy domain mapping does with participants.
            kind.read(property, element, QELXMLUTILSObject_getParent(storage_object), role, output);
            break;
        }
    }
    return property;
}

// ---- SQLite ----------------------------------------------------------------------------------

SqliteOutputFileSetProperty
XmlStorageSqlite::get_output_fileset_property(const QELXMLUTILSObject *sqlite_storage_xml_object,
                                              ApplicationRoleKind role) {
    QEL_DDSCPP_EXPECTS(sqlite_storage_xml_object != NULL);
    SqliteOutputFileSetProperty property;
    // A single file takes precedence: if both a file and a fileset are given, the fileset is not
    // read. With neither, the path settings keep their defaults.
    if (has_file_name(sqlite_storage_xml_object)) {
        const apputils::util::Path file(get_file_name(sqlite_storage_xml_object));
        // Only a warning: the path is still used, and the message shows where it really leads.
        if (file.climbs()) {
            RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                             "The <file> leads through \"..\": the recording goes to ",
                             file.absolute().c_str());
        }
        std::vector<std::string> components = file.split();
        // Needed before back() and pop_back() below, which are undefined on an empty vector.
        if (components.empty()) {
            throw apputils::ServiceException("get_output_fileset_property", &QEL_LOG_GET_FAILURE_s,
                                             "file name from <file>");
        }
        // A stated suffix replaces the name's extension; without one the name is kept whole.
        const std::string suffix = get_file_suffix(sqlite_storage_xml_object);
        // The last component is copied before it is removed; what remains is the directory.
        const apputils::util::Path name(components.back());
        components.pop_back();
        // With a file of "out/run.db" the directory comes from "out". The name is "run.db" without
        // a suffix and "run.dat" with the suffix "dat". The execution directory is set to empty so
        // that the file lands directly in that directory.
        property.workspace_dir(apputils::util::Path::from_splits(components))
            .exec_dir_expression("")
            .filename_expression(suffix.empty() ? name.detect_file_name(true)
                                                : name.detect_file_name(false) + "." + suffix);
    } else if (const QELXMLUTILSObject *fileset = get_fileset_xml(sqlite_storage_xml_object)) {
        // An execution directory applies to the record role only. In other roles it is empty, even
        // if the fileset states an expression.
        property.workspace_dir(get_workspace_dir(fileset))
            .exec_dir_expression(role == ApplicationRoleKind::RECORD_APPLICATION
                                     ? get_exec_dir_expression(fileset)
                                     : std::string())
            .filename_expression(get_file_name_expression(fileset))
            .rollover_property(get_rollover(fileset));
    }
    // These settings sit beside the file or fileset, not inside it, so they are read the same way
    // in both cases.
    return property.overwrite_policy(get_overwrite_policy(sqlite_storage_xml_object))
        .storage_format(get_storage_format(sqlite_storage_xml_object))
        .sqlite_init_string(get_sqlite_init_string(sqlite_storage_xml_object));
}

SqliteInputFileSetProperty
XmlStorageSqlite::get_input_fileset_property(const QELXMLUTILSObject *sqlite_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(sqlite_storage_xml_object != NULL);
    // An input is described by a directory alone; file, fileset, rollover and overwrite policy are
    // not consulted.
    return SqliteInputFileSetProperty()
        .database_dir(get_database_dir(sqlite_storage_xml_object))
        .storage_format(get_storage_format(sqlite_storage_xml_object))
        .sqlite_init_string(get_sqlite_init_string(sqlite_storage_xml_object));
}

bool XmlStorageSqlite::has_file_name(const QELXMLUTILSObject *sqlite_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(sqlite_storage_xml_object != NULL);
    return child(sqlite_storage_xml_object, FILE_TAG) != nullptr;
}

// Also gives text when the element is empty, so callers use has_file_name() to tell a missing file
// from an empty one.
std::string XmlStorageSqlite::get_file_name(const QELXMLUTILSObject *sqlite_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(sqlite_storage_xml_object != NULL);
    return child_text(sqlite_storage_xml_object, FILE_TAG);
}

// An empty result means that no suffix was stated, and the caller then keeps the file name as
// written.
std::string XmlStorageSqlite::get_file_suffix(const QELXMLUTILSObject *sqlite_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(sqlite_storage_xml_object != NULL);
    return child_text(sqlite_storage_xml_object, FILE_SUFFIX_TAG);
}

// Null when the storage has no fileset, which the caller tests before it uses the fileset readers
// below.
QELXMLUTILSObject *
XmlStorageSqlite::get_fileset_xml(const QELXMLUTILSObject *sqlite_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(sqlite_storage_xml_object != NULL);
    return child(sqlite_storage_xml_object, FILESET_TAG);
}

std::string XmlStorageSqlite::get_workspace_dir(const QELXMLUTILSObject *fileset_object) {
    QEL_DDSCPP_EXPECTS(fileset_object != NULL);
    return child_text(fileset_object, WORKSPACE_DIR_TAG);
}

// Called for the record role only, so the default expression never reaches another role.
std::string XmlStorageSqlite::get_exec_dir_expression(const QELXMLUTILSObject *fileset_object) {
    QEL_DDSCPP_EXPECTS(fileset_object != NULL);
    return child_text(fileset_object, EXEC_DIR_EXPRESSION_TAG,
                      SqliteOutputFileSetProperty::DEFAULT_EXEC_DIR_EXPR());
}

std::string XmlStorageSqlite::get_file_name_expression(const QELXMLUTILSObject *fileset_object) {
    QEL_DDSCPP_EXPECTS(fileset_object != NULL);
    return child_text(fileset_object, FILENAME_EXPRESSION_TAG,
                      SqliteOutputFileSetProperty::DEFAULT_FILE_NAME_EXPR());
}

// Without a rollover element the constructed property is returned. With one, rollover still needs
// its own enabled child, so limits alone do not switch it on.
SqliteRolloverProperty XmlStorageSqlite::get_rollover(const QELXMLUTILSObject *fileset_object) {
    QEL_DDSCPP_EXPECTS(fileset_object != NULL);
    SqliteRolloverProperty property;
    const QELXMLUTILSObject *rollover = child(fileset_object, ROLLOVER_TAG);
    if (rollover == nullptr) {
        return property;
    }
    return property.file_size_limit(XmlRollover::get_file_size_limit(rollover))
        .time_limit(XmlRollover::get_time_limit(rollover))
        .first_time(XmlRollover::get_first_time(rollover))
        .enabled(XmlRollover::get_enabled(rollover));
}

// An empty element counts as a missing one, and both mean OVERWRITE. Other text goes through the
// parser for the policy names.
OverwritePolicyKind XmlStorageSqlite::get_overwrite_policy(const QELXMLUTILSObject *sqlite_object) {
    QEL_DDSCPP_EXPECTS(sqlite_object != NULL);
    const std::string text = child_text(sqlite_object, OVERWRITE_POLICY_TAG);
    return text.empty() ? OverwritePolicyKind(OverwritePolicyKind::OVERWRITE)
                        : overwrite_policy_from_string(text);
}

// Missing or empty text selects XCDR_AUTO; otherwise letter case does not matter. Input and output
// filesets share this reader, so both have the same default.
storage::EStorageFormat
XmlStorageSqlite::get_storage_format(const QELXMLUTILSObject *sqlite_object) {
    QEL_DDSCPP_EXPECTS(sqlite_object != NULL);
    const std::string text = child_text(sqlite_object, STORAGE_FORMAT_TAG);
    return text.empty() ? storage::EStorageFormat::XCDR_AUTO()
                        : storage::EStorageFormat::from_string_ignore_case(text);
}

std::string XmlStorageSqlite::get_database_dir(const QELXMLUTILSObject *sqlite_object) {
    QEL_DDSCPP_EXPECTS(sqlite_object != NULL);
    return child_text(sqlite_object, DATABASE_DIR_TAG);
}

// An empty element gives the default string just as a missing one does, so it cannot be used to
// ask for no initialization. The default is the one of the output fileset, for inputs too.
std::string XmlStorageSqlite::get_sqlite_init_string(const QELXMLUTILSObject *sqlite_object) {
    QEL_DDSCPP_EXPECTS(sqlite_object != NULL);
    const std::string text = child_text(sqlite_object, SQLITE_INIT_STRING_TAG);
    return text.empty() ? SqliteOutputFileSetProperty::DEFAULT_SQLITE_INIT_STRING() : text;
}

// ---- Rollover --------------------------------------------------------------------------------

bool XmlRollover::get_enabled(const QELXMLUTILSObject *rollover_object) {
    QEL_DDSCPP_EXPECTS(rollover_object != NULL);
    return boolean_child(rollover_object, ENABLED_TAG, false, "get_enabled");
}

// Returns the constructed limit when there is no element. The number is the element's text and the
// unit is an attribute of it.
SizeProperty XmlRollover::get_file_size_limit(const QELXMLUTILSObject *rollover_object) {
    QEL_DDSCPP_EXPECTS(rollover_object != NULL);
    SizeProperty property;
    const QELXMLUTILSObject *limit = child(rollover_object, FILE_SIZE_LIMIT_TAG);
    if (limit == nullptr) {
        return property;
    }
    unsigned long size = 0;
    // The size is stored in 32 bits, so larger values are refused before the cast. Where unsigned
    // long has 64 bits, 4294967296 would otherwise turn into 0.
    if (!REDAString_strToUnsignedLong(QELXMLUTILSObject_getText(limit), &size) ||
        size > UINT32_MAX) {
        throw_illegal_value("get_file_size_limit", limit, FILE_SIZE_LIMIT_TAG);
    }
    property.size(static_cast<uint32_t>(size));
    // Without the attribute the default unit of the property stays in force.
    if (const char *unit = QELXMLUTILSObject_getAttribute(limit, FILE_SIZE_UNIT_ATTR.c_str())) {
        property.size_unit(size_unit_from_string(unit));
    }
    return property;
}

// Combines the four parts of the element into one period. The parts are stored as given and are
// not carried over into one another here.
TimePeriodProperty XmlRollover::get_time_limit(const QELXMLUTILSObject *rollover_object) {
    QEL_DDSCPP_EXPECTS(rollover_object != NULL);
    TimePeriodProperty property;
    const QELXMLUTILSObject *limit = child(rollover_object, TIME_LIMIT_TAG);
    if (limit == nullptr) {
        return property;
    }
    property.seconds(XmlTimePeriod::get_seconds(limit));
    property.minutes(XmlTimePeriod::get_minutes(limit));
    property.hours(XmlTimePeriod::get_hours(limit));
    property.days(XmlTimePeriod::get_days(limit));
    // Marked present because the element exists, whatever its parts contain; without the element
    // the flag is left alone.
    return property.is_present(true);
}

// The start time is an attribute of the same time_limit element that holds the period, so without
// a limit there is no first time either.
TimeProperty XmlRollover::get_first_time(const QELXMLUTILSObject *rollover_object) {
    QEL_DDSCPP_EXPECTS(rollover_object != NULL);
    const QELXMLUTILSObject *limit = child(rollover_object, TIME_LIMIT_TAG);
    const char *start =
        limit != nullptr ? QELXMLUTILSObject_getAttribute(limit, START_TIME_ATTR.c_str()) : nullptr;
    if (start == nullptr) {
        return TimeProperty();
    }
    // The element is passed along with the text and the attribute name.
    return time_of_day_from_string(start, limit, START_TIME_ATTR.c_str(), "get_first_time");
}

// ---- Legacy ----------------------------------------------------------------------------------

std::string XmlStorageLegacy::get_file_path(const QELXMLUTILSObject *storage_legacy_object) {
    QEL_DDSCPP_EXPECTS(storage_legacy_object != NULL);
    return child_text(storage_legacy_object, LEGACY_FILE_PATH_TAG);
}

// Builds one entry per domain_map element, in document order and with duplicates kept. Each entry
// ties a legacy domain name to a domain id, taken from a participant of the service or stated
// directly. Without a mapping element the list is empty.
std::vector<DomainMapProperty>
XmlStorageLegacy::get_domain_mapping(const QELXMLUTILSObject *storage_legacy_object,
                                     const QELXMLUTILSObject *parent_service_object) {
    QEL_DDSCPP_EXPECTS(storage_legacy_object != NULL);
    QEL_DDSCPP_EXPECTS(parent_service_object != NULL);
    std::vector<DomainMapProperty> mapping;
    const QELXMLUTILSObject *domain_mapping =
        child(storage_legacy_object, LEGACY_DOMAIN_MAPPING_TAG);
    if (domain_mapping == nullptr) {
        return mapping;
    }
    for (ElementIterator it(domain_mapping, LEGACY_DOMAIN_MAP_TAG); !it.at_end(); ++it) {
        const QELXMLUTILSObject *map = *it;
        DomainMapProperty entry;
        entry.legacy_domain_name(attribute(map, LEGACY_DOMAIN_NAME_ATTR));
        // A participant wins over a domain_id on the same element, which is then not even parsed.
        // With neither attribute the entry keeps its default id.
        if (const char *participant =
                QELXMLUTILSObject_getAttribute(map, LEGACY_PARTICIPANT_ATTR.c_str())) {
            const QELXMLUTILSObject *participant_xml_object =
                XmlService::get_participant_by_name(parent_service_object, participant);
            // The name has to match a participant of this service exactly, as there is no id to
            // fall back on.
            QEL_DDSCPP_EXPECTS(participant_xml_object != NULL);
            // Narrowing loses nothing: get_domain_id() returns only values from 0 up to the
            // largest 32-bit signed integer.
            entry.participant_domain_id(static_cast<uint32_t>(
                XmlParticipantEntities::get_domain_id(participant_xml_object)));
        } else if (const char *id = QELXMLUTILSObject_getAttribute(map, DOMAIN_ID_TAG.c_str())) {
            long value = 0;
            // Negative ids are refused before the cast to unsigned, where -1 would become
            // 4294967295.
            if (!REDAString_strToLong(id, &value) || value < 0 || value > UINT32_MAX) {
                throw apputils::ServiceException("get_domain_mapping",
                                                 &QELXML_LOG_PARSER_UNEXPECTED_TEXT_FAILURE_ds,
                                                 QELXMLUTILSObject_getLineNumber(map), "domain_id");
            }
            entry.participant_domain_id(static_cast<uint32_t>(value));
        }
        mapping.push_back(entry);
    }
    return mapping;
}

// ---- Plug-ins --------------------------------------------------------------------------------

std::string XmlStoragePlugin::get_plugin_name(const QELXMLUTILSObject *storage_plugin_object) {
    QEL_DDSCPP_EXPECTS(storage_plugin_object != NULL);
    return attribute(storage_plugin_object, STORAGE_PLUGIN_ATTR);
}

// Resolves a plug-in name to its library and create function. The output is assigned last, so the
// caller's property is unchanged if the lookup or a required child fails.
void XmlStorageLibrary::get_storage_library_property(PluginStorageProperty &property,
                                                     const QELXMLUTILSObject *root,
                                                     const std::string &plugin_name) {
    const QELXMLUTILSObject *declaration = QELXMLUTILSObject_lookUp(root, plugin_name.c_str());
    if (declaration == nullptr) {
        throw apputils::ServiceException("get_storage_library_property", &QEL_LOG_GET_FAILURE_s,
                                         ("storage_plugin named " + plugin_name).c_str());
    }
    // The lookup goes by name alone and may find an element of another type, so the tag is checked
    // before its children are read.
    if (PLUGIN_TAG != QELXMLUTILSObject_getTagName(declaration)) {
        throw apputils::ServiceException("get_storage_library_property", &QEL_LOG_GET_FAILURE_s,
                                         "plugin storage");
    }
    property = XmlStorageLibraryPluginEntities::get_storage_plugin(declaration);
}

// Both parts are required, and each getter throws if its element is missing, so a property
// returned from here has had both elements present.
PluginStorageProperty XmlStorageLibraryPluginEntities::get_storage_plugin(
    const QELXMLUTILSObject *plugin_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(plugin_storage_xml_object != NULL);
    return PluginStorageProperty()
        .dynamic_library(get_library_path(plugin_storage_xml_object))
        .create_function(get_create_function(plugin_storage_xml_object));
}

namespace {

// A declaration without the child cannot be loaded: refused by name rather than read as "".
std::string required_child_text(const QELXMLUTILSObject *element, const std::string &tag,
                                const char *context) {
    // Used in place of child_text() because that would hide the difference between a missing
    // element and an empty one.
    const QELXMLUTILSObject *found = child(element, tag);
    if (found == nullptr) {
        throw apputils::ServiceException(context, &QEL_LOG_GET_FAILURE_s,
                                         ("<" + tag + "> of <storage_plugin>").c_str());
    }
    return QELXMLUTILSObject_getText(found);
}

} // namespace

std::string XmlStorageLibraryPluginEntities::get_library_path(
    const QELXMLUTILSObject *plugin_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(plugin_storage_xml_object != NULL);
    return required_child_text(plugin_storage_xml_object, DLL_TAG, "get_library_path");
}

std::string XmlStorageLibraryPluginEntities::get_create_function(
    const QELXMLUTILSObject *plugin_storage_xml_object) {
    QEL_DDSCPP_EXPECTS(plugin_storage_xml_object != NULL);
    return required_child_text(plugin_storage_xml_object, CREATE_FUNCTION_TAG,
                               "get_create_function");
}

// ---- Participants ----------------------------------------------------------------------------

std::string XmlParticipantEntities::get_name(const QELXMLUTILSObject *participant_xml_object) {
    QEL_DDSCPP_EXPECTS(participant_xml_object != NULL);
    return attribute(participant_xml_object, NAME_TAG);
}

// A participant without the element is in domain 0. Text that does not convert and negative
// numbers share one exception, so the unsigned result is never a wrapped negative.
uint64_t XmlParticipantEntities::get_domain_id(const QELXMLUTILSObject *participant_xml_object) {
    QEL_DDSCPP_EXPECTS(participant_xml_object != NULL);
    const QELXMLUTILSObject *domain_id = child(participant_xml_object, DOMAIN_ID_TAG);
    if (domain_id == nullptr) {
        return 0;
    }
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Long value = DDS_XMLHelper_str_to_int(QELXMLUTILSObject_getText(domain_id), &context);
    if (context.error != 0 || value < 0) {
        throw apputils::ServiceException("get_domain_id", &QEL_LOG_GET_FAILURE_s,
                                         "domain ID as integer from string");
    }
    return static_cast<uint64_t>(value);
}

// ---- Service ---------------------------------------------------------------------------------

StorageProperty XmlService::get_storage(const QELXMLUTILSObject *service_object) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    // One tag serves the record and replay roles, so the role decides the direction: the record
    // role writes its storage, any other role reads it.
    const ApplicationRoleKind role = XmlSupport::application_role(service_object);
    // The storage element may be missing here, and the result is then a default property.
    return XmlStorageEntities::get_storage(child(service_object, XmlSupport::storage_tag()), role,
                                           role == ApplicationRoleKind::RECORD_APPLICATION);
}

// Unlike the storage of the other roles, a converter's input is mandatory, so a missing element
// throws instead of giving defaults.
StorageProperty XmlService::get_input_storage(const QELXMLUTILSObject *service_object) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    const QELXMLUTILSObject *storage = child(service_object, INPUT_STORAGE_TAG);
    if (storage == nullptr) {
        throw apputils::ServiceException("get_input_storage", &QEL_LOG_GET_FAILURE_s,
                                         "input_storage");
    }
    // The false marks the storage as one to read; the reader of its kind receives it together with
    // the converter role.
    return XmlStorageEntities::get_storage(storage, ApplicationRoleKind::CONVERTER_APPLICATION,
                                           false);
}

// The counterpart for writing: equally mandatory, with the same role and the direction reversed.
StorageProperty XmlService::get_output_storage(const QELXMLUTILSObject *service_object) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    const QELXMLUTILSObject *storage = child(service_object, OUTPUT_STORAGE_TAG);
    if (storage == nullptr) {
        throw apputils::ServiceException("get_output_storage", &QEL_LOG_GET_FAILURE_s,
                                         "output_storage");
    }
    return XmlStorageEntities::get_storage(storage, ApplicationRoleKind::CONVERTER_APPLICATION,
                                           true);
}

// The string is a static local, so the returned reference stays valid after the call.
const std::string &XmlService::storage_resource_name() {
    static const std::string name = "storage";
    return name;
}

QELXMLUTILSObject *XmlService::get_participant_by_name(const QELXMLUTILSObject *service_object,
                                                       const std::string &name) {
    QEL_DDSCPP_EXPECTS(service_object != NULL);
    for (ElementIterator it(service_object, DOMAIN_PARTICIPANT_TAG); !it.at_end(); ++it) {
        const char *participant_name = QELXMLUTILSObject_getAttribute(*it, NAME_TAG.c_str());
        // A participant without a name is passed over; comparing a string with a null pointer
        // would be undefined.
        if (participant_name != nullptr && name == participant_name) {
            return *it;
        }
    }
    // Null is an ordinary result, so callers have to test it before they read the participant.
    return nullptr;
}

} // namespace qel::recording::config
