/* Helpers the configuration objects share: parsing of child values, names, attached records,
 * and how a record is made and deleted. Internal to the configuration code (C++). */
#ifndef router_config_CfgFileHelpers_h
#define router_config_CfgFileHelpers_h

#include "router/common/ObjectLifeCycle.h"
#include "router/config/CfgFileElement.h"
#include "router/log/RouterLog.h"
#include "xml/Object.h"
#include "xtypes/DdsBasicTypes.h"

#include <type_traits>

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

/* How a configuration class makes its record for an element and deletes it again, through the
 * engine's one object life cycle ("<description>" names the class). */
template <typename Record>
void *newConfiguration(ROUTERCfgFileParser *parser, QELXMLUTILSObject *element,
                       int (*initialize)(Record *, ROUTERCfgFileParser *, QELXMLUTILSObject *),
                       const char *description) {
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_CONFIG, element, return nullptr);
    return qel::router::newObject(ROUTER_SUBMODULE_MASK_CONFIG, description, initialize, parser,
                                  element);
}

template <typename Record> void deleteConfiguration(void *object, void (*finalize)(Record *)) {
    qel::router::deleteObject(ROUTER_SUBMODULE_MASK_CONFIG, object, finalize);
}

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
const void *updateTargetOf(const QELXMLUTILSObject *element);

/* The last steps of a configuration record's initialization: a record that updates a live one
 * starts from the live record's settings (`copy`; a failure is logged with `copyFailure`), and
 * the element's own settings are parsed over them (a failure is a parse failure of the element).
 */
template <typename Record, typename Element>
bool copyUpdateTargetAndParse(Record *self, std::type_identity_t<Element> *element,
                              const QELLogMessage &copyFailure,
                              Record *(*copy)(Record *, const Record *),
                              int (*parse)(Record *, Element *)) {
    const auto *target = static_cast<const Record *>(updateTargetOf(element));
    if (target != nullptr && copy(self, target) == nullptr) {
        ROUTERLog_exception(ROUTER_SUBMODULE_MASK_CONFIG, copyFailure, "copy update target");
        return false;
    }
    if (!parse(self, element)) {
        logParseFailure(element);
        return false;
    }
    return true;
}

} // namespace router::config

/* Defines <Class>_new and <Class>_delete of a configuration class (inside its extern "C" block):
 * the record is made with <Class>_initialize and deleted with <Class>_finalize through
 * newConfiguration and deleteConfiguration ("<Class> object" names it in failures). */
#define ROUTER_CFG_FILE_DEFINE_NEW_DELETE(Class)                                                   \
    void *Class##_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element) {            \
        return router::config::newConfiguration(parser, element, Class##_initialize,               \
                                                #Class " object");                                 \
    }                                                                                              \
    void Class##_delete(void *object) {                                                            \
        router::config::deleteConfiguration(object, Class##_finalize);                             \
    }

#endif /* router_config_CfgFileHelpers_h */
