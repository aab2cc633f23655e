/* Records every plug-in operation of the routing engine exchanges with the engine: property
 * lists, stream and type information, the error environment and the version record.
 *
 * Contract of every function below: they work on the caller's records only, take no lock (one
 * thread per record at a time) and never throw. A DDS_Boolean is DDS_BOOLEAN_TRUE on success
 * and DDS_BOOLEAN_FALSE on failure, a pointer NULL on failure. A NULL list given to the property
 * functions is a failed precondition (logged); the stream information, environment and version
 * functions take NULL as each says, without a log. Memory of these records comes from the OS
 * layer's heap and the DDS string functions, or the C library where said. */
#ifndef qel_routing_Infrastructure_h
#define qel_routing_Infrastructure_h

#include <stdarg.h>

#include "qel/dds/DdsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Property lists ---------------------------------------------------------------------- */

struct QEL_RoutingServiceNameValue {
    char *name;
    void *value; /* a string when the list holds strings */
};

/* An ordered list of name/value pairs. Names are owned by the list; values too when
 * `string_values` is true, otherwise they are pointers the list only carries. */
struct QEL_RoutingServiceProperties {
    struct QEL_RoutingServiceNameValue *properties;
    DDS_Long count;
    DDS_Boolean string_values;
};

/**
 * @brief Makes `*self` an empty list of string values (whatever it held is not freed).
 * @retval DDS_BOOLEAN_TRUE  done.
 * @retval DDS_BOOLEAN_FALSE `self` is NULL.
 */
DDS_Boolean QEL_RoutingServiceProperties_initialize(struct QEL_RoutingServiceProperties *self);
/**
 * @brief Frees the entries (and the values the list owns) and leaves the list empty.
 */
void QEL_RoutingServiceProperties_finalize(struct QEL_RoutingServiceProperties *self);
/**
 * @brief Appends an entry with copies of `name` and, in a list of string values, of `value`;
 *        names may repeat.
 * @retval DDS_BOOLEAN_TRUE  appended.
 * @retval DDS_BOOLEAN_FALSE out of memory (logged) or a NULL argument; the list is unchanged.
 */
DDS_Boolean QEL_RoutingServiceProperties_add(struct QEL_RoutingServiceProperties *self,
                                             const char *name, const void *value);
/**
 * @brief Replaces (when `override_value` is non-zero) or keeps the value of the first entry
 *        whose name equals `name` ignoring case; appends the entry when there is none.
 * @retval DDS_BOOLEAN_TRUE  the entry holds the value (or kept its own).
 * @retval DDS_BOOLEAN_FALSE out of memory (logged, the entry unchanged) or a NULL argument.
 */
DDS_Boolean
QEL_RoutingServiceProperties_assert_w_override(struct QEL_RoutingServiceProperties *self,
                                               const char *name, const void *value,
                                               DDS_Long override_value);
/**
 * @brief QEL_RoutingServiceProperties_assert_w_override with the override.
 */
DDS_Boolean QEL_RoutingServiceProperties_assert(struct QEL_RoutingServiceProperties *self,
                                                const char *name, const void *value);
struct DDS_Property_t;
/**
 * @brief Appends the middleware property's name and value, as QEL_RoutingServiceProperties_add.
 */
DDS_Boolean QEL_RoutingServiceProperties_addProperty(struct QEL_RoutingServiceProperties *self,
                                                     const struct DDS_Property_t *property);
struct QELXMLUTILSPropertyList;
/**
 * @brief Appends every pair of the XML utilities' list in order.
 * @retval DDS_BOOLEAN_TRUE  all appended.
 * @retval DDS_BOOLEAN_FALSE at the first pair that cannot be appended (logged as "user
 *                           variable"), keeping the pairs appended before it; or a NULL
 *                           argument.
 */
DDS_Boolean
QEL_RoutingServiceProperties_from_xml_property_list(struct QEL_RoutingServiceProperties *self,
                                                    const struct QELXMLUTILSPropertyList *list);
/**
 * @brief Makes `dest` (an initialized list) equal to `source`; both must hold the same kind of
 *        values.
 * @retval dest the copy.
 * @retval NULL the kinds differ (logged), out of memory (`dest` then holds a part of the copy,
 *              freed by its finalize), or a NULL argument.
 */
struct QEL_RoutingServiceProperties *
QEL_RoutingServiceProperties_copy(struct QEL_RoutingServiceProperties *dest,
                                  const struct QEL_RoutingServiceProperties *source);
/**
 * @brief Whether both hold the same name/value pairs, as many times each, in any order (values
 *        compared as strings in lists of string values, as pointers otherwise).
 * @retval DDS_BOOLEAN_TRUE  equal.
 * @retval DDS_BOOLEAN_FALSE different, out of memory (logged), or a NULL argument.
 */
DDS_Boolean QEL_RoutingServiceProperties_equals(const struct QEL_RoutingServiceProperties *left,
                                                const struct QEL_RoutingServiceProperties *right);
/**
 * @brief The value of the first entry whose name equals `name` exactly; it belongs to the list.
 * @retval value the value.
 * @retval NULL  no such entry or a NULL `name` (not logged), or a NULL `self`.
 */
const char *
QEL_RoutingServiceProperties_lookup_property(const struct QEL_RoutingServiceProperties *self,
                                             const char *name);
/**
 * @brief As QEL_RoutingServiceProperties_lookup_property, with both names compared from just
 *        after the first occurrence of `prefix` (the whole name when it has none).
 */
const char *QEL_RoutingServiceProperties_lookup_property_with_prefix(
    const struct QEL_RoutingServiceProperties *self, const char *prefix, const char *name);

/* ---- Stream and type information ---------------------------------------------------------- */

struct QEL_RoutingServiceStringSeq {
    char **element_array;
    DDS_Long element_count;
    DDS_Long element_count_max;
};

typedef enum {
    QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE = 0,
    QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_XML = 1,
    QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_JAVA_OBJECT = 2,
    QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_CUSTOM = 100
} QEL_RoutingServiceTypeRepresentationKind;

struct QEL_RoutingServiceTypeInfo {
    char *type_name;
    DDS_Boolean can_be_optimized;
    DDS_Long type_representation_kind;
    void *type_representation; /* never owned by the record */
};

struct QEL_RoutingServiceStreamInfo {
    char *stream_name;
    struct QEL_RoutingServiceTypeInfo type_info;
    struct QEL_RoutingServiceStringSeq partition;
    DDS_Boolean disposed;
};

/* Strings of these records come from the C library allocator. */

/**
 * @brief Fills the record: copies of the names (the type name may be NULL), no partitions, and
 *        the type representation kept as a pointer (not owned).
 * @retval DDS_BOOLEAN_TRUE  filled; freed with QEL_RoutingServiceStreamInfo_finalize.
 * @retval DDS_BOOLEAN_FALSE a NULL record or stream name (the record untouched), or out of
 *                           memory (what was copied is freed again).
 */
DDS_Boolean QEL_RoutingServiceStreamInfo_initialize(struct QEL_RoutingServiceStreamInfo *self,
                                                    DDS_Boolean disposed, const char *stream_name,
                                                    const char *registered_type_name,
                                                    DDS_Long type_representation_kind,
                                                    void *type_representation);
/**
 * @brief Frees what the record owns (names and partitions); NULL is ignored.
 */
void QEL_RoutingServiceStreamInfo_finalize(struct QEL_RoutingServiceStreamInfo *self);
/**
 * @brief A new record of a stream that appeared, as QEL_RoutingServiceStreamInfo_initialize.
 * @retval info the record, freed with QEL_RoutingServiceStreamInfo_delete.
 * @retval NULL a NULL stream name, or out of memory.
 */
struct QEL_RoutingServiceStreamInfo *QEL_RoutingServiceStreamInfo_new_discovered(
    const char *stream_name, const char *registered_type_name, DDS_Long type_representation_kind,
    void *type_representation);
/**
 * @brief A new record of a stream that went away (disposed, no type).
 * @retval info the record, freed with QEL_RoutingServiceStreamInfo_delete.
 * @retval NULL a NULL stream name, or out of memory.
 */
struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceStreamInfo_new_disposed(const char *stream_name);
/**
 * @brief Finalizes and frees a record made by new_discovered or new_disposed; NULL is ignored.
 */
void QEL_RoutingServiceStreamInfo_delete(struct QEL_RoutingServiceStreamInfo *self);
/**
 * @brief Makes `dest` a copy of `source` (the strings copied).
 * @retval dest the copy.
 * @retval NULL `source` holds a NULL element or either is NULL (`dest` left as it was), or out
 *              of memory (`dest` partly copied, every string of it still its own).
 */
struct QEL_RoutingServiceStringSeq *
QEL_RoutingServiceStringSeq_copy(struct QEL_RoutingServiceStringSeq *dest,
                                 const struct QEL_RoutingServiceStringSeq *source);

/* ---- Environment: the error slot of every plug-in operation ------------------------------- */

#define QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX 1023

typedef enum {
    QEL_ROUTING_SERVICE_ERROR_CODE_NONE = 0,
    QEL_ROUTING_SERVICE_ERROR_CODE_ERROR = 1,
    QEL_ROUTING_SERVICE_ERROR_CODE_FATAL = 2
} QEL_RoutingServiceErrorCode;

struct QEL_RoutingServiceError {
    DDS_Long error_code;
    DDS_Long nativeCode;
    char message[QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 2];
};

typedef enum {
    QEL_ROUTING_SERVICE_VERBOSITY_NONE = 0,
    QEL_ROUTING_SERVICE_VERBOSITY_EXCEPTION = 1,
    QEL_ROUTING_SERVICE_VERBOSITY_WARN = 2,
    QEL_ROUTING_SERVICE_VERBOSITY_INFO = 3,
    QEL_ROUTING_SERVICE_VERBOSITY_DEBUG = 4
} QEL_RoutingServiceVerbosity;

struct QEL_RoutingServiceEnvironment {
    struct QEL_RoutingServiceError error;
    void *_jniGlobal;
    void *_reserved;
    QEL_RoutingServiceVerbosity verbosity;
};

/* An environment accepts NULL everywhere: the setters then do nothing and the getters give their
 * empty value. Messages are cut to QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX characters and lose a
 * trailing line feed. */

/**
 * @brief Sets the error code, native code and formatted message, unless `overwrite` is false
 *        and an error is already set (the first error tells what went wrong).
 */
void QEL_RoutingServiceEnvironment_set_error_w_params(struct QEL_RoutingServiceEnvironment *self,
                                                      DDS_Boolean overwrite, DDS_Long error_code,
                                                      DDS_Long native_code, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
/**
 * @brief Sets an ordinary error (code 1, native code 0), which never replaces an earlier one.
 */
void QEL_RoutingServiceEnvironment_set_error(struct QEL_RoutingServiceEnvironment *self,
                                             const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/**
 * @brief Sets a fatal error (code 2), which always replaces an earlier one; the engine then
 *        shuts the service down.
 */
void QEL_RoutingServiceEnvironment_fatal_error(struct QEL_RoutingServiceEnvironment *self,
                                               const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/**
 * @brief Whether an error is set in the environment.
 * @retval DDS_BOOLEAN_TRUE  an error (ordinary or fatal) is set.
 * @retval DDS_BOOLEAN_FALSE none is, or `self` is NULL.
 */
DDS_Boolean
QEL_RoutingServiceEnvironment_error_occurred(const struct QEL_RoutingServiceEnvironment *self);
/**
 * @brief The message of the error set in the environment.
 * @retval message the environment's message ("" when none), owned by the environment.
 * @retval NULL    `self` is NULL.
 */
const char *
QEL_RoutingServiceEnvironment_get_error_message(const struct QEL_RoutingServiceEnvironment *self);
/**
 * @brief The native code of the error set in the environment.
 * @retval code the native code of the error; 0 when none is set or `self` is NULL.
 */
DDS_Long
QEL_RoutingServiceEnvironment_get_native_code(const struct QEL_RoutingServiceEnvironment *self);
/**
 * @brief Clears the error, its native code and its message.
 */
void QEL_RoutingServiceEnvironment_clear_error(struct QEL_RoutingServiceEnvironment *self);
/**
 * @brief The verbosity the engine set in the environment.
 * @retval verbosity the verbosity the engine set; NONE for a NULL `self`.
 */
QEL_RoutingServiceVerbosity
QEL_RoutingServiceEnvironment_get_verbosity(const struct QEL_RoutingServiceEnvironment *self);

/* ---- Version ------------------------------------------------------------------------------ */

struct QEL_RoutingServiceVersion {
    DDS_Long major;
    DDS_Long minor;
    DDS_Long release;
    DDS_Long revision;
};

/**
 * @brief Compares major, minor and release in that order; the revision is not compared.
 * @retval -1 `left` is older (or NULL while `right` is not).
 * @retval 0  the same version (also when both are NULL).
 * @retval 1  `left` is newer (or `right` alone is NULL).
 */
int QEL_RoutingServiceVersion_compare(const struct QEL_RoutingServiceVersion *left,
                                      const struct QEL_RoutingServiceVersion *right);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Infrastructure_h */
