// The threads that read a recording's streams ahead of their replay (ReadAhead): one per stream
// up to one per processor, each turn of a thread given to the stream that waited longest.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

struct QELOsapiThread;

namespace qel::recording::sqlite {

class ReadAhead;

class ReadAheadWorkers {
public:
    ReadAheadWorkers() = default;
    // Every stream has left.
    ~ReadAheadWorkers();
    ReadAheadWorkers(const ReadAheadWorkers &) = delete;
    ReadAheadWorkers &operator=(const ReadAheadWorkers &) = delete;

    // A stream comes or goes; a stream leaving is never turned to again once this returns.
    // False when there is no thread to turn to it: its reader makes its rows.
    bool join(ReadAhead &stream);
    void leave(ReadAhead &stream);
    // Gives `stream` a turn: at once when a thread is free, after its turn when it has one.
    void schedule(ReadAhead &stream);

private:
    struct Stream {
        bool queued = false;
        bool turning = false;
        // Scheduled again during its turn.
        bool again = false;
    };

    static void *run(void *self);
    void run();

    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::map<ReadAhead *, Stream> streams_;
    // The streams waiting for a turn, the longest waiting first.
    std::deque<ReadAhead *> queue_;
    std::vector<QELOsapiThread *> threads_;
    bool stop_ = false;
};

} // namespace qel::recording::sqlite
