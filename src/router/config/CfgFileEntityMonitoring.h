/* The monitoring setting of one engine entity and its historical statistics windows. */
#ifndef router_config_CfgFileEntityMonitoring_h
#define router_config_CfgFileEntityMonitoring_h

#include "dds/Infrastructure.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileMonitoringStatisticsWindow {
    DDS_Boolean enabled;
    DDS_Boolean present;
};

struct ROUTERCfgFileMonitoringStatistics {
    DDS_Boolean present;
    struct ROUTERCfgFileMonitoringStatisticsWindow fiveSecond;
    struct ROUTERCfgFileMonitoringStatisticsWindow oneMinute;
    struct ROUTERCfgFileMonitoringStatisticsWindow fiveMinute;
    struct ROUTERCfgFileMonitoringStatisticsWindow oneHour;
    struct ROUTERCfgFileMonitoringStatisticsWindow uptime;
};

struct ROUTERCfgFileEntityMonitoring {
    DDS_Boolean enabled;
    DDS_Boolean enabledPresent;
    DDS_Boolean ignoreInitializationFailure;
    DDS_Boolean pubPeriodPresent;
    DDS_Duration_t publishStatusPeriod;
    DDS_Boolean statsSamplingPeriodPresent;
    DDS_Duration_t statsSamplingPeriod;
    struct ROUTERCfgFileMonitoringStatistics statistics;
};

int ROUTERCfgFileEntityMonitoring_initialize(struct ROUTERCfgFileEntityMonitoring *self);
struct ROUTERCfgFileEntityMonitoring *
ROUTERCfgFileEntityMonitoring_copy(struct ROUTERCfgFileEntityMonitoring *dest,
                                   const struct ROUTERCfgFileEntityMonitoring *source);
void ROUTERCfgFileEntityMonitoring_finalize(struct ROUTERCfgFileEntityMonitoring *self);
int ROUTERCfgFileEntityMonitoring_parse(struct ROUTERCfgFileEntityMonitoring *self,
                                        const QELXMLUTILSObject *element);
int ROUTERCfgFileMonitoringStatistics_differ(const struct ROUTERCfgFileMonitoringStatistics *left,
                                             const struct ROUTERCfgFileMonitoringStatistics *right);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace router::config {

/* The parent's "entity_monitoring" child, when there is one: monitoring is then enabled and set
 * as the child says (a failure is a parse failure of the child). */
bool parseEntityMonitoring(struct ROUTERCfgFileEntityMonitoring *monitoring,
                           const QELXMLUTILSObject *parent);
/* The parent's "historical_statistics" child, when there is one: its windows that are given are
 * present, and enabled as their booleans say (a failure is a parse failure of the window and of
 * the child). */
bool parseHistoricalStatistics(struct ROUTERCfgFileMonitoringStatistics *statistics,
                               const QELXMLUTILSObject *parent);

} // namespace router::config
#endif

#endif /* router_config_CfgFileEntityMonitoring_h */
