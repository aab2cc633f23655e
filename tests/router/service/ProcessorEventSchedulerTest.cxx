// The route event queue: coalescing, redelivery of events fired while processed, suspension,
// the guard condition's trigger, event data copies and failed fires.
#include "router/service/ProcessorEventScheduler.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qel::router::testing {
namespace {

constexpr auto DATA = QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS;
constexpr auto WAKEUP = QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP;
constexpr auto REQUEST = QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST;
constexpr auto INPUT_ENABLED = QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED;

// Gives each test a freshly initialized queue and finalizes it afterwards. A test that finalizes
// the queue itself has to initialize it again, because TearDown will finalize it once more.
class ProcessorEventSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ROUTERProcessorEventScheduler_initialize(&queue_)); }
    void TearDown() override { ROUTERProcessorEventScheduler_finalize(&queue_); }

    // Reads the guard condition on which a waiting thread would wake. It does not block and does
    // not change the trigger.
    bool triggered() {
        return DDS_Condition_get_trigger_value(DDS_GuardCondition_as_condition(
                   ROUTERProcessorEventScheduler_getOnEventCondition(&queue_))) != 0;
    }

    // Drains as the route's handler does: at most the events present on entry.
    std::vector<QEL_RoutingServiceRouteEventKind>
    drain(void (*during)(ROUTERProcessorEventScheduler *, ROUTERProcessorEvent *) = nullptr) {
        std::vector<QEL_RoutingServiceRouteEventKind> kinds;
        // Read once, before the loop. Events that the callback fires are therefore left for the
        // next drain, and a callback that keeps firing cannot hold this one for ever.
        const int count = ROUTERProcessorEventScheduler_getFiredEventCount(&queue_);
        ROUTERProcessorEvent *event = nullptr;
        for (int i = 0; i < count && ROUTERProcessorEventScheduler_getNextEvent(&queue_, &event);
             ++i) {
            kinds.push_back(event->_eventKind);
            // The callback runs while the event is still held, before the next one is fetched, so
            // whatever it fires meets an event that is being processed.
            if (during != nullptr) {
                during(&queue_, event);
            }
        }
        // Each call of getNextEvent is given the previous event through the same pointer and
        // disposes of it, so only the last one remains to be removed. The pointer stays null when
        // the queue was empty on entry.
        if (event != nullptr) {
            ROUTERProcessorEventScheduler_removeEvent(&queue_, event);
        }
        return kinds;
    }

    ROUTERProcessorEventScheduler queue_{};
};

using Kinds = std::vector<QEL_RoutingServiceRouteEventKind>;

// A data notification says only that there is something to read, so a thousand of them with no
// processing in between collapse into one event, and one drain lowers the trigger.
TEST_F(ProcessorEventSchedulerTest, BurstOfDataNotificationsIsOneEvent) {
    EXPECT_FALSE(triggered());
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    }
    EXPECT_TRUE(triggered());
    EXPECT_EQ(drain(), Kinds{DATA});
    EXPECT_FALSE(triggered());
    EXPECT_TRUE(drain().empty());
}

// The event being processed can no longer stand for notifications that arrive now, since its
// handler may already have read its inputs. The five fires must therefore lead to one further
// event: not to none, and not to five.
TEST_F(ProcessorEventSchedulerTest, EventFiredAgainWhileProcessedIsDeliveredOnceMore) {
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    EXPECT_EQ(drain([](ROUTERProcessorEventScheduler *q, ROUTERProcessorEvent *) {
                  for (int i = 0; i < 5; ++i) {
                      ROUTERProcessorEventScheduler_fireEvent(q, DATA, nullptr, nullptr);
                  }
              }),
              Kinds{DATA});
    // The first drain took its single event but must not lower the trigger, because the repeated
    // event is waiting.
    EXPECT_TRUE(triggered());
    EXPECT_EQ(drain(), Kinds{DATA});
    EXPECT_FALSE(triggered());
}

// A firer on another thread (a receive thread announcing samples) and the draining thread: each
// notification is followed by a processing that sees it, however they interleave.
std::atomic<long> g_produced{0};
// A plain long is enough, since only the draining thread writes it and reads it. Both counters are
// globals because drain takes a plain function pointer, and a lambda with captures does not
// convert to one.
long g_consumed = 0;

TEST_F(ProcessorEventSchedulerTest, NoNotificationIsLostToAConcurrentDrain) {
    std::atomic<bool> done{false};
    std::thread firer([&] {
        for (int i = 0; i < 200000; ++i) {
            // Counts before firing, so the processing that follows this notification sees at least
            // this value. In the other order, the last processing could read 199999 and nothing
            // would wake the drainer again.
            g_produced.fetch_add(1);
            ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr);
        }
        done = true;
    });
    for (;;) {
        // Read before the drain: once it is true, every fire has returned. If the trigger is then
        // down after this drain, no event is left and the loop may end.
        const bool finished = done.load();
        drain([](ROUTERProcessorEventScheduler *, ROUTERProcessorEvent *) {
            g_consumed = g_produced.load();
        });
        if (finished && !triggered()) {
            break;
        }
    }
    firer.join();
    // Both must be 200000: the last notification was followed by a processing that read the final
    // count.
    EXPECT_EQ(g_consumed, g_produced.load());
}

// The trigger is set after the queue's lock is left: racing firers and a drainer must still
// leave it exactly as the fired list stands.
TEST_F(ProcessorEventSchedulerTest, TriggerEndsAsTheFiredListStandsAfterRacingFiresAndDrains) {
    // Counts the firing threads that are still at work; each takes itself off when its loop ends.
    std::atomic<int> running{2};
    auto fire = [&](QEL_RoutingServiceRouteEventKind kind) {
        for (int i = 0; i < 50000; ++i) {
            ROUTERProcessorEventScheduler_fireEvent(&queue_, kind, nullptr, nullptr);
        }
        running.fetch_sub(1);
    };
    // Two kinds, so that the list can become empty and non-empty again in many orders while this
    // thread drains it.
    std::thread data(fire, DATA);
    std::thread wakeup(fire, WAKEUP);
    while (running.load() > 0) {
        drain();
    }
    data.join();
    wakeup.join();
    // With the firers joined, nothing can be added any more. Once the list is empty, a trigger
    // that is still up would be a late update from one of the races.
    while (ROUTERProcessorEventScheduler_getFiredEventCount(&queue_) > 0) {
        drain();
    }
    EXPECT_FALSE(triggered());
    // Checks the opposite direction too: a trigger stuck low would not rise for this fire.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    EXPECT_TRUE(triggered());
    drain();
    EXPECT_FALSE(triggered());
}

TEST_F(ProcessorEventSchedulerTest, AHandlerProcessesOnlyTheEventsPresentWhenItBegan) {
    for (auto kind : {INPUT_ENABLED, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED,
                      QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED}) {
        ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, kind, nullptr, nullptr));
    }
    bool first = true;
    // The callback cannot capture the local flag, but it can name a static variable. The pointer
    // is set on each run of the test, so it never refers to the flag of an earlier one.
    static bool *firstFlag;
    firstFlag = &first;
    EXPECT_EQ(drain([](ROUTERProcessorEventScheduler *q, ROUTERProcessorEvent *) {
                  // Fires on the first event only, so that just two new events arise from a batch
                  // of three.
                  if (*firstFlag) {
                      *firstFlag = false;
                      ROUTERProcessorEventScheduler_fireEvent(
                          q, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING, nullptr, nullptr);
                      ROUTERProcessorEventScheduler_fireEvent(q, WAKEUP, nullptr, nullptr);
                  }
              }),
              (Kinds{INPUT_ENABLED, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED,
                     QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED}));
    // The two late events were kept and come in the order in which they were fired.
    EXPECT_EQ(drain(), (Kinds{QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING, WAKEUP}));
}

// A suspended kind is set aside when it is fired and raises no trigger. Resuming puts what was
// held at the end of the fired list, not at its original place.
TEST_F(ProcessorEventSchedulerTest, SuspendedKindsWaitAndComeBackInOrderAtTheEnd) {
    ASSERT_TRUE(ROUTERProcessorEventScheduler_suspendEvent(&queue_, WAKEUP));
    for (int i = 0; i < 3; ++i) {
        // Coalescing works for suspended events too: the three fires come back as a single WAKEUP
        // below.
        ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, WAKEUP, nullptr, nullptr));
    }
    EXPECT_FALSE(triggered());
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, INPUT_ENABLED, nullptr, nullptr));
    // Suspending a pending kind moves it out; the trigger follows the fired list.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_suspendEvent(&queue_, DATA));
    // Only INPUT_ENABLED is left, as DATA has moved to the suspended events.
    EXPECT_EQ(ROUTERProcessorEventScheduler_getFiredEventCount(&queue_), 1);
    ASSERT_TRUE(ROUTERProcessorEventScheduler_resumeEvent(&queue_, WAKEUP));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_resumeEvent(&queue_, DATA));
    // INPUT_ENABLED never left the list, WAKEUP was resumed next and DATA last, so the order
    // follows the resumes and not the fires.
    EXPECT_EQ(drain(), (Kinds{INPUT_ENABLED, WAKEUP, DATA}));

    // With a single pending event, suspending it empties the list and lowers the trigger, and
    // resuming raises it again without a new fire.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_suspendEvent(&queue_, DATA));
    EXPECT_FALSE(triggered());
    ASSERT_TRUE(ROUTERProcessorEventScheduler_resumeEvent(&queue_, DATA));
    EXPECT_TRUE(triggered());
}

// Buffers initialized and not yet finalized: it rises by one in initializeStatus and falls by one
// in finalizeStatus, so 0 means that each buffer was given back.
int g_statusBuffers = 0;

void initializeStatus(void *buffer) {
    ++g_statusBuffers;
    QEL_RoutingServiceOutputStreamRequestStatus_initialize(
        static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(buffer));
}
void finalizeStatus(void *buffer) {
    --g_statusBuffers;
    QEL_RoutingServiceOutputStreamRequestStatus_finalize(
        static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(buffer));
}
void *copyStatus(void *dest, const void *source) {
    return QEL_RoutingServiceOutputStreamRequestStatus_copy(
        static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(dest),
        static_cast<const QEL_RoutingServiceOutputStreamRequestStatus *>(source));
}

// The members are filled by position: initialize, copy, finalize.
const ROUTERProcessorEventDataTypePlugin STATUS_PLUGIN = {initializeStatus, copyStatus,
                                                          finalizeStatus};

// Stream requests carry data and must not be merged like data notifications: two fires for the
// same output give two events, each with the status as it was when fired.
TEST_F(ProcessorEventSchedulerTest, EachStreamRequestCarriesItsOwnCopyOfTheStatus) {
    // The queue sees the data only as raw memory, so it has to be told the size and alignment
    // along with the three functions.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
        &queue_, REQUEST, &STATUS_PLUGIN, sizeof(QEL_RoutingServiceOutputStreamRequestStatus),
        alignof(QEL_RoutingServiceOutputStreamRequestStatus)));
    {
        qel::testing::LogCapture log(0xFF);
        // Refused because the kind already has a plug-in. The first registration stays in force,
        // as the fires below depend on it.
        EXPECT_FALSE(ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
            &queue_, REQUEST, &STATUS_PLUGIN, 8, 8));
        EXPECT_TRUE(log.contains(
            "event data type plug-in already registered for specified event kind"));
    }
    QEL_RoutingServiceOutputStreamRequestStatus status{};
    int output = 0;
    status.service_id = 1;
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, REQUEST, &output, &status));
    status.service_id = 2; // the adapter reuses its record
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, REQUEST, &output, &status));

    std::vector<int> ids;
    ROUTERProcessorEvent *event = nullptr;
    while (ROUTERProcessorEventScheduler_getNextEvent(&queue_, &event)) {
        EXPECT_EQ(event->_affectedEntity, &output);
        // The event must point to the queue's copy. If it pointed to the caller's record, both
        // events would show service_id 2.
        EXPECT_NE(event->eventData, &status);
        ids.push_back(static_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(event->eventData)
                          ->service_id);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
}

// A null result is how a copy function reports failure.
void *failingCopy(void *, const void *) { return nullptr; }

TEST_F(ProcessorEventSchedulerTest, FailedFireGivesTheRecordAndItsDataBack) {
    // Initialization and finalization are the real ones, so each fire gets as far as the copy with
    // a usable buffer and fails only there.
    const ROUTERProcessorEventDataTypePlugin failing = {initializeStatus, failingCopy,
                                                        finalizeStatus};
    g_statusBuffers = 0;
    ASSERT_TRUE(ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
        &queue_, REQUEST, &failing, sizeof(QEL_RoutingServiceOutputStreamRequestStatus),
        alignof(QEL_RoutingServiceOutputStreamRequestStatus)));
    QEL_RoutingServiceOutputStreamRequestStatus status{};
    qel::testing::LogCapture log(0xFF);
    // A hundred failures make a loss visible: if a failed fire kept its record, the pool would
    // have to grow and the buffer count with it.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(ROUTERProcessorEventScheduler_fireEvent(&queue_, REQUEST, nullptr, &status));
    }
    EXPECT_TRUE(log.contains("copy event data"));
    EXPECT_EQ(ROUTERProcessorEventScheduler_getFiredEventCount(&queue_), 0);
    EXPECT_FALSE(triggered());
    // The same two pooled buffers served every attempt: nothing was lost along the way.
    EXPECT_EQ(g_statusBuffers, 2);
    // Finalized within the test so that the release of the pooled buffers can be checked, then
    // initialized again for TearDown.
    ROUTERProcessorEventScheduler_finalize(&queue_);
    EXPECT_EQ(g_statusBuffers, 0);
    ASSERT_TRUE(ROUTERProcessorEventScheduler_initialize(&queue_));
}

// Places one event among the suspended ones and two in the fired list, then clears each list with
// its own function.
TEST_F(ProcessorEventSchedulerTest, ClearingDropsEveryEventOfAList) {
    ASSERT_TRUE(ROUTERProcessorEventScheduler_suspendEvent(&queue_, WAKEUP));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, WAKEUP, nullptr, nullptr));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, INPUT_ENABLED, nullptr, nullptr));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_clearFiredEventQueue(&queue_));
    EXPECT_FALSE(triggered());
    ASSERT_TRUE(ROUTERProcessorEventScheduler_clearSuspendedEventQueue(&queue_));
    // Resuming would bring the held WAKEUP back if the clearing had missed it, so the empty drain
    // is the actual proof.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_resumeEvent(&queue_, WAKEUP));
    EXPECT_TRUE(drain().empty());
    // A cleared coalesced event fires anew.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&queue_, DATA, nullptr, nullptr));
    // If clearing left DATA marked as pending, the new fire would be folded into an event that is
    // gone, and this drain would return nothing.
    EXPECT_EQ(drain(), Kinds{DATA});
}

TEST_F(ProcessorEventSchedulerTest, KindOutOfRangeIsRefused) {
    qel::testing::LogCapture log(0xFF);
    // The count is the first value past the valid kinds, so it checks the exact edge of the range.
    // The refusal must leave the trigger untouched.
    EXPECT_FALSE(ROUTERProcessorEventScheduler_fireEvent(
        &queue_, QEL_RoutingServiceRouteEventKind_COUNT, nullptr, nullptr));
    EXPECT_TRUE(log.contains("eventKind >= QEL_RoutingServiceRouteEventKind_COUNT")) << log.text();
    EXPECT_FALSE(triggered());
}

} // namespace
} // namespace qel::router::testing
