/* Helpers the configuration objects share: parsing of child values, names, attached records,
 * and how a record is made and deleted. Internal to the configuration code (C++). */
#ifndef router_config_CfgFileHelpers_h
#define router_config_CfgFileHelpers_h

#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileElement.h"
#include "router/log/RouterLog.h"
#include "xml/Object.h"
#include "xtypes/DdsBasicTypes.h"

#include <cstring>

struct DDS_Duration_t;
struct ROUTERCfgFileParser;

namespace router::config {

/* The value of the first child with the tag, when there is one; a child that is no boolean
 * (integer) is a parse failure. */
bool parseChildBoolean(DDS_Boolean *value, const QELXMLUTILSObject *element, const char *tag);
bool parseChildInt(DDS_Long *value, const QELXMLUTILSObject *element, const char *tag);
/* The element's name relative to its service
 * (ROUTERXmlObject_getFullyQualifiedNameRelativeToService); NULL, with the failure logged, when
 * there is no memory for it. */
const char *fullNameOf(QELXMLUTILSObject *element);
/* Attaches `data` to the element; false, with the failure logged, when there is no memory for it.
 */
bool attachUserData(QELXMLUTILSObject *element, void *data);
/* A duration that must be finite and above zero; otherwise a parse failure of the element,
 * "<what> cannot be set to infinite" (or "to zero"). */
bool parseFinitePositiveDuration(struct DDS_Duration_t *value, const QELXMLUTILSObject *element,
                                 const char *what);

/* The element's configuration record when `is` accepts the element, NULL otherwise (a NULL
 * element is a precondition failure). */
template <typename Record>
Record *narrowElement(const QELXMLUTILSObject *element,
                      DDS_Boolean (*is)(const QELXMLUTILSObject *)) {
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_CONFIG, element, return nullptr);
    return is(element) ? static_cast<Record *>(QELXMLUTILSObject_getUserData(element)) : nullptr;
}

/* The configuration record of the first sibling from `child` on that `is` accepts; NULL when
 * there is none or it has no record. */
template <typename Record, typename Accepts>
Record *firstRecordFrom(const QELXMLUTILSObject *child, Accepts is) {
    for (; child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        if (is(child)) {
            return static_cast<Record *>(QELXMLUTILSObject_getUserData(child));
        }
    }
    return nullptr;
}

/* The record of the live configuration that the element updates; NULL when it updates none. */
void *updateTargetOf(const QELXMLUTILSObject *element);

/* The life of a configuration class's record, the same for every class:
 * - initialize: the record is zeroed and `prepare` gives it its defaults and parts; an update copy
 *   then starts from the live record's settings (`copy`, a failure logged with `copyFailure` and
 *   `copyStep`, then `adoptLive` for what else it takes over), and the element's own settings are
 *   parsed over them (a failure is reported with `reportParseFailure`, by default as a parse
 *   failure of the element). Any failure finalizes the record.
 * - set-up, once the element's children have their records: `setUp` with the live record the
 *   record updates (NULL when it is no update copy), found through the record's element.
 * `prepare` and `finalize` are required; steps a class does not have are NULL. */
template <typename Record, typename Element = const QELXMLUTILSObject> struct ConfigurationClass {
    int (*prepare)(Record *self, ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
    Record *(*copy)(Record *self, const Record *live) = nullptr;
    const QELLogMessage *copyFailure = &QEL_LOG_ANY_s;
    const char *copyStep = "copy update target";
    bool (*adoptLive)(Record *self, const Record *live, QELXMLUTILSObject *element) = nullptr;
    int (*parse)(Record *self, Element *element) = nullptr;
    void (*reportParseFailure)(const QELXMLUTILSObject *element) = nullptr;
    void (*finalize)(Record *self);
    QELXMLUTILSObject *(*elementOf)(const Record *self) = nullptr;
    int (*setUp)(Record *self, Record *live, ROUTERCfgFileParser *parser) = nullptr;
};

template <typename Record, typename Element>
bool adoptUpdateTarget(const ConfigurationClass<Record, Element> &kind, Record *self,
                       QELXMLUTILSObject *element) {
    const auto *live = static_cast<const Record *>(updateTargetOf(element));
    if (live == nullptr || kind.copy == nullptr) {
        return true;
    }
    if (kind.copy(self, live) == nullptr) {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_CONFIG, *kind.copyFailure, kind.copyStep);
        return false;
    }
    return kind.adoptLive == nullptr || kind.adoptLive(self, live, element);
}

template <typename Record, typename Element>
bool parseElement(const ConfigurationClass<Record, Element> &kind, Record *self,
                  QELXMLUTILSObject *element) {
    if (kind.parse == nullptr || kind.parse(self, element)) {
        return true;
    }
    if (kind.reportParseFailure != nullptr) {
        kind.reportParseFailure(element);
    } else {
        logParseFailure(element);
    }
    return false;
}

template <typename Record, typename Element>
int initializeConfiguration(const ConfigurationClass<Record, Element> &kind, Record *self,
                            ROUTERCfgFileParser *parser, QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_CONFIG, self, return 0);
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_CONFIG, element, return 0);
    std::memset(static_cast<void *>(self), 0, sizeof *self);
    if (!kind.prepare(self, parser, element) || !adoptUpdateTarget(kind, self, element) ||
        !parseElement(kind, self, element)) {
        kind.finalize(self);
        return 0;
    }
    return 1;
}

template <typename Record, typename Element>
int setUpConfiguration(const ConfigurationClass<Record, Element> &kind, ROUTERCfgFileParser *parser,
                       void *object) {
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_CONFIG, object, return 0);
    auto *self = static_cast<Record *>(object);
    auto *live = static_cast<Record *>(updateTargetOf(kind.elementOf(self)));
    return kind.setUp(self, live, parser);
}

} // namespace router::config

/* Defines <Class>_initialize, <Class>_new and <Class>_delete of a configuration class (inside its
 * extern "C" block) from its ConfigurationClass `kind`: the record is made through the engine's one
 * object life cycle ("<Class> object" names it in failures) and deleted with kind's finalize. */
#define ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(Class, kind)                                             \
    int Class##_initialize(struct Class *self, struct ROUTERCfgFileParser *parser,                 \
                           QELXMLUTILSObject *element) {                                           \
        return router::config::initializeConfiguration(kind, self, parser, element);               \
    }                                                                                              \
    void *Class##_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element) {            \
        ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_CONFIG, element, return nullptr);         \
        return qel::osapi::newObject(ROUTERLog_path(ROUTER_SUBMODULE_MASK_CONFIG),                 \
                                     #Class " object", Class##_initialize, parser, element);       \
    }                                                                                              \
    void Class##_delete(void *object) {                                                            \
        qel::osapi::deleteObject(ROUTERLog_path(ROUTER_SUBMODULE_MASK_CONFIG), object,             \
                                 (kind).finalize);                                                 \
    }

/* Defines <Class>_setUp, the parser's set-up call, from the class's `kind`. */
#define ROUTER_CFG_FILE_DEFINE_SET_UP(Class, kind)                                                 \
    int Class##_setUp(struct ROUTERCfgFileParser *parser, void *object) {                          \
        return router::config::setUpConfiguration(kind, parser, object);                           \
    }

#endif /* router_config_CfgFileHelpers_h */
