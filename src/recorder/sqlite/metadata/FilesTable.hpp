// The file table of the metadata database: which user-data files make up a recording, and the
// reception and source time ranges each of them covers.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "apputils/util/VersionableComponent.hpp"
#include "dds/SampleInfo.h"
#include "recorder/config/XmlVocabulary.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::recording::sqlite::metadata {

// The table "Files" of the first layout: file names and one (reception) time range.
class FilesTable_1_0 {
public:
    static const char *const TABLE_NAME;
    static const apputils::util::ComponentVersion &VERSION();
    // A range not observed yet.
    static constexpr int64_t NO_MIN = std::numeric_limits<int64_t>::max();
    static constexpr int64_t NO_MAX = 0;

    explicit FilesTable_1_0(apputils::SQLiteConnection &connection) : connection_(connection) {}
    FilesTable_1_0(const FilesTable_1_0 &) = delete;
    FilesTable_1_0 &operator=(const FilesTable_1_0 &) = delete;
    // Writes the current file's row once; a failure is logged.
    virtual ~FilesTable_1_0();

    virtual const char *table_name() const;
    virtual const apputils::util::ComponentVersion &version() const;
    virtual void create();
    virtual bool exists();
    // Switches the file being recorded, writing the row of the one it leaves.
    virtual void current_file(const std::string &file_name);
    // Each keeps the timestamp when it widens the range and then sets its flag.
    virtual void current_min_reception_timestamp(int64_t timestamp, bool &new_min);
    virtual void current_max_reception_timestamp(int64_t timestamp, bool &new_max);
    virtual std::vector<std::string> files_in_range(int64_t min_timestamp, int64_t max_timestamp,
                                                    config::SampleOrder sample_order, bool sorted,
                                                    bool reverse_mode_enabled);
    // Every file of the recording in the order it was first recorded into (the table's storage
    // order), the current file included: a file's position here is its index in the instance
    // history index.
    std::vector<std::string> files_in_recording_order();
    // The name of the index-th file recorded, from 0.
    virtual std::string file_name_by_index(uint32_t index) const;
    virtual void store_current_file_info();
    // Migrates an older table into this one; the first layout has nothing to migrate.
    virtual void update(const std::string &recording_directory);
    // Folds one stored batch into the current file's ranges; writes the row when one widened.
    virtual void update_min_max(const std::vector<DDS_SampleInfo *> &info_seq);

    bool is_file_cached(const std::string &file_name) const {
        return files_set_.count(file_name) != 0;
    }

protected:
    // Writes the current file's row once per destruction.
    void store_on_destruction();
    // Starts the ranges of a newly current file.
    virtual void reset_ranges();
    // Runs `update`, an UPDATE of the current file's row whose parameters are `values` and then
    // the file name, through a statement prepared once: it follows most stored batches.
    void update_current_file(const std::string &update, std::initializer_list<int64_t> values);

    apputils::SQLiteConnection &connection_;
    std::string current_file_;
    std::set<std::string> files_set_;
    int64_t current_min_reception_timestamp_ = NO_MIN;
    int64_t current_max_reception_timestamp_ = NO_MAX;
    bool updated_file_ = false;

private:
    std::unique_ptr<apputils::SQLiteConnection::RowIterator> update_row_;
    std::string update_text_;
};

// "Files_2_0": the reception and the source time range of every file.
class FilesTable_2_0 : public FilesTable_1_0 {
public:
    static const char *const TABLE_NAME;
    static const apputils::util::ComponentVersion &VERSION();

    using FilesTable_1_0::FilesTable_1_0;
    ~FilesTable_2_0() override;

    const char *table_name() const override;
    const apputils::util::ComponentVersion &version() const override;
    void create() override;
    std::vector<std::string> files_in_range(int64_t min_timestamp, int64_t max_timestamp,
                                            config::SampleOrder sample_order, bool sorted,
                                            bool reverse_mode_enabled) override;
    void store_current_file_info() override;
    // Copies "Files" into this table and computes the source ranges from the user-data files.
    // Callers run it in a transaction: a failure half way must leave nothing behind.
    void update(const std::string &recording_directory) override;
    void update_min_max(const std::vector<DDS_SampleInfo *> &info_seq) override;
    virtual void current_min_source_timestamp(int64_t timestamp, bool &new_min);
    virtual void current_max_source_timestamp(int64_t timestamp, bool &new_max);

protected:
    void reset_ranges() override;

private:
    int64_t current_min_source_timestamp_ = NO_MIN;
    int64_t current_max_source_timestamp_ = NO_MAX;
};

typedef std::shared_ptr<FilesTable_1_0> FilesTablePtr;

} // namespace qel::recording::sqlite::metadata
