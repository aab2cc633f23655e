/*
 * Turns XML text and attributes into integers, masks, booleans, durations, properties and
 * versions, and also links, names, iterates and saves the elements themselves. The value readers
 * return 1 or 0, deliver the value through an out parameter and log text they reject. An element
 * reaches its parser through the user data of the document root, and the update-target functions
 * use that path to keep links between copies and live elements outside the XML. Saving is
 * recursive: ROUTERXmlObject_save picks the layout of an element, and
 * ROUTERXmlObject_saveElementTag writes the tags and keeps the indentation depth.
 */
#include "router/config/CfgFileXml.h"

#include "dds/ProductVersion.h"
#include "dds/Qos.h"
#include "ddsxml/Messages.h"
#include "reda/String.h"
#include "router/config/CfgFileElement.h"
#include "router/config/CfgFileUpdateTargets.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#define SUBMODULE ROUTER_SUBMODULE_MASK_PARSER

using namespace router::config;

extern "C" {

// writeAttributes leaves this attribute out, so it does not reach a saved document.
const char *const ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME = "qel_xml_object_update";
// ROUTERXmlUtils_addSavePI writes the instruction under this target and ROUTERXmlUtils_canSave
// looks it up, so both depend on the same text.
const char *const ROUTER_XML_SUPPORT_SAVE_PI_TARGET = "qel-object-save";

} // extern "C"

namespace {

// Names accepted in place of a number by ROUTERXmlUtils_strToInt. The thread priority names share
// one marker value, ROUTER_XML_THREAD_PRIORITY_SYMBOLIC, so the integer does not tell which
// priority was written; a caller that needs to know has to look at the text itself.
const struct {
    const char *name;
    DDS_Long value;
} kSymbolicIntegers[] = {
    {"DDS_LENGTH_UNLIMITED", DDS_LENGTH_UNLIMITED},
    {"LENGTH_UNLIMITED", DDS_LENGTH_UNLIMITED},
    {"DDS_LENGTH_AUTO", DDS_LENGTH_AUTO},
    {"LENGTH_AUTO", DDS_LENGTH_AUTO},
    {"DDS_AUTO_MAX_TOTAL_INSTANCES", DDS_AUTO_MAX_TOTAL_INSTANCES},
    {"AUTO_MAX_TOTAL_INSTANCES", DDS_AUTO_MAX_TOTAL_INSTANCES},
    {"DDS_DURATION_INFINITE_SEC", DDS_DURATION_INFINITE_SEC},
    {"DURATION_INFINITE_SEC", DDS_DURATION_INFINITE_SEC},
    {"DDS_DURATION_INFINITE_NSEC", static_cast<DDS_Long>(DDS_DURATION_INFINITE_NSEC)},
    {"DURATION_INFINITE_NSEC", static_cast<DDS_Long>(DDS_DURATION_INFINITE_NSEC)},
    {"DDS_DURATION_ZERO_SEC", DDS_DURATION_ZERO_SEC},
    {"DURATION_ZERO_SEC", DDS_DURATION_ZERO_SEC},
    {"DDS_THREAD_PRIORITY_DEFAULT", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"THREAD_PRIORITY_DEFAULT", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"DDS_THREAD_PRIORITY_HIGH", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"THREAD_PRIORITY_HIGH", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"MAX_PRIORITY", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"DDS_THREAD_PRIORITY_ABOVE_NORMAL", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"THREAD_PRIORITY_ABOVE_NORMAL", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"DDS_THREAD_PRIORITY_NORMAL", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"THREAD_PRIORITY_NORMAL", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"NORM_PRIORITY", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"DDS_THREAD_PRIORITY_BELOW_NORMAL", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"THREAD_PRIORITY_BELOW_NORMAL", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"DDS_THREAD_PRIORITY_LOW", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"THREAD_PRIORITY_LOW", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"MIN_PRIORITY", ROUTER_XML_THREAD_PRIORITY_SYMBOLIC},
    {"DDS_THREAD_STACK_SIZE_DEFAULT", -1},
    {"THREAD_STACK_SIZE_DEFAULT", -1},
    {"THREAD_SETTINGS_CPU_NO_ROTATION", 0},
    {"THREAD_SETTINGS_CPU_RR_ROTATION", 1},
};

// Names accepted between the bars of a thread settings mask. The default names carry no bit, so
// "MASK_DEFAULT|STDIO" gives 0x02, the same as "STDIO" alone.
const struct {
    const char *name;
    DDS_UnsignedLong bit;
} kThreadKinds[] = {
    {"MASK_DEFAULT", 0},
    {"DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT", 0},
    {"THREAD_SETTINGS_KIND_MASK_DEFAULT", 0},
    {"FLOATING_POINT", 0x01},
    {"DDS_THREAD_SETTINGS_FLOATING_POINT", 0x01},
    {"THREAD_SETTINGS_FLOATING_POINT", 0x01},
    {"STDIO", 0x02},
    {"DDS_THREAD_SETTINGS_STDIO", 0x02},
    {"THREAD_SETTINGS_STDIO", 0x02},
    {"REALTIME_PRIORITY", 0x08},
    {"DDS_THREAD_SETTINGS_REALTIME_PRIORITY", 0x08},
    {"THREAD_SETTINGS_REALTIME_PRIORITY", 0x08},
    {"PRIORITY_ENFORCE", 0x10},
    {"DDS_THREAD_SETTINGS_PRIORITY_ENFORCE", 0x10},
    {"THREAD_SETTINGS_PRIORITY_ENFORCE", 0x10},
};

// Size of the working buffer including its terminator, so the longest accepted text has 2047
// characters. The buffer lives on the stack, which matters if this is raised.
const size_t kThreadSettingsTextMax = 2048;

// Compares against fixed characters, so unlike isspace() the result does not depend on the locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Character data and attribute values are escaped so that saved documents re-parse unchanged.
void writeAttributes(const QELXMLUTILSObject *element, struct QELXMLSaveContext *context) {
    const int count = QELXMLUTILSObject_getAttributeCount(element);
    for (int i = 0; i < count; ++i) {
        const char *name = QELXMLUTILSObject_getAttributeNameAt(element, i);
        const char *prefix = QELXMLUTILSObject_getAttributePrefixAt(element, i);
        // Skips the schema location and the update-target attribute. The schema name is matched as
        // a substring, so it is also found when more text surrounds it.
        if (name == nullptr || std::strstr(name, "noNamespaceSchemaLocation") != nullptr ||
            std::strcmp(name, ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME) == 0) {
            continue;
        }
        QELXMLSaveContext_write(context, " ");
        // The prefix is stored apart from the name and has to be joined again: prefix "xsi" and
        // name "type" are written as xsi:type.
        if (prefix != nullptr) {
            QELXMLSaveContext_write(context, prefix);
            QELXMLSaveContext_write(context, ":");
        }
        QELXMLSaveContext_write(context, name);
        QELXMLSaveContext_write(context, "=\"");
        QELXMLSaveContext_writeEscapedAttributeValue(
            context, QELXMLUTILSObject_getAttributeValueAt(element, i));
        QELXMLSaveContext_write(context, "\"");
    }
}

} // namespace

extern "C" {

// Tries the symbolic names first, then a hexadecimal or decimal number. On success `out` holds the
// value; on rejected text it is set to 0, so the return value is what separates a real 0 from a
// failure.
int ROUTERXmlUtils_strToInt(DDS_Long *out, const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, out, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, text, return 0);
    // The whole text must equal a name, ignoring case. A name with blanks around it matches
    // nothing here and then fails as a number too.
    for (const auto &entry : kSymbolicIntegers) {
        if (strcasecmp(text, entry.name) == 0) {
            *out = entry.value;
            return 1;
        }
    }
    // The prefix must be the first thing in the text. "-0x10" is therefore read as decimal, stops
    // at the x and is rejected.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old value
    // would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    // The wide type lets a value just outside 32 bits be seen and refused below instead of being
    // cut off.
    const long long value = hex ? static_cast<long long>(std::strtoull(text + 2, &end, 16))
                                : std::strtoll(text, &end, 10);
    const char *digits = hex ? text + 2 : text;
    // If no digit was consumed, `end` stays at the start of the digits; this is how empty text and
    // a bare "0x" are caught.
    bool ok = end != nullptr && end != digits && errno == 0;
    // strtoull itself skips leading blanks and takes a sign, so without this test "0x 1F" would be
    // accepted as 31.
    if (ok && hex && (*digits == '-' || *digits == '+' || isBlank(*digits))) {
        ok = false; // "0x-1" is no hexadecimal number
    }
    // Blanks after the number are allowed, other characters are not: "12 " gives 12, while "12ms"
    // is rejected.
    if (ok) {
        while (isBlank(*end)) {
            ++end;
        }
        ok = *end == '\0';
    }
    // Hexadecimal texts are 32-bit patterns; decimal ones must fit a signed 32-bit integer.
    if (ok && (hex ? static_cast<unsigned long long>(value) > 0xFFFFFFFFull
                   : (value < INT32_MIN || value > INT32_MAX))) {
        ok = false;
    }
    // Both number forms join after this block. The unsigned 32-bit step keeps the bit pattern, so
    // "0xFFFFFFFF" becomes -1 and so does "-1".
    if (!ok) {
        *out = 0;
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "integer expected");
        return 0;
    }
    *out = static_cast<DDS_Long>(static_cast<uint32_t>(value));
    return 1;
}

// Cuts the text in place at the first bar, so the buffer must be writable. "A|B" leaves "A" in
// `text` and returns "B"; "A|" returns an empty string, and null means there was no bar and the
// text is unchanged.
char *ROUTERXmlUtils_separateFirstElementFromMask(char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, text, return nullptr);
    char *bar = std::strchr(text, '|');
    if (bar == nullptr) {
        return nullptr;
    }
    *bar = '\0';
    return bar + 1;
}

// Builds the mask by cutting a private copy of the text at the bars and combining the bits of the
// parts. "STDIO|REALTIME_PRIORITY" gives 0x02 | 0x08 = 0x0A. `mask` is written only on success, so
// one unknown part leaves the caller's value as it was.
int ROUTERXmlUtils_getThreadSettingsKindMaskElement(DDS_UnsignedLong *mask, const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, mask, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, text, return 0);
    // Must come before the strcpy below, which does no length check of its own. Using >= leaves
    // room for the terminator.
    if (std::strlen(text) >= kThreadSettingsTextMax) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "thread settings kind too long");
        return 0;
    }
    char buffer[kThreadSettingsTextMax];
    std::strcpy(buffer, text);
    if (!QELXMLUTILSUtils_trim(buffer)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "trim string");
        return 0;
    }
    // Blank text counts as a mask with no bits, not as an error. This is decided before the loop
    // because an empty part inside the loop is an unknown name.
    if (buffer[0] == '\0') {
        *mask = 0;
        return 1;
    }
    DDS_UnsignedLong result = 0;
    char *part = buffer;
    while (part != nullptr) {
        // The rest is taken before the part is compared, since the cut also ends the part. A
        // trailing bar yields one more, empty part, so "STDIO|" is refused.
        char *rest = ROUTERXmlUtils_separateFirstElementFromMask(part);
        if (!QELXMLUTILSUtils_trim(part)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "trim string");
        }
        bool known = false;
        for (const auto &entry : kThreadKinds) {
            if (strcasecmp(part, entry.name) == 0) {
                result |= entry.bit;
                known = true;
                break;
            }
        }
        if (!known) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "mask value");
            return 0;
        }
        part = rest;
    }
    *mask = result;
    return 1;
}

// Goes through an int because the string helper does not write a DDS_Boolean. `value` keeps its
// old content when the text is rejected.
int ROUTERXmlBoolean_getValue(const QELXMLUTILSObject *element, DDS_Boolean *value) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, value, return 0);
    int parsed = 0;
    if (!REDAString_strToBoolean(QELXMLUTILSObject_getText(element), &parsed)) {
        logParseFailure(element);
        return 0;
    }
    *value = parsed != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    return 1;
}

// Adds the element to the error report of ROUTERXmlUtils_strToInt. Unlike the boolean reader, text
// that does not parse leaves 0 in `value`, because that function clears its output.
int ROUTERXmlInt_getValue(const QELXMLUTILSObject *element, DDS_Long *value) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, value, return 0);
    if (!ROUTERXmlUtils_strToInt(value, QELXMLUTILSObject_getText(element))) {
        logParseFailure(element);
        return 0;
    }
    return 1;
}

// Reads the `sec` and `nanosec` children. A missing or empty child counts as 0, so an element with
// just <sec>5</sec> gives 5 seconds and 0 nanoseconds.
int ROUTERXmlDuration_getValue(const QELXMLUTILSObject *element, DDS_Duration_t *value) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, value, return 0);
    const QELXMLUTILSObject *sec = QELXMLUTILSObject_getFirstChildWithTag(element, "sec");
    const QELXMLUTILSObject *nanosec = QELXMLUTILSObject_getFirstChildWithTag(element, "nanosec");
    const char *secText = sec != nullptr ? QELXMLUTILSObject_getText(sec) : "";
    const char *nanosecText = nanosec != nullptr ? QELXMLUTILSObject_getText(nanosec) : "";
    // One context serves both conversions; a failed `sec` returns at once, so its error flag
    // cannot be mistaken for one from `nanosec`.
    struct DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    if (*secText == '\0') {
        value->sec = 0;
    } else {
        const DDS_Long parsed = DDS_XMLHelper_str_to_int(secText, &context);
        if (context.error) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_STRING_FORMAT_ss, "sec", secText);
            return 0;
        }
        value->sec = parsed;
    }
    if (*nanosecText == '\0') {
        value->nanosec = 0;
    } else {
        const DDS_UnsignedLong parsed = DDS_XMLHelper_str_to_unsigned_int(nanosecText, &context);
        // `sec` has already been stored at this point, so after a 0 result the duration must not
        // be used as a whole.
        if (context.error) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_STRING_FORMAT_ss, "nanosec", nanosecText);
            return 0;
        }
        value->nanosec = parsed;
    }
    return 1;
}

// Null is the normal answer for an element without this child, so callers have to handle it.
QELXMLUTILSObject *ROUTERXmlObject_getDomainId(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    return QELXMLUTILSObject_getFirstChildWithTag(element, "domain_id");
}

QELXMLUTILSObject *ROUTERXmlObject_getEnabled(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    return QELXMLUTILSObject_getFirstChildWithTag(element, "enabled");
}

// A missing attribute is a success that leaves `enabled` untouched. The caller must therefore set
// its default before the call.
int ROUTERXmlObject_getEnabledAttribute(const QELXMLUTILSObject *element, DDS_Boolean *enabled) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, enabled, return 0);
    const char *text = QELXMLUTILSObject_getAttribute(element, "enabled");
    if (text == nullptr) {
        return 1;
    }
    int parsed = 0;
    if (!REDAString_strToBoolean(text, &parsed)) {
        ROUTERLog_exception(SUBMODULE, QELXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_VALUE_FAILURE_ds,
                            QELXMLUTILSObject_getLineNumber(element), text);
        return 0;
    }
    *enabled = parsed != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    return 1;
}

// Drops the first component of the qualified name: "::Service::Route::Session" gives
// "Route::Session". A name with a single component has nothing to drop and comes back without its
// leading colons. The result points into the string obtained from the element, so it must not be
// freed.
const char *ROUTERXmlObject_getFullyQualifiedNameRelativeToService(QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    const char *name = QELXMLUTILSObject_getFullyQualifiedName(element);
    if (name == nullptr) {
        return nullptr;
    }
    if (std::strncmp(name, "::", 2) == 0) {
        name += 2;
    }
    const char *next = std::strstr(name, "::");
    return next != nullptr ? next + 2 : name;
}

// The parser sits in the user data of the document root, so this works from any depth of the tree,
// provided that the root's user data holds nothing else. A null result means that no parser is
// attached.
struct ROUTERCfgFileParser *ROUTERXmlObject_getXmlSupport(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    return static_cast<struct ROUTERCfgFileParser *>(
        QELXMLUTILSObject_getUserData(QELXMLUTILSObject_getRoot(element)));
}

// `element` is the update copy and `target` the live element. The link is stored with the parser,
// not written into either element.
int ROUTERXmlObject_setUpdateTarget(QELXMLUTILSObject *element, QELXMLUTILSObject *target) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, target, return 0);
    struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(element);
    // The record goes to the parser found from the copy's root, so a target in another document is
    // refused. The order matters: the parser has to be known before it is used.
    if (parser == nullptr ||
        QELXMLUTILSObject_getRoot(element) != QELXMLUTILSObject_getRoot(target) ||
        !ROUTERCfgFileParser_setUpdateTarget(parser, element, target)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set update target attribute");
        return 0;
    }
    return 1;
}

// Changes `live` in place and leaves `update` as it is, matching by the `name` attribute. The last
// argument is the length of `matchedAttributes` and must follow it if an entry is added.
int ROUTERXmlObject_mergeUpdate(QELXMLUTILSObject *live, const QELXMLUTILSObject *update) {
    static const char *const matchedAttributes[] = {"name"};
    return QELXMLUTILSUtils_updateObject(live, update, matchedAttributes, 1);
}

// Null covers two cases: the document has no parser, or the element was not recorded as an update
// copy.
QELXMLUTILSObject *ROUTERXmlObject_getUpdateTarget(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    const struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(element);
    return parser != nullptr ? ROUTERCfgFileParser_getUpdateTarget(parser, element) : nullptr;
}

// Goes from the copy to its live element and returns the object attached there. A live element
// without user data also gives null, so null does not prove that there is no target.
void *ROUTERXmlObject_getUpdateTargetExtensionObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    QELXMLUTILSObject *target = ROUTERXmlObject_getUpdateTarget(element);
    return target != nullptr ? QELXMLUTILSObject_getUserData(target) : nullptr;
}

// Checks the kind of the referenced element, not that it exists: a name that cannot be found gives
// 1. Callers that need the reference to resolve must look it up themselves.
int ROUTERXmlObject_checkReferencedObject(const QELXMLUTILSObject *element,
                                          const char *referencedName, const char *expectedTag) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, referencedName, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, expectedTag, return 0);
    const QELXMLUTILSObject *found =
        QELXMLUTILSObject_lookUp(QELXMLUTILSObject_getRoot(element), referencedName);
    if (found == nullptr) {
        return 1;
    }
    const char *tag = QELXMLUTILSObject_getTagName(found);
    if (std::strstr(tag, "java_") != nullptr && std::strlen(tag) > 5) {
        tag += 5;
    }
    if (std::strcmp(tag, expectedTag) == 0) {
        return 1;
    }
    ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_WITH_TAG_NOT_PRESENT_ss,
                        referencedName, expectedTag);
    return 0;
}

void ROUTERXmlUtils_removeDdsXmlObject(DDS_XMLObject *parent, DDS_XMLObject *child) {
    ROUTERLog_preconditionNull(SUBMODULE, parent, return );
    ROUTERLog_preconditionNull(SUBMODULE, child, return );
    DDS_XMLObject_remove_child(parent, child);
}

void ROUTERXmlUtils_deleteDdsXmlObject(DDS_XMLParser *parser, DDS_XMLObject *object) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return );
    ROUTERLog_preconditionNull(SUBMODULE, object, return );
    // Detaching comes before the release, so the parent does not keep a pointer to freed memory.
    // An object without a parent goes straight to the release.
    if (DDS_XMLObject *parent = DDS_XMLObject_get_parent(object)) {
        ROUTERXmlUtils_removeDdsXmlObject(parent, object);
    }
    DDS_XMLParser_free_dom(parser, object);
}

// Stores the choice as "1" or "0", the form that ROUTERXmlUtils_canSave compares against.
int ROUTERXmlUtils_addSavePI(QELXMLUTILSObject *element, int save) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!QELXMLUTILSObject_addProcessingInstruction(element, ROUTER_XML_SUPPORT_SAVE_PI_TARGET,
                                                    save ? "1" : "0")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "save processing instruction");
        return 0;
    }
    return 1;
}

int ROUTERXmlUtils_canSave(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const char *text =
        QELXMLUTILSObject_lookUpProcessingInstruction(element, ROUTER_XML_SUPPORT_SAVE_PI_TARGET);
    // Saving is the default: an element without the instruction is written, and one that has it is
    // written only if the text is exactly "1".
    return text == nullptr || std::strcmp(text, "1") == 0;
}

// Writes either an opening or a closing tag in one call. ROUTER_XML_SAVE_OPEN selects the opening
// tag, and a call without that flag writes the closing one, so the two cannot be combined.
void ROUTERXmlObject_saveElementTag(const QELXMLUTILSObject *element,
                                    struct QELXMLSaveContext *context, int flags) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    ROUTERLog_preconditionNull(SUBMODULE, context, return );
    const char *tag = QELXMLUTILSObject_getTagName(element);
    if (flags & ROUTER_XML_SAVE_OPEN) {
        QELXMLSaveContext_indent(context);
        QELXMLSaveContext_write(context, "<");
        QELXMLSaveContext_write(context, tag);
        // Declares the xsi prefix on the dds element, which attributes written with that prefix
        // need to be understood when the document is read again.
        if (std::strcmp(tag, "dds") == 0) {
            QELXMLSaveContext_write(context,
                                    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
        }
        writeAttributes(element, context);
        // The depth goes up here and comes down with ROUTER_XML_SAVE_INDENT_CLOSE. An opening with
        // children must be paired with such a closing, or what follows is indented wrongly.
        if (flags & ROUTER_XML_SAVE_CHILDREN) {
            QELXMLSaveContext_write(context, ">\n");
            ++context->depth;
        } else if (flags & ROUTER_XML_SAVE_EMPTY) {
            QELXMLSaveContext_write(context, "/>\n");
        } else {
            // No line break here, because the text follows directly and a break would become part
            // of it.
            QELXMLSaveContext_write(context, ">");
        }
        return;
    }
    // The depth is lowered before indenting, so that the closing tag lines up with its opening
    // tag.
    if (flags & ROUTER_XML_SAVE_INDENT_CLOSE) {
        --context->depth;
        QELXMLSaveContext_indent(context);
    }
    QELXMLSaveContext_write(context, "</");
    QELXMLSaveContext_write(context, tag);
    QELXMLSaveContext_write(context, ">\n");
}

// Writes an element in one of three forms: with children, with text, or as an empty tag. An
// element a holding a child b with text x comes out as <a>, then an indented <b>x</b>, then </a>
// on its own line.
void ROUTERXmlObject_save(const QELXMLUTILSObject *element, struct QELXMLSaveContext *context) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    ROUTERLog_preconditionNull(SUBMODULE, context, return );
    // Returning here drops the whole subtree, so descendants are left out whatever their own
    // instruction says.
    if (!ROUTERXmlUtils_canSave(element)) {
        return;
    }
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
    const char *text = QELXMLUTILSObject_getText(element);
    // Children take precedence over text: the element's own text is looked at only when it has no
    // child.
    if (child != nullptr) {
        ROUTERXmlObject_saveElementTag(element, context,
                                       ROUTER_XML_SAVE_OPEN | ROUTER_XML_SAVE_CHILDREN);
        for (; child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
            ROUTERXmlObject_save(child, context);
        }
        ROUTERXmlObject_saveElementTag(element, context,
                                       ROUTER_XML_SAVE_CLOSE | ROUTER_XML_SAVE_INDENT_CLOSE);
    } else if (text != nullptr && *text != '\0') {
        ROUTERXmlObject_saveElementTag(element, context, ROUTER_XML_SAVE_OPEN);
        QELXMLSaveContext_writeEscapedText(context, text);
        ROUTERXmlObject_saveElementTag(element, context, ROUTER_XML_SAVE_CLOSE);
    } else {
        ROUTERXmlObject_saveElementTag(element, context,
                                       ROUTER_XML_SAVE_OPEN | ROUTER_XML_SAVE_EMPTY);
    }
}

QELXMLUTILSObject *ROUTERXmlProperty_lookUpElement(const QELXMLUTILSObject *property,
                                                   const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, property, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    return QELXMLUTILSUtils_lookUpProperty(property, name);
}

// Adds the name and value pairs under `property` to `properties`. It stops at the first pair that
// cannot be added, and the pairs before it stay in place. A property element without children is a
// success that adds nothing.
int ROUTERXmlProperty_parseWithOverride(const QELXMLUTILSObject *property,
                                        struct QEL_RoutingServiceProperties *properties,
                                        int override) {
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return 0);
    const QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChild(property);
    if (item == nullptr) {
        return 1;
    }
    // The pairs may sit directly under the property or inside one `value` wrapper; with a wrapper,
    // the walk starts one level lower. An empty wrapper leads to null and the loop does not run.
    if (std::strcmp(QELXMLUTILSObject_getTagName(item), "value") == 0) {
        item = QELXMLUTILSObject_getFirstChild(item);
    }
    for (; item != nullptr; item = QELXMLUTILSObject_getNextSibling(item)) {
        const QELXMLUTILSObject *name = QELXMLUTILSObject_getFirstChildWithTag(item, "name");
        const QELXMLUTILSObject *value = QELXMLUTILSObject_getFirstChildWithTag(item, "value");
        // A pair that lacks a `name` or `value` child is passed on with an empty string in its
        // place.
        const char *nameText = name != nullptr ? QELXMLUTILSObject_getText(name) : "";
        const char *valueText = value != nullptr ? QELXMLUTILSObject_getText(value) : "";
        if (!QEL_RoutingServiceProperties_assert_w_override(properties, nameText, valueText,
                                                            override)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "property");
            return 0;
        }
    }
    return 1;
}

int ROUTERXmlProperty_parse(const QELXMLUTILSObject *property,
                            struct QEL_RoutingServiceProperties *properties) {
    return ROUTERXmlProperty_parseWithOverride(property, properties, 1);
}

int ROUTERXmlProperty_parseNoOverride(const QELXMLUTILSObject *property,
                                      struct QEL_RoutingServiceProperties *properties) {
    return ROUTERXmlProperty_parseWithOverride(property, properties, 0);
}

// Prepares a walk over the children of `parent`, followed by those of `base`. `base` may be null,
// which limits the walk to the element's own children.
void ROUTERXmlObjectChildIterator_begin(struct ROUTERXmlObjectChildIterator *self,
                                        const QELXMLUTILSObject *base,
                                        const QELXMLUTILSObject *parent) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, parent, return );
    self->parent = parent;
    self->nextChild = QELXMLUTILSObject_getFirstChild(parent);
    self->baseNextChild = base != nullptr ? QELXMLUTILSObject_getFirstChild(base) : nullptr;
}

QELXMLUTILSObject *ROUTERXmlObjectChildIterator_next(struct ROUTERXmlObjectChildIterator *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The children of `parent` come first; those of `base` are considered once these have run out.
    if (self->nextChild != nullptr) {
        QELXMLUTILSObject *child = self->nextChild;
        // The position moves on before the child is handed out, so the caller may detach that
        // child without losing its place.
        self->nextChild = QELXMLUTILSObject_getNextSibling(child);
        return child;
    }
    while (self->baseNextChild != nullptr) {
        QELXMLUTILSObject *candidate = self->baseNextChild;
        self->baseNextChild = QELXMLUTILSObject_getNextSibling(candidate);
        const char *name = QELXMLUTILSObject_getName(candidate);
        if (name != nullptr && QELXMLUTILSObject_getChildWithName(self->parent, name) != nullptr) {
            continue;
        }
        if (QELXMLUTILSObject_getFirstChildWithTag(
                self->parent, QELXMLUTILSObject_getTagName(candidate)) != nullptr) {
            continue;
        }
        return candidate;
    }
    // Both positions are null by now, so further calls keep returning null.
    return nullptr;
}

// Gives an unnamed element a name made from its tag and its position among siblings with the same
// tag. The third domain_route under a parent becomes "DomainRoute3". An existing name is left
// alone.
void ROUTERXmlUtils_setAutoName(QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    if (QELXMLUTILSObject_getName(element) != nullptr) {
        return;
    }
    const char *tag = QELXMLUTILSObject_getTagName(element);
    long long count = 0;
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    if (parent != nullptr) {
        // Counts the siblings before this element, including those that already have a name, so
        // the number reflects the position in the document at the time of the call. The first one
        // has a count of 0 and gets the number 1.
        for (const QELXMLUTILSObject *sibling = QELXMLUTILSObject_getFirstChildWithTag(parent, tag);
             sibling != nullptr && sibling != element;
             sibling = QELXMLUTILSObject_getNextSiblingWithTag(sibling, tag)) {
            ++count;
        }
    }
    ROUTERLog_precondition(SUBMODULE, count >= 0x7FFFFFFF, return );
    std::string name;
    bool upper = true;
    for (const char *c = tag; *c != '\0'; ++c) {
        // An underscore is dropped and makes the next character upper case; `upper` starts as true
        // so that the first letter is raised too.
        if (*c == '_') {
            upper = true;
            continue;
        }
        // toupper() is undefined for negative values, which a plain char can hold, hence the step
        // through unsigned char.
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    name += std::to_string(count + 1);
    if (name.size() >= 256) {
        name.resize(255);
    }
    QELXMLUTILSObject_setName(element, name.c_str());
}

// Fills in the product version first and then lets the `version` attribute replace major, minor
// and release. The revision comes from the product in either case. Without the attribute, or with
// one that cannot be read, the product version stands.
void ROUTERXmlUtils_getVersion(const QELXMLUTILSObject *element,
                               struct QEL_RoutingServiceVersion *version) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    ROUTERLog_preconditionNull(SUBMODULE, version, return );
    const struct DDS_ProductVersion_t product = VOXA_Config_Version_get_product_version();
    version->major = product.major;
    version->minor = product.minor;
    version->release = product.release;
    version->revision = product.revision;
    const char *text = QELXMLUTILSObject_getAttribute(element, "version");
    if (text == nullptr) {
        return;
    }
    // Starts from the product's numbers so that parts missing in the text keep them: "6.1" sets
    // major 6 and minor 1 and leaves the product's release.
    int parts[3] = {version->major, version->minor, version->release};
    errno = 0;
    const int read = std::sscanf(text, "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    // One number is enough to be accepted. The result goes to `parts`, not straight to `version`,
    // so a rejected attribute changes nothing.
    if (errno != 0 || read < 1) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss,
                            QELXMLUTILSObject_getLineNumber(element),
                            QELXMLUTILSObject_getTagName(element),
                            "invalid value in attribute 'version'");
        return;
    }
    version->major = parts[0];
    version->minor = parts[1];
    version->release = parts[2];
}

} // extern "C"
