/*
 * Reads the Java VM settings of a configuration into a C record that holds a library path and two
 * string sequences. A record must be initialized first, then filled by parsing an XML element or
 * by copying another record, and finalized at the end to free its strings. Parsing replaces the
 * value of each child element that is present and leaves the fields of absent children as they
 * were.
 */
#include "router/config/CfgFileJvm.h"

#include "router/config/CfgFileHelpers.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Counts every child whatever its tag, so the result is an upper bound for the "element" children
// that parseStringList takes. An element without children gives 0.
int countChildren(const QELXMLUTILSObject *element) {
    int count = 0;
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        ++count;
    }
    return count;
}

// Replaces the sequence by the texts of the list's "element" children, in order.
bool parseStringList(struct DDS_StringSeq *sequence, const QELXMLUTILSObject *list,
                     const char *what) {
    // With the children element, element and note the maximum becomes 3 while the final length is
    // 2. Reserving the upper bound first means the loop below never has to grow the sequence.
    const DDS_Long maximum = countChildren(list);
    if (!DDS_StringSeq_set_length(sequence, 0) || !DDS_StringSeq_set_maximum(sequence, maximum)) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, maximum,
                            static_cast<int>(sizeof(char *)));
        return false;
    }
    for (const QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChildWithTag(list, "element");
         item != nullptr; item = QELXMLUTILSObject_getNextSiblingWithTag(item, "element")) {
        // The length grows one item at a time, so after a failure the sequence counts just the
        // items reached so far and has no unfilled tail.
        const DDS_Long length = DDS_StringSeq_get_length(sequence) + 1;
        if (!DDS_StringSeq_set_length(sequence, length)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "set length of ", what);
            return false;
        }
        char **last = DDS_StringSeq_get_reference(sequence, length - 1);
        if (DDS_String_replace(last, QELXMLUTILSObject_getText(item)) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                static_cast<int>(std::strlen(QELXMLUTILSObject_getText(item))));
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

int ROUTERCfgFileJvm_initialize(struct ROUTERCfgFileJvm *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Zeroing makes dll null, which tells the later replace and free calls that no string is owned
    // yet.
    std::memset(self, 0, sizeof *self);
    DDS_StringSeq_initialize(&self->classPath);
    DDS_StringSeq_initialize(&self->options);
    return 1;
}

int ROUTERCfgFileJvm_parse(struct ROUTERCfgFileJvm *self, const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // On a failure child is the element that could not be read, and the code at done reports it.
    // Fields parsed before it keep their new values.
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, "dll");
    if (child != nullptr &&
        DDS_String_replace(&self->dll, QELXMLUTILSObject_getText(child)) == nullptr) {
        goto done;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "class_path");
    if (child != nullptr && !parseStringList(&self->classPath, child, "classPath")) {
        goto done;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "options");
    if (child != nullptr && !parseStringList(&self->options, child, "options")) {
        goto done;
    }
    return 1;
done:
    logParseFailure(child);
    return 0;
}

struct ROUTERCfgFileJvm *ROUTERCfgFileJvm_copy(struct ROUTERCfgFileJvm *self,
                                               const struct ROUTERCfgFileJvm *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    // A null result means failure only when the source has a string, because a source without dll
    // also gives null here. On any failure the destination may be partly copied and still needs
    // its finalize.
    if (DDS_String_replace(&self->dll, source->dll) == nullptr && source->dll != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "dll");
        return nullptr;
    }
    if (DDS_StringSeq_copy(&self->classPath, &source->classPath) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "classPath");
        return nullptr;
    }
    if (DDS_StringSeq_copy(&self->options, &source->options) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "options");
        return nullptr;
    }
    return self;
}

void ROUTERCfgFileJvm_finalize(struct ROUTERCfgFileJvm *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    DDS_String_free(self->dll);
    // Clearing the pointer keeps a second finalize from freeing the same string.
    self->dll = nullptr;
    DDS_StringSeq_finalize(&self->classPath);
    DDS_StringSeq_finalize(&self->options);
}

} // extern "C"
