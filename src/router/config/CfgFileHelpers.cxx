#include "router/config/CfgFileHelpers.h"

#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace router::config {

int lineOf(const QELXMLUTILSObject *element) {
    return QELXMLUTILSObject_getLineNumber(element);
}

const char *tagOf(const QELXMLUTILSObject *element) {
    return QELXMLUTILSObject_getTagName(element);
}

bool tagIs(const QELXMLUTILSObject *element, const char *tag) {
    return element != nullptr && std::strcmp(QELXMLUTILSObject_getTagName(element), tag) == 0;
}

bool hasTag(const QELXMLUTILSObject *element, const char *tag1, const char *tag2) {
    return tagIs(element, tag1) || (tag2 != nullptr && tagIs(element, tag2));
}

void logParseFailure(const QELXMLUTILSObject *element, const char *reason) {
    if (reason == nullptr) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds, lineOf(element),
                            tagOf(element));
    } else {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss, lineOf(element),
                            tagOf(element), reason);
    }
}

const void *updateTargetOf(const QELXMLUTILSObject *element) {
    return ROUTERXmlObject_getUpdateTargetExtensionObject(element);
}

bool parseChildBoolean(DDS_Boolean *value, const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child != nullptr && !ROUTERXmlBoolean_getValue(child, value)) {
        logParseFailure(child);
        return false;
    }
    return true;
}

bool parseChildInt(DDS_Long *value, const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child != nullptr && !ROUTERXmlInt_getValue(child, value)) {
        logParseFailure(child);
        return false;
    }
    return true;
}

const char *fullNameOf(QELXMLUTILSObject *element) {
    const char *name = ROUTERXmlObject_getFullyQualifiedNameRelativeToService(element);
    if (name == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "fully qualified name");
    }
    return name;
}

bool attachUserData(QELXMLUTILSObject *element, void *data) {
    if (!QELXMLUTILSObject_setUserData(element, data)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach data to an element");
        return false;
    }
    return true;
}

bool parseEntityMonitoring(struct ROUTERCfgFileEntityMonitoring *monitoring,
                           const QELXMLUTILSObject *parent) {
    const QELXMLUTILSObject *child =
        QELXMLUTILSObject_getFirstChildWithTag(parent, "entity_monitoring");
    if (child == nullptr) {
        return true;
    }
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

bool parseFinitePositiveDuration(struct DDS_Duration_t *value, const QELXMLUTILSObject *element,
                                 const char *what) {
    if (!ROUTERXmlDuration_getValue(element, value)) {
        logParseFailure(element);
        return false;
    }
    const char *invalid = nullptr;
    if (value->sec == DDS_DURATION_INFINITE_SEC || value->nanosec == DDS_DURATION_INFINITE_NSEC) {
        invalid = "infinite";
    } else if (value->sec == 0 && value->nanosec == 0) {
        invalid = "zero";
    }
    if (invalid != nullptr) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "%s cannot be set to %s", what, invalid);
        logParseFailure(element, reason);
        return false;
    }
    return true;
}

} // namespace router::config
