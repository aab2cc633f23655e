// "Versions": the version of every on-disk component that wrote the recording.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "apputils/util/VersionableComponent.hpp"

#include <string>

namespace qel::recording::sqlite::metadata {

class VersionsTable {
public:
    static const char *const TABLE_NAME;

    explicit VersionsTable(apputils::SQLiteConnection &connection) : connection_(connection) {}

    void create();
    bool exists();
    void store_version(const std::string &component_name,
                       const apputils::util::ComponentVersion &version);
    void store_versionable_component(const apputils::util::DefaultVersionableComponent &component) {
        store_version(component.component_name(), component.version());
    }
    // 0.0 when the component has no row.
    apputils::util::ComponentVersion get_stored_version(const std::string &component_name);

private:
    apputils::SQLiteConnection &connection_;
};

} // namespace qel::recording::sqlite::metadata
