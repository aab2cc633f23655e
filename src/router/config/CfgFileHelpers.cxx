/*
 * Reads single child values for the configuration classes, names elements, ties records to them
 * and logs whatever fails. The readers return true when a child is absent and leave the value
 * alone, so callers must put their defaults or live settings in place first.
 */
#include "router/config/CfgFileHelpers.h"

#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace router::config {

void *updateTargetOf(const QELXMLUTILSObject *element) {
    return ROUTERXmlObject_getUpdateTargetExtensionObject(element);
}

bool parseChildBoolean(DDS_Boolean *value, const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    // Only a child that exists and cannot be read is a failure; a missing one keeps the caller's
    // value.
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

// The value is stored before it is checked, so after a failure it may hold the rejected duration.
bool parseFinitePositiveDuration(struct DDS_Duration_t *value, const QELXMLUTILSObject *element,
                                 const char *what) {
    if (!ROUTERXmlDuration_getValue(element, value)) {
        logParseFailure(element);
        return false;
    }
    const char *invalid = nullptr;
    // Either field carrying its infinite marker is enough to reject, whereas zero needs both
    // fields to be 0: 0 s and 1 ns passes.
    if (value->sec == DDS_DURATION_INFINITE_SEC || value->nanosec == DDS_DURATION_INFINITE_NSEC) {
        invalid = "infinite";
    } else if (value->sec == 0 && value->nanosec == 0) {
        invalid = "zero";
    }
    if (invalid != nullptr) {
        char reason[128];
        // A `what` of "period" with 0 s and 0 ns gives "period cannot be set to zero". Text beyond
        // 127 characters is cut off.
        std::snprintf(reason, sizeof reason, "%s cannot be set to %s", what, invalid);
        logParseFailure(element, reason);
        return false;
    }
    return true;
}

} // namespace router::config
