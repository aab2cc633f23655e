// Readers of the storage elements: `storage`, `input_storage` and `output_storage`.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "xml/Object.h"

#include <string>
#include <vector>

namespace qel::recording::config {

// Turns the storage elements of a configuration into the property values that describe a storage.
// The readers are static and their classes hold no data, so no object has to be built first and no
// object keeps anything between calls. The SQLite readers work on two levels: some take the
// storage element, others the file set element that get_fileset_xml() returns for it. Plugin
// storages are likewise split between the element that names a plugin and the declaration reached
// from the root.
class XmlStorageEntities {
public:
    // The storage an element describes, of the kind its first kind child selects
    // (storage::storage_kinds()); the defaults for a null element.
    static StorageProperty get_storage(const QELXMLUTILSObject *storage_object,
                                       ApplicationRoleKind role, bool output);
    static bool has_flush_period(const QELXMLUTILSObject *storage_object);
    // At least 1: a storage read of no samples would never end.
    static int32_t max_samples_per_read(const QELXMLUTILSObject *storage_object);
    static bool buffering_mode_enabled(const QELXMLUTILSObject *storage_object);
    static InstanceIndexingProperty instance_indexing(const QELXMLUTILSObject *storage_object);
};

// One pointer type stands for each kind of element here, so the compiler cannot catch a storage
// element passed where a file set is expected. The parameter name tells which one a reader takes.
class XmlStorageSqlite {
public:
    static SqliteOutputFileSetProperty
    get_output_fileset_property(const QELXMLUTILSObject *sqlite_storage_xml_object,
                                ApplicationRoleKind role);
    static SqliteInputFileSetProperty
    get_input_fileset_property(const QELXMLUTILSObject *sqlite_storage_xml_object);

    static bool has_file_name(const QELXMLUTILSObject *sqlite_storage_xml_object);
    static std::string get_file_name(const QELXMLUTILSObject *sqlite_storage_xml_object);
    static std::string get_file_suffix(const QELXMLUTILSObject *sqlite_storage_xml_object);
    // The result is not const although the argument is, so a caller can alter the configuration
    // tree through it. It is the element to pass as `fileset_object` below.
    static QELXMLUTILSObject *get_fileset_xml(const QELXMLUTILSObject *sqlite_storage_xml_object);
    static std::string get_workspace_dir(const QELXMLUTILSObject *fileset_object);
    static std::string get_exec_dir_expression(const QELXMLUTILSObject *fileset_object);
    static std::string get_file_name_expression(const QELXMLUTILSObject *fileset_object);
    static SqliteRolloverProperty get_rollover(const QELXMLUTILSObject *fileset_object);
    static OverwritePolicyKind get_overwrite_policy(const QELXMLUTILSObject *sqlite_object);
    static storage::EStorageFormat get_storage_format(const QELXMLUTILSObject *sqlite_object);
    static std::string get_database_dir(const QELXMLUTILSObject *sqlite_object);
    static std::string get_sqlite_init_string(const QELXMLUTILSObject *sqlite_object);
};

// These readers take the rollover element itself, whereas XmlStorageSqlite::get_rollover() starts
// from the file set.
class XmlRollover {
public:
    static bool get_enabled(const QELXMLUTILSObject *rollover_object);
    static SizeProperty get_file_size_limit(const QELXMLUTILSObject *rollover_object);
    static TimePeriodProperty get_time_limit(const QELXMLUTILSObject *rollover_object);
    static TimeProperty get_first_time(const QELXMLUTILSObject *rollover_object);
};

class XmlStorageLegacy {
public:
    static std::string get_file_path(const QELXMLUTILSObject *storage_legacy_object);
    // Needs the enclosing service element as well as the storage element, and returns the mappings
    // by value.
    static std::vector<DomainMapProperty>
    get_domain_mapping(const QELXMLUTILSObject *storage_legacy_object,
                       const QELXMLUTILSObject *parent_service_object);
};

class XmlStoragePlugin {
public:
    static std::string get_plugin_name(const QELXMLUTILSObject *storage_plugin_object);
};

// Fills a property that the caller supplies, where
// XmlStorageLibraryPluginEntities::get_storage_plugin() returns a new one from the plugin element.
class XmlStorageLibrary {
public:
    // Reads the `storage_plugin` declaration that the qualified name reaches from the root.
    static void get_storage_library_property(PluginStorageProperty &property,
                                             const QELXMLUTILSObject *root,
                                             const std::string &plugin_name);
};

class XmlStorageLibraryPluginEntities {
public:
    static PluginStorageProperty get_storage_plugin(const QELXMLUTILSObject *plugin_storage_xml_object);
    static std::string get_library_path(const QELXMLUTILSObject *plugin_storage_xml_object);
    static std::string get_create_function(const QELXMLUTILSObject *plugin_storage_xml_object);
};

class XmlParticipantEntities {
public:
    static std::string get_name(const QELXMLUTILSObject *participant_xml_object);
    // The `domain_id` child; 0 when absent.
    static uint64_t get_domain_id(const QELXMLUTILSObject *participant_xml_object);
};

} // namespace qel::recording::config
