// The durable subscriptions a participant knows, when memory runs out at each allocation in turn
// (a throwing new included): a record that cannot be made is refused and said so, the records
// already there stay as they were, and a walk that cannot copy them visits none, never a part.
#include "persistence/service/ServiceDurSubManager.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using qel::router::testing::failEachAllocationInTurn;

struct DeleteManager {
    void operator()(PERSISTENCEServiceDurSubManager *manager) const {
        PERSISTENCEServiceDurSubManager_delete(manager);
    }
};

std::vector<std::string> activeNames(PERSISTENCEServiceDurSubManager *manager, const char *topic) {
    std::vector<std::string> names;
    PERSISTENCEServiceDurSubManager_forEachActive(
        manager, topic,
        [](void *arg, const PERSISTENCEServiceDurSub *durSub) {
            static_cast<std::vector<std::string> *>(arg)->push_back(durSub->name);
        },
        &names);
    return names;
}

TEST(DurableSubscriptions, OutOfMemoryRefusesARecordKeepsTheOthersAndWalksNoneOrAll) {
    std::unique_ptr<PERSISTENCEServiceDurSubManager, DeleteManager> manager(
        PERSISTENCEServiceDurSubManager_new());
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager.get(), nullptr,
                                                                        "first", "T", 1),
              1);
    ASSERT_EQ(PERSISTENCEServiceDurSubManager_activateDurableSubscription(manager.get(), "first"),
              1);
    qel::testing::LogCapture log;
    PERSISTENCEServiceDurSub found{};
    failEachAllocationInTurn(
        [&] { log.clear(); },
        [&] {
            return PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                       manager.get(), nullptr, "second-with-a-name-longer-than-short-strings", "T",
                       2) == 1;
        },
        [&](int nth) {
            EXPECT_EQ(PERSISTENCEServiceDurSubManager_findDurableSubscription(
                          manager.get(), "second-with-a-name-longer-than-short-strings", &found),
                      0)
                << nth;
            EXPECT_TRUE(log.contains("durable subscription")) << nth << log.text();
            EXPECT_EQ(activeNames(manager.get(), "T"), std::vector<std::string>{"first"}) << nth;
        });
    ASSERT_EQ(PERSISTENCEServiceDurSubManager_activateDurableSubscription(
                  manager.get(), "second-with-a-name-longer-than-short-strings"),
              1);
    // What the walk visits, kept without allocating: the walk's own allocations are counted.
    struct Walked {
        int count = 0;
        char names[4][PERSISTENCE_DURSUB_NAME_MAX + 1] = {};
    } walked;
    failEachAllocationInTurn(
        [&] {
            log.clear();
            walked = Walked();
        },
        [&] {
            PERSISTENCEServiceDurSubManager_forEachActive(
                manager.get(), "T",
                [](void *arg, const PERSISTENCEServiceDurSub *durSub) {
                    auto *w = static_cast<Walked *>(arg);
                    std::snprintf(w->names[w->count++ % 4], sizeof w->names[0], "%s", durSub->name);
                },
                &walked);
            return walked.count == 2;
        },
        [&](int nth) {
            EXPECT_EQ(walked.count, 0) << nth;
            EXPECT_TRUE(log.contains("durable subscriptions")) << nth << log.text();
        });
    EXPECT_STREQ(walked.names[0], "first");
    EXPECT_STREQ(walked.names[1], "second-with-a-name-longer-than-short-strings");
}

} // namespace
