// The built-in storage's reader of one stream: its rows in the order of a timestamp, forward or
// in reverse, across the recording's user-data files. Its parts: the query and where it stands
// (StreamQuery), the loan of samples built from rows (SampleLoan) and the keys of disposes
// (InstanceKeyFinder).
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/InstanceHistoryIndexInputView.hpp"
#include "recorder/sqlite/InstanceKeyFinder.hpp"
#include "recorder/sqlite/LargeSampleColumn.hpp"
#include "recorder/sqlite/ReadAheadLanes.hpp"
#include "recorder/sqlite/SampleLoan.hpp"
#include "recorder/sqlite/StreamQuery.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/storage/DataLosses.hpp"
#include "recorder/storage/FailedRead.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

// With `serialized_samples`, a recording stored in an XCDR format hands out each valid row's
// sample as the bytes stored (a StoredSerializedSample); otherwise every sample is decoded. With
// `instance_keys`, each dispose or unregister of a keyed stream gets the key of a valid row of
// its instance, and one whose instance has none is left out. With `read_ahead`, its rows are made
// samples ahead on those threads, a stream of one file stored in timestamp order and played
// forward in chunks of rows on three threads at once (ReadAheadLanes); a read then returns the due
// rows made so far once it has more than half the rows read ahead, so that what it returned goes
// out while the next are made.
//
// What it cannot read is left out and added to `losses`: rows that cannot give what was recorded
// (storage::UnreadableRow, counted when their turn comes, read ahead or not), rows whose timestamp
// is no time (counted once the reader is finished, as the query never reaches them), files whose
// table cannot be queried, and the rest of the table once a read fails (a file or the instance
// history index turns out damaged, say): the reader is then finished.
class SQLiteStorageStreamReader : public storage::StorageStreamReader {
public:
    SQLiteStorageStreamReader(storage::filesets::InputFileSetInstance &fileset,
                              int64_t start_timestamp, int64_t end_timestamp,
                              int64_t jump_timestamp, config::SampleOrder sample_order,
                              const qel::routing::StreamInfo &stream_info, int32_t domain_id,
                              const storage::FieldProviderPtr &field_provider,
                              const TableNameBuilderFactory &table_name_builder_factory,
                              InstanceHistoryIndexInputView &instance_history_index,
                              storage::DataLosses &losses, bool reverse_mode,
                              bool serialized_samples = false, bool instance_keys = false,
                              ReadAheadWorkers *read_ahead = nullptr);

    // The rows from the current position up to the selector's end (down to it in reverse), at
    // most its maximum when that is above 0; a selector start other than 0 jumps there first.
    // With an instance history depth, each instance's last row before the selector's end
    // instead, the position unchanged.
    void read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
              const storage::SelectorState &selector) override;
    void return_loan(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) override;
    bool finished() override;
    void reset() override;

private:
    // What a thread making rows looks instance keys up with.
    struct KeyLookup {
        InstanceKeyFinder finder;
        storage::OctetVector handle;
    };
    // Read in chunks, what one thread reads them with: connections of its own, the query over a
    // chunk's rowids, and the chunk it reads (or reads next when not `reading`).
    struct Lane {
        std::unique_ptr<SQLiteConnectionSet> connections;
        std::optional<SQLiteConnectionSet::SQLiteRowIteratorSet> rows;
        std::optional<KeyLookup> keys;
        int64_t chunk = 0;
        bool reading = false;
        // The query's failure to step past the last row made, thrown for the next.
        std::exception_ptr step_failure;
    };

    // Opens `keys` when the stream's disposes and unregisters get their instance's key.
    void open_key_lookup(std::optional<KeyLookup> &keys);
    // Read in chunks, each lane back to its first chunk of the query's range.
    void start_lanes_over();
    // Runs the query from `bound` (StreamQuery::reposition).
    bool reposition(int64_t bound);
    // Moves the begin of the next query past the current row.
    void settle_on_row();
    // Makes the row of the file at `file` in the connection set the sample of `holder`; false
    // when it is left out: a dispose or unregister whose instance's key no row of the recording
    // holds. A row that cannot be read is made one that says why (RowSample::unreadable).
    template <typename Row>
    bool make_row(const Row &row, std::size_t file, RowSample &holder,
                  std::optional<KeyLookup> &keys);
    // Adds the row to the loan, unless it is left out; whether it was added.
    template <typename Row> bool take_row(const Row &row, std::size_t file);
    // Adds the row made to the loan, or counts it lost when it could not be read; whether it
    // was added.
    bool lend(std::unique_ptr<RowSample> holder);
    // The row under the query made a sample, and the query past it: read ahead.
    ReadAhead::Made make_next_row(RowSample &holder);
    // Read in chunks: the next row of the lane's chunk made a sample, or the mark of its end.
    ReadAhead::Made make_lane_row(Lane &lane, RowSample &holder);
    // Opens the lanes that read the stream in chunks, when it can be: one file, stored in
    // timestamp order, played forward. Whether it is read so.
    bool open_lanes();
    // The timestamp of the next row to hand out; none when no row is left or, read ahead and
    // not to `wait` for it, when it is not made yet.
    std::optional<int64_t> next_row(bool wait);
    // Adds the next row to the loan; false when it is left out.
    bool take_next_row();
    // No row made ahead meanwhile, and with `restart` those made ahead dropped: the query is
    // used or run again.
    std::optional<ReadAheadLanes::Hold> hold_rows(bool restart);
    void read_rows(const storage::SelectorState &selector);
    void read_history(int64_t end_timestamp);
    // The rows no query of the reader reaches: their timestamp is no time it is asked for.
    void count_rows_without_time();
    // The connections the stream's rows are read through.
    SQLiteConnectionSet &connections();
    // Read ahead, opens the stream's own connections (the recording's when they cannot be
    // opened); the connections its rows are then read through.
    SQLiteConnectionSet &open_connections(bool read_ahead);

    storage::FieldProviderPtr field_provider_;
    const storage::FieldCollection &fields_;
    const DDS_TypeCode *type_code_;
    // The instance-handle column when instance keys are looked up, else -1; the row id follows
    // the fields.
    int32_t handle_index_ = -1;
    int32_t row_id_index_;
    int32_t timestamp_index_;
    std::string table_name_;
    LargeSampleColumn large_samples_;
    // How the losses name the table's rows.
    std::string rows_subject_;
    std::string timestamp_field_;
    std::string statement_template_;
    int64_t start_timestamp_;
    int64_t end_timestamp_;
    bool finished_ = false;
    bool rows_without_time_counted_ = false;
    config::InstanceIndexingTimestamps timestamp_kind_;
    storage::filesets::InputFileSetInstance &fileset_;
    InstanceHistoryIndexInputView &instance_history_index_;
    storage::DataLosses &losses_;
    storage::FailedRead failed_read_;
    bool reverse_mode_;
    // Read ahead, the stream's rows are read through connections of its own, used by one thread
    // at a time (the maker's, or the reader's while it holds the rows), so that no call on them
    // takes SQLite's locks; else, or when they cannot be opened, through the recording's.
    std::unique_ptr<SQLiteConnectionSet> own_connections_;
    std::optional<RowSampleMaker> maker_;
    std::optional<SampleLoan> loan_;
    std::optional<KeyLookup> keys_;
    std::optional<StreamQuery> query_;
    // Read ahead, the query's failure to step past the last row made, thrown for the next.
    std::exception_ptr step_failure_;
    // Read in chunks, the lanes, and the timestamp of the last row taken since the query last
    // ran: the query itself never reaches it.
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::optional<int64_t> last_taken_;
    // Last: gone before what its rows are made with.
    std::unique_ptr<ReadAheadLanes> read_ahead_;
};

} // namespace qel::recording::sqlite
