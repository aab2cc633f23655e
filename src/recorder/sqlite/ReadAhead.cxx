/*
 * Makes rows ahead of a reader on shared worker threads and gives them out in the order they were
 * made. A worker's turn puts rows in rows_, hand_over moves them to handed_, and the reader looks
 * at the front with next or ready and removes it with take. mutex_ guards the shared state, but
 * handed_ and the taken counts are also used without it, so the reader's calls must not overlap.
 * making_ admits one maker at a time, and a Hold keeps making stopped while it lives.
 */
#include "recorder/sqlite/ReadAhead.hpp"

#include "apputils/EngineBoundary.hpp"
#include "recorder/sqlite/ReadAheadWorkers.hpp"

#include <algorithm>

namespace qel::recording::sqlite {

ReadAhead::ReadAhead(ReadAheadWorkers &workers, Maker make)
    : workers_(workers), make_(std::move(make)) {
    // Without a thread the reader makes every row.
    alone_ = !workers_.join(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    schedule_if_wanted(MAX_ROWS, MAX_BYTES);
}

ReadAhead::~ReadAhead() {
    workers_.leave(*this);
}

bool ReadAhead::wants_rows(std::size_t rows, std::size_t bytes) const {
    // The limits are tested before a batch is made, so the bytes held can pass theirs by what that
    // batch adds.
    return holds_ == 0 && !at_end_ && !error_ && ahead_ < rows && bytes_ < bytes;
}

void ReadAhead::schedule_if_wanted(std::size_t rows, std::size_t bytes) {
    if (!alone_ && !scheduled_ && !making_ && wants_rows(rows, bytes)) {
        scheduled_ = true;
        workers_.schedule(*this);
    }
}

void ReadAhead::make_rows(std::unique_lock<std::mutex> &lock, std::size_t count) {
    making_ = true;
    while (batch_.size() < count) {
        batch_.push_back(spare_row_sample(spares_));
    }
    // Rows are made without the lock, so the reader can go on taking; making_ keeps others away
    // from batch_ meanwhile.
    lock.unlock();
    // The holders before `made` hold rows; one left out is made into again.
    std::size_t made = 0;
    Made last = Made::ROW;
    std::exception_ptr error;
    // Calls are counted, not rows. With a count of 4 and the results row, left out, row, end, the
    // first two holders are queued and the other two recycled.
    for (std::size_t tried = 0; tried < count && last != Made::END && !error; ++tried) {
        error = apputils::run_for_another_thread([&] { last = make_(*batch_[made]); });
        if (!error && last == Made::ROW) {
            ++made;
        }
    }
    lock.lock();
    making_ = false;
    for (std::size_t index = 0; index < batch_.size(); ++index) {
        if (index < made) {
            bytes_ += batch_[index]->size;
            ++ahead_;
            rows_.push_back(std::move(batch_[index]));
        } else {
            recycle_row_sample(std::move(batch_[index]), spares_);
        }
    }
    batch_.clear();
    if (error) {
        error_ = error;
    } else {
        at_end_ = last == Made::END;
    }
    // A reader is woken for a few rows at once, not for each.
    if (holds_ > 0 || error_ || at_end_ || rows_.size() >= awaited_) {
        changed_.notify_all();
    }
}

// Needs mutex_ held. Rows count against the limits until they are taken, so those waiting in
// handed_ still do; the taken ones are deducted here, which may make room for more.
void ReadAhead::hand_over() {
    ahead_ -= taken_rows_;
    bytes_ -= taken_bytes_;
    taken_rows_ = 0;
    taken_bytes_ = 0;
    for (std::unique_ptr<RowSample> &row : rows_) {
        handed_.push_back(std::move(row));
    }
    rows_.clear();
    schedule_if_wanted(MAX_ROWS, MAX_BYTES);
}

void ReadAhead::wait_for_row(std::unique_lock<std::mutex> &lock) {
    while (rows_.empty() && !error_ && !at_end_) {
        // With no worker making or due, nobody would wake the reader, so it makes a row itself.
        // Under a hold it waits for the release instead.
        if (!making_ && !scheduled_ && holds_ == 0) {
            make_rows(lock, 1);
            continue;
        }
        awaited_ = WAKE_ROWS;
        changed_.wait(lock, [this] {
            return rows_.size() >= WAKE_ROWS || error_ || at_end_ ||
                   (!making_ && !scheduled_ && holds_ == 0);
        });
        awaited_ = SIZE_MAX;
    }
}

RowSample *ReadAhead::next() {
    if (!handed_.empty()) {
        return handed_.front().get();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wait_for_row(lock);
    hand_over();
    if (!handed_.empty()) {
        return handed_.front().get();
    }
    // Rows made before the failure have been given out by now. The error is cleared, so it is
    // thrown once and making can resume.
    if (error_) {
        const std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
    return nullptr;
}

// Does not wait: null means that no row is ready yet, that the rows have ended or that an error is
// pending.
RowSample *ReadAhead::ready() {
    if (handed_.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        hand_over();
    }
    return handed_.empty() ? nullptr : handed_.front().get();
}

// A row must be at the front, as next or ready has shown; an empty queue is not checked for.
std::unique_ptr<RowSample> ReadAhead::take() {
    std::unique_ptr<RowSample> row = std::move(handed_.front());
    handed_.pop_front();
    ++taken_rows_;
    taken_bytes_ += row->size;
    // Taken rows are reported in groups, which spares the lock for most calls.
    if (taken_rows_ >= WAKE_ROWS) {
        std::lock_guard<std::mutex> lock(mutex_);
        hand_over();
    }
    return row;
}

bool ReadAhead::exhausted() {
    if (!handed_.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return at_end_ && rows_.empty() && !error_;
}

void ReadAhead::give_back(RowSamples &spares) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::unique_ptr<RowSample> &spare : spares) {
        spares_.push_back(std::move(spare));
    }
    spares.clear();
}

ReadAhead::Hold ReadAhead::hold(bool restart) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the wait, so that no new batch starts once the running one is done.
    ++holds_;
    changed_.wait(lock, [this] { return !making_; });
    return Hold(this, restart);
}

ReadAhead::Hold::~Hold() {
    if (ahead_ != nullptr) {
        ahead_->release(restart_);
    }
}

void ReadAhead::release(bool restart) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (restart) {
        // Brings the unread rows into handed_ to be recycled and zeroes the taken counts, which
        // would otherwise be deducted later from totals that restart at 0. It schedules nothing,
        // as this hold still counts.
        hand_over();
        for (std::unique_ptr<RowSample> &row : handed_) {
            recycle_row_sample(std::move(row), spares_);
        }
        handed_.clear();
        ahead_ = 0;
        bytes_ = 0;
        at_end_ = false;
        error_ = nullptr;
    }
    --holds_;
    schedule_if_wanted(MAX_ROWS, MAX_BYTES);
    changed_.notify_all();
}

bool ReadAhead::turn() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t made = 0; made < TURN_ROWS && !making_ && wants_rows(MAX_ROWS, MAX_BYTES);
         made += WAKE_ROWS) {
        // wants_rows has just shown ahead_ to be below MAX_ROWS, so the difference is at least 1:
        // with room for 2 rows, at most 2 are made.
        make_rows(lock, std::min(WAKE_ROWS, MAX_ROWS - ahead_));
    }
    scheduled_ = !making_ && wants_rows(MAX_ROWS, MAX_BYTES);
    if (!scheduled_) {
        // A reader waiting for more makes them itself.
        changed_.notify_all();
    }
    return scheduled_;
}

} // namespace qel::recording::sqlite
