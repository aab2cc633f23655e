/*
 * Turns one plug-in element into a record holding its library, function names, Java class name and
 * properties. The prepare step ties the record to its element and readies the property list;
 * parsing then copies the child texts and fills that list, and finalizing releases both. The
 * element's tag alone decides the kind of plug-in, so the record keeps a pointer to the element
 * and the kind queries read the tag on each call.
 */
#include "router/config/CfgFilePlugin.h"

#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Copies the text of the first child with the tag; a missing child leaves *text alone.
// -1: copy failed, 0: no child, 1: copied.
int copyChildText(char **text, const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child == nullptr) {
        return 0;
    }
    if (DDS_String_replace(text, QELXMLUTILSObject_getText(child)) == nullptr) {
        logParseFailure(child, "error copying value");
        return -1;
    }
    return 1;
}

// The element must be stored before parsing, which asks for the plug-in's kind and so reads the
// tag through it. The name is kept as the pointer the element returned, and finalizing does not
// free it.
int prepare(struct ROUTERCfgFilePlugin *self, struct ROUTERCfgFileParser *,
            QELXMLUTILSObject *element) {
    self->xmlObject = element;
    self->name = QELXMLUTILSObject_getName(element);
    if (!QEL_RoutingServiceProperties_initialize(&self->properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QEL_RoutingServiceProperties");
        return 0;
    }
    return 1;
}

const ConfigurationClass<struct ROUTERCfgFilePlugin> kPlugin = {
    .prepare = prepare,
    .parse = ROUTERCfgFilePlugin_parse,
    .finalize = ROUTERCfgFilePlugin_finalize,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFilePlugin, kPlugin)

int ROUTERCfgFilePlugin_parse(struct ROUTERCfgFilePlugin *self, const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // Java adapters are created by the VM support library from their class.
    const bool java = ROUTERCfgFilePlugin_isJava(self);
    // A Java adapter may leave out the library and the create function: for it a result of 0
    // passes and the field keeps its value. For the other kinds 0 ends the parse.
    int found = copyChildText(&self->dll, element, "dll");
    if (found < 0) {
        return 0;
    }
    if (found == 0 && !java) {
        logParseFailure(element, "missing dll");
        return 0;
    }
    found = copyChildText(&self->createFunction, element, "create_function");
    if (found < 0) {
        return 0;
    }
    if (found == 0 && !java) {
        logParseFailure(element, "missing create_function");
        return 0;
    }
    // The delete function is optional for every kind, so only a failed copy (-1) stops here.
    if (copyChildText(&self->deleteFunction, element, "delete_function") < 0) {
        return 0;
    }
    found = copyChildText(&self->javaClassName, element, "class_name");
    if (found < 0) {
        return 0;
    }
    if (found == 0 && java) {
        logParseFailure(element, "missing class_name");
        return 0;
    }
    // Rewritten in place, so "a.b.C" becomes "a/b/C". A class name given on a non-Java plug-in is
    // rewritten too.
    if (self->javaClassName != nullptr) {
        for (char *c = self->javaClassName; *c != '\0'; ++c) {
            if (*c == '.') {
                *c = '/';
            }
        }
    }
    const QELXMLUTILSObject *property = QELXMLUTILSObject_getFirstChildWithTag(element, "property");
    if (property != nullptr && !ROUTERXmlProperty_parse(property, &self->properties)) {
        logParseFailure(property);
        return 0;
    }
    return 1;
}

void ROUTERCfgFilePlugin_finalize(struct ROUTERCfgFilePlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    QEL_RoutingServiceProperties_finalize(&self->properties);
    // The loop runs over the addresses of the fields, not their values, so that it can null each
    // field after freeing it.
    char **texts[] = {&self->dll, &self->createFunction, &self->deleteFunction,
                      &self->javaClassName};
    for (char **text : texts) {
        DDS_String_free(*text);
        *text = nullptr;
    }
}

// True for both adapter tags, so a Java adapter answers yes here and in isJava; ask isJava to tell
// the two apart.
DDS_Boolean ROUTERCfgFilePlugin_isAdapter(const struct ROUTERCfgFilePlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    return tagIs(self->xmlObject, "adapter_plugin") ||
           tagIs(self->xmlObject, "java_adapter_plugin");
}

DDS_Boolean ROUTERCfgFilePlugin_isJava(const struct ROUTERCfgFilePlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    return tagIs(self->xmlObject, "java_adapter_plugin");
}

DDS_Boolean ROUTERCfgFilePlugin_isProcessor(const struct ROUTERCfgFilePlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    return tagIs(self->xmlObject, "processor_plugin");
}

DDS_Boolean ROUTERCfgFilePlugin_isTransformation(const struct ROUTERCfgFilePlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    return tagIs(self->xmlObject, "transformation_plugin");
}

} // extern "C"
