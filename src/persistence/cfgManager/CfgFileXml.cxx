/*
 * Gives the configuration element classes their common error path and their walk over the parsed
 * tree. A failure with a context at hand is logged and also sets the context's `error`, so the
 * parser's caller learns of it without a return value. Look-ups compare tag names exactly, go one
 * level deep and hand out pointers into the tree, so nothing returned here is the caller's to
 * free.
 */
#include "persistence/cfgManager/CfgFileXml.h"

#include "osapi/Heap.h"

#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

extern "C" {

void PERSISTENCECfgFileXml_parseError(struct DDS_XMLContext *context, const char *text) {
    PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_PARSE_ERROR_ds,
                             context != nullptr ? context->currentLineNumber : 0, text);
    if (context != nullptr) {
        context->error = 1;
    }
}

int PERSISTENCECfgFileXml_copyText(char **field, const char *text, const char *what,
                                   struct DDS_XMLContext *context) {
    // The copy is made before the old text is freed, so a failed allocation keeps the old value
    // and `text` may even be the field's own string.
    char *copy = DDS_String_dup(text);
    if (copy == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz, what,
                                 std::strlen(text));
        if (context != nullptr) {
            context->error = 1;
        }
        return 0;
    }
    DDS_String_free(*field);
    *field = copy;
    return 1;
}

DDS_XMLObject *PERSISTENCECfgFileXml_getChild(const DDS_XMLObject *xmlObject, const char *tag,
                                              const char *otherTag) {
    if (xmlObject == nullptr) {
        return nullptr;
    }
    // Only direct children are visited. When both tags occur, the one that comes first in the
    // document wins, not `tag` over `otherTag`.
    for (DDS_XMLObject *child = DDS_XMLObject_get_first_child(xmlObject); child != nullptr;
         child = DDS_XMLObject_get_next_sibling(child)) {
        const char *childTag = DDS_XMLObject_get_tag_name(child);
        if (std::strcmp(childTag, tag) == 0 ||
            (otherTag != nullptr && std::strcmp(childTag, otherTag) == 0)) {
            return child;
        }
    }
    return nullptr;
}

void *PERSISTENCECfgFileXml_getChildObject(const DDS_XMLObject *xmlObject, const char *tag,
                                           const char *otherTag) {
    DDS_XMLObject *child = PERSISTENCECfgFileXml_getChild(xmlObject, tag, otherTag);
    return child != nullptr ? DDS_XMLObject_get_user_object(child) : nullptr;
}

DDS_XMLObject *PERSISTENCECfgFileXml_getNextSibling(const DDS_XMLObject *xmlObject,
                                                    const char *tag) {
    // The walk starts after `xmlObject`, so passing each result back in steps through the elements
    // of one tag.
    for (DDS_XMLObject *sibling = DDS_XMLObject_get_next_sibling(xmlObject); sibling != nullptr;
         sibling = DDS_XMLObject_get_next_sibling(sibling)) {
        if (std::strcmp(DDS_XMLObject_get_tag_name(sibling), tag) == 0) {
            return sibling;
        }
    }
    return nullptr;
}

const char *PERSISTENCECfgFileXml_getName(const DDS_XMLObject *xmlObject) {
    return xmlObject != nullptr ? DDS_XMLObject_get_name(xmlObject) : nullptr;
}

} // extern "C"
