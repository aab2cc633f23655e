// The segments of a recording made by an older recorder, found from the path of any one of them
// and opened, read-only, as one connection set in the order they were created.
#pragma once

#include "dds/ProductVersion.h"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/legacy/SchemaCache.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::recording::legacy {

class LegacyFileSet {
public:
    // Throws qel::apputils::ServiceException when the path names no segment of a recording or
    // the recording cannot be read.
    explicit LegacyFileSet(const config::LegacyStorageProperty &legacy_property);
    LegacyFileSet(const LegacyFileSet &) = delete;
    LegacyFileSet &operator=(const LegacyFileSet &) = delete;

    sqlite::SQLiteConnectionSet &connection_set() { return connection_set_; }
    char separator_char() const { return separator_; }
    // The version of the recorder that made the recording; its revision is always 0.
    DDS_ProductVersion_t product_version() const { return recorder_version_; }
    // Whether serialized samples were stored without their encapsulation header.
    bool use_raw_cdr_format() const;
    const SchemaCache &db_schema_cache() const { return db_schema_cache_; }
    bool check_table_exists(const std::string &table) const;
    bool check_column_exists(const std::string &table, const std::string &column) const;
    // "SELECT <columns> FROM [table]" of the fields' columns, NULL for one the table lacks:
    // SQLite reads a column name it does not know as the text of the name.
    std::string select_fields(const std::string &table,
                              const storage::FieldCollection &fields) const;
    const config::LegacyStorageProperty &legacy_property() const { return legacy_property_; }
    // A user-data table is named "<topic><separator>…<separator><domain name>".
    bool is_user_data_table(const std::string &table) const;

private:
    std::vector<std::string> detect_files_in_set(const std::string &path);
    // The files and directories "<base><n>" with n in the configured range of segments.
    std::vector<std::string> segments_on_disk(const std::string &base) const;
    static void sort_files(std::vector<std::string> &files);
    static int64_t get_start_timestamp(const std::string &file);
    void set_recorder_version();

    config::LegacyStorageProperty legacy_property_;
    sqlite::SQLiteConnectionSet connection_set_;
    SchemaCache db_schema_cache_;
    char separator_ = 0;
    int32_t set_number_ = 0;
    int32_t start_segment_ = 0;
    int32_t max_segments_ = 0;
    DDS_ProductVersion_t recorder_version_ = {0, 0, 0, 0};
};

} // namespace qel::recording::legacy
