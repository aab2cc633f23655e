/* Helpers the configuration objects share: element line and tag tests, and the one wording of
 * parse failures. Internal to the configuration code (C++). */
#ifndef router_config_CfgFileHelpers_h
#define router_config_CfgFileHelpers_h

#include "xml/Object.h"
#include "xtypes/DdsBasicTypes.h"

namespace router::config {

int lineOf(const QELXMLUTILSObject *element);
const char *tagOf(const QELXMLUTILSObject *element);
/* False for a NULL element. */
bool tagIs(const QELXMLUTILSObject *element, const char *tag);
/* The element has the first tag or, when `tag2` is not NULL, the second. */
bool hasTag(const QELXMLUTILSObject *element, const char *tag1, const char *tag2);
/* A parse failure of the element, with its line and tag, and the reason when there is one. */
void logParseFailure(const QELXMLUTILSObject *element, const char *reason = nullptr);
/* The value of the first child with the tag, when there is one; a child that is no boolean
 * (integer) is a parse failure. */
bool parseChildBoolean(DDS_Boolean *value, const QELXMLUTILSObject *element, const char *tag);
bool parseChildInt(DDS_Long *value, const QELXMLUTILSObject *element, const char *tag);

} // namespace router::config

#endif /* router_config_CfgFileHelpers_h */
