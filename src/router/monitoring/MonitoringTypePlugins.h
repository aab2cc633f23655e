/* The routing engine's three monitoring sample types as the status publisher handles them. */
#ifndef router_monitoring_MonitoringTypePlugins_h
#define router_monitoring_MonitoringTypePlugins_h

#include "router/monitoring/StatusPublisher.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const struct ROUTERMonitoringTypePlugin ROUTERMonitoringTypePlugin_g_config;
extern const struct ROUTERMonitoringTypePlugin ROUTERMonitoringTypePlugin_g_event;
extern const struct ROUTERMonitoringTypePlugin ROUTERMonitoringTypePlugin_g_periodic;

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitoringTypePlugins_h */
