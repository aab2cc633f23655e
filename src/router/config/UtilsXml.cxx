/*
 * Looks up type codes and extension classes, converts thread-settings text and removes elements,
 * all on top of the DDS XML parser. Pointer arguments are checked first, then the parser library
 * does the work and its outcome is turned into a plain result. Failures detected here are logged,
 * and where a parse context takes part its error flag is raised as well, so the surrounding parse
 * can notice. A name that is merely absent comes back as null with no log entry from here.
 */
#include "router/config/Utils.h"

#include "ddsxml/Messages.h"
#include "ddsxml/XmlParser.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Utils.h"

#include <cstring>
#include <strings.h>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace {

// Reads the context without checking it and returns normally, so callers pass a real one and leave
// on their own afterwards.
void raise(struct DDS_XMLContext *context, const char *text) {
    ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_PARSE_FAILURE_ds, context->currentLineNumber,
                        text);
    context->error = 1;
}

} // namespace

extern "C" {

const DDS_TypeCode *ROUTERUtils_getTypeCodeFromXML(DDS_XMLObject *object, const char *typeName,
                                                   struct DDS_XMLContext *context) {
    ROUTERLog_preconditionNull(SUBMODULE, typeName, return nullptr);
    // Used when the caller gives no context, so the steps below can share one pointer without null
    // tests. Its error flag ends with the call, which leaves such a caller just the null result
    // and the log.
    struct DDS_XMLContext local = DDS_XML_CONTEXT_INITIALIZER;
    if (context == nullptr) {
        context = &local;
    }
    DDS_XMLObject *root = object != nullptr ? DDS_XMLObject_get_root(object) : nullptr;
    if (root == nullptr) {
        raise(context, "Error getting DOM");
        return nullptr;
    }
    // A missing element or name is no error: null is returned without raising the flag, so a
    // caller tells absent from malformed by looking at the context's error.
    DDS_XMLObject *types = DDS_XMLObject_get_first_child_with_tag(root, "types");
    if (types == nullptr) {
        return nullptr;
    }
    DDS_XMLObject *type = DDS_XMLObject_lookup(types, typeName);
    if (type == nullptr) {
        return nullptr;
    }
    if (!DDS_XMLObject_is_type_definition(type)) {
        raise(context, "This is not a type definition");
        return nullptr;
    }
    const DDS_TypeCode *code = DDS_XMLTypeCode_get_dds_typecode(type, context);
    if (code == nullptr) {
        raise(context, "Bad type definition");
    }
    return code;
}

const DDS_TypeCode *ROUTERUtils_getTypeCodeFromXMLDom(DDS_XMLObject *object, const char *typeName) {
    return ROUTERUtils_getTypeCodeFromXML(object, typeName, nullptr);
}

void ROUTERUtils_getThreadSettingsKindMaskElement(DDS_UnsignedLong *mask, const char *tagName,
                                                  const char *text,
                                                  struct DDS_XMLContext *context) {
    ROUTERLog_preconditionNull(SUBMODULE, mask, return );
    ROUTERLog_preconditionNull(SUBMODULE, tagName, return );
    ROUTERLog_preconditionNull(SUBMODULE, text, return );
    ROUTERLog_preconditionNull(SUBMODULE, context, return );
    // The engine's twin reports through its result; this one through the parse context.
    if (!ROUTERXmlUtils_getThreadSettingsKindMaskElement(mask, text)) {
        // The log entry carries the line and the tag, not the rejected text.
        ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_ILLEGAL_VALUE_ds,
                            context->currentLineNumber, tagName);
        context->error = 1;
    }
}

struct DDS_XMLExtensionClass *ROUTERUtils_findExtensionClass(DDS_XMLParser *parser,
                                                             const char *tag) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, tag, return nullptr);
    return DDS_XMLParser_find_extension_class(parser, tag);
}

// Detaches the child without freeing it; the child's memory stays the caller's concern.
int ROUTERUtils_removeChildXmlObject(DDS_XMLObject *parent, DDS_XMLObject *child) {
    ROUTERLog_preconditionNull(SUBMODULE, parent, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, child, return 0);
    if (!DDS_XMLObject_remove_child(parent, child)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_REMOVE_FAILURE_s, "XML object");
        return 0;
    }
    return 1;
}

// Unlinks before freeing, so the parent is not left pointing at a freed child. An element without
// a parent, such as a root, is refused with 0, and when unlinking fails nothing is freed.
int ROUTERUtils_deleteXMLObject(DDS_XMLParser *parser, DDS_XMLObject *object) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
    DDS_XMLObject *parent = DDS_XMLObject_get_parent(object);
    if (parent == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "parent XML object");
        return 0;
    }
    if (!ROUTERUtils_removeChildXmlObject(parent, object)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_REMOVE_FAILURE_s, "child xml object");
        return 0;
    }
    DDS_XMLParser_free_dom(parser, object);
    return 1;
}

} // extern "C"
