/*
 * Replays one stream's table as loaned samples: a query placed in a time range yields rows, each
 * row is made into a holder, and the holders of one read are published together until return_loan
 * takes them back. Without read-ahead the calling thread steps the query itself. With it, workers
 * make rows beforehand, either one worker over the same query or several lanes that take chunks of
 * rowids in turn. The workers share the query and lookup state with the reading thread, which
 * therefore takes a hold before it repositions or queries. A finished reader can become unfinished
 * again when a later read finds new rows.
 */
#include "recorder/sqlite/SQLiteStorageStreamReader.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/TimestampRange.hpp"
#include "recorder/storage/StorageProperties.hpp"
#include "recorder/storage/UnreadableRow.hpp"

namespace qel::recording::sqlite {

namespace {

// Read in chunks: the threads, and the rowids of a chunk, fewer than a thread makes ahead, so
// that every thread has a chunk to make while the reader takes another's.
constexpr std::size_t LANES = 3;
// With three lanes and a range that starts at rowid 1, the lanes begin with 1 to 256, 257 to 512
// and 513 to 768, and the first lane goes on with 769 to 1024. Gaps in the rowids make a chunk
// yield fewer rows, or none.
constexpr int64_t CHUNK_ROWS = 256;
// The size of a row's values past which its lane lets go of what SQLite kept of them.
constexpr std::size_t LARGE_ROW_BYTES = 1 << 20;

} // namespace

// The order of the steps matters: the column places are found before the row maker and the key
// lookup take them, the connections are chosen before the query is built on them, and the lanes
// come last because they depend on what the query found. The query keeps using the connections it
// is given here.
SQLiteStorageStreamReader::SQLiteStorageStreamReader(
    storage::filesets::InputFileSetInstance &fileset, int64_t start_timestamp,
    int64_t end_timestamp, int64_t jump_timestamp, config::SampleOrder sample_order,
    const qel::routing::StreamInfo &stream_info, int32_t domain_id,
    const storage::FieldProviderPtr &field_provider,
    const TableNameBuilderFactory &table_name_builder_factory,
    InstanceHistoryIndexInputView &instance_history_index, storage::DataLosses &losses,
    bool reverse_mode, bool serialized_samples, bool instance_keys, ReadAheadWorkers *read_ahead)
    : field_provider_(field_provider), fields_(field_provider_->fields()),
      type_code_(static_cast<const DDS_TypeCode *>(stream_info.type_info().type_representation())),
      table_name_(table_name_builder_factory.create()->build(stream_info.stream_name(), domain_id)),
      large_samples_(fields_, table_name_), rows_subject_(storage::table_rows(table_name_)),
      timestamp_field_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                           ? storage::FieldProvider::RECEPTION_TIMESTAMP_FIELD_NAME_STR
                           : storage::FieldProvider::SOURCE_TIMESTAMP_FIELD_NAME_STR),
      start_timestamp_(start_timestamp), end_timestamp_(end_timestamp),
      timestamp_kind_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                          ? config::InstanceIndexingTimestamps::RECEPTION
                          : config::InstanceIndexingTimestamps::SOURCE),
      fileset_(fileset), instance_history_index_(instance_history_index), losses_(losses),
      failed_read_(losses, rows_subject_), reverse_mode_(reverse_mode) {
    if (type_code_ == nullptr) {
        throw apputils::ServiceException("SQLiteStorageStreamReader", &QEL_LOG_INIT_FAILURE_s,
                                         "dynamic data type support instance");
    }
    timestamp_index_ = field_provider_->index_of(timestamp_field_);
    // The valid-data column when samples are handed out as stored bytes.
    int32_t serialized_valid_index = -1;
    // Stays at -1 for the JSON format, whose rows are not handed out as stored bytes even when
    // that was asked for.
    if (serialized_samples &&
        field_provider_->storage_format() != storage::EStorageFormat::JSON_SQLITE()) {
        serialized_valid_index =
            field_provider_->index_of(storage::FieldProvider::VALID_DATA_FIELD_NAME_STR);
    }
    DDS_ExceptionCode_t keyed_exception = DDS_NO_EXCEPTION_CODE;
    // Left unset for a type without a key, so open_key_lookup then makes no lookup and make_row
    // skips the key handling.
    if (instance_keys && DDS_TypeCode_is_keyed(type_code_, &keyed_exception)) {
        handle_index_ =
            field_provider_->index_of(storage::FieldProvider::INSTANCE_HANDLE_FIELD_NAME_STR);
    }
    // The rowid is read from the column after the stored fields: with 5 fields, at places 0 to 4,
    // it is column 5.
    row_id_index_ = static_cast<int32_t>(fields_.size());
    if (!fileset.user_data_fileset().connection_set().table_exists_in_set(table_name_)) {
        throw apputils::ServiceException(
            "SQLiteStorageStreamReader", &QEL_LOG_ANY_FAILURE_ss,
            "Table not found in database files: ", table_name_.c_str());
    }
    // Ends in a blank because the query, the lanes and the history lookup each put their own
    // conditions behind it.
    statement_template_ = "SELECT " + large_samples_.select_list() + " FROM " +
                          apputils::sql_identifier(table_name_) + " ";
    maker_.emplace(fields_, type_code_, serialized_valid_index, large_samples_);
    loan_.emplace();
    open_key_lookup(keys_);
    SQLiteConnectionSet &connections = open_connections(read_ahead != nullptr);
    query_.emplace(connections, statement_template_, table_name_, timestamp_field_,
                   timestamp_index_, start_timestamp_, end_timestamp_, jump_timestamp,
                   reverse_mode_);
    // Must follow the making of the query, since only then is it known which files could not
    // prepare the statement.
    add_unread_files(connections, query_->rows(), table_name_, losses_);
    // A reverse replay starts at the end of the range and a forward one at the jump time. When no
    // row is found there the reader starts out finished.
    if (!query_->reposition(reverse_mode_ ? end_timestamp_ : jump_timestamp)) {
        finished_ = true;
    }
    if (read_ahead != nullptr) {
        if (open_lanes()) {
            read_ahead_ = std::make_unique<ReadAheadLanes>(
                *read_ahead, lanes_.size(), [this](std::size_t lane, RowSample &holder) {
                    return make_lane_row(*lanes_[lane], holder);
                });
        } else {
            // When the table cannot be split into chunks, a single worker steps query_ itself, and
            // the reading thread must leave the query alone unless it has a hold.
            read_ahead_ = std::make_unique<ReadAheadLanes>(
                *read_ahead, 1, [this](std::size_t, RowSample &holder) {
                    return make_next_row(holder);
                });
        }
    }
    const std::string text = "Created SQLiteStorageStreamReader:\n    begin timestamp = " +
                             timestamp_text(start_timestamp_) +
                             "\n    end timestamp   = " + timestamp_text(end_timestamp_);
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
}

// Gives the reader's own connections once they are open, and those of the file set until then.
SQLiteConnectionSet &SQLiteStorageStreamReader::connections() {
    return own_connections_ ? *own_connections_ : fileset_.user_data_fileset().connection_set();
}

// Read-ahead gets connections of its own, which take no SQLite locks. They may be used by one
// thread at a time, which the holds see to when a worker runs the query.
SQLiteConnectionSet &SQLiteStorageStreamReader::open_connections(bool read_ahead) {
    if (!read_ahead) {
        return connections();
    }
    try {
        auto own = std::make_unique<SQLiteConnectionSet>();
        own->open_again(connections());
        // Moved into the member only after every file has opened, so a failure halfway leaves the
        // reader on the shared connections.
        own_connections_ = std::move(own);
    } catch (const apputils::SQLiteConnection::SQLiteException &error) {
        // Slower, as every call locks, but the same rows.
        const std::string text =
            "reading table [" + table_name_ +
            "] through the recording's shared connections: " + apputils::failure_reason(error);
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
    }
    return connections();
}

// Used after a reposition that found a row, which also takes back an earlier finished state.
void SQLiteStorageStreamReader::settle_on_row() {
    query_->settle_on_row();
    finished_ = false;
}

// Counts the rows whose timestamp lies outside what a selector can name, file by file, and reports
// them as one loss: 2 such rows in one file and 3 in another give a single entry of 5.
void SQLiteStorageStreamReader::count_rows_without_time() {
    // Text and blobs sort above every number, so the bounds catch them too.
    const std::string statement = "SELECT COUNT(*) FROM " + apputils::sql_identifier(table_name_) +
                                  " WHERE " + timestamp_field_ + " IS NULL OR " + timestamp_field_ +
                                  " < 0 OR " + timestamp_field_ + " > " +
                                  std::to_string(storage::SelectorState().timestamp_range_end());
    int64_t count = 0;
    // Keeps the workers off the connections while the count runs on them. Nothing is restarted, so
    // rows already made stay valid.
    const std::optional<ReadAheadLanes::Hold> hold = hold_rows(false);
    for (apputils::SQLiteConnection &connection : connections().connections()) {
        // The statement could not be prepared in a file without the table, and the files after it
        // would then go uncounted.
        if (!connection.table_exists(table_name_)) {
            continue;
        }
        int64_t in_file = 0;
        connection.begin(statement, true, true).get(0, in_file);
        count += in_file;
    }
    if (count > 0) {
        losses_.add(rows_subject_, static_cast<uint64_t>(count),
                    "skipped: their " + timestamp_field_ + " is no time");
    }
}

bool SQLiteStorageStreamReader::finished() {
    if (finished_ && !rows_without_time_counted_) {
        // Set before the count, so that a count that fails is not tried again at each later call.
        rows_without_time_counted_ = true;
        try {
            count_rows_without_time();
        } catch (const apputils::SQLiteConnection::SQLiteException &error) {
            // A file damaged this way failed its reading already, and was counted then.
            RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                             apputils::failure_reason(error).c_str());
        }
    }
    return finished_;
}

// Makes one row into the holder and returns false when it must be left out. An unreadable row
// returns true with its reason in the holder, so that it keeps its place in the order until lend
// reports it. The key lookup is a parameter because each lane has its own.
template <typename Row>
bool SQLiteStorageStreamReader::make_row(const Row &row, std::size_t file, RowSample &holder,
                                         std::optional<KeyLookup> &keys) {
    // Holders are reused, and a reason left from an earlier row would have this one counted as
    // lost.
    holder.unreadable.clear();
    try {
        maker_->make(row, holder);
    } catch (const storage::UnreadableRow &error) {
        // Counted when its turn comes (lend): read ahead, it may be dropped before then.
        holder.unreadable = error.what();
        holder.size = 0;
        return true;
    }
    if (!keys) {
        return true;
    }
    int64_t row_id = 0;
    bool has_handle = false;
    {
        // The lock covers only the reading of the cells. The block ends before the finder is used,
        // so the lock is not kept through its searches.
        const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
        const apputils::SQLiteConnection::RowIterator::Cells cells = row.cells();
        has_handle = !cells[handle_index_].is_null();
        if (has_handle) {
            cells[handle_index_].get(keys->handle);
            cells[row_id_index_].get(row_id);
        }
    }
    // Valid rows are only noted here, by handle and place, so that a later dispose of the same
    // instance can get its key from them. For a large row the sample made is passed along as well.
    if (holder.info.valid_data) {
        if (has_handle && holder.size > LargeSampleColumn::LARGE_BYTES) {
            keys->finder.remember_large_valid_row(keys->handle, file, row_id, holder.sample);
        } else if (has_handle) {
            keys->finder.remember_valid_row(keys->handle, file, row_id);
        }
        return true;
    }
    // A dispose or unregister has no valid data, so its key is filled in from another sample of
    // the instance. Without a handle there is no instance to look for.
    if (has_handle && keys->finder.fill_key(keys->handle, file, row_id, holder.sample)) {
        return true;
    }
    // Published without its key it would end whatever instance an empty key names.
    const std::string text = "left out a dispose or unregister of table [" + table_name_ +
                             "]: no sample of its instance in the recording gives its key";
    RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
    return false;
}

// Makes and lends a row on the calling thread, for reads without read-ahead and for history.
// Whether the row is left out or making it throws, its holder goes back to the spares. The result
// is true only when a sample was added to the loan.
template <typename Row> bool SQLiteStorageStreamReader::take_row(const Row &row, std::size_t file) {
    std::unique_ptr<RowSample> holder = spare_row_sample(loan_->spares());
    bool taken = false;
    try {
        taken = make_row(row, file, *holder, keys_);
    } catch (...) {
        recycle_row_sample(std::move(holder), loan_->spares());
        throw;
    }
    if (!taken) {
        recycle_row_sample(std::move(holder), loan_->spares());
        return false;
    }
    return lend(std::move(holder));
}

// An unreadable row is counted here, when its turn comes, and exactly once. It returns false, so
// it does not use up one of the samples the caller asked for.
bool SQLiteStorageStreamReader::lend(std::unique_ptr<RowSample> holder) {
    if (holder->unreadable.empty()) {
        loan_->add(std::move(holder));
        return true;
    }
    losses_.add(rows_subject_, 1, "skipped: " + holder->unreadable);
    recycle_row_sample(std::move(holder), loan_->spares());
    return false;
}

// Run by the single worker. The timestamp and the row are taken before the query advances, because
// both come from the row it stands on.
ReadAhead::Made SQLiteStorageStreamReader::make_next_row(RowSample &holder) {
    StreamQuery &query = *query_;
    if (step_failure_) {
        std::rethrow_exception(step_failure_);
    }
    if (query.at_end()) {
        return ReadAhead::Made::END;
    }
    holder.timestamp = query.current_timestamp();
    holder.ends_chunk = false;
    const bool made = make_row(query.rows(), query.rows().connection_index(), holder, keys_);
    try {
        query.advance();
    } catch (const apputils::SQLiteConnection::SQLiteException &) {
        // Read without read-ahead, the row goes out before its file's failure: the failure waits
        // for the next row.
        step_failure_ = std::current_exception();
    }
    return made ? ReadAhead::Made::ROW : ReadAhead::Made::LEFT_OUT;
}

// Makes no lookup when the handle column is not in use. It is called once for the reader and once
// for each lane, so that threads making rows do not share one.
void SQLiteStorageStreamReader::open_key_lookup(std::optional<KeyLookup> &keys) {
    if (handle_index_ >= 0) {
        keys.emplace(
            KeyLookup{InstanceKeyFinder(fields_, type_code_, fileset_, table_name_,
                                        statement_template_, row_id_index_, large_samples_),
                      {}});
    }
}

bool SQLiteStorageStreamReader::reposition(int64_t bound) {
    const bool found = query_->reposition(bound);
    // Read in chunks, the query only finds their range: left on its first row, it would keep
    // the file's read lock, and a recorder writing the file would wait for it.
    if (!lanes_.empty()) {
        query_->rows().reset();
    }
    return found;
}

// Chunks need a forward replay, connections of the reader's own, a query in stored order and a
// single file with the table. Only then does reading the rowids upward give the rows in the order
// they are due. Returning false leaves lanes_ empty, which the rest of the class takes as reading
// through the query.
bool SQLiteStorageStreamReader::open_lanes() {
    if (reverse_mode_ || !own_connections_ || !query_->stored_order() ||
        query_->rows().size() != 1) {
        return false;
    }
    const std::string statement = StreamQuery::rowid_range_statement(statement_template_);
    try {
        for (std::size_t index = 0; index < LANES; ++index) {
            auto lane = std::make_unique<Lane>();
            lane->connections = std::make_unique<SQLiteConnectionSet>();
            lane->connections->open_again(connections());
            lane->rows.emplace(lane->connections->connections());
            lane->connections->begin(statement, *lane->rows, false, false);
            // The lane's rows must come from one file too. Lanes already opened are dropped, as a
            // partial set must not be taken for a working one.
            if (lane->rows->size() != 1) {
                lanes_.clear();
                return false;
            }
            open_key_lookup(lane->keys);
            lanes_.push_back(std::move(lane));
        }
        start_lanes_over();
        // The query has found the range and the lanes read from here on, so its statement is reset
        // as in reposition.
        query_->rows().reset();
    } catch (const apputils::SQLiteConnection::SQLiteException &error) {
        // Read on one thread: slower, but the same rows.
        const std::string text = "reading table [" + table_name_ +
                                 "] on one thread: " + apputils::failure_reason(error);
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
        lanes_.clear();
        return false;
    }
    return true;
}

// Makes the next row of the lane's current chunk, or the mark that ends the chunk, or END once its
// next chunk lies past the range. A step that failed is thrown at the following call, after the
// row before it has gone out.
ReadAhead::Made SQLiteStorageStreamReader::make_lane_row(Lane &lane, RowSample &holder) {
    if (lane.step_failure) {
        std::rethrow_exception(lane.step_failure);
    }
    SQLiteConnectionSet::SQLiteRowIteratorSet &rows = *lane.rows;
    // The range the query last ran over, its chunks dealt to the lanes in turn.
    const int64_t from = query_->rowid_ranges().front().first;
    const int64_t to = query_->rowid_ranges().front().second;
    // Worked out in 128 bits because the start of a chunk can lie past the largest rowid when the
    // range ends near it. It is narrowed to 64 bits only once it is known to be within the range.
    const __int128 first =
        static_cast<__int128>(from) + static_cast<__int128>(lane.chunk) * CHUNK_ROWS;
    const auto chunk_from = [&](int64_t rowid) {
        rows.reset();
        rows.bind(1, rowid);
        // The last chunk is cut at the end of the range: with rowids 1 to 600 the third chunk is
        // bound to 513 to 600.
        rows.bind(2, static_cast<int64_t>(std::min<__int128>(to, first + CHUNK_ROWS - 1)));
        rows.begin();
    };
    if (!lane.reading) {
        if (first > to) {
            return ReadAhead::Made::END;
        }
        chunk_from(static_cast<int64_t>(first));
        lane.reading = true;
    }
    holder.ends_chunk = rows.at_end();
    // The end of a chunk goes out as a holder without a sample, marked by ends_chunk, even for a
    // chunk without rows. The lane then skips the chunks of the others: with three lanes, chunk 1
    // is followed by chunk 4.
    if (holder.ends_chunk) {
        holder.size = 0;
        lane.reading = false;
        lane.chunk += static_cast<int64_t>(lanes_.size());
        return ReadAhead::Made::ROW;
    }
    rows.get(timestamp_index_, holder.timestamp);
    const bool made = make_row(rows, rows.connection_index(), holder, lane.keys);
    try {
        ++rows;
        // SQLite keeps the room a large value took in its statement, until the statement
        // ends: the rest of the chunk is read by the query run again from the next row, so that
        // a large sample is not held there as well while it is published.
        if (holder.size >= LARGE_ROW_BYTES && !rows.at_end()) {
            // Say a large row has rowid 300 in the chunk 257 to 512 and the next row is 301: the
            // statement is run again over 301 to 512, so no row is repeated or skipped.
            int64_t next = 0;
            rows.get(row_id_index_, next);
            chunk_from(next);
        }
    } catch (const apputils::SQLiteConnection::SQLiteException &) {
        // As make_next_row's.
        lane.step_failure = std::current_exception();
    }
    return made ? ReadAhead::Made::ROW : ReadAhead::Made::LEFT_OUT;
}

// Gives the timestamp of the next row without taking it. With wait false, an empty result can also
// mean that the row is not made yet, so only a waiting call tells that no rows are left.
std::optional<int64_t> SQLiteStorageStreamReader::next_row(bool wait) {
    if (read_ahead_) {
        const RowSample *next = wait ? read_ahead_->next() : read_ahead_->ready();
        return next != nullptr ? std::optional<int64_t>(next->timestamp) : std::nullopt;
    }
    return query_->at_end() ? std::nullopt : std::optional<int64_t>(query_->current_timestamp());
}

// Takes the row that next_row just showed, so it must follow a call that gave a timestamp. With
// read-ahead the time is noted before lend, so an unreadable row counts as passed too.
bool SQLiteStorageStreamReader::take_next_row() {
    if (read_ahead_) {
        std::unique_ptr<RowSample> row = read_ahead_->take();
        last_taken_ = row->timestamp;
        return lend(std::move(row));
    }
    const bool taken = take_row(query_->rows(), query_->rows().connection_index());
    query_->advance();
    return taken;
}

// The caller keeps the result for as long as it uses the query or the connections. Without
// read-ahead there is nobody to hold off and the result is empty. With restart, the caller must
// reposition the query before letting go.
std::optional<ReadAheadLanes::Hold> SQLiteStorageStreamReader::hold_rows(bool restart) {
    if (!read_ahead_) {
        return std::nullopt;
    }
    std::optional<ReadAheadLanes::Hold> hold(read_ahead_->hold(restart));
    if (restart) {
        // The query is run again: where it could not step is behind it, and the lanes read its
        // range from the first chunk.
        step_failure_ = nullptr;
        last_taken_.reset();
        start_lanes_over();
    }
    return hold;
}

// Deals the first chunks again, lane 0 getting chunk 0 and lane 1 chunk 1. Called before the lanes
// run or while they are held, as it changes what they work on.
void SQLiteStorageStreamReader::start_lanes_over() {
    for (std::size_t index = 0; index < lanes_.size(); ++index) {
        Lane &lane = *lanes_[index];
        lane.chunk = static_cast<int64_t>(index);
        lane.reading = false;
        lane.step_failure = nullptr;
    }
}

// Lends the samples the instance history index names up to the end time, in the order it gives
// them. The replay query is not moved, so normal reading goes on from where it was.
void SQLiteStorageStreamReader::read_history(int64_t end_timestamp) {
    const std::vector<types::InstanceDataLocator> locators =
        instance_history_index_.historical_samples(table_name_, timestamp_kind_, end_timestamp, 0);
    // The index numbers files by their place in the recording's file table.
    const std::vector<std::string> files =
        fileset_.metadata_file().files_table()->files_in_recording_order();
    SQLiteConnectionSet &connections = this->connections();
    for (const types::InstanceDataLocator &locator : locators) {
        // An index past the file table would otherwise read beyond the vector. The throw ends the
        // read as failed, while the samples lent before it are still published.
        if (locator.file_ref() >= files.size()) {
            const std::string text = "damaged instance history index: file index " +
                                     std::to_string(locator.file_ref()) + " of table " +
                                     table_name_ + " names no file of the recording";
            throw apputils::ServiceException("read", &QEL_LOG_ANY_s, text.c_str());
        }
        const std::string &file = files[locator.file_ref()];
        // Two numberings meet here: the locator counts files in the recording's file table, while
        // the key lookup wants the place in the connection set, found by name.
        take_row(connections.locate_data(file, locator.data_ref().row_id(),
                                         locator.data_ref().timestamp(), timestamp_kind_,
                                         statement_template_),
                 connections.file_index(file));
    }
    RECORDERLog_debug(
        RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
        ("Read " + std::to_string(locators.size()) + " samples as instance history").c_str());
}

void SQLiteStorageStreamReader::read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
                                     const storage::SelectorState &selector) {
    // The samples of the previous read must have been given back through return_loan before the
    // next read.
    QEL_DDSCPP_EXPECTS(loan_->empty());
    const bool read = failed_read_.attempt([&] {
        if (selector.instance_history_depth() >= 1) {
            // A history read uses the reader's connections and key lookup, which a worker may be
            // using, so it holds them off. What was read ahead is kept.
            const std::optional<ReadAheadLanes::Hold> hold = hold_rows(false);
            read_history(selector.timestamp_range_end());
        } else {
            read_rows(selector);
        }
    });
    if (!read) {
        // What was read goes out; nothing is made ahead any more.
        finished_ = true;
        read_ahead_.reset();
    }
    loan_->publish(sample_seq, info_seq);
}

// Reads in up to three steps: jump when a start time is given, look again when no row is left,
// then take rows up to the limit. A start time of 0 means no jump.
void SQLiteStorageStreamReader::read_rows(const storage::SelectorState &selector) {
    StreamQuery &query = *query_;
    const int64_t limit = selector.timestamp_range_end();
    const int max_samples = selector.max_samples();
    const int64_t jump = selector.timestamp_range_start();
    if (jump != 0) {
        const std::optional<ReadAheadLanes::Hold> hold = hold_rows(true);
        query.set_begin_timestamp(jump);
        if (reposition(jump)) {
            settle_on_row();
        }
        // A jump with no samples asked for only moves the position. The rows come with a later
        // read.
        if (max_samples == 0) {
            return;
        }
    }
    std::optional<int64_t> next = next_row(true);
    if (!next) {
        {
            // Copied first because hold_rows(true) clears last_taken_.
            const std::optional<int64_t> last_taken = last_taken_;
            const std::optional<ReadAheadLanes::Hold> hold = hold_rows(true);
            // The lanes read without stepping the query, so it does not know how far they got. It
            // is told the last time taken before it looks for later rows.
            if (!lanes_.empty() && last_taken) {
                query.pass(*last_taken);
            }
            // Forward play looks again past the last row read: rows recorded since then are
            // read.
            if (reverse_mode_ || !reposition(query.begin_timestamp())) {
                query.clear_current_timestamp();
                finished_ = true;
            } else {
                settle_on_row();
            }
        }
        next = next_row(true);
    }
    const bool reverse_due = reverse_mode_ && max_samples != 1;
    int taken = 0;
    // Going forward with a limit of 500, rows at 480 and 500 are taken and one at 510 stays for a
    // later read. A sample count of zero or less sets no bound here, and rows left out or
    // unreadable do not count toward it.
    while (next && (reverse_due ? *next >= limit : *next <= limit) &&
           (max_samples <= 0 || taken < max_samples)) {
        if (take_next_row()) {
            ++taken;
        }
        // Once a row is taken, what is not made yet waits for the next read: the rows taken are
        // published while more are made, instead of the two taking turns.
        next = next_row(taken == 0);
    }
}

// Ends the loan that read published. The holders go back to the spares, and with read-ahead on to
// the workers, so that their memory is used for the next rows.
void SQLiteStorageStreamReader::return_loan(std::vector<void *> &sample_seq,
                                            std::vector<void *> &info_seq) {
    loan_->clear();
    if (read_ahead_) {
        read_ahead_->give_back(loan_->spares());
    }
    sample_seq.clear();
    info_seq.clear();
    // With read-ahead the query is no guide to the end: it runs ahead of what was handed out, or
    // stands reset while the lanes read. The read-ahead itself is asked instead.
    if (failed_read_.failed() || (read_ahead_ ? read_ahead_->exhausted() : query_->at_end())) {
        finished_ = true;
    }
}

// Goes back to the first row of the range given at construction, not to the jump time. A reader
// whose read failed stays finished.
void SQLiteStorageStreamReader::reset() {
    if (failed_read_.failed()) {
        return;
    }
    const std::string text = "Resetting stream reader for table [" + table_name_ + "]";
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
    const std::optional<ReadAheadLanes::Hold> hold = hold_rows(true);
    // The begin time is set back first because a jump may have changed it, and a later look for
    // new rows starts from it.
    query_->set_begin_timestamp(start_timestamp_);
    if (reposition(reverse_mode_ ? end_timestamp_ : start_timestamp_)) {
        settle_on_row();
    } else {
        finished_ = true;
    }
}

} // namespace qel::recording::sqlite
