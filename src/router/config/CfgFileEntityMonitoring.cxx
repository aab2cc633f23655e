/*
 * Reads the monitoring part of an entity's XML configuration into plain records and compares the
 * statistics part of two such records. A record gets its starting values from initialize or copy,
 * and parsing then changes what the XML mentions, noting given elements in present flags.
 * parseEntityMonitoring goes through the C parse function, which hands the nested windows to
 * parseHistoricalStatistics, and failures are logged from the inner element outwards. The records
 * hold values and no pointers, so copying is plain assignment and finalizing releases nothing.
 */
#include "router/config/CfgFileEntityMonitoring.h"

#include "ddsxml/Messages.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace router::config {

bool parseEntityMonitoring(struct ROUTERCfgFileEntityMonitoring *monitoring,
                           const QELXMLUTILSObject *parent) {
    const QELXMLUTILSObject *child =
        QELXMLUTILSObject_getFirstChildWithTag(parent, "entity_monitoring");
    if (child == nullptr) {
        return true;
    }
    // Set before the parse, so an element without an "enabled" child turns monitoring on even when
    // the record came in with it off. An "enabled" child can still turn it off.
    monitoring->enabled = DDS_BOOLEAN_TRUE;
    if (!ROUTERCfgFileEntityMonitoring_parse(monitoring, child)) {
        logParseFailure(child);
        return false;
    }
    return true;
}

bool parseHistoricalStatistics(struct ROUTERCfgFileMonitoringStatistics *statistics,
                               const QELXMLUTILSObject *parent) {
    const QELXMLUTILSObject *child =
        QELXMLUTILSObject_getFirstChildWithTag(parent, "historical_statistics");
    if (child == nullptr) {
        return true;
    }
    // Set even when no window is listed inside, so an empty element still counts as given.
    statistics->present = DDS_BOOLEAN_TRUE;
    const struct {
        const char *tag;
        struct ROUTERCfgFileMonitoringStatisticsWindow *window;
    } windows[] = {{"five_second", &statistics->fiveSecond},
                   {"one_minute", &statistics->oneMinute},
                   {"five_minute", &statistics->fiveMinute},
                   {"one_hour", &statistics->oneHour},
                   {"up_time", &statistics->uptime}};
    for (const auto &[tag, window] : windows) {
        const QELXMLUTILSObject *given = QELXMLUTILSObject_getFirstChildWithTag(child, tag);
        // A window that is not listed keeps the enabled value and flag it already had; this is no
        // failure.
        if (given == nullptr) {
            continue;
        }
        window->present = DDS_BOOLEAN_TRUE;
        if (!ROUTERXmlBoolean_getValue(given, &window->enabled)) {
            logParseFailure(given);
            logParseFailure(child);
            return false;
        }
    }
    return true;
}

} // namespace router::config

namespace {

bool windowDiffers(const struct ROUTERCfgFileMonitoringStatisticsWindow &left,
                   const struct ROUTERCfgFileMonitoringStatisticsWindow &right) {
    // A window missing on the right expresses no wish, so it never differs. With left enabled and
    // right present but disabled the result is true; with the same left and right not present it
    // is false.
    return right.present && right.enabled != left.enabled;
}

} // namespace

extern "C" {

int ROUTERCfgFileEntityMonitoring_initialize(struct ROUTERCfgFileEntityMonitoring *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::memset(self, 0, sizeof *self);
    // Defaults that differ from the zeroed state: monitoring on, an infinite publication period
    // and a sampling period of 1 s. The present flags stay false, which keeps a default
    // distinguishable from a configured value.
    self->enabled = DDS_BOOLEAN_TRUE;
    self->publishStatusPeriod.sec = DDS_DURATION_INFINITE_SEC;
    self->publishStatusPeriod.nanosec = DDS_DURATION_INFINITE_NSEC;
    self->statsSamplingPeriod.sec = 1;
    self->statsSamplingPeriod.nanosec = 0;
    return 1;
}

struct ROUTERCfgFileEntityMonitoring *
ROUTERCfgFileEntityMonitoring_copy(struct ROUTERCfgFileEntityMonitoring *dest,
                                   const struct ROUTERCfgFileEntityMonitoring *source) {
    ROUTERLog_preconditionNull(SUBMODULE, dest, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    *dest = *source;
    return dest;
}

void ROUTERCfgFileEntityMonitoring_finalize(struct ROUTERCfgFileEntityMonitoring *self) {
    (void)self;
}

int ROUTERCfgFileEntityMonitoring_parse(struct ROUTERCfgFileEntityMonitoring *self,
                                        const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, "enabled");
    if (child != nullptr) {
        // The flag goes up before the value is read, so after a failed parse the record may be
        // partly changed and must not be taken as configured.
        self->enabledPresent = DDS_BOOLEAN_TRUE;
        if (!ROUTERXmlBoolean_getValue(child, &self->enabled)) {
            goto done;
        }
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "status_publication_period");
    if (child != nullptr) {
        self->pubPeriodPresent = DDS_BOOLEAN_TRUE;
        if (!ROUTERXmlDuration_getValue(child, &self->publishStatusPeriod)) {
            goto done;
        }
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "statistics_sampling_period");
    if (child != nullptr) {
        self->statsSamplingPeriodPresent = DDS_BOOLEAN_TRUE;
        if (!ROUTERXmlDuration_getValue(child, &self->statsSamplingPeriod)) {
            goto done;
        }
    }
    if (!parseHistoricalStatistics(&self->statistics, element)) {
        // The failing window and its parent are already logged by then, and `child` here is the
        // sampling period element or NULL, so the shared exit would blame the wrong element.
        return 0;
    }
    return 1;
done:
    logParseFailure(child);
    return 0;
}

int ROUTERCfgFileMonitoringStatistics_differ(
    const struct ROUTERCfgFileMonitoringStatistics *left,
    const struct ROUTERCfgFileMonitoringStatistics *right) {
    ROUTERLog_preconditionNull(SUBMODULE, left, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, right, return 0);
    // The comparison is one-sided: swapping the arguments can change the answer, since only what
    // the right side gives is weighed against the left.
    if (!right->present) {
        return 0;
    }
    return windowDiffers(left->fiveSecond, right->fiveSecond) ||
           windowDiffers(left->oneMinute, right->oneMinute) ||
           windowDiffers(left->fiveMinute, right->fiveMinute) ||
           windowDiffers(left->oneHour, right->oneHour) ||
           windowDiffers(left->uptime, right->uptime);
}

} // extern "C"
