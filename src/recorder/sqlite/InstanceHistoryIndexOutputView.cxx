/*
 * Gathers the (row id, timestamp) pairs of stored samples into blocks by instance, timestamp kind
 * and file. A pair enters through instance_update and waits in the current block of the current
 * file. That block moves to the blocks table when it is full, when the current file changes or
 * when store runs, and leaves behind a reference with its row id and time range. store_rows works
 * from these references alone, so the unfinished blocks have to be stored before it.
 * current_file_index_ ties the steps together: it is a position in files() and the subscript into
 * each sequence.
 */
#include "recorder/sqlite/InstanceHistoryIndexOutputView.hpp"

#include "apputils/SQLiteConnection.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>

namespace qel::recording::sqlite {

using apputils::SQLiteConnection;
using config::InstanceIndexingTimestamps;
using types::FileBlockIndex;
using types::InstanceDataBlockRef;
using types::InstanceEntry;

namespace {

void log_local(const std::string &text) {
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
}

// The row id stays invalid until store_current_block has written the block, and the unset bounds
// let the first pair set both.
InstanceDataBlockRef unstored_block_ref() {
    return InstanceDataBlockRef(types::TIMESTAMP_UNSET, types::TIMESTAMP_UNSET,
                                types::INVALID_ROW_ID);
}

FileBlockIndex empty_file_block_index() {
    FileBlockIndex index;
    index.current_data_block_ref(unstored_block_ref());
    return index;
}

// A timestamp of 0 is unset: the first one set replaces it.
void widen(int64_t &min, int64_t &max, int64_t timestamp) {
    if (min == types::TIMESTAMP_UNSET || timestamp < min) {
        min = timestamp;
    }
    if (max == types::TIMESTAMP_UNSET || timestamp > max) {
        max = timestamp;
    }
}

} // namespace

InstanceHistoryIndexOutputView::InstanceHistoryIndexOutputView(
    InstanceIndexingTimestamps timestamp_type,
    metadata::InstanceHistoryIndexTable &instance_history_table,
    metadata::InstanceBlocksTable &metadata_blocks_table, const std::string &topic_user_data_table,
    const std::vector<std::string> &files, uint32_t current_file_index)
    : timestamp_type_(timestamp_type), topic_user_data_table_(topic_user_data_table),
      current_file_index_(current_file_index), instance_history_table_(instance_history_table),
      metadata_blocks_table_(metadata_blocks_table) {
    // The index is used as a subscript later without a further check. An empty file list cannot
    // meet this condition either.
    QEL_DDSCPP_EXPECTS(current_file_index < files.size());
    this->files(files);
}

std::vector<InstanceHistoryIndexOutputView::IndexedKind>
InstanceHistoryIndexOutputView::indexed_kinds(InstanceEntry &entry) {
    // A type other than RECEPTION or SOURCE indexes both kinds, reception first. The pointers lead
    // into the entry itself, so they must not be kept across an insertion into the entries, which
    // can move it.
    switch (timestamp_type_.underlying()) {
    case InstanceIndexingTimestamps::RECEPTION:
        return {{&entry.reception_t_index(), true}};
    case InstanceIndexingTimestamps::SOURCE:
        return {{&entry.source_t_index(), false}};
    default:
        return {{&entry.reception_t_index(), true}, {&entry.source_t_index(), false}};
    }
}

void InstanceHistoryIndexOutputView::size_to_files(FileBlockIndexSeq &sequence) {
    // Sequences grow here and are not cut. An instance first seen while file 2 is current gets
    // indexes for files 0, 1 and 2; the first two hold no block references, so store_rows passes
    // over them.
    if (sequence.size() < files().size()) {
        sequence.resize(files().size(), empty_file_block_index());
    }
}

void InstanceHistoryIndexOutputView::instance_update(const IndexedRow &row) {
    // The test comes first so that the text is not built for each row while debug logging is off.
    if (RECORDERLog_isEnabled(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_DEBUG)) {
        RECORDERLog_debug(
            RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
            ("Instance Index - Instance update: \n    instance handle     = " +
             metadata::instance_handle_text(row.instance_handle) +
             "\n    reception timestamp = " + std::to_string(row.reception_timestamp) +
             "\n    source timestamp    = " + std::to_string(row.source_timestamp) +
             "\n    row id              = " + std::to_string(row.row_id))
                .c_str());
    }
    std::vector<InstanceEntry> &entries = instance_entries();
    // The entries are kept sorted by handle, which this binary search relies on. It finds either
    // the instance or the place where a new one must go to keep that order.
    auto entry = std::lower_bound(entries.begin(), entries.end(), row.instance_handle,
                                  [](const InstanceEntry &left, const auto &handle) {
                                      return left.instance_handle() < handle;
                                  });
    if (entry == entries.end() || entry->instance_handle() != row.instance_handle) {
        entry = entries.insert(entry, InstanceEntry());
        entry->instance_handle(row.instance_handle);
    }
    for (const IndexedKind &kind : indexed_kinds(*entry)) {
        const int64_t timestamp = kind.reception ? row.reception_timestamp : row.source_timestamp;
        size_to_files(*kind.sequence);
        FileBlockIndex &file_index = (*kind.sequence)[current_file_index_];
        // This range covers the instance's samples in the whole file, while add_instance_update
        // keeps a second one for the current block alone.
        widen(file_index.min_timestamp(), file_index.max_timestamp(), timestamp);
        add_instance_update(file_index, timestamp, row.row_id);
    }
}

void InstanceHistoryIndexOutputView::add_instance_update(FileBlockIndex &file_index,
                                                         int64_t timestamp, int64_t row_id) {
    std::vector<types::InstanceDataRef> &values = file_index.current_data_block().instance_values();
    values.emplace_back(row_id, timestamp);
    InstanceDataBlockRef &block_ref = file_index.current_data_block_ref();
    widen(block_ref.min_timestamp(), block_ref.max_timestamp(), timestamp);
    // Equality is enough, as pairs are added one at a time and the block is emptied as soon as it
    // reaches the limit.
    if (values.size() == types::INSTANCE_VALUE_BLOCK_SIZE) {
        // The other callers of store_current_block already hold a transaction; a block that fills
        // up between rollovers needs its own.
        SQLiteConnection::TransactionToken transaction(metadata_blocks_table_.connection());
        store_current_block(file_index);
    }
}

void InstanceHistoryIndexOutputView::store_current_block(FileBlockIndex &file_index) {
    std::vector<types::InstanceDataRef> &values = file_index.current_data_block().instance_values();
    // An instance without new pairs in the file gets no empty block and no reference to one.
    if (values.empty()) {
        return;
    }
    // The order matters: the block is serialized before its values are cleared, and the row id is
    // set before the reference is copied to the list. The current reference is then reset, or the
    // next block would inherit this one's time range and row id.
    const int64_t row_id =
        metadata_blocks_table_.store_block(types::to_cdr(file_index.current_data_block()));
    values.clear();
    file_index.current_data_block_ref().block_row_id(row_id);
    file_index.block_index().block_refs().push_back(file_index.current_data_block_ref());
    file_index.current_data_block_ref(unstored_block_ref());
}

void InstanceHistoryIndexOutputView::on_rollover(const std::string &new_file_name) {
    if (std::find(files().begin(), files().end(), new_file_name) == files().end()) {
        add_file(new_file_name);
    } else {
        rollover(new_file_name);
    }
}

void InstanceHistoryIndexOutputView::add_file(const std::string &file_name) {
    std::lock_guard<std::mutex> lock(mutex_);
    SQLiteConnection::TransactionToken transaction(metadata_blocks_table_.connection());
    files().push_back(file_name);
    log_local("Instance Index - Adding file: \n    new file          = " + file_name +
              "\n    #files in index   = " + std::to_string(files().size()));
    // Kept because the unfinished blocks still belong to the old file after the current index has
    // moved on.
    const uint32_t old_file_index = current_file_index_;
    // The new file is the current one even when the file set did not add it after the last.
    current_file_index_ = static_cast<uint32_t>(files().size() - 1);
    for (InstanceEntry &entry : instance_entries()) {
        for (const IndexedKind &kind : indexed_kinds(entry)) {
            // A sequence too short for the old file has no unfinished block there.
            if (old_file_index < kind.sequence->size()) {
                store_current_block((*kind.sequence)[old_file_index]);
            }
            size_to_files(*kind.sequence);
        }
    }
}

void InstanceHistoryIndexOutputView::rollover(const std::string &file_name) {
    std::lock_guard<std::mutex> lock(mutex_);
    SQLiteConnection::TransactionToken transaction(metadata_blocks_table_.connection());
    const uint32_t old_file_index = current_file_index_;
    // The file set reuses its files in ring order, so this is the next position; taken by name,
    // a set that does otherwise still has its samples indexed in the right file.
    current_file_index_ = static_cast<uint32_t>(
        std::find(files().begin(), files().end(), file_name) - files().begin());
    log_local("Instance Index - Preparing to roll over:\n    old file = " +
              files()[old_file_index] + "\n    new file = " + file_name);
    for (InstanceEntry &entry : instance_entries()) {
        for (const IndexedKind &kind : indexed_kinds(entry)) {
            // Both subscripts below need the full size. In a set of one file they are the same
            // position, and the block just stored is deleted again by clean.
            size_to_files(*kind.sequence);
            store_current_block((*kind.sequence)[old_file_index]);
            clean((*kind.sequence)[current_file_index_]);
        }
    }
}

void InstanceHistoryIndexOutputView::clean(FileBlockIndex &file_index) {
    for (const InstanceDataBlockRef &block_ref : file_index.block_index().block_refs()) {
        if (block_ref.block_row_id() == types::INVALID_ROW_ID) {
            break;
        }
        metadata_blocks_table_.remove_block(block_ref.block_row_id());
    }
    // The time range and the unfinished block go too, so the reused file starts with unset bounds.
    file_index = empty_file_block_index();
}

void InstanceHistoryIndexOutputView::store() {
    std::lock_guard<std::mutex> lock(mutex_);
    SQLiteConnection::TransactionToken transaction(metadata_blocks_table_.connection());
    // Earlier files had their unfinished blocks stored when the current file changed, so the
    // current one is enough here. The index rows follow in a second pass because they are built
    // from the references this pass completes.
    for (InstanceEntry &entry : instance_entries()) {
        for (const IndexedKind &kind : indexed_kinds(entry)) {
            if (current_file_index_ < kind.sequence->size()) {
                store_current_block((*kind.sequence)[current_file_index_]);
            }
        }
    }
    for (InstanceEntry &entry : instance_entries()) {
        store_rows(entry);
    }
}

namespace {

// The range of an instance in file f reaches up to just before its first sample in the next
// file, so that a time in between finds file f.
struct StoredRange {
    int64_t min = 0;
    int64_t max = 0;
    std::vector<uint8_t> block_index;
};

// A file beyond the end of the sequence gives a zero range and no block bytes.
StoredRange stored_range(const std::vector<FileBlockIndex> &sequence, std::size_t f,
                         std::size_t file_count) {
    StoredRange range;
    if (f >= sequence.size()) {
        return range;
    }
    const FileBlockIndex &file_index = sequence[f];
    range.min = file_index.min_timestamp();
    range.max = file_index.max_timestamp();
    // The files form a ring: of three files, the one after file 2 is file 0. With a single file
    // the next one is the file itself, and its range stays as it is.
    const std::size_t next = (f + 1) % file_count;
    // If this file holds 100 to 200 and the next starts at 300, the stored maximum becomes 299. If
    // the next file is unset (0) or holds older samples, the test fails and the maximum stays 200.
    if (next < sequence.size() && range.max < sequence[next].min_timestamp()) {
        range.max = sequence[next].min_timestamp() - 1;
    }
    range.block_index = types::to_cdr(file_index.block_index());
    return range;
}

bool has_blocks(const std::vector<FileBlockIndex> &sequence, std::size_t f) {
    return f < sequence.size() && !sequence[f].block_index().block_refs().empty();
}

} // namespace

void InstanceHistoryIndexOutputView::store_rows(InstanceEntry &entry) {
    // Testing for the opposite type makes both flags true for any other value, in step with the
    // default case of indexed_kinds.
    const bool reception = timestamp_type_ != InstanceIndexingTimestamps::SOURCE;
    const bool source = timestamp_type_ != InstanceIndexingTimestamps::RECEPTION;
    const std::size_t file_count = files().size();
    for (std::size_t f = 0; f < file_count; ++f) {
        // One kind can answer for both: instance_update adds a pair to each indexed kind at once,
        // so their blocks fill and are stored together.
        if (!has_blocks(reception ? entry.reception_t_index() : entry.source_t_index(), f)) {
            continue;
        }
        const StoredRange by_reception =
            reception ? stored_range(entry.reception_t_index(), f, file_count) : StoredRange();
        const StoredRange by_source =
            source ? stored_range(entry.source_t_index(), f, file_count) : StoredRange();
        // A kind that is not indexed is passed as a zero range with an empty block index.
        instance_history_table_.store_instance_file_entry(
            topic_user_data_table_, entry.instance_handle(), static_cast<uint32_t>(f),
            by_reception.min, by_reception.max, by_reception.block_index, by_source.min,
            by_source.max, by_source.block_index);
    }
}

} // namespace qel::recording::sqlite
