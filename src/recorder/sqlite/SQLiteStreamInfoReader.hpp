// Which streams a recording holds and from when: the live publications of its discovery
// database, each with the type rebuilt from the type object stored with it, and the times the
// recording service started and stopped recording.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "log/Messages.h"
#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/InstanceHistoryIndexInputView.hpp"
#include "recorder/storage/DataLosses.hpp"
#include "recorder/storage/FailedRead.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"
#include "xtypes/TypeObject.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qel::recording::sqlite {

// A read that fails (a publication whose stored type cannot be rebuilt, a damaged file) hands
// out what it read before, finishes the reader and adds the publications not read to `losses`.
class SQLiteStorageStreamInfoReader : public storage::StorageStreamInfoReader {
public:
    SQLiteStorageStreamInfoReader(storage::filesets::InputFileSetInstance &fileset_instance,
                                  int64_t start_timestamp, int64_t end_timestamp,
                                  config::SampleOrder sample_order,
                                  InstanceHistoryIndexInputView &instance_history_index,
                                  storage::DataLosses &losses);
    ~SQLiteStorageStreamInfoReader() override;

    // ANY: the publications of the selector's range; NOT_READ: those recorded up to the
    // selector's end since the last read. With an instance history depth: the publications
    // alive at the selector's end, by their last row after the selector's start.
    void read(std::vector<qel::routing::StreamInfo *> &sample_seq,
              const storage::SelectorState &selector) override;
    void return_loan(std::vector<qel::routing::StreamInfo *> &sample_seq) override;
    int64_t service_start_time() override;
    int64_t service_stop_time() override;
    bool finished() override { return finished_; }
    void reset() override;

private:
    std::string select_columns() const;
    // Runs the publication query from `bound`; false when it finds no row.
    bool reposition(int64_t bound);
    // Appends the stream of a live publication row.
    void convert_row(const apputils::SQLiteConnection::RowIterator &row, bool warn_untyped);
    void publish(std::vector<qel::routing::StreamInfo *> &sample_seq);
    // Whether the recording stored samples of the topic: a publication the recorder saw but did
    // not record (its topic filtered out, the services' own "qel/..." topics for one) has no
    // table, and is no stream to replay or convert.
    bool recorded(const std::string &topic_name);
    void read_history(int64_t end_timestamp, int64_t start_timestamp);
    void read_publications(const storage::SelectorState &selector);
    void release_loan();
    // The single value of an aggregate query; the empty-table error when there is none.
    int64_t aggregate(apputils::SQLiteConnection &connection, const std::string &query,
                      const char *function, const char *table);

    int64_t begin_timestamp_;
    int64_t current_begin_timestamp_;
    storage::filesets::InputFileSetInstance &fileset_instance_;
    int64_t current_timestamp_ = INT64_MAX;
    const config::SampleOrder sample_order_;
    std::string timestamp_field_;
    std::optional<apputils::SQLiteConnection::RowIterator> publication_iter_;
    bool finished_ = false;
    std::unique_ptr<DDS_TypeObjectFactory, void (*)(DDS_TypeObjectFactory *)> type_object_factory_;
    // Stable addresses: the caller holds pointers to them during the loan.
    std::vector<std::unique_ptr<qel::routing::StreamInfo>> loaned_stream_infos_;
    InstanceHistoryIndexInputView &instance_history_index_;
    storage::FailedRead failed_read_;
    // The topics of the user-data tables, read again when a topic is not among them.
    std::set<std::string> recorded_topics_;
};

} // namespace qel::recording::sqlite
