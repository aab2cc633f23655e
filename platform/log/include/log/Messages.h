/* The common message catalogue shared by every module. The suffix of a name lists the arguments
 * of its template (s: string, d: int, X: hexadecimal unsigned, L: unsigned long long). */
#ifndef log_Messages_h
#define log_Messages_h

#include "log/Log.h"

/* Holds the names and printf templates of the common messages in one list, from which the
   declarations and the definitions are both produced. The list calls its macro parameter X once
   per entry with a name and a template; this header passes a macro that declares, and a source
   file passes QEL_LOG_DEFINE_MESSAGE. An entry added here is therefore declared and defined
   together, with no second list to keep in step. The logger hands a template to vsnprintf with the
   caller's arguments, so changing the conversions of an entry means changing its callers too. */
#define QEL_LOG_COMMON_MESSAGES(X)                                                                 \
    X(QEL_LOG_EMPTY_TEMPLATE, "%s")                                                                \
    X(QEL_LOG_ANY_s, "%s")                                                                         \
    X(QEL_LOG_ANY_ss, "%s%s")                                                                      \
    X(QEL_LOG_ANY_FAILURE_s, "%s failure")                                                         \
    X(QEL_LOG_ANY_FAILURE_ss, "%s%s failure")                                                      \
    X(QEL_LOG_INIT_FAILURE_s, "%s initialization failure")                                         \
    X(QEL_LOG_CREATION_FAILURE_s, "%s creation failure")                                           \
    X(QEL_LOG_CREATE_s, "create %s")                                                               \
    X(QEL_LOG_DELETE_s, "delete %s")                                                               \
    X(QEL_LOG_STOP_s, "stop %s")                                                                   \
    X(QEL_LOG_GET_FAILURE_s, "get %s failure")                                                     \
    X(QEL_LOG_GET_FAILURE_ss, "get %s%s failure")                                                  \
    X(QEL_LOG_ADD_FAILURE_s, "add %s failure")                                                     \
    X(QEL_LOG_REMOVE_FAILURE_s, "remove %s failure")                                               \
    X(QEL_LOG_DESTRUCTION_FAILURE_s, "%s destruction failure")                                     \
    X(QEL_LOG_ASSERT_FAILURE_s, "assert %s failure")                                               \
    X(QEL_LOG_INVALID_s, "invalid %s")                                                             \
    X(QEL_LOG_BAD_PARAMETER_s, "bad parameter %s")                                                 \
    X(QEL_LOG_NULL_OBJECT, "null object")                                                          \
    X(QEL_LOG_ALREADY_INITIALIZED_s, "%s already initialized")                                     \
    X(QEL_LOG_ALREADY_DESTROYED_s, "%s already destroyed")                                         \
    X(QEL_LOG_TIMEOUT_EXPIRED_s, "timeout expired: %s")                                            \
    X(QEL_LOG_BAD_STRING_FORMAT_ss, "bad string format for %s: %s")                                \
    X(QEL_LOG_UNEXPECTED_EXCEPTION, "unexpected exception")                                        \
    X(QEL_LOG_NOT_SUPPORTED_CONTACT_SUPPORT_s, "%s is not supported")                              \
    X(QEL_LOG_OS_FAILURE_sXs, "%s: OS error 0x%X: %s")                                             \
    X(QEL_LOG_SEMAPHORE_TAKE_FAILURE, "semaphore take failure")                                    \
    X(QEL_LOG_SEMAPHORE_GIVE_FAILURE, "semaphore give failure")                                    \
    X(QEL_LOG_PARSER_FAILURE_s, "parse failure: %s")                                               \
    X(QEL_LOG_PARSER_FAILURE_ss, "parse failure: %s: %s")                                          \
    X(QEL_LOG_PARSER_ARGUMENT_MISSING_s, "missing argument for %s")                                \
    X(QEL_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_s, "numeric conversion failure: %s")               \
    X(QEL_LOG_PARSER_VALUE_OUT_OF_RANGE_s, "value out of range: %s")                               \
    X(QEL_LOG_FAILURE_TEMPLATE, "Failed to %s")                                                    \
    X(QEL_LOG_CONFIG_FAILURE_TEMPLATE, "Configuration failure: %s")                                \
    X(QEL_LOG_SETTING_TEMPLATE, "Setting %s")                                                      \
    X(QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, "Insufficient space: %s")                       \
    X(QEL_LOG_FAILED_TO_ADD_TEMPLATE, "Failed to add %s")                                          \
    X(QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Failed to allocate %s")                                \
    X(QEL_LOG_FAILED_TO_ASSERT_TEMPLATE, "Failed to assert %s")                                    \
    X(QEL_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, "Failed to close file %s")                            \
    X(QEL_LOG_FAILED_TO_COPY_TEMPLATE, "Failed to copy %s")                                        \
    X(QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "Failed to create %s")                                    \
    X(QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "Failed to delete %s")                                    \
    X(QEL_LOG_FAILED_TO_DESTROY_TEMPLATE, "Failed to destroy %s")                                  \
    X(QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, "Failed to enable %s")                                    \
    X(QEL_LOG_FAILED_TO_ENCODE_TEMPLATE, "Failed to encode %s")                                    \
    X(QEL_LOG_FAILED_TO_FIND_TEMPLATE, "Failed to find %s")                                        \
    X(QEL_LOG_FAILED_TO_GET_TEMPLATE, "Failed to get %s")                                          \
    X(QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Failed to initialize %s")                            \
    X(QEL_LOG_FAILED_TO_LOCK_TEMPLATE, "Failed to lock %s")                                        \
    X(QEL_LOG_FAILED_TO_PARSE_TEMPLATE, "Failed to parse %s")                                      \
    X(QEL_LOG_FAILED_TO_REGISTER_TEMPLATE, "Failed to register %s")                                \
    X(QEL_LOG_FAILED_TO_REMOVE_TEMPLATE, "Failed to remove %s")                                    \
    X(QEL_LOG_FAILED_TO_SET_TEMPLATE, "Failed to set %s")                                          \
    X(QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Failed to unlock %s")                                    \
    X(QEL_LOG_PRECONDITION_FAILURE_s, "precondition failure: %s")

#ifdef __cplusplus
extern "C" {
#endif

/* Turns one entry into a declaration: X(QEL_LOG_CREATE_s, "create %s") becomes extern const struct
   QELLogMessage QEL_LOG_CREATE_s; and the template is dropped. The format parameter has to stay
   although the body ignores it, since the list passes two arguments to whatever macro it is given.
   The semicolon belongs to the body because the list puts nothing between its entries. The extern
   matters to the definitions as well: in C++ a const object at namespace scope has internal
   linkage unless an earlier declaration says otherwise, so the defining file must see this
   declaration first or other files would fail to link. */
#define QEL_LOG_DECLARE_MESSAGE(name, format) extern const struct QELLogMessage name;
/* The expansion stands inside extern "C" so that C and C++ sources refer to the same symbols; the
   definitions need the same linkage. As it only declares, any number of files may include it. A
   name listed twice would pass here, because an extern declaration may be repeated, but would fail
   to compile as two definitions in the defining file. Two entries may share a template, as
   QEL_LOG_EMPTY_TEMPLATE and QEL_LOG_ANY_s do with "%s": they remain separate objects, each
   carrying its own name as a string. */
QEL_LOG_COMMON_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

/* Defines the messages of a catalogue in one source file. */
#define QEL_LOG_DEFINE_MESSAGE(name, format) const struct QELLogMessage name = {#name, format, 0};

#endif /* log_Messages_h */
