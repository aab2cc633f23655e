/* The heap-snapshot settings of a host program. */
#ifndef qel_routing_HeapMonitor_h
#define qel_routing_HeapMonitor_h

#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_RoutingServiceHeapMonitorProperty {
    const char *output_dir;          /* NULL: "." */
    const char *snapshot_name;       /* NULL: empty */
    DDS_Long snapshot_period_millis; /* 0 or less: no snapshots */
};

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_HeapMonitor_h */
