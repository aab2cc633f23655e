/*
 * Finds, for one recorded table, the latest sample of each instance before a start time.
 * historical_samples walks the index rows and decodes the block index in each; last_sample picks
 * the blocks that could hold the answer, and consider_block loads them and carries the best pair
 * found so far. Rows of the same instance are then merged by handle. One lock spans the whole
 * call, so searches through the same view run one at a time.
 */
#include "recorder/sqlite/InstanceHistoryIndexInputView.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qel::recording::sqlite {

using config::InstanceIndexingTimestamps;
using types::InstanceDataRef;

namespace {

template <typename Value> void deserialize(Value &value, const std::vector<uint8_t> &bytes) {
    try {
        types::from_cdr(value, bytes);
    } catch (const std::invalid_argument &error) {
        // Turns the decoder's complaint into the service's own exception; other exception types
        // pass through unchanged.
        throw apputils::ServiceException(
            "historical_samples", &QEL_LOG_ANY_ss,
            "damaged instance history index: a stored block cannot be read: ", error.what());
    }
}

} // namespace

std::vector<types::InstanceDataLocator>
InstanceHistoryIndexInputView::historical_samples(const std::string &table_name,
                                                  InstanceIndexingTimestamps timestamp_type,
                                                  int64_t start_timestamp, int64_t min_timestamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A search uses one kind of timestamp, so BOTH is not allowed; the log text below also takes
    // whatever is not RECEPTION for SOURCE.
    QEL_DDSCPP_EXPECTS(timestamp_type != InstanceIndexingTimestamps::BOTH);
    QEL_DDSCPP_EXPECTS(historical_samples_available(timestamp_type));
    QEL_DDSCPP_EXPECTS(min_timestamp < start_timestamp);
    RECORDERLog_local(
        RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
        ("InstanceHistoryIndexInputView: getting historic samples\n    Table           = " +
         table_name + "\n    Timestamp type  = " +
         (timestamp_type == InstanceIndexingTimestamps::RECEPTION ? "RECEPTION" : "SOURCE") +
         "\n    Start timestamp = " + std::to_string(start_timestamp))
            .c_str());
    // Turns "before the start" into "at or before": a start of 100 searches up to 99. The
    // precondition that something is smaller than the start also keeps this subtraction from
    // overflowing.
    const int64_t timestamp = start_timestamp - 1;
    std::vector<types::InstanceDataLocator> locators;
    // An instance can come back in several rows (ranges of out-of-order source timestamps
    // overlap, and a row ending before the time is read beside one containing it): it keeps the
    // latest sample found.
    std::map<metadata::InstanceHistoryIndexTable::InstanceHandle, std::size_t> found;
    std::vector<uint8_t> index_bytes;
    for (auto row = instance_history_table_.search(table_name, timestamp_type, start_timestamp);
         !row.at_end(); ++row) {
        metadata::InstanceHistoryIndexTable::InstanceHandle handle{};
        std::vector<uint8_t> handle_bytes;
        row.get(0, handle_bytes);
        // A stored handle shorter than the key leaves the zeros from the initialisation in its
        // tail, and a longer one is cut, so the copy stays within the key.
        std::memcpy(handle.data(), handle_bytes.data(),
                    std::min(handle.size(), handle_bytes.size()));
        int64_t file_index = 0;
        row.get(1, file_index);
        index_bytes.clear();
        row.get(2, index_bytes);
        types::BlockIndex block_index;
        deserialize(block_index, index_bytes);
        const std::optional<InstanceDataRef> latest = last_sample(block_index, timestamp);
        // The lower bound is exclusive too. With a start of 100 and a minimum of 50, samples at 51
        // and 99 qualify, but one at 50 does not.
        if (!latest || latest->timestamp() <= min_timestamp) {
            continue;
        }
        const types::InstanceDataLocator locator(*latest, static_cast<uint32_t>(file_index));
        const auto known = found.find(handle);
        if (known == found.end()) {
            // Stores a position rather than a pointer, because push_back may move the elements.
            // The size must be read before the push to name the new element.
            found.emplace(handle, locators.size());
            locators.push_back(locator);
        } else if (latest->timestamp() > locators[known->second].data_ref().timestamp()) {
            // Overwriting in place keeps the order in which instances were first found. On equal
            // timestamps the earlier row's sample stays.
            locators[known->second] = locator;
        }
    }
    return locators;
}

std::optional<InstanceDataRef>
InstanceHistoryIndexInputView::last_sample(const types::BlockIndex &block_index,
                                           int64_t timestamp) {
    const std::vector<types::InstanceDataBlockRef> &refs = block_index.block_refs();
    // Reception timestamps come in order, so only the last block starting at or before the time
    // can hold the sample sought. Source timestamps may not: then every such block is read.
    bool ordered = true;
    // Blocks may touch but not overlap: 10-20 then 20-30 is ordered, 10-25 then 20-30 is not. With
    // no block or just one, the loop is skipped and the order holds.
    for (std::size_t i = 1; i < refs.size(); ++i) {
        ordered = ordered && refs[i].min_timestamp() >= refs[i - 1].max_timestamp();
    }
    std::optional<InstanceDataRef> latest;
    const types::InstanceDataBlockRef *last_started = nullptr;
    for (const types::InstanceDataBlockRef &ref : refs) {
        if (ref.block_row_id() == types::INVALID_ROW_ID || ref.min_timestamp() > timestamp) {
            continue;
        }
        if (ordered) {
            // Each later match replaces the earlier one. For blocks starting at 10, 20 and 30 and
            // a time of 25, only the one starting at 20 is read.
            last_started = &ref;
        } else {
            consider_block(ref.block_row_id(), timestamp, latest);
        }
    }
    // Stays null if no block qualified or if the blocks were already read in the loop.
    if (last_started != nullptr) {
        consider_block(last_started->block_row_id(), timestamp, latest);
    }
    return latest;
}

void InstanceHistoryIndexInputView::consider_block(int64_t block_row_id, int64_t timestamp,
                                                   std::optional<InstanceDataRef> &latest) {
    types::InstanceDataBlock block;
    deserialize(block, metadata_blocks_table_.get_block(block_row_id));
    // Of equal timestamps the one stored last is the latest.
    for (const InstanceDataRef &pair : block.instance_values()) {
        // Reads all pairs, as they need not be sorted. For timestamps 5, 8, 8, 12 and a time of
        // 10, the second 8 wins. `latest` may already hold a pair from another block, which is
        // replaced only by one at least as late.
        if (pair.timestamp() <= timestamp && (!latest || pair.timestamp() >= latest->timestamp())) {
            latest = pair;
        }
    }
}

} // namespace qel::recording::sqlite
