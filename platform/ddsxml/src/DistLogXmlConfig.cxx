/*
 * Lets a `<distributed_logger>` element inside a DDS XML document configure the distributed
 * logger. The create function registers an extension class with two callbacks: one turns the
 * element into an options record, the other deletes that record. While the element is read, its
 * children are applied one by one over the default options, and the first bad child rejects the
 * whole element and is reported to the caller's error function. The options become the user object
 * of the XML object, where the getter finds them again. The class must be released with the
 * destroy function here, because that also frees the callback data.
 */
#include "ddsxml/DistLogXmlConfig.h"

#include "Impl.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char *const kTag = "distributed_logger";
const char *const kFunction = "QEL_DL_XMLConfig";

// Allocated with calloc and released with free, so it must stay a plain C struct: a member with a
// constructor or destructor would not have either one run.
struct ClassData {
    QEL_DL_XMLConfig_ErrorFnc onError;
};

std::string trimmed(const char *text) {
    std::string value = text != nullptr ? text : "";
    const char *blanks = " \t\r\n";
    // Blank or NULL text has no first character to keep and gives an empty string. For " yes\n"
    // the first kept index is 1 and the last is 3, so 3 - 1 + 1 = 3 characters are taken.
    const size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

// Compares without regard to case after trimming. When no word matches, `value` is left untouched
// and the caller turns the false into its own message.
bool readBoolean(const char *text, int *value) {
    const std::string word = trimmed(text);
    for (const char *yes : {"true", "1", "yes"}) {
        if (strcasecmp(word.c_str(), yes) == 0) {
            *value = 1;
            return true;
        }
    }
    for (const char *no : {"false", "0", "no"}) {
        if (strcasecmp(word.c_str(), no) == 0) {
            *value = 0;
            return true;
        }
    }
    return false;
}

// Reads one child into the options; the reason it cannot, or NULL.
const char *readChild(struct QEL_DL_Options *options, const QELXMLUTILSObject *child) {
    const char *tag = QELXMLUTILSObject_getTagName(child);
    const char *text = QELXMLUTILSObject_getText(child);
    if (std::strcmp(tag, "enabled") == 0) {
        return readBoolean(text, &options->enabled) ? nullptr : "enabled: not a boolean";
    }
    if (std::strcmp(tag, "echo_to_stdout") == 0) {
        return readBoolean(text, &options->echoToStdout) ? nullptr
                                                         : "echo_to_stdout: not a boolean";
    }
    if (std::strcmp(tag, "log_infrastructure_messages") == 0) {
        return readBoolean(text, &options->logInfrastructureMessages)
                   ? nullptr
                   : "log_infrastructure_messages: not a boolean";
    }
    if (std::strcmp(tag, "queue_size") == 0) {
        // A local context keeps a conversion error out of the parser's context, so newOptions
        // alone decides how the failure is reported.
        struct DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
        const DDS_Long size = DDS_XMLHelper_str_to_int(text, &context);
        if (context.error || size <= 0) {
            return "queue_size: not a positive integer";
        }
        options->queueSize = size;
        return nullptr;
    }
    if (std::strcmp(tag, "filter_level") == 0) {
        const std::string level = trimmed(text);
        if (level.empty()) {
            return "filter_level: empty";
        }
        // The copy is made before the old level is freed, so running out of memory leaves the
        // options with a valid string. A repeated element replaces the earlier level without
        // leaking it.
        char *copy = strdup(level.c_str());
        if (copy == nullptr) {
            return "filter_level: out of memory";
        }
        std::free(options->filterLevel);
        options->filterLevel = copy;
        return nullptr;
    }
    return "unsupported element";
}

void *newOptions(void *classData, DDS_XMLObject *object, struct DDS_XMLContext *context) {
    const auto *data = static_cast<const ClassData *>(classData);
    const QELXMLUTILSObject *element = DDS_XMLObject_get_element(object);
    struct QEL_DL_Options *options = QEL_DL_Options_createDefault();
    const QELXMLUTILSObject *failed = element;
    const char *reason = options == nullptr ? "out of memory" : nullptr;
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         reason == nullptr && child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        reason = readChild(options, child);
        // Recorded inside the loop because the loop step moves `child` on before the condition
        // sees the reason. After a failure `failed` is therefore the bad child; if the defaults
        // could not be created the loop never runs and it is still the outer element.
        failed = child;
    }
    if (reason == nullptr) {
        return options;
    }
    if (data->onError != nullptr) {
        // A queue size of 0 gives "<queue_size>: queue_size: not a positive integer", together
        // with the line of that child.
        const std::string message =
            std::string("<") + QELXMLUTILSObject_getTagName(failed) + ">: " + reason;
        data->onError(message.c_str(), kFunction, QELXMLUTILSObject_getLineNumber(failed));
    }
    if (context != nullptr) {
        context->error = 1;
    }
    QEL_DL_Options_delete(options);
    return nullptr;
}

void deleteOptions(void *, void *userObject) {
    QEL_DL_Options_delete(static_cast<struct QEL_DL_Options *>(userObject));
}

} // namespace

extern "C" {

struct DDS_XMLExtensionClass *
QEL_DL_XMLConfig_createXMLExtensionClass(QEL_DL_XMLConfig_ErrorFnc onError) try {
    auto *data = static_cast<ClassData *>(std::calloc(1, sizeof(ClassData)));
    if (data == nullptr) {
        return nullptr;
    }
    data->onError = onError;
    struct DDS_XMLExtensionClass *extensionClass =
        DDS_XMLExtensionClass_new(kTag, newOptions, deleteOptions, data);
    // Without a class there is nothing to carry the callback data, so it is freed here.
    if (extensionClass == nullptr) {
        std::free(data);
    }
    return extensionClass;
}
QEL_DDSXML_C_BOUNDARY(nullptr)

void QEL_DL_XMLConfig_destroyXMLExtensionClass(struct DDS_XMLExtensionClass *extensionClass) try {
    if (extensionClass == nullptr) {
        return;
    }
    // The callback data has to be taken from the class before the class itself is deleted.
    std::free(extensionClass->classData);
    DDS_XMLExtensionClass_delete(extensionClass);
}
QEL_DDSXML_C_BOUNDARY()

const struct QEL_DL_Options *QEL_DL_XMLConfig_getOptions(const DDS_XMLObject *object) try {
    // The tag is checked before the cast because the user object is an untyped pointer, and
    // another extension's object would hold a different type. The result stays owned by the XML
    // object, so callers must not delete it.
    if (object == nullptr || std::strcmp(DDS_XMLObject_get_tag_name(object), kTag) != 0) {
        return nullptr;
    }
    return static_cast<const struct QEL_DL_Options *>(DDS_XMLObject_get_user_object(object));
}
QEL_DDSXML_C_BOUNDARY(nullptr)

} // extern "C"
