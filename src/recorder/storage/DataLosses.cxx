/*
 * Merges losses that share subject and outcome into one entry and renders the entries as a single
 * line. One mutex guards the list, so reports and summaries may come from different threads.
 */
#include "recorder/storage/DataLosses.hpp"

#include "recorder/log/RecorderLog.hpp"

namespace qel::recording::storage {

namespace {

// The line stays readable however much went wrong: the log has every loss.
constexpr std::size_t LOSSES_IN_SUMMARY = 4;

} // namespace

void DataLosses::add(const std::string &subject, uint64_t count, const std::string &outcome) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Loss &loss : losses_) {
            if (loss.subject == subject && loss.outcome == outcome) {
                // An unknown count absorbs known ones: 3 and then 2 give 5, a following 0 gives 0,
                // and a later 4 leaves it at 0.
                loss.count = loss.count == 0 || count == 0 ? 0 : loss.count + count;
                // Leaves the method, not just the loop, so a repeated loss is counted without
                // another warning.
                return;
            }
        }
        losses_.push_back(Loss{subject, outcome, count});
    }
    // Logged after the lock is released, so other threads do not wait for the log.
    RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, RECORDER_LOG_DATA_LOST_ss, subject.c_str(),
                     outcome.c_str());
}

bool DataLosses::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return losses_.empty();
}

std::string DataLosses::summary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (std::size_t i = 0; i < losses_.size() && i < LOSSES_IN_SUMMARY; ++i) {
        const Loss &loss = losses_[i];
        text += (i == 0 ? "data lost: " : "; ") +
                (loss.count == 0 ? "" : std::to_string(loss.count) + " ") + loss.subject + " " +
                loss.outcome;
    }
    // Six losses print the first four, then "; and 2 more (see the log)".
    if (losses_.size() > LOSSES_IN_SUMMARY) {
        text +=
            "; and " + std::to_string(losses_.size() - LOSSES_IN_SUMMARY) + " more (see the log)";
    }
    return text;
}

} // namespace qel::recording::storage
