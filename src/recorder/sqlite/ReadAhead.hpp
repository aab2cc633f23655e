// The rows of one stream made samples ahead of their replay, on the threads of ReadAheadWorkers,
// so that the session thread that replays them only paces and publishes: a bounded queue between
// the stream's query and its reader. A reader that finds no row waits for a few to be made at
// once rather than for each, and makes the next row itself when no thread is about to. Rows pass
// from the thread that makes them to the reader a few at a time, each side taking the lock once
// for them rather than once per row: at full speed a lock per row, fought over by both, costs
// as much as making the row.
#pragma once

#include "recorder/sqlite/SampleLoan.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace qel::recording::sqlite {

class ReadAheadWorkers;

class ReadAhead {
public:
    enum class Made { ROW, LEFT_OUT, END };
    // Makes the next row the sample of `holder` and steps past it (ROW), steps past a row it
    // leaves out (LEFT_OUT), or finds no row left (END). It may throw: the row is then not
    // stepped past, and the reader gets the exception once the rows before it are taken.
    typedef std::function<Made(RowSample &holder)> Maker;

    // Rows read ahead at most, and their bytes (a few rows more at most); refilled as the reader
    // takes them, so that rows are made while the reader publishes those it took.
    static constexpr std::size_t MAX_ROWS = 1024;
    static constexpr std::size_t MAX_BYTES = 4 * 1024 * 1024;

    // Starts making rows at once. `make` runs on one thread at a time, never while held.
    ReadAhead(ReadAheadWorkers &workers, Maker make);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next row: waits for it, or makes it when no thread is making one; null when none is
    // left. Rethrows, once, what making it threw.
    RowSample *next();
    // The next row when it is made already; else null.
    RowSample *ready();
    // Takes the row that next() or ready() returned.
    std::unique_ptr<RowSample> take();
    // Whether no row is left, as far as is known without waiting: false while rows may still be
    // made (next() finds out) and when making the next one failed.
    bool exhausted();
    // Holders of rows taken, to make rows in again.
    void give_back(RowSamples &spares);

    // While it lives no row is made, so that its holder may use what the maker uses. With
    // `restart`, the rows made ahead are dropped when it ends, and making starts over from where
    // the maker then stands (its query was run again).
    class Hold {
    public:
        Hold(ReadAhead *ahead, bool restart) : ahead_(ahead), restart_(restart) {}
        Hold(Hold &&other) noexcept : ahead_(other.ahead_), restart_(other.restart_) {
            other.ahead_ = nullptr;
        }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        Hold &operator=(Hold &&) = delete;
        ~Hold();

    private:
        ReadAhead *ahead_;
        bool restart_;
    };
    Hold hold(bool restart);

    // A turn of a worker thread: makes rows until none is wanted or a turn's worth is made.
    // True when more are wanted.
    bool turn();

private:
    // Rows a turn makes at most before another stream's turn.
    static constexpr std::size_t TURN_ROWS = 256;
    // Rows a reader that found none waits for, unless making stops first; rows made, and rows
    // taken, before either side takes the lock.
    static constexpr std::size_t WAKE_ROWS = 32;

    // With the lock held: makes up to `count` rows, the lock released meanwhile; a hold waits
    // for them.
    void make_rows(std::unique_lock<std::mutex> &lock, std::size_t count);
    // With the lock held: the rows made become the reader's, and those it took no longer count
    // as read ahead.
    void hand_over();
    // With the lock held: waits until a row is made, the rows are exhausted or making failed,
    // making it here when no thread is.
    void wait_for_row(std::unique_lock<std::mutex> &lock);
    // With the lock held: whether making a row now is wanted, the queue below `rows` and
    // `bytes`.
    bool wants_rows(std::size_t rows, std::size_t bytes) const;
    // With the lock held: asks for a turn when rows are wanted and none is asked for.
    void schedule_if_wanted(std::size_t rows, std::size_t bytes);
    void release(bool restart);

    ReadAheadWorkers &workers_;
    Maker make_;
    // No thread makes rows: the reader does.
    bool alone_ = false;
    // The reader's alone: the rows handed over to it, and the rows and bytes it took since it
    // last took the lock.
    std::deque<std::unique_ptr<RowSample>> handed_;
    std::size_t taken_rows_ = 0;
    std::size_t taken_bytes_ = 0;
    // The making thread's alone: the holders of the rows it makes.
    RowSamples batch_;
    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    // Rows made and not handed over yet.
    std::deque<std::unique_ptr<RowSample>> rows_;
    // Rows made and not taken, and their bytes: those read ahead.
    std::size_t ahead_ = 0;
    std::size_t bytes_ = 0;
    RowSamples spares_;
    // A thread is making a row.
    bool making_ = false;
    // A turn is asked for or under way.
    bool scheduled_ = false;
    // A reader waits for this many rows.
    std::size_t awaited_ = SIZE_MAX;
    int holds_ = 0;
    // The maker found no row left.
    bool at_end_ = false;
    std::exception_ptr error_;
};

} // namespace qel::recording::sqlite
