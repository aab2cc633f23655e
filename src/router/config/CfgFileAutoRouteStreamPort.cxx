/*
 * Manages the configuration of one side of an auto route: the common port record plus four name
 * filters. A table gathers the local prepare and setUp with the public copy, parse and finalize,
 * and the life-cycle macros work from it. Prepare gives the allow filters their defaults, parse
 * overrides the filters found in the XML, and update carries a newly read port's changes into a
 * live one. Prepare, parse and copy handle the common part first, while finalize leaves it for
 * last.
 */
#include "router/config/CfgFileAutoRouteStreamPort.h"

#include "osapi/Heap.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Parser.h"
#include "xml/Utils.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// The fallback is a second spelling, tried only when the first tag is absent; if an element has
// both, `tag` wins. A NULL fallback means there is no second spelling.
const QELXMLUTILSObject *firstOf(const QELXMLUTILSObject *element, const char *tag,
                                 const char *fallback) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child == nullptr && fallback != nullptr) {
        child = QELXMLUTILSObject_getFirstChildWithTag(element, fallback);
    }
    return child;
}

// `value` must not be NULL, since strcmp reads it; update tests that before calling. A live filter
// never set counts as different.
bool textDiffers(const char *live, const char *value) {
    return live == nullptr || std::strcmp(live, value) != 0;
}

// The common record is initialized first, because the parent lookup and the direction tests below
// read its xmlObject, isInput and isOutput.
int prepare(struct ROUTERCfgFileAutoRouteStreamPort *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    if (!ROUTERCfgFileStreamPort_initialize(&self->_parent, parser, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileStreamPort");
        return 0;
    }
    // The auto route's record starts with its route record, which counts the ports.
    const struct ROUTERCfgFileAbstractRoute *autoRouteCfg =
        ROUTERCfgFileAutoRouteStreamPort_getParentXmlAutoTopicRoute(self) != nullptr
            ? ROUTERCfgFileAbstractRoute_narrow(QELXMLUTILSObject_getParent(element))
            : nullptr;
    ROUTERLog_preconditionNull(SUBMODULE, autoRouteCfg, return 0);
    // The counts do not yet include this port: the first input sees 0 and passes, a second sees 1
    // and is refused. Outputs are counted apart, so a route can have one of each.
    if (self->_parent.isInput && ROUTERCfgFileAbstractRoute_getInputCount(autoRouteCfg) > 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "AutoRoute configurations can have only a single input");
        return 0;
    }
    if (self->_parent.isOutput && ROUTERCfgFileAbstractRoute_getOutputCount(autoRouteCfg) > 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "AutoRoute configurations can have only a single output");
        return 0;
    }
    // With "*" as default, a port without allow filters accepts any name. The deny filters get no
    // default, and NULL there means that nothing is denied.
    self->allowRegisteredTypeNameFilter = DDS_String_dup("*");
    self->allowStreamNameFilter = DDS_String_dup("*");
    if (self->allowRegisteredTypeNameFilter == nullptr || self->allowStreamNameFilter == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, 1);
        return 0;
    }
    return 1;
}

// `live` may be NULL and is passed on as NULL, so its _parent is reached only after that test. The
// filters need no work at this stage.
int setUp(struct ROUTERCfgFileAutoRouteStreamPort *self,
          struct ROUTERCfgFileAutoRouteStreamPort *live, struct ROUTERCfgFileParser *) {
    if (!ROUTERCfgFileStreamPort_setUp(&self->_parent,
                                       live != nullptr ? &live->_parent : nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup parent");
        return 0;
    }
    return 1;
}

// Designated initializers must follow the member order of ConfigurationClass, so a new step goes
// in at its declared place. Direct callers of copy, parse and finalize run the same functions as
// the table.
const ConfigurationClass<struct ROUTERCfgFileAutoRouteStreamPort> kAutoRouteStreamPort = {
    .prepare = prepare,
    .copy = ROUTERCfgFileAutoRouteStreamPort_copy,
    .parse = ROUTERCfgFileAutoRouteStreamPort_parse,
    .finalize = ROUTERCfgFileAutoRouteStreamPort_finalize,
    .elementOf =
        [](const struct ROUTERCfgFileAutoRouteStreamPort *self) { return self->_parent.xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileAutoRouteStreamPort, kAutoRouteStreamPort)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileAutoRouteStreamPort, kAutoRouteStreamPort)

int ROUTERCfgFileAutoRouteStreamPort_parse(struct ROUTERCfgFileAutoRouteStreamPort *self,
                                           const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERCfgFileStreamPort_parse(&self->_parent, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse parent");
        return 0;
    }
    // Read now so that a QoS no entity can have stops the load; each route made later for a
    // discovered topic reads it again with that topic's name.
    if (!ROUTERCfgFileStreamPort_getAndConfigureQos(&self->_parent, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "QoS from profile");
        return 0;
    }
    // One row for each filter, with its field, tag and optional second spelling. Only the stream
    // name filters have one: allow_stream_name_filter counts only where allow_topic_name_filter is
    // absent.
    const struct {
        char **field;
        const char *tag;
        const char *fallback;
    } filters[] = {
        {&self->allowStreamNameFilter, "allow_topic_name_filter", "allow_stream_name_filter"},
        {&self->allowRegisteredTypeNameFilter, "allow_registered_type_name_filter", nullptr},
        {&self->denyStreamNameFilter, "deny_topic_name_filter", "deny_stream_name_filter"},
        {&self->denyRegisteredTypeNameFilter, "deny_registered_type_name_filter", nullptr},
    };
    for (const auto &filter : filters) {
        // A missing tag leaves the field alone. On a fresh port, an element with only
        // deny_topic_name_filter "Temp*" keeps "*" in both allow filters and puts "Temp*" in the
        // stream deny filter.
        const QELXMLUTILSObject *child = firstOf(element, filter.tag, filter.fallback);
        if (child != nullptr &&
            DDS_String_replace(filter.field, QELXMLUTILSObject_getText(child)) == nullptr) {
            logParseFailure(child);
            return 0;
        }
    }
    return 1;
}

struct ROUTERCfgFileAutoRouteStreamPort *
ROUTERCfgFileAutoRouteStreamPort_copy(struct ROUTERCfgFileAutoRouteStreamPort *self,
                                      const struct ROUTERCfgFileAutoRouteStreamPort *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (ROUTERCfgFileStreamPort_copy(&self->_parent, &source->_parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent copy");
        return nullptr;
    }
    // Prepare has set both allow filters, so they are copied without a NULL test and a NULL result
    // means failure.
    if (DDS_String_replace(&self->allowStreamNameFilter, source->allowStreamNameFilter) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy allow stream filter");
        return nullptr;
    }
    if (DDS_String_replace(&self->allowRegisteredTypeNameFilter,
                           source->allowRegisteredTypeNameFilter) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy allow registered type filter");
        return nullptr;
    }
    // Deny filters are optional, so a NULL source is skipped rather than taken for a failed copy.
    // The destination then keeps the deny filter it had.
    if (source->denyStreamNameFilter != nullptr &&
        DDS_String_replace(&self->denyStreamNameFilter, source->denyStreamNameFilter) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy deny stream filter");
        return nullptr;
    }
    if (source->denyRegisteredTypeNameFilter != nullptr &&
        DDS_String_replace(&self->denyRegisteredTypeNameFilter,
                           source->denyRegisteredTypeNameFilter) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy deny registered filter");
        return nullptr;
    }
    return self;
}

// Works in stages: duplicate the filters that differ, update the common part, swap the duplicates
// in, then merge the XML element. This function itself only ever raises `updated` to 1 and does
// not clear it.
int ROUTERCfgFileAutoRouteStreamPort_update(DDS_Long *updated,
                                            struct ROUTERCfgFileAutoRouteStreamPort *self,
                                            const struct ROUTERCfgFileAutoRouteStreamPort *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    struct Filter {
        char **live;
        const char *value;
        const char *what;
        char *prepared;
    } filters[] = {
        {&self->allowStreamNameFilter, newCfg->allowStreamNameFilter, "replace allow stream filter",
         nullptr},
        {&self->allowRegisteredTypeNameFilter, newCfg->allowRegisteredTypeNameFilter,
         "replace allow registered type filter", nullptr},
        {&self->denyStreamNameFilter, newCfg->denyStreamNameFilter, "replace deny stream filter",
         nullptr},
        {&self->denyRegisteredTypeNameFilter, newCfg->denyRegisteredTypeNameFilter,
         "replace deny registered type filter", nullptr},
    };
    // The new filters are copied before anything changes: a failed copy leaves the port as it was.
    bool filtersChange = false;
    // Declared before the first goto, since C++ forbids a jump past an initialized variable into
    // its scope. It stays 0 until the last step is done.
    int ok = 0;
    for (Filter &filter : filters) {
        // A filter that is NULL in the new configuration is skipped and the live one stays. Equal
        // text, such as "*" and "*", makes no copy and reports no change.
        if (filter.value == nullptr || !textDiffers(*filter.live, filter.value)) {
            continue;
        }
        filter.prepared = DDS_String_dup(filter.value);
        if (filter.prepared == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, filter.what);
            goto done;
        }
        filtersChange = true;
    }
    // Placed between copying and swapping: if it fails, the live filters are still the old ones
    // and only the copies are discarded.
    if (!ROUTERCfgFileStreamPort_update(updated, &self->_parent, &newCfg->_parent)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent update");
        goto done;
    }
    // Nothing in this loop can fail. The live field takes over the copy, and clearing `prepared`
    // keeps the final clean-up from freeing a string now in use.
    for (Filter &filter : filters) {
        if (filter.prepared != nullptr) {
            DDS_String_free(*filter.live);
            *filter.live = filter.prepared;
            filter.prepared = nullptr;
        }
    }
    if (filtersChange) {
        *updated = 1;
    }
    if (!ROUTERXmlObject_mergeUpdate(self->_parent.xmlObject, newCfg->_parent.xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        goto done;
    }
    // Sorting follows the merge so that children it brings in also end up in the order of the tag
    // table.
    QELXMLUTILSUtils_sortChildren(self->_parent.xmlObject, ROUTER_XML_STREAM_PORT_TAGS,
                                  ROUTER_XML_STREAM_PORT_TAG_COUNT);
    ok = 1;
// Success and failure both end here. After the swap the copies are all NULL; after an early exit
// those already made are freed, such as the first when duplicating the second fails.
done:
    for (Filter &filter : filters) {
        DDS_String_free(filter.prepared);
    }
    return ok;
}

// The port's own storage is left alone. Resetting each pointer keeps a freed filter from being
// read or freed again.
void ROUTERCfgFileAutoRouteStreamPort_finalize(struct ROUTERCfgFileAutoRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    char **filters[] = {&self->allowStreamNameFilter, &self->allowRegisteredTypeNameFilter,
                        &self->denyStreamNameFilter, &self->denyRegisteredTypeNameFilter};
    for (char **filter : filters) {
        DDS_String_free(*filter);
        *filter = nullptr;
    }
    ROUTERCfgFileStreamPort_finalize(&self->_parent);
}

// Needs the element in the common record, so prepare calls it only after initializing that. An
// element without a parent gives NULL.
struct ROUTERCfgFileAutoTopicRoute *ROUTERCfgFileAutoRouteStreamPort_getParentXmlAutoTopicRoute(
    const struct ROUTERCfgFileAutoRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->_parent.xmlObject);
    return parent != nullptr ? ROUTERCfgFileAutoTopicRoute_narrow(parent) : nullptr;
}

// The string stays the port's property, and an update that changes the filter frees it, so callers
// must not keep the pointer across updates. The same holds for the other filter getters.
const char *ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->allowStreamNameFilter;
}

const char *ROUTERCfgFileAutoRouteStreamPort_getAllowRegisteredTypeNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->allowRegisteredTypeNameFilter;
}

// NULL is a normal answer here and means that no deny filter is set, so callers must test it
// before comparing names.
const char *ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->denyStreamNameFilter;
}

const char *ROUTERCfgFileAutoRouteStreamPort_getDenyRegisteredTypeNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->denyRegisteredTypeNameFilter;
}

} // extern "C"
