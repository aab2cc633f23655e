/* The XML utilities' message catalogue. The suffix of a name lists the arguments of its template
 * (s: string, d: int), in order. Messages are logged with QEL_LOG_MODULE_XMLUTILS. */
#ifndef xml_Messages_h
#define xml_Messages_h

#include "log/Messages.h"

/* Keeps message names and their printf-style templates together in one table that produces nothing
   until it is expanded. The caller passes a macro as X, which is applied to each name and template
   pair in turn, so one list can generate different code for different uses. The conversions in a
   template must follow the suffix of its name in type and order: with sds, the arguments "a.xml",
   12 and "bad" turn "%s:%d: %s" into "a.xml:12: bad". Changing a template's arguments therefore
   means renaming the message and adapting its callers. Each row except the last needs its trailing
   backslash, and a double-slash comment inside would swallow the rows after it. */
#define QELXMLUTILS_MESSAGES(X)                                                                    \
    X(QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_ds, "parse failure at line %d, element <%s>")           \
    X(QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss, "parse failure at line %d, element <%s>: %s")      \
    X(QELXMLUTILS_LOG_PARSER_PARSE_WARNING_dss, "warning at line %d, element <%s>: %s")            \
    X(QELXMLUTILS_LOG_PARSER_LOAD_FILE_s, "load file \"%s\"")                                      \
    X(QELXMLUTILS_LOG_PARSER_LOAD_URL_GROUP_s, "load URL group \"%s\"")                            \
    X(QELXMLUTILS_LOG_PARSER_FILE_NOT_FOUND_s, "file \"%s\" not found")                            \
    X(QELXMLUTILS_LOG_PARSER_EMPTY_URL_GROUP_s, "URL group \"%s\" names no file")                  \
    X(QELXMLUTILS_LOG_PARSER_ERROR_sds, "%s:%d: %s")                                               \
    X(QELXMLUTILS_LOG_PARSER_MORE_ERRORS_d, "%d more errors not shown")                            \
    X(QELXMLUTILS_LOG_PARSER_ENTITY_ALREADY_EXISTS_ds,                                             \
      "line %d: an entity named \"%s\" already exists")                                            \
    X(QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s, "entity \"%s\" not found")                        \
    X(QELXMLUTILS_LOG_PARSER_ENTITY_WITH_TAG_NOT_PRESENT_ss,                                       \
      "entity \"%s\" is not present with tag <%s>")                                                \
    X(QELXMLUTILS_LOG_PARSER_ENTITY_REFERENCE_NOT_FOUND_dss,                                       \
      "line %d: referenced entity \"%s\" (%s) not found")                                          \
    X(QELXMLUTILS_LOG_PARSER_DEPRECATED_TAG_ss, "tag <%s> is deprecated, use <%s> instead")        \
    X(QELXMLUTILS_LOG_PARSER_ATTR_DEFAULT_VALUE_dss,                                               \
      "line %d: attribute \"%s\" not set, using \"%s\"")                                           \
    X(QELXMLUTILS_LOG_REGISTER_DEFINITION_FAILURE_s, "register definition \"%s\" failure")         \
    X(QELXMLUTILS_LOG_VALIDATOR_SCHEMA_FAILURE_s, "schema compilation failure: %s")                \
    X(QELXMLUTILS_LOG_VALIDATOR_ERROR_sds, "%s:%d: %s")                                            \
    X(QELXMLUTILS_LOG_VALIDATOR_UNKNOWN_ROOT_s, "no validation root for tag <%s>")                 \
    X(QELXMLUTILS_LOG_VALIDATOR_VALIDATE_ENTITY_FAILURE_s, "validation of <%s> failure")           \
    X(QELXMLUTILS_LOG_VALIDATOR_VALIDATE_FILE_FAILURE_s, "validation of file \"%s\" failure")      \
    X(QELXMLUTILS_LOG_TRANSFORMER_STYLESHEET_FAILURE_s, "stylesheet failure: %s")                  \
    X(QELXMLUTILS_LOG_TRANSFORMER_ERROR_s, "transformation error: %s")                             \
    X(QELXMLUTILS_LOG_TRANSFORMER_TRANSFORM_FAILURE_ss, "transformation of %s into %s failure")    \
    X(QELXMLUTILS_LOG_EXPANSOR_UNDEFINED_VARIABLE_sds, "%s:%d: variable \"%s\" is not defined")    \
    X(QELXMLUTILS_LOG_EXPANSOR_MALFORMED_REFERENCE_sds,                                            \
      "%s:%d: malformed variable reference in \"%s\"")                                             \
    X(QELXMLUTILS_LOG_INVALID_NAME_s, "\"%s\" is not a valid XML name")                            \
    X(QELXMLUTILS_LOG_INVALID_TEXT_s, "text is not valid XML character data: \"%s\"")              \
    X(QELXMLUTILS_LOG_UPDATE_REMOVES_OBJECT_ds,                                                    \
      "line %d: update would remove element <%s>, which holds a configuration object")             \
    X(QELXMLUTILS_LOG_SAVE_FAILURE_s, "save failure: %s")

#ifdef __cplusplus
extern "C" {
#endif

/* Applies QEL_LOG_DECLARE_MESSAGE, with the name and template as its two arguments, to every row,
   so a row added to the table is picked up here without a second edit. No semicolon stands between
   the rows or after this call, so the macro itself has to supply whatever ends each declaration.
   The expansion sits inside the extern "C" block so that C and C++ sources including this header
   agree on the linkage of the names it declares. */
QELXMLUTILS_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* xml_Messages_h */
