#include "recorder/sqlite/ReadAhead.hpp"

#include "apputils/EngineBoundary.hpp"
#include "recorder/sqlite/ReadAheadWorkers.hpp"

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
    return holds_ == 0 && !at_end_ && !error_ && rows_.size() < rows && bytes_ < bytes;
}

void ReadAhead::schedule_if_wanted(std::size_t rows, std::size_t bytes) {
    if (!alone_ && !scheduled_ && !making_ && wants_rows(rows, bytes)) {
        scheduled_ = true;
        workers_.schedule(*this);
    }
}

void ReadAhead::make_one(std::unique_lock<std::mutex> &lock) {
    making_ = true;
    std::unique_ptr<RowSample> holder = spare_row_sample(spares_);
    lock.unlock();
    Made made = Made::END;
    const std::exception_ptr error =
        apputils::run_for_another_thread([&] { made = make_(*holder); });
    lock.lock();
    making_ = false;
    if (error) {
        error_ = error;
        recycle_row_sample(std::move(holder), spares_);
    } else if (made == Made::ROW) {
        bytes_ += holder->size;
        rows_.push_back(std::move(holder));
    } else {
        at_end_ = made == Made::END;
        recycle_row_sample(std::move(holder), spares_);
    }
    // A reader is woken for a few rows at once, not for each.
    if (holds_ > 0 || error_ || at_end_ || rows_.size() >= awaited_) {
        changed_.notify_all();
    }
}

void ReadAhead::wait_for_row(std::unique_lock<std::mutex> &lock) {
    while (rows_.empty() && !error_ && !at_end_) {
        if (!making_ && !scheduled_ && holds_ == 0) {
            make_one(lock);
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
    std::unique_lock<std::mutex> lock(mutex_);
    wait_for_row(lock);
    if (!rows_.empty()) {
        return rows_.front().get();
    }
    if (error_) {
        const std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
    return nullptr;
}

RowSample *ReadAhead::ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_.empty() ? nullptr : rows_.front().get();
}

std::unique_ptr<RowSample> ReadAhead::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<RowSample> row = std::move(rows_.front());
    rows_.pop_front();
    bytes_ -= row->size;
    schedule_if_wanted(MAX_ROWS / 2, MAX_BYTES / 2);
    return row;
}

bool ReadAhead::exhausted() {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_for_row(lock);
    return rows_.empty() && !error_;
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
        for (std::unique_ptr<RowSample> &row : rows_) {
            recycle_row_sample(std::move(row), spares_);
        }
        rows_.clear();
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
    for (int made = 0; made < TURN_ROWS && !making_ && wants_rows(MAX_ROWS, MAX_BYTES); ++made) {
        make_one(lock);
    }
    scheduled_ = !making_ && wants_rows(MAX_ROWS, MAX_BYTES);
    if (!scheduled_) {
        // A reader waiting for more makes them itself.
        changed_.notify_all();
    }
    return scheduled_;
}

} // namespace qel::recording::sqlite
