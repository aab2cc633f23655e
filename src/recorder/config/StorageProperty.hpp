// The storage of a recording, replay or converter service: which kind of storage and the
// settings of each kind.
#pragma once

#include "apputils/util/Path.hpp"
#include "recorder/config/TimeProperties.hpp"
#include "recorder/storage/StorageFormat.hpp"

#include <string>
#include <vector>

namespace qel::recording::config {

// Holds the limits that govern rollover. Setting a limit does not switch rollover on: `enabled`
// starts false and has to be set separately.
class SqliteRolloverProperty {
public:
    // Each macro line declares a getter and a setter that returns the object, so settings chain,
    // as in file_size_limit(size).enabled(true). The macro expects a member of the same name with
    // a trailing underscore.
    QEL_RECORDING_PROPERTY(SqliteRolloverProperty, SizeProperty, file_size_limit)
    QEL_RECORDING_PROPERTY(SqliteRolloverProperty, TimePeriodProperty, time_limit)
    QEL_RECORDING_PROPERTY(SqliteRolloverProperty, TimeProperty, first_time)
    QEL_RECORDING_PROPERTY(SqliteRolloverProperty, bool, enabled)

private:
    SizeProperty file_size_limit_;
    TimePeriodProperty time_limit_;
    TimeProperty first_time_;
    bool enabled_ = false;
};

// Describes where and how a recording is written. The setters store what they are given and expand
// nothing, so expressions such as "%ts%" are still in raw form when read back.
class SqliteOutputFileSetProperty {
public:
    // Functions rather than static data members, so that the member initializers below do not
    // depend on the initialization order of other source files.
    static const std::string &DEFAULT_EXEC_DIR_EXPR();
    static const std::string &DEFAULT_FILE_NAME_EXPR();
    static const std::string &DEFAULT_SQLITE_INIT_STRING();

    // Hands out a reference although the member is a Path, so Path must give access to its own
    // string. A conversion that returned a new string would leave the caller with a dangling
    // reference.
    const std::string &workspace_dir() const { return workspace_dir_; }
    // Written out instead of using the macro because the argument is plain text while the member
    // is a Path; the assignment makes the conversion.
    SqliteOutputFileSetProperty &workspace_dir(const std::string &value) {
        workspace_dir_ = apputils::util::Path(value);
        return *this;
    }
    QEL_RECORDING_PROPERTY(SqliteOutputFileSetProperty, std::string, exec_dir_expression)
    QEL_RECORDING_PROPERTY(SqliteOutputFileSetProperty, std::string, filename_expression)
    QEL_RECORDING_PROPERTY(SqliteOutputFileSetProperty, SqliteRolloverProperty, rollover_property)
    QEL_RECORDING_PROPERTY(SqliteOutputFileSetProperty, OverwritePolicyKind, overwrite_policy)
    QEL_RECORDING_PROPERTY(SqliteOutputFileSetProperty, storage::EStorageFormat, storage_format)
    QEL_RECORDING_PROPERTY(SqliteOutputFileSetProperty, std::string, sqlite_init_string)

private:
    apputils::util::Path workspace_dir_;
    std::string exec_dir_expression_ = DEFAULT_EXEC_DIR_EXPR();
    std::string filename_expression_ = DEFAULT_FILE_NAME_EXPR();
    SqliteRolloverProperty rollover_property_;
    // Separate from the policy of the same name in StorageProperty: neither setter updates the
    // other.
    OverwritePolicyKind overwrite_policy_ = OverwritePolicyKind::OVERWRITE;
    storage::EStorageFormat storage_format_ = storage::EStorageFormat::XCDR_AUTO();
    std::string sqlite_init_string_ = DEFAULT_SQLITE_INIT_STRING();
};

// The reading counterpart of the output file set: it has a directory, a format and an init string,
// but no name expressions, rollover or overwrite policy.
class SqliteInputFileSetProperty {
public:
    const std::string &database_dir() const { return database_dir_; }
    SqliteInputFileSetProperty &database_dir(const std::string &value) {
        database_dir_ = apputils::util::Path(value);
        return *this;
    }
    QEL_RECORDING_PROPERTY(SqliteInputFileSetProperty, storage::EStorageFormat, storage_format)
    QEL_RECORDING_PROPERTY(SqliteInputFileSetProperty, std::string, sqlite_init_string)

private:
    apputils::util::Path database_dir_;
    storage::EStorageFormat storage_format_ = storage::EStorageFormat::XCDR_AUTO();
    // Shares the output side's default, so a change to that text affects reading as well as
    // writing.
    std::string sqlite_init_string_ = SqliteOutputFileSetProperty::DEFAULT_SQLITE_INIT_STRING();
};

class PluginStorageProperty {
public:
    // Allows a derived object to be deleted through a pointer to this class. StorageProperty keeps
    // its plug-in settings by value, however, so passing a derived object there copies just the
    // two fields below.
    virtual ~PluginStorageProperty() = default;
    QEL_RECORDING_PROPERTY(PluginStorageProperty, std::string, create_function)
    QEL_RECORDING_PROPERTY(PluginStorageProperty, std::string, dynamic_library)

private:
    std::string create_function_;
    std::string dynamic_library_;
};

// Pairs a domain name used in a legacy recording with a numeric domain id; the id is 0 until it is
// set.
class DomainMapProperty {
public:
    QEL_RECORDING_PROPERTY(DomainMapProperty, std::string, legacy_domain_name)
    QEL_RECORDING_PROPERTY(DomainMapProperty, uint32_t, participant_domain_id)

private:
    std::string legacy_domain_name_;
    uint32_t participant_domain_id_ = 0;
};

class LegacyStorageProperty {
public:
    const std::string &file_path() const { return file_path_; }
    LegacyStorageProperty &file_path(const std::string &value) {
        file_path_ = apputils::util::Path(value);
        return *this;
    }
    // The setter replaces the whole list. To add one mapping, copy the current list, append to the
    // copy and set it again.
    QEL_RECORDING_PROPERTY(LegacyStorageProperty, std::vector<DomainMapProperty>, domain_mapping)

private:
    apputils::util::Path file_path_;
    std::vector<DomainMapProperty> domain_mapping_;
};

class InstanceIndexingProperty {
public:
    QEL_RECORDING_PROPERTY(InstanceIndexingProperty, bool, enabled)
    const InstanceIndexingTimestamps &timestamp_kinds() const { return timestamps_; }
    // Choosing timestamp kinds does not turn indexing on; that is left to `enabled`, which starts
    // false.
    InstanceIndexingProperty &timestamp_kinds(const InstanceIndexingTimestamps &value) {
        timestamps_ = value;
        return *this;
    }

private:
    bool enabled_ = false;
    InstanceIndexingTimestamps timestamps_ = InstanceIndexingTimestamps::RECEPTION;
};

// The kinds of storage. What each means to the service is its descriptor
// (recorder/storage/StorageKind.hpp).
enum class StorageKind {
    NONE,   // no kind element: the built-in SQLite storage with its defaults
    SQLITE, // the built-in SQLite file set
    PLUGIN, // a storage plug-in library
    LEGACY  // a recording of the earlier format, read only
};

// Keeps the settings of every kind side by side, with kind() telling which of them applies. The
// getter of a kind that was not chosen still works, but returns defaults or values left from an
// earlier call, so check the kind first.
class StorageProperty {
public:
    // Set by the kind setters below.
    StorageKind kind() const { return kind_; }
    // Shorthands of kind() for tests; the service asks the kind's descriptor instead.
    bool has_plugin_storage() const { return kind_ == StorageKind::PLUGIN; }
    // True for input as well as output file sets; is_output_storage() separates them. It is false
    // for NONE, even though that kind also means the built-in SQLite storage.
    bool has_fileset_storage() const { return kind_ == StorageKind::SQLITE; }
    bool has_legacy_storage() const { return kind_ == StorageKind::LEGACY; }
    QEL_RECORDING_PROPERTY(StorageProperty, bool, has_flush_period)
    QEL_RECORDING_PROPERTY(StorageProperty, bool, buffering_mode_enabled)
    QEL_RECORDING_PROPERTY(StorageProperty, int32_t, max_samples_per_read)
    QEL_RECORDING_PROPERTY(StorageProperty, OverwritePolicyKind, overwrite_policy)
    bool is_output_storage() const { return is_output_storage_; }
    // Returns a copy, so a change made to the result is lost unless it is passed back through the
    // setter.
    InstanceIndexingProperty instance_indexing() const { return instance_indexing_; }
    StorageProperty &instance_indexing(const InstanceIndexingProperty &value) {
        instance_indexing_ = value;
        return *this;
    }

    // The kind setters: each makes its kind the only one.
    const SqliteOutputFileSetProperty &sqlite_fileset_storage() const {
        return sqlite_fileset_storage_;
    }
    // Also marks the storage as output, whereas sqlite_input_storage clears that mark; whichever
    // of the two is called last decides the direction.
    StorageProperty &sqlite_fileset_storage(const SqliteOutputFileSetProperty &value);
    const SqliteInputFileSetProperty &sqlite_input_storage() const { return sqlite_input_storage_; }
    StorageProperty &sqlite_input_storage(const SqliteInputFileSetProperty &value);
    const PluginStorageProperty &plugin_storage() const { return plugin_storage_; }
    StorageProperty &plugin_storage(const PluginStorageProperty &value);
    const LegacyStorageProperty &legacy_storage() const { return legacy_storage_; }
    StorageProperty &legacy_storage(const LegacyStorageProperty &value);

private:
    StorageKind kind_ = StorageKind::NONE;
    bool has_flush_period_ = false;
    bool buffering_mode_enabled_ = false;
    // Has no setter of its own: it changes as a side effect of the two SQLite setters, and the
    // plug-in and legacy setters leave it as it was.
    bool is_output_storage_ = false;
    SqliteOutputFileSetProperty sqlite_fileset_storage_;
    SqliteInputFileSetProperty sqlite_input_storage_;
    PluginStorageProperty plugin_storage_;
    LegacyStorageProperty legacy_storage_;
    OverwritePolicyKind overwrite_policy_ = OverwritePolicyKind::OVERWRITE;
    // Applies when no other value is set; the setter stores its argument without adjusting it.
    int32_t max_samples_per_read_ = 1024;
    InstanceIndexingProperty instance_indexing_;
};

} // namespace qel::recording::config
