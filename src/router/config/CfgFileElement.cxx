/*
 * Small helpers that read the line and tag of an XML element, compare tags, and log a parse
 * failure with the place where it happened.
 */
#include "router/config/CfgFileElement.h"

#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace router::config {

int lineOf(const QELXMLUTILSObject *element) {
    return QELXMLUTILSObject_getLineNumber(element);
}

const char *tagOf(const QELXMLUTILSObject *element) {
    return QELXMLUTILSObject_getTagName(element);
}

// A null element matches no tag, so the result of a child or sibling lookup can be passed in
// without a test. The tag itself must not be null.
bool tagIs(const QELXMLUTILSObject *element, const char *tag) {
    return element != nullptr && std::strcmp(QELXMLUTILSObject_getTagName(element), tag) == 0;
}

// The second tag is optional: null means that just the first is compared.
bool hasTag(const QELXMLUTILSObject *element, const char *tag1, const char *tag2) {
    return tagIs(element, tag1) || (tag2 != nullptr && tagIs(element, tag2));
}

// The two messages take different arguments, so the choice follows the reason: without one, line
// and tag are logged; with one, the reason comes third.
void logParseFailure(const QELXMLUTILSObject *element, const char *reason) {
    if (reason == nullptr) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds, lineOf(element),
                            tagOf(element));
    } else {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss, lineOf(element),
                            tagOf(element), reason);
    }
}

} // namespace router::config
