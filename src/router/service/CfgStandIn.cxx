// STAND-IN until the service, plug-in and domain-route configuration objects exist.
#include "router/service/CfgStandIn.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "osapi/Heap.h"
#include "osapi/Host.h"
#include "router/config/CfgFileParser.h"
#include "router/log/RouterLog.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Returns a copy that the caller must release with DDS_String_free, or null when the element has
// no such child. Callers use the null to detect a setting that was left out.
char *childText(const QELXMLUTILSObject *element, const char *tag) {
    QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    return child != nullptr ? DDS_String_dup(QELXMLUTILSObject_getText(child)) : nullptr;
}

// Walks property, then value, then each element entry, and stores its name and value in
// self->properties. A missing property or value container means there is nothing to read and
// counts as success; only a failed store returns 0.
int parseProperties(ROUTERCfgPluginStandIn *self, const QELXMLUTILSObject *element) {
    QELXMLUTILSObject *property = QELXMLUTILSObject_getFirstChildWithTag(element, "property");
    if (property == nullptr) {
        return 1;
    }
    QELXMLUTILSObject *value = QELXMLUTILSObject_getFirstChildWithTag(property, "value");
    if (value == nullptr) {
        return 1;
    }
    for (QELXMLUTILSObject *entry = QELXMLUTILSObject_getFirstChildWithTag(value, "element");
         entry != nullptr; entry = QELXMLUTILSObject_getNextSiblingWithTag(entry, "element")) {
        QELXMLUTILSObject *name = QELXMLUTILSObject_getFirstChildWithTag(entry, "name");
        QELXMLUTILSObject *text = QELXMLUTILSObject_getFirstChildWithTag(entry, "value");
        // An entry without a name has no key to be stored under, so it is skipped without failing
        // the plug-in. An entry that lacks only its value is still stored.
        if (name == nullptr) {
            continue;
        }
        if (!QEL_RoutingServiceProperties_assert_w_override(
                &self->properties, QELXMLUTILSObject_getText(name),
                text != nullptr ? QELXMLUTILSObject_getText(text) : "", 1)) {
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

int ROUTERCfgStandIn_isEnabled(const QELXMLUTILSObject *element) {
    const char *enabled = QELXMLUTILSObject_getAttribute(element, "enabled");
    if (enabled == nullptr) {
        return 1;
    }
    // Only these three words disable, in upper or lower case: "FALSE" and "No" give 0, while "off"
    // matches none of them and gives 1.
    return strcasecmp(enabled, "false") != 0 && strcasecmp(enabled, "0") != 0 &&
           strcasecmp(enabled, "no") != 0;
}

// Reads the element into a new object and then checks what its kind needs. The element itself is
// kept, not copied, so the configuration DOM must outlive the result.
struct ROUTERCfgPluginStandIn *ROUTERCfgPluginStandIn_new(QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    ROUTERCfgPluginStandIn *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, ROUTERCfgPluginStandIn) == nullptr) {
        return nullptr;
    }
    // Set before anything else is decided, since ROUTERCfgPluginStandIn_isJava reads the tag name
    // through this pointer.
    self->xmlObject = element;
    self->name = QELXMLUTILSObject_getName(element);
    // Must come before the first failure exit, because ROUTERCfgPluginStandIn_delete finalizes the
    // properties on every path that reaches it with an object.
    QEL_RoutingServiceProperties_initialize(&self->properties);
    self->dll = childText(element, "dll");
    self->createFunction = childText(element, "create_function");
    self->deleteFunction = childText(element, "delete_function");
    self->javaClassName = childText(element, "class_name");
    if (self->javaClassName != nullptr) {
        // Turns the dotted class name into the slash form that JNI uses, in place since the length
        // stays the same: "pkg.sub.Adapter" becomes "pkg/sub/Adapter".
        for (char *c = self->javaClassName; *c != '\0'; ++c) {
            if (*c == '.') {
                *c = '/';
            }
        }
    }
    const int isJava = ROUTERCfgPluginStandIn_isJava(self);
    // A native plug-in needs dll and create_function, a Java one needs class_name. Only the first
    // gap is reported, so a native element lacking both settings logs "missing dll". A missing
    // delete_function is accepted here.
    const char *missing = nullptr;
    if (!isJava && self->dll == nullptr) {
        missing = "missing dll";
    } else if (!isJava && self->createFunction == nullptr) {
        missing = "missing create_function";
    } else if (isJava && self->javaClassName == nullptr) {
        missing = "missing class_name";
    }
    if (missing != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_PARSER_FAILURE_ss,
                            QELXMLUTILSObject_getTagName(element), missing);
        ROUTERCfgPluginStandIn_delete(self);
        return nullptr;
    }
    if (!parseProperties(self, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_PARSER_FAILURE_s, "property");
        ROUTERCfgPluginStandIn_delete(self);
        return nullptr;
    }
    return self;
}

void ROUTERCfgPluginStandIn_delete(struct ROUTERCfgPluginStandIn *self) {
    if (self == nullptr) {
        return;
    }
    // Releases the properties and the four copied strings. Some strings can be null, such as dll
    // in a Java plug-in. The name and xmlObject are not freed here.
    QEL_RoutingServiceProperties_finalize(&self->properties);
    DDS_String_free(self->dll);
    DDS_String_free(self->createFunction);
    DDS_String_free(self->deleteFunction);
    DDS_String_free(self->javaClassName);
    QELOsapiHeap_free(self);
}

// The tag name alone decides the kind; a class_name child inside an adapter_plugin element does
// not make it Java.
int ROUTERCfgPluginStandIn_isJava(const struct ROUTERCfgPluginStandIn *self) {
    return std::strcmp(QELXMLUTILSObject_getTagName(self->xmlObject), "java_adapter_plugin") == 0;
}

// True for both adapter kinds, so a Java adapter satisfies this test and
// ROUTERCfgPluginStandIn_isJava, while an adapter_plugin element satisfies only this one.
int ROUTERCfgPluginStandIn_isAdapter(const struct ROUTERCfgPluginStandIn *self) {
    const char *tag = QELXMLUTILSObject_getTagName(self->xmlObject);
    return std::strcmp(tag, "adapter_plugin") == 0 || std::strcmp(tag, "java_adapter_plugin") == 0;
}

struct ROUTERCfgServiceStandIn *ROUTERCfgServiceStandIn_new(struct ROUTERCfgFileParser *parser,
                                                            const char *serviceName) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return nullptr);
    if (parser->_xmlRoot == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "no configurations found");
        return nullptr;
    }
    QELXMLUTILSObject *element = nullptr;
    // The search does not stop at the first match, so among services with the same name the last
    // one in the document is used. Services without a name are passed over.
    for (QELXMLUTILSObject *child =
             QELXMLUTILSObject_getFirstChildWithTag(parser->_xmlRoot, "routing_service");
         child != nullptr;
         child = QELXMLUTILSObject_getNextSiblingWithTag(child, "routing_service")) {
        const char *name = QELXMLUTILSObject_getName(child);
        if (name != nullptr && std::strcmp(name, serviceName) == 0) {
            element = child;
        }
    }
    if (element == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_FIND_TEMPLATE, serviceName);
        return nullptr;
    }
    ROUTERCfgServiceStandIn *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, ROUTERCfgServiceStandIn) == nullptr) {
        return nullptr;
    }
    self->xmlObject = element;
    self->enabled = ROUTERCfgStandIn_isEnabled(element);
    // A configured group name is taken as it is. Otherwise one is built from the host and the
    // process id, so that two processes on one host get different defaults.
    const char *group = QELXMLUTILSObject_getAttribute(element, "group_name");
    if (group != nullptr) {
        self->groupName = DDS_String_dup(group);
    } else {
        char host[QEL_OSAPI_HOST_NAME_MAX + 1] = "";
        char name[320];
        // A loopback name would be the same on many machines, so it is treated like a failed
        // lookup and the numeric host id is used. Host "alpha" with process 42 gives
        // "QEL_RoutingService_alpha_42"; host id 7 with process 42 gives
        // "QEL_RoutingService__7_42", with two underscores.
        if (QELOsapiHost_getHostName(host, sizeof(host)) && std::strcmp(host, "localhost") != 0 &&
            std::strcmp(host, "127.0.0.1") != 0) {
            std::snprintf(name, sizeof(name), "QEL_RoutingService_%s_%llu", host,
                          static_cast<unsigned long long>(QELOsapiProcess_getId()));
        } else {
            std::snprintf(name, sizeof(name), "QEL_RoutingService__%u_%llu",
                          static_cast<unsigned>(QELOsapiHost_getId()),
                          static_cast<unsigned long long>(QELOsapiProcess_getId()));
        }
        self->groupName = DDS_String_dup(name);
    }
    // Nothing else is owned at this point, so freeing the structure is enough.
    if (self->groupName == nullptr) {
        QELOsapiHeap_free(self);
        return nullptr;
    }
    QELXMLUTILSObject *clock = QELXMLUTILSObject_getFirstChildWithTag(element, "internal_clock");
    self->internalClock = clock != nullptr ? QELXMLUTILSObject_getText(clock) : nullptr;
    return self;
}

void ROUTERCfgServiceStandIn_delete(struct ROUTERCfgServiceStandIn *self) {
    if (self == nullptr) {
        return;
    }
    // The group name is the only owned member; xmlObject and internalClock point into the DOM and
    // stay valid after this.
    DDS_String_free(self->groupName);
    QELOsapiHeap_free(self);
}

// Starts a walk that ROUTERCfgServiceStandIn_getNextDomainRoute continues until it returns null. A
// null service gives an empty walk. Disabled routes are not filtered out, so callers must test
// them with ROUTERCfgStandIn_isEnabled.
QELXMLUTILSObject *
ROUTERCfgServiceStandIn_getFirstDomainRoute(struct ROUTERCfgServiceStandIn *self) {
    return self != nullptr ? QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "domain_route")
                           : nullptr;
}

QELXMLUTILSObject *ROUTERCfgServiceStandIn_getNextDomainRoute(QELXMLUTILSObject *domainRoute) {
    return QELXMLUTILSObject_getNextSiblingWithTag(domainRoute, "domain_route");
}

} // extern "C"
