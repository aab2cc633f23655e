/*
 * Lays out one recording run on disk and keeps its metadata in step with the files being written.
 * The model holds the storage configuration and, on request, evaluates the directory expression
 * and builds an instance. The instance creates that directory, points its metadata, discovery and
 * user-data files at it, and names the first user-data file in the file table. A rollover then
 * stores the closing file's time range before switching files and naming the new one. Rollover,
 * size queries and tag storage take the same storage guard mutex.
 */
#include "recorder/storage/filesets/OutputFileSet.hpp"

#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <mutex>

namespace qel::recording::storage::filesets {

// ---- Instance ------------------------------------------------------------------------------

const apputils::util::ComponentVersion &OutputFileSetInstance::VERSION() {
    // A function-local static is built on first use, exactly once even with several threads, so
    // the returned reference stays valid and does not depend on initialization order between
    // source files.
    static const apputils::util::ComponentVersion version(1, 0);
    return version;
}

// The path starts from the fileset_property_ member, which is declared, and so initialized, before
// it. The timer receives *this while the object is still being built; it is started separately
// through start_rollover_timer().
OutputFileSetInstance::OutputFileSetInstance(
    const config::SqliteOutputFileSetProperty &fileset_property, const std::string &execution_dir,
    config::OverwritePolicyKind overwrite_policy,
    std::shared_ptr<sqlite::SQLiteStorageGuard> storage_guard,
    const config::InstanceIndexingProperty &instance_indexing)
    : fileset_property_(fileset_property), database_path_(fileset_property_.workspace_dir()),
      metadata_file_(FileAccessMode::OUTPUT, overwrite_policy, instance_indexing),
      discovery_file_(FileAccessMode::OUTPUT, overwrite_policy),
      user_data_files_(fileset_property_, overwrite_policy),
      rollover_timer_(fileset_property_, *this), storage_guard_(std::move(storage_guard)) {
    database_path_ += execution_dir;
    if (apputils::util::Path(execution_dir).climbs()) {
        // The user's choice, but it is not where the workspace directory would lead one to look.
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                         "The execution directory leads out of the workspace directory: the "
                         "recording goes to ",
                         database_path_.absolute().c_str());
    }
    // The directory has to exist before the three file objects below are given its path.
    database_path_.create_directory();
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                      "output directory path=", database_path_.c_str());
    metadata_file_.database_path(database_path_);
    discovery_file_.database_path(database_path_);
    user_data_files_.database_path(database_path_);
    // Comes last because it needs both the metadata's file table and the user-data file set
    // already placed in the directory.
    metadata_file_.files_table()->current_file(user_data_files_.current_filename());
}

OutputFileSetInstance::~OutputFileSetInstance() {
    // Must come first: a rollover uses the guard and the files, and the guard pointer, declared
    // last, is the first member destroyed.
    rollover_timer_.stop();
    if (user_data_files_.recording_enabled()) {
        store_current_file_range();
    }
}

// Does not lock: rollover() calls it with the guard already held, and std::mutex is not recursive.
void OutputFileSetInstance::store_current_file_range() {
    sqlite::metadata::FilesTable_1_0 &files = *metadata_file_.files_table();
    const sqlite::OutputSQLiteUserDataFileSet::CurrentRanges ranges =
        user_data_files_.current_timestamp_ranges();
    bool changed = false;
    files.current_min_reception_timestamp(ranges.reception.min, changed);
    files.current_max_reception_timestamp(ranges.reception.max, changed);
    // Source timestamps go only into a 2.0 file table; an older table gets the two reception
    // values alone.
    if (auto *files_2_0 = dynamic_cast<sqlite::metadata::FilesTable_2_0 *>(&files)) {
        files_2_0->current_min_source_timestamp(ranges.source.min, changed);
        files_2_0->current_max_source_timestamp(ranges.source.max, changed);
    }
}

void OutputFileSetInstance::rollover() {
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    // A refused name leaves the current file open and its range unwritten.
    const std::string next_filename = user_data_files_.next_filename();
    // The ranges belong to the current file, so they are stored before the switch, while the file
    // table still refers to that file.
    store_current_file_range();
    user_data_files_.rollover(next_filename);
    metadata_file_.files_table()->current_file(user_data_files_.current_filename());
}

uint64_t OutputFileSetInstance::current_user_data_file_size() {
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    apputils::util::Path file(database_path_);
    file += user_data_files_.current_filename();
    return file.file_size();
}

void OutputFileSetInstance::store_symbolic_timestamp(const std::string &tag_name, int64_t timestamp,
                                                     const std::string &tag_description) {
    // The stream writers write the file table on the same connection under the guard: a tag
    // stored beside them would share, or try to nest in, their transaction.
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    metadata_file_.tags_table().store_symbolic_timestamp(tag_name, timestamp, tag_description);
}

// ---- Model ---------------------------------------------------------------------------------

OutputFileSetModel::OutputFileSetModel(const config::StorageProperty &storage_property,
                                       std::shared_ptr<sqlite::SQLiteStorageGuard> storage_guard)
    : apputils::util::DefaultVersionableComponent("File Set component", CURRENT_VERSION()),
      storage_guard_(std::move(storage_guard)) {
    set_property(storage_property);
}

// Affects later instantiate() calls only, since each instance keeps its own copy of the file set
// property.
void OutputFileSetModel::set_property(const config::StorageProperty &storage_property) {
    fileset_property_ = storage_property.sqlite_fileset_storage();
    overwrite_policy_ = fileset_property_.overwrite_policy();
    instance_indexing_property_ = storage_property.instance_indexing();
    execution_dir_parser_ = ExpressionParser(fileset_property_.exec_dir_expression(), false);
}

std::shared_ptr<OutputFileSetInstance> OutputFileSetModel::instantiate() {
    const std::string execution_dir = execution_dir_parser_.substitute(
        apputils::util::Path(fileset_property_.workspace_dir()), overwrite_policy_);
    // The guard pointer is copied, not moved, so further instances of this model share the same
    // mutex.
    return std::make_shared<OutputFileSetInstance>(fileset_property_, execution_dir,
                                                   overwrite_policy_, storage_guard_,
                                                   instance_indexing_property_);
}

std::shared_ptr<OutputFileSetInstance>
OutputFileSetModel::instantiate(const apputils::util::ComponentVersion &stored_version) {
    // Checked before anything is created, so a refused version leaves no execution directory
    // behind.
    verify_version(stored_version);
    return instantiate();
}

} // namespace qel::recording::storage::filesets
