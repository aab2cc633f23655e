// The participant's thread that runs built-in readers' data-available listeners.
#include "ListenerRelay.hpp"

#include <algorithm>

#include "Impl.hpp"

namespace qel::dds {

void readerDataAvailableCall(DDS_DataReaderImpl *r);

namespace {

thread_local bool tInCycloneListener = false;
thread_local ListenerRelay *tRelay = nullptr; // the relay whose thread this is

// Takes the shared pointer by value, so the relay outlives a detached thread. The lock is held
// except while waiting or running a listener, and the conditions are tested again after each
// wake-up.
void relayRun(std::shared_ptr<ListenerRelay> relay) {
    tRelay = relay.get();
    std::unique_lock<std::mutex> lock(relay->mutex);
    while (!relay->stopping) {
        if (relay->pending.empty()) {
            relay->changed.wait(lock);
            continue;
        }
        DDS_DataReaderImpl *r = relay->pending.front();
        relay->pending.erase(relay->pending.begin());
        // Set under the same lock that removed the reader from the queue, so listenerRelayForget
        // always sees it either pending or being called. As it has left the queue, a post made
        // during the call queues it again.
        relay->calling = r;
        lock.unlock();
        readerDataAvailableCall(r);
        lock.lock();
        relay->calling = nullptr;
        relay->changed.notify_all();
    }
}

} // namespace

std::shared_ptr<ListenerRelay> listenerRelayStart() {
    try {
        auto relay = std::make_shared<ListenerRelay>();
        relay->pending.reserve(4);
        relay->thread = std::thread(relayRun, relay);
        return relay;
    } catch (const std::exception &) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "built-in listener thread");
        return nullptr;
    }
}

void listenerRelayStop(const std::shared_ptr<ListenerRelay> &relay) {
    {
        std::lock_guard<std::mutex> lock(relay->mutex);
        relay->stopping = true;
        // Readers still queued are dropped without a call; only the call in progress finishes.
        relay->pending.clear();
        relay->changed.notify_all();
    }
    // From one of its own listeners the thread ends by itself (it holds the relay).
    if (tRelay == relay.get())
        relay->thread.detach();
    else
        relay->thread.join();
}

void listenerRelayPost(ListenerRelay &relay, DDS_DataReaderImpl *r) {
    std::lock_guard<std::mutex> lock(relay.mutex);
    // A reader already queued isn't added again, so several posts before its turn lead to one
    // call.
    if (relay.stopping || r->relayClosed ||
        std::find(relay.pending.begin(), relay.pending.end(), r) != relay.pending.end())
        return;
    try {
        relay.pending.push_back(r);
    } catch (const std::bad_alloc &) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "data available of a built-in reader");
        return;
    }
    relay.changed.notify_all();
}

void listenerRelayForget(ListenerRelay &relay, DDS_DataReaderImpl *r) {
    std::unique_lock<std::mutex> lock(relay.mutex);
    r->relayClosed = true;
    relay.pending.erase(std::remove(relay.pending.begin(), relay.pending.end(), r),
                        relay.pending.end());
    // On the relay's own thread this wait would never end, since the running call is the caller
    // itself.
    if (tRelay != &relay)
        relay.changed.wait(lock, [&] { return relay.calling != r; });
}

bool inCycloneListener() {
    return tInCycloneListener;
}

// Saves the earlier state so that nested marks work: the inner one restores true, and only the
// outermost restores false.
CycloneListenerMark::CycloneListenerMark() : previous_(tInCycloneListener) {
    tInCycloneListener = true;
}

CycloneListenerMark::~CycloneListenerMark() {
    tInCycloneListener = previous_;
}

} // namespace qel::dds
