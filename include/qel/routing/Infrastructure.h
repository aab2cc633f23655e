/* Records every plug-in operation of the routing engine exchanges with the engine: property
 * lists, stream and type information, the error environment and the version record. */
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

/* An empty list of string values; false only for NULL. */
DDS_Boolean QEL_RoutingServiceProperties_initialize(struct QEL_RoutingServiceProperties *self);
/* Frees the entries (and the values the list owns) and leaves the list empty. */
void QEL_RoutingServiceProperties_finalize(struct QEL_RoutingServiceProperties *self);
/* Appends an entry; names may repeat. */
DDS_Boolean QEL_RoutingServiceProperties_add(struct QEL_RoutingServiceProperties *self,
                                             const char *name, const void *value);
/* Replaces (when `override_value` is non-zero) or keeps the value of the first entry whose name
 * equals `name` ignoring case; adds the entry when there is none. */
DDS_Boolean
QEL_RoutingServiceProperties_assert_w_override(struct QEL_RoutingServiceProperties *self,
                                               const char *name, const void *value,
                                               DDS_Long override_value);
/* assert_w_override with the override. */
DDS_Boolean QEL_RoutingServiceProperties_assert(struct QEL_RoutingServiceProperties *self,
                                                const char *name, const void *value);
struct DDS_Property_t;
/* Adds the middleware property's name and value. */
DDS_Boolean QEL_RoutingServiceProperties_addProperty(struct QEL_RoutingServiceProperties *self,
                                                     const struct DDS_Property_t *property);
struct QELXMLUTILSPropertyList;
/* Adds every pair of the XML utilities' list in order. False at the first pair that cannot be
 * added (logged as "user variable"), keeping the pairs added before it. */
DDS_Boolean
QEL_RoutingServiceProperties_from_xml_property_list(struct QEL_RoutingServiceProperties *self,
                                                    const struct QELXMLUTILSPropertyList *list);
/* Makes `dest` equal to `source`; both must hold the same kind of values. */
struct QEL_RoutingServiceProperties *
QEL_RoutingServiceProperties_copy(struct QEL_RoutingServiceProperties *dest,
                                  const struct QEL_RoutingServiceProperties *source);
/* Equal when both hold the same name/value pairs, as many times each, in any order. */
DDS_Boolean QEL_RoutingServiceProperties_equals(const struct QEL_RoutingServiceProperties *left,
                                                const struct QEL_RoutingServiceProperties *right);
/* Value of the first entry whose name equals `name` exactly, or NULL. */
const char *
QEL_RoutingServiceProperties_lookup_property(const struct QEL_RoutingServiceProperties *self,
                                             const char *name);
/* As lookup, with both names compared from just after the first occurrence of `prefix`. */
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

/* Strings of these records come from the C library allocator. Initialize copies the names (the
 * type name may be NULL) and keeps the type representation as a pointer; false for a NULL record
 * or stream name, or when memory runs out (what was copied is freed again). */
DDS_Boolean QEL_RoutingServiceStreamInfo_initialize(struct QEL_RoutingServiceStreamInfo *self,
                                                    DDS_Boolean disposed, const char *stream_name,
                                                    const char *registered_type_name,
                                                    DDS_Long type_representation_kind,
                                                    void *type_representation);
/* Frees what the record owns; NULL is ignored. */
void QEL_RoutingServiceStreamInfo_finalize(struct QEL_RoutingServiceStreamInfo *self);
/* A record of a stream that appeared (or, new_disposed, went away), freed with _delete; NULL on
 * failure. */
struct QEL_RoutingServiceStreamInfo *QEL_RoutingServiceStreamInfo_new_discovered(
    const char *stream_name, const char *registered_type_name, DDS_Long type_representation_kind,
    void *type_representation);
struct QEL_RoutingServiceStreamInfo *
QEL_RoutingServiceStreamInfo_new_disposed(const char *stream_name);
/* Finalizes and frees a record made by new_discovered or new_disposed; NULL is ignored. */
void QEL_RoutingServiceStreamInfo_delete(struct QEL_RoutingServiceStreamInfo *self);
/* NULL when memory runs out or `source` holds a NULL element; `dest` is then left as it was for a
 * NULL element. */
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

/* An ordinary error never replaces an earlier one; a fatal error always does. */
void QEL_RoutingServiceEnvironment_set_error_w_params(struct QEL_RoutingServiceEnvironment *self,
                                                      DDS_Boolean overwrite, DDS_Long error_code,
                                                      DDS_Long native_code, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
void QEL_RoutingServiceEnvironment_set_error(struct QEL_RoutingServiceEnvironment *self,
                                             const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void QEL_RoutingServiceEnvironment_fatal_error(struct QEL_RoutingServiceEnvironment *self,
                                               const char *format, ...)
    __attribute__((format(printf, 2, 3)));
DDS_Boolean
QEL_RoutingServiceEnvironment_error_occurred(const struct QEL_RoutingServiceEnvironment *self);
const char *
QEL_RoutingServiceEnvironment_get_error_message(const struct QEL_RoutingServiceEnvironment *self);
DDS_Long
QEL_RoutingServiceEnvironment_get_native_code(const struct QEL_RoutingServiceEnvironment *self);
void QEL_RoutingServiceEnvironment_clear_error(struct QEL_RoutingServiceEnvironment *self);
QEL_RoutingServiceVerbosity
QEL_RoutingServiceEnvironment_get_verbosity(const struct QEL_RoutingServiceEnvironment *self);

/* ---- Version ------------------------------------------------------------------------------ */

struct QEL_RoutingServiceVersion {
    DDS_Long major;
    DDS_Long minor;
    DDS_Long release;
    DDS_Long revision;
};

/* -1, 0 or 1 comparing major, minor and release; the revision is not compared. */
int QEL_RoutingServiceVersion_compare(const struct QEL_RoutingServiceVersion *left,
                                      const struct QEL_RoutingServiceVersion *right);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_Infrastructure_h */
