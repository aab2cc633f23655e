/* The DDS XML parser's message catalogue. The suffix of a name lists the arguments of its
 * template (s: string, d: int), in order. Messages are logged with QEL_LOG_MODULE_XML. */
#ifndef ddsxml_Messages_h
#define ddsxml_Messages_h

#include "log/Messages.h"

/* Each entry pairs a message name with its template, and whatever macro is passed as X decides
   what the pair becomes. Nothing separates the entries, so X must supply its own terminator. Every
   entry but the last needs the trailing backslash, or the list ends early. Variants of one message
   can differ in more than the file: QELXML_LOG_PARSER_ILLEGAL_VALUE_ds takes line and tag, while
   the sdss form takes file, line, value and tag, so "a.xml", 12, "x", "depth" gives: a.xml:12:
   illegal value "x" for <depth>. */
#define QELXML_MESSAGES(X)                                                                         \
    X(QELXML_LOG_PARSER_PARSE_FAILURE_ds, "parse failure at line %d: %s")                          \
    X(QELXML_LOG_PARSER_PARSE_FAILURE_dss, "parse failure at line %d, element <%s>: %s")           \
    X(QELXML_LOG_PARSER_PARSE_FAILURE_sdss, "%s:%d: element <%s>: %s")                             \
    X(QELXML_LOG_PARSER_PARSE_FILE_FAILURE_s, "parse failure of file \"%s\"")                      \
    X(QELXML_LOG_PARSER_UNEXPECTED_TAG_FAILURE_ds, "line %d: unexpected tag <%s>")                 \
    X(QELXML_LOG_PARSER_UNEXPECTED_ATTRIBUTE_VALUE_FAILURE_ds,                                     \
      "line %d: unexpected attribute value \"%s\"")                                                \
    X(QELXML_LOG_PARSER_ILLEGAL_VALUE_ds, "line %d: illegal value for <%s>")                       \
    X(QELXML_LOG_PARSER_UNEXPECTED_TEXT_FAILURE_ds, "line %d: unexpected text <%s>")               \
    X(QELXML_LOG_PARSER_ILLEGAL_VALUE_sdss, "%s:%d: illegal value \"%s\" for <%s>")                \
    X(QELXML_LOG_PARSER_UNKNOWN_ELEMENT_sdsss,                                                     \
      "%s:%d: element <%s> is unknown in <%s>; allowed there: %s")                                 \
    X(QELXML_LOG_PARSER_MISSING_ATTRIBUTE_sdss, "%s:%d: element <%s> needs attribute \"%s\"")      \
    X(QELXML_LOG_PARSER_ALREADY_EXISTS_sdss, "%s:%d: <%s> \"%s\" already exists")                  \
    X(QELXML_LOG_PARSER_BASE_NOT_FOUND_sds, "%s:%d: base \"%s\" not found")                        \
    X(QELXML_LOG_PARSER_BASE_CYCLE_s, "base_name chain of \"%s\" is circular or too deep")         \
    X(QELXML_LOG_PARSER_TYPE_NOT_FOUND_sds, "%s:%d: type \"%s\" not found")                        \
    X(QELXML_LOG_PARSER_BAD_TYPE_sdss, "%s:%d: type <%s> \"%s\" cannot be built")                  \
    X(QELXML_LOG_PARSER_PROFILE_NOT_FOUND_s, "QoS profile \"%s\" not found")                       \
    X(QELXML_LOG_PARSER_EXTENSION_EXISTS_s, "an extension class for <%s> is already registered")

#ifdef __cplusplus
extern "C" {
#endif

/* Expands the list once with the declaring macro, so a new entry above is declared without further
   edits here. It stands inside the extern "C" block to give the declared names C linkage in C++ as
   well. */
QELXML_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* ddsxml_Messages_h */
