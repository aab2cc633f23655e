/* The engine's monitoring for its host: the host's own monitoring topics on the engine's
 * monitoring participant, monitorables sampled and published by the engine's monitoring threads,
 * the monitorable lock, the process, host and session-thread statistics, a statistics
 * calculator and the engine's clock. The statistic and periodic records are those of the
 * common monitoring types ("ServiceCommon.h" of the administration types). */
#ifndef qel_routing_Monitoring_h
#define qel_routing_Monitoring_h

#include "qel/routing/RoutingService.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_TypeCode;
struct QEL_Service_Monitoring_StatisticVariable;
struct QEL_Service_Monitoring_ProcessPeriodic;
struct QEL_Service_Monitoring_HostPeriodic;
struct QEL_Service_Monitoring_HostConfig;
struct QEL_Service_Monitoring_ProcessConfig;
struct QEL_Service_Monitoring_ThreadPoolPeriodic;

/* NTP time: seconds and a fraction of 2^-32 s. */
struct QEL_RoutingServiceNtpTime {
    DDS_LongLong sec;
    DDS_UnsignedLong frac;
};

/* How the engine writes samples of a host's type: its type code and the serializer of a sample
 * (XCDR2 with the encapsulation header; with a NULL buffer, the size needed in *length). */
struct QEL_RoutingServiceMonitoringTypePlugin {
    const struct DDS_TypeCode *(*get_typecode)(void);
    DDS_Long (*serialize)(char *buffer, DDS_UnsignedLong *length, const void *sample);
};

/* A registered monitoring topic (its DDS topic and writer); freed by unregistering. */
typedef struct QEL_RoutingServiceMonitoringTopicHandle QEL_RoutingServiceMonitoringTopicHandle;

/* Called on the engine's monitoring threads, once per sampling or publication period. The
 * engine copies the record at registration and finds it again by its three values. */
typedef void (*QEL_RoutingServiceMonitorable_StatusFnc)(
    void *monitorable_data, const struct QEL_RoutingServiceNtpTime *now);
struct QEL_RoutingServiceMonitorable {
    QEL_RoutingServiceMonitorable_StatusFnc sample_status;
    QEL_RoutingServiceMonitorable_StatusFnc publish_status;
    void *monitorable_data;
};

struct QEL_RoutingServiceStatsCalculatorProperty {
    DDS_Duration_t sampling_period;
    DDS_UnsignedLongLong initial_unit;
    DDS_Boolean use_accumulated_values;
    DDS_Duration_t start_time;
};
typedef struct ROUTERStatisticsCalculator QEL_RoutingServiceStatsCalculator;

/* ---- Monitoring topics (the service must have a loaded configuration) ---------------------- */

QEL_RoutingServiceMonitoringTopicHandle *QEL_RoutingService_register_monitoring_topic(
    QEL_RoutingService *self, const char *topic_name, const char *type_name,
    const struct QEL_RoutingServiceMonitoringTypePlugin *plugin);
void QEL_RoutingService_unregister_monitoring_topic(QEL_RoutingService *self,
                                                   QEL_RoutingServiceMonitoringTopicHandle *handle);
/* 0, or -1 on failure. */
int QEL_RoutingService_publish_monitoring_data(QEL_RoutingService *self,
                                               QEL_RoutingServiceMonitoringTopicHandle *handle,
                                               const void *data);
int QEL_RoutingService_dispose_monitoring_data(QEL_RoutingService *self,
                                               QEL_RoutingServiceMonitoringTopicHandle *handle,
                                               const void *data);

/* ---- Monitorables (while the engine's monitoring runs) and their lock ----------------------- */

int QEL_RoutingService_register_monitorable(QEL_RoutingService *self,
                                            const struct QEL_RoutingServiceMonitorable *monitorable,
                                            const DDS_Duration_t *sampling_period,
                                            const DDS_Duration_t *publication_period);
/* Once it returns, the engine no longer calls the monitorable. */
void QEL_RoutingService_unregister_monitorable(
    QEL_RoutingService *self, const struct QEL_RoutingServiceMonitorable *monitorable);
void QEL_RoutingService_begin_monitorable_access(QEL_RoutingService *self);
void QEL_RoutingService_end_monitorable_access(QEL_RoutingService *self);

/* ---- Process, host and session statistics ------------------------------------------------- */

/* Once per service; a second call returns the same monitorable. */
struct QEL_RoutingServiceMonitorable *
QEL_RoutingService_initialize_monitorable_application(QEL_RoutingService *self,
                                                      struct QEL_Service_Monitoring_HostConfig *host,
                                                      struct QEL_Service_Monitoring_ProcessConfig *process);
void QEL_RoutingService_finalize_monitorable_application(QEL_RoutingService *self);
DDS_Boolean QEL_RoutingService_reset_monitorable_application_statistics(
    QEL_RoutingService *self, const DDS_Duration_t *sampling_period);
void QEL_RoutingService_collect_application_stats(
    QEL_RoutingService *self, struct QEL_Service_Monitoring_ProcessPeriodic *process_periodic,
    struct QEL_Service_Monitoring_HostPeriodic *host_periodic,
    const DDS_Duration_t *snapshot_period, const DDS_Duration_t *now);
/* The CPU usage of the threads of the session of that qualified name ("DomainRoute::Session"). */
struct QEL_RoutingServiceMonitorable *
QEL_RoutingService_create_monitorable_session(QEL_RoutingService *self, const char *session_name);
void QEL_RoutingService_delete_monitorable_session(
    QEL_RoutingService *self, struct QEL_RoutingServiceMonitorable *monitorable);
void QEL_RoutingService_collect_monitorable_session_stats(
    void *monitorable_data, struct QEL_Service_Monitoring_ThreadPoolPeriodic *thread_pool_periodic,
    const DDS_Duration_t *snapshot_period, const DDS_Duration_t *now);

/* ---- Statistics calculator --------------------------------------------------------------- */

QEL_RoutingServiceStatsCalculator *
QEL_RoutingServiceStatsCalculator_new(const struct QEL_RoutingServiceStatsCalculatorProperty *property);
void QEL_RoutingServiceStatsCalculator_delete(QEL_RoutingServiceStatsCalculator *self);
void QEL_RoutingServiceStatsCalculator_update(QEL_RoutingServiceStatsCalculator *self,
                                              DDS_LongLong value, DDS_UnsignedLongLong unit);
void QEL_RoutingServiceStatsCalculator_take_snapshot(
    QEL_RoutingServiceStatsCalculator *self, struct QEL_Service_Monitoring_StatisticVariable *variable,
    DDS_UnsignedLong slot, const DDS_Duration_t *snapshot_period);
void QEL_RoutingServiceStatsCalculator_aggregate(
    struct QEL_Service_Monitoring_StatisticVariable *variable_out,
    const struct QEL_Service_Monitoring_StatisticVariable *variable_in);
void QEL_RoutingServiceStatsCalculator_reset_variable(
    struct QEL_Service_Monitoring_StatisticVariable *variable);

/* ---- Clock ------------------------------------------------------------------------------- */

/* The clock that stamps the engine's monitoring; 0, or -1 on failure. */
int QEL_RoutingService_get_time(QEL_RoutingService *self, struct QEL_RoutingServiceNtpTime *now);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Monitoring_h */
