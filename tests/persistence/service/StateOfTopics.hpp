// What the synchronisation manager is to a persisted topic being made: it learns of the topic and,
// from then on, may call it back from its own thread (a selection pass); a topic whose creation
// fails after that is handed back to it, to be deleted once that thread is gone.
#pragma once

#include "persistence/service/ServiceTopic.h"
#include "persistence/sync/SyncManager.h"

#include "FailingAllocation.hpp"

#include <optional>
#include <vector>

namespace qel::persistence::testing {

struct StateOfTopics {
    PERSISTENCEServiceTopic *known = nullptr;
    std::vector<PERSISTENCEServiceTopic *> retired;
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
            static_cast<StateOfTopics *>(data)->retired.push_back(topic);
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
