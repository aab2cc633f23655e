// Built-in readers' data-available listeners run on a thread of the participant, not on
// Cyclone's discovery thread: reading a publication or subscription resolves its type over the
// network (type lookup), whose replies that thread must be free to handle, and a slow listener
// must not hold up the discovery of other participants.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct DDS_DataReaderImpl;

namespace qel::dds {

struct ListenerRelay {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DDS_DataReaderImpl *> pending; // readers with data available, each once
    DDS_DataReaderImpl *calling = nullptr;     // whose listener runs now
    bool stopping = false;
    std::thread thread;
};

// A running relay; NULL when its thread cannot be made.
std::shared_ptr<ListenerRelay> listenerRelayStart();
// Stops the relay's thread (once its current call returns).
void listenerRelayStop(const std::shared_ptr<ListenerRelay> &relay);
// Calls the reader's data-available listener on the relay's thread.
void listenerRelayPost(ListenerRelay &relay, DDS_DataReaderImpl *r);
// Once it returns, the reader's listener is not called any more (apart from the call that runs
// the caller, when called from the reader's own listener), and nothing is posted for it.
void listenerRelayForget(ListenerRelay &relay, DDS_DataReaderImpl *r);

// Whether the calling thread runs a listener Cyclone called: there, nothing may wait for
// Cyclone's own threads (e.g. for a type lookup reply).
bool inCycloneListener();
// Marks the calling thread as running a listener for the life of the mark.
class CycloneListenerMark {
public:
    CycloneListenerMark();
    ~CycloneListenerMark();
    CycloneListenerMark(const CycloneListenerMark &) = delete;
    CycloneListenerMark &operator=(const CycloneListenerMark &) = delete;

private:
    bool previous_;
};

} // namespace qel::dds
