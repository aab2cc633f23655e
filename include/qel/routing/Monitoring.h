/* The engine's monitoring for its host: the host's own monitoring topics on the engine's
 * monitoring participant, monitorables sampled and published by the engine's monitoring threads,
 * the monitorable lock, the process, host and session-thread statistics, a statistics
 * calculator and the engine's clock. The statistic and periodic records are those of the
 * common monitoring types ("ServiceCommon.h" of the administration types).
 *
 * Contract of every function below:
 * - Results: this header has three result forms, each kept for the callers that test it. The
 *   functions returning int (publish and dispose monitoring data, register a monitorable, the
 *   clock) return 0 on success and -1 on failure. The one returning DDS_Boolean returns
 *   DDS_BOOLEAN_TRUE or DDS_BOOLEAN_FALSE. Pointers are NULL on failure; functions without a
 *   result report a failure only in the log. Every failure, a NULL argument included, is
 *   logged; nothing is thrown.
 * - Ownership: records passed in are read during the call (a monitorable record is copied);
 *   handles, monitorables and calculators made here are freed by their unregister, finalize or
 *   delete function and by nothing else.
 * - Threads: any host thread may call these functions. Monitorables are called back on the
 *   engine's monitoring threads; the monitorable lock (begin/end_monitorable_access) is the one
 *   the engine holds while it snapshots, so nothing of a lower lock level may be taken inside
 *   it. */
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

/**
 * @brief Registers a monitoring topic of the host's type on the engine's monitoring
 *        participant (made on first use, in the monitoring domain of the configuration or of
 *        the property when it enables monitoring): the type, a topic and a writer with the
 *        monitoring writer QoS. `plugin` and the type code it gives must outlive the handle.
 * @retval handle the topic's handle, freed with QEL_RoutingService_unregister_monitoring_topic
 *                before the service is deleted.
 * @retval NULL   no configuration is loaded, the participant, type, topic or writer could not
 *                be made, or a NULL argument (logged).
 */
QEL_RoutingServiceMonitoringTopicHandle *QEL_RoutingService_register_monitoring_topic(
    QEL_RoutingService *self, const char *topic_name, const char *type_name,
    const struct QEL_RoutingServiceMonitoringTypePlugin *plugin);
/**
 * @brief Deletes the topic's writer and topic and frees the handle. A NULL argument is logged.
 */
void QEL_RoutingService_unregister_monitoring_topic(QEL_RoutingService *self,
                                                   QEL_RoutingServiceMonitoringTopicHandle *handle);
/**
 * @brief Writes `data` (a sample of the topic's type, read during the call) on the topic.
 * @retval 0  written.
 * @retval -1 the write failed, or a NULL argument (logged).
 */
int QEL_RoutingService_publish_monitoring_data(QEL_RoutingService *self,
                                               QEL_RoutingServiceMonitoringTopicHandle *handle,
                                               const void *data);
/**
 * @brief Disposes the instance of `data` on the topic.
 * @retval 0  disposed.
 * @retval -1 the dispose failed (logged as "publishing monitoring data"), or a NULL argument.
 */
int QEL_RoutingService_dispose_monitoring_data(QEL_RoutingService *self,
                                               QEL_RoutingServiceMonitoringTopicHandle *handle,
                                               const void *data);

/* ---- Monitorables (while the engine's monitoring runs) and their lock ----------------------- */

/**
 * @brief Has the engine's monitoring threads call the monitorable's sample_status every sampling
 *        period and publish_status every publication period. The record is copied; what
 *        `monitorable_data` points to must live until the monitorable is unregistered.
 *        Both callbacks must be set and both periods positive. Registering a registered
 *        monitorable again adds nothing.
 * @retval 0  registered (or already registered).
 * @retval -1 the engine's monitoring does not run ("monitorables cannot be added while
 *            stopped"), a period is not positive, out of memory, or a NULL argument or callback
 *            (logged).
 */
int QEL_RoutingService_register_monitorable(QEL_RoutingService *self,
                                            const struct QEL_RoutingServiceMonitorable *monitorable,
                                            const DDS_Duration_t *sampling_period,
                                            const DDS_Duration_t *publication_period);
/**
 * @brief Removes the monitorable found by its three values; once it returns, the engine no
 *        longer calls it: it waits for both monitoring threads, so it is never called from one of
 *        the monitorable's callbacks. A failure (also while the engine's monitoring does not
 *        run) or a NULL argument is only logged.
 */
void QEL_RoutingService_unregister_monitorable(
    QEL_RoutingService *self, const struct QEL_RoutingServiceMonitorable *monitorable);
/**
 * @brief Enters the service's monitorable lock (re-entrant for the thread that holds it), so
 *        that data the monitorables publish changes only between the engine's snapshots. A
 *        NULL `self` is logged and nothing is entered.
 */
void QEL_RoutingService_begin_monitorable_access(QEL_RoutingService *self);
/**
 * @brief Leaves the monitorable lock entered by QEL_RoutingService_begin_monitorable_access.
 */
void QEL_RoutingService_end_monitorable_access(QEL_RoutingService *self);

/* ---- Process, host and session statistics ------------------------------------------------- */

/**
 * @brief Sets up, once per service, the measurements of the process and its host (CPU, memory,
 *        swap, uptime), and fills `host` (name, id, memory and swap totals, target) and
 *        `process` (id) when they are not NULL; their strings are copied into the records'
 *        bounded members. A second call returns the same monitorable.
 * @retval monitorable the engine's monitorable of the application, until
 *                     QEL_RoutingService_finalize_monitorable_application.
 * @retval NULL        the measurements could not be set up, or `self` is NULL (a failed
 *                     precondition).
 */
struct QEL_RoutingServiceMonitorable *
QEL_RoutingService_initialize_monitorable_application(QEL_RoutingService *self,
                                                      struct QEL_Service_Monitoring_HostConfig *host,
                                                      struct QEL_Service_Monitoring_ProcessConfig *process);
/**
 * @brief Tears the application's measurements down when they were set up; a NULL `self` is a
 *        failed precondition.
 */
void QEL_RoutingService_finalize_monitorable_application(QEL_RoutingService *self);
/**
 * @brief Restarts the application's measurements at the current time with a new sampling
 *        period.
 * @retval DDS_BOOLEAN_TRUE  restarted.
 * @retval DDS_BOOLEAN_FALSE they could not be (logged), or `self` is NULL (a failed
 *                           precondition).
 */
DDS_Boolean QEL_RoutingService_reset_monitorable_application_statistics(
    QEL_RoutingService *self, const DDS_Duration_t *sampling_period);
/**
 * @brief Snapshots the application's measurements into the six statistic variables of the two
 *        periodic records (CPU usages as percentages) and sets their uptimes (at most
 *        2,147,483,647 s). Every argument and statistic variable must be non-NULL (a failed
 *        precondition otherwise; the records are then left as they were).
 */
void QEL_RoutingService_collect_application_stats(
    QEL_RoutingService *self, struct QEL_Service_Monitoring_ProcessPeriodic *process_periodic,
    struct QEL_Service_Monitoring_HostPeriodic *host_periodic,
    const DDS_Duration_t *snapshot_period, const DDS_Duration_t *now);
/**
 * @brief A monitorable of the CPU usage of the threads of the session of that qualified name
 *        ("DomainRoute::Session"); it refers to the session, so it goes before the session does.
 * @retval monitorable the monitorable, deleted with QEL_RoutingService_delete_monitorable_session.
 * @retval NULL        no session of that name (logged), out of memory, or a NULL argument (not
 *                     logged).
 */
struct QEL_RoutingServiceMonitorable *
QEL_RoutingService_create_monitorable_session(QEL_RoutingService *self, const char *session_name);
/**
 * @brief Deletes a monitorable made by QEL_RoutingService_create_monitorable_session; `self` is
 *        not used. A NULL monitorable is a failed precondition.
 */
void QEL_RoutingService_delete_monitorable_session(
    QEL_RoutingService *self, struct QEL_RoutingServiceMonitorable *monitorable);
/**
 * @brief Fills the record's thread sequence with each thread of the session (its id and CPU
 *        usage as a percentage), under the monitorable lock. `monitorable_data` is the session
 *        monitorable's data. A NULL argument is a failed precondition (the record is left as it
 *        was); a sequence that cannot grow is logged.
 */
void QEL_RoutingService_collect_monitorable_session_stats(
    void *monitorable_data, struct QEL_Service_Monitoring_ThreadPoolPeriodic *thread_pool_periodic,
    const DDS_Duration_t *snapshot_period, const DDS_Duration_t *now);

/* ---- Statistics calculator --------------------------------------------------------------- */

/* A calculator is not synchronised: one thread at a time, or under the monitorable lock. */

/**
 * @brief A calculator of the property's sampling period, initial unit and value kind (running
 *        totals or increments), whose statistics start at `start_time`.
 * @retval calculator the calculator, deleted with QEL_RoutingServiceStatsCalculator_delete.
 * @retval NULL       out of memory (logged), or `property` is NULL (a failed precondition).
 */
QEL_RoutingServiceStatsCalculator *
QEL_RoutingServiceStatsCalculator_new(const struct QEL_RoutingServiceStatsCalculatorProperty *property);
/**
 * @brief Deletes a calculator; NULL is ignored.
 */
void QEL_RoutingServiceStatsCalculator_delete(QEL_RoutingServiceStatsCalculator *self);
/**
 * @brief Adds a measurement: `value` at `unit` (a total, or an increment added to the totals,
 *        as the property says). A unit that does not advance adds nothing. A NULL `self` is a
 *        failed precondition.
 */
void QEL_RoutingServiceStatsCalculator_update(QEL_RoutingServiceStatsCalculator *self,
                                              DDS_LongLong value, DDS_UnsignedLongLong unit);
/**
 * @brief Writes the statistics of the periodic slot into `variable` (period, count, mean,
 *        extremes, standard deviation). A NULL argument or a slot beyond the calculator's is a
 *        failed precondition; `variable` is then left as it was.
 */
void QEL_RoutingServiceStatsCalculator_take_snapshot(
    QEL_RoutingServiceStatsCalculator *self, struct QEL_Service_Monitoring_StatisticVariable *variable,
    DDS_UnsignedLong slot, const DDS_Duration_t *snapshot_period);
/**
 * @brief Adds the input's publication-period metrics to the output's. A NULL argument is a
 *        failed precondition.
 */
void QEL_RoutingServiceStatsCalculator_aggregate(
    struct QEL_Service_Monitoring_StatisticVariable *variable_out,
    const struct QEL_Service_Monitoring_StatisticVariable *variable_in);
/**
 * @brief Empties the variable's metrics: period, count, mean and deviation 0, the minimum the
 *        largest finite float and the maximum its negative, so that an aggregation takes the
 *        first input's extremes. A NULL argument is a failed precondition.
 */
void QEL_RoutingServiceStatsCalculator_reset_variable(
    struct QEL_Service_Monitoring_StatisticVariable *variable);

/* ---- Clock ------------------------------------------------------------------------------- */

/**
 * @brief Writes the current time of the clock that stamps the engine's monitoring into `*now`.
 * @retval 0  written.
 * @retval -1 the clock could not be read, or a NULL argument (logged).
 */
int QEL_RoutingService_get_time(QEL_RoutingService *self, struct QEL_RoutingServiceNtpTime *now);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Monitoring_h */
