/* A periodic status source scheduled by the monitoring service: its sample operation runs once
 * per sampling period and its publish operation once per publication period. */
#ifndef router_monitoring_Monitorable_h
#define router_monitoring_Monitorable_h

#include "osapi/Time.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ROUTERMonitorable_StatusFnc)(void *monitorableData, const QELNtpTime *now);

struct ROUTERMonitorable {
    ROUTERMonitorable_StatusFnc sampleStatus;
    ROUTERMonitorable_StatusFnc publishStatus;
    void *monitorableData;
};

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_Monitorable_h */
