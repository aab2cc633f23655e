// What the synchronisation manager is to a persisted topic being made: it learns of the topic and,
// from then on, may call it back from its own thread (a selection pass); a topic whose creation
// fails after that is handed back to it, to be deleted once that thread is gone.
#pragma once

#include "persistence/service/ServiceMutex.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/sync/SyncManager.h"

#include "FailingAllocation.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qel::persistence::testing {

// Whether another thread takes the process-wide service lock within a minute. A thread left
// waiting for it (the lock is held) ends once the lock is given.
inline bool serviceLockFree() {
    struct Taken {
        std::mutex mutex;
        std::condition_variable done;
        bool taken = false;
    };
    auto taken = std::make_shared<Taken>();
    std::thread([taken] {
        if (PERSISTENCE_globalLock()) {
            PERSISTENCE_globalUnlock();
        }
        std::lock_guard<std::mutex> guard(taken->mutex);
        taken->taken = true;
        taken->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(taken->mutex);
    return taken->done.wait_for(lock, std::chrono::seconds(60), [&] { return taken->taken; });
}

struct StateOfTopics {
    PERSISTENCEServiceTopic *known = nullptr;
    std::vector<PERSISTENCEServiceTopic *> retired;
    // Whether the service lock was free each time a topic was retired: a failed creation is
    // undone without it, since the threads the undoing waits for (another service's among them)
    // may want it.
    std::vector<bool> lockFreeWhenRetired;
    int failAfter = 0; // the nth allocation after the state learnt of the topic fails
    std::optional<qel::router::testing::FailingAllocation> failing;

    PERSISTENCEServiceTopicSyncListener hooks() {
        PERSISTENCEServiceTopicSyncListener h{};
        h.listenerData = this;
        h.onServiceTopicCreation = [](void *data, PERSISTENCEServiceTopic *topic,
                                      const DDS_GUID_t *) {
            auto *self = static_cast<StateOfTopics *>(data);
            self->known = topic;
            self->failing.emplace(
                qel::router::testing::FailingAllocation::anySize, self->failAfter,
                qel::router::testing::FailingAllocation::Counted::everyAllocation);
        };
        h.retireServiceTopic = [](void *data, PERSISTENCEServiceTopic *topic) {
            qel::router::testing::FailingAllocation::Exempt ours;
            auto *self = static_cast<StateOfTopics *>(data);
            self->retired.push_back(topic);
            self->lockFreeWhenRetired.push_back(serviceLockFree());
            return 1;
        };
        return h;
    }
    // The armed allocation failed: ends the failing either way.
    int disarm() {
        const int failed = failing ? failing->failed() : 0;
        failing.reset();
        return failed;
    }
};

} // namespace qel::persistence::testing
