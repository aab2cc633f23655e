// What the configuration parser keeps beside its specified fields, behind its `_private`. Shared
// by the parser and by the bookkeeping of update copies, which the XML helpers reach without the
// parser's functions.
#ifndef router_config_CfgFileParserPrivate_hpp
#define router_config_CfgFileParserPrivate_hpp

#include "router/config/CfgFileParserTypes.h"
#include "xml/Object.h"

#include <map>
#include <set>
#include <vector>

namespace router::config {

struct ParserPrivate {
    std::map<const QELXMLUTILSObject *, QELXMLUTILSObject *> updateTargets;
    // Root children added by the load being processed; their QoS is generated at the root.
    std::vector<QELXMLUTILSObject *> newChildren;
    // Set while the default files load; the services they define may be shadowed later. The
    // origin is kept here, never guessed from a file path another file could share.
    bool loadingDefaultFiles = false;
    std::set<const QELXMLUTILSObject *> defaultServices;
};

inline ParserPrivate *privateOf(const struct ROUTERCfgFileParser *self) {
    return static_cast<ParserPrivate *>(self->_private);
}

} // namespace router::config

#endif // router_config_CfgFileParserPrivate_hpp
