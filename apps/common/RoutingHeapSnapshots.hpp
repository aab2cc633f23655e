// Heap snapshots of the hosts that drive the routing engine, through its public loop.
#ifndef apps_common_RoutingHeapSnapshots_hpp
#define apps_common_RoutingHeapSnapshots_hpp

#include "HeapSnapshots.hpp"
#include "qel/routing/HeapMonitor.h"
#include "qel/routing/RoutingServiceAdmin.h"

namespace qel::apps {

inline HeapSnapshots routingHeapSnapshots(const QEL_RoutingServiceHeapMonitorProperty &heap) {
    return HeapSnapshots(heap.snapshot_period_millis > 0,
                         [heap](const volatile unsigned char *exitFlag) {
                             QEL_RoutingService_execute_heap_snapshot_loop(&heap, 0, exitFlag);
                         });
}

} // namespace qel::apps

#endif // apps_common_RoutingHeapSnapshots_hpp
