/* Element line and tag tests and the one wording of parse failures, for every part of the
 * configuration code (C++). */
#ifndef router_config_CfgFileElement_h
#define router_config_CfgFileElement_h

#include "xml/Object.h"

namespace router::config {

int lineOf(const QELXMLUTILSObject *element);
const char *tagOf(const QELXMLUTILSObject *element);
/* False for a NULL element. */
bool tagIs(const QELXMLUTILSObject *element, const char *tag);
/* The element has the first tag or, when `tag2` is not NULL, the second. */
bool hasTag(const QELXMLUTILSObject *element, const char *tag1, const char *tag2);
/* A parse failure of the element, with its line and tag, and the reason when there is one. */
void logParseFailure(const QELXMLUTILSObject *element, const char *reason = nullptr);

} // namespace router::config

#endif /* router_config_CfgFileElement_h */
