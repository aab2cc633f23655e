/*
 * Supplies the default texts of the SQLite file sets and the setters that choose a service's
 * storage. Each setter stores its settings and switches the kind in one step, so the two cannot
 * disagree.
 */
#include "recorder/config/StorageProperty.hpp"

namespace qel::recording::config {

// A function-local static is built on first use, so defaults can be read even while other static
// objects are being initialized.
const std::string &SqliteOutputFileSetProperty::DEFAULT_EXEC_DIR_EXPR() {
    static const std::string expression = "%ts%";
    return expression;
}

const std::string &SqliteOutputFileSetProperty::DEFAULT_FILE_NAME_EXPR() {
    static const std::string expression = "qel_recorder_default_%auto:0%.db";
    return expression;
}

const std::string &SqliteOutputFileSetProperty::DEFAULT_SQLITE_INIT_STRING() {
    // As the recorder's own files (SQLiteConnection's default): safe against a kill.
    static const std::string text = "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = DELETE;";
    return text;
}

// Input and output file sets share the SQLITE kind; the output flag is what tells them apart.
StorageProperty &StorageProperty::sqlite_fileset_storage(const SqliteOutputFileSetProperty &value) {
    sqlite_fileset_storage_ = value;
    kind_ = StorageKind::SQLITE;
    is_output_storage_ = true;
    return *this;
}

StorageProperty &StorageProperty::sqlite_input_storage(const SqliteInputFileSetProperty &value) {
    sqlite_input_storage_ = value;
    kind_ = StorageKind::SQLITE;
    is_output_storage_ = false;
    return *this;
}

// Settings stored earlier for another kind stay in place; only the kind stops pointing to them.
StorageProperty &StorageProperty::plugin_storage(const PluginStorageProperty &value) {
    plugin_storage_ = value;
    kind_ = StorageKind::PLUGIN;
    return *this;
}

StorageProperty &StorageProperty::legacy_storage(const LegacyStorageProperty &value) {
    legacy_storage_ = value;
    kind_ = StorageKind::LEGACY;
    return *this;
}

} // namespace qel::recording::config
