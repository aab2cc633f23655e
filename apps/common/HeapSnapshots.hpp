// Heap snapshots of a host program, taken on a thread of their own while the object lives.
#ifndef apps_common_HeapSnapshots_hpp
#define apps_common_HeapSnapshots_hpp

#include "qel/routing/HeapMonitor.h"
#include "qel/routing/RoutingServiceAdmin.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qel::apps {

// Stopped and joined on every way out, a failed start included. Nothing runs without a period.
class HeapSnapshots {
public:
    explicit HeapSnapshots(const QEL_RoutingServiceHeapMonitorProperty &heap) : heap_(heap) {
        if (heap_.snapshot_period_millis > 0) {
            thread_ = std::thread([this] {
                volatile DDS_Boolean exit_flag = 0;
                std::thread watcher([&] {
                    while (!stop_) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    exit_flag = 1;
                });
                QEL_RoutingService_execute_heap_snapshot_loop(&heap_, 0, &exit_flag);
                watcher.join();
            });
        }
    }
    ~HeapSnapshots() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    HeapSnapshots(const HeapSnapshots &) = delete;
    HeapSnapshots &operator=(const HeapSnapshots &) = delete;

private:
    const QEL_RoutingServiceHeapMonitorProperty heap_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace qel::apps

#endif // apps_common_HeapSnapshots_hpp
