/* Small helpers shared by the engine: entity names, partition matching, verbosity names, paths. */
#ifndef router_config_Utils_h
#define router_config_Utils_h

#include "qel/routing/HeapMonitor.h"
#include "qel/routing/Infrastructure.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DDS_DomainParticipantQos;

/* Names a participant "<product name>: <serviceName>", followed by ".<suffix1><separator>
 * <suffix2>" when both suffixes are non-empty; the product name alone when that would be longer
 * than 254 characters. `separator` may be NULL. */
int ROUTERUtils_setParticipantNameWithSeparator(struct DDS_DomainParticipantQos *qos,
                                                const char *serviceName, const char *suffix1,
                                                const char *suffix2, const char *separator);
int ROUTERUtils_setParticipantName(struct DDS_DomainParticipantQos *qos, const char *serviceName,
                                   const char *suffix1, const char *suffix2);
/* Sets the propagated participant property "qel.service.version" to the engine's version. */
int ROUTERUtils_setServiceVersion(struct DDS_DomainParticipantQos *qos);

struct DDS_StringSeq;
struct DDS_InstanceHandleSeq;
struct DDS_InstanceHandle_t;
struct DDS_GUID_t;
struct DDS_BuiltinTopicKey_t;
struct DDS_DataReaderListener;
typedef struct DDS_DomainParticipantImpl DDS_DomainParticipant;

/* Equal lengths and, index by index, the same pointer or equal texts. */
int ROUTERUtils_StringSeq_equals(const struct DDS_StringSeq *left,
                                 const struct DDS_StringSeq *right);
int ROUTERUtils_isHandleInSequence(const struct DDS_InstanceHandleSeq *handles,
                                   const struct DDS_InstanceHandle_t *handle);
/* The GUID's four words, read in host order, written in network order. */
void ROUTERUtils_guidToBuiltinTopicKey(struct DDS_BuiltinTopicKey_t *key,
                                       const struct DDS_GUID_t *guid);
/* Installs a listener on the participant's built-in reader of discovered participants. */
int ROUTERUtils_setParticipantBuiltinTopicListener(DDS_DomainParticipant *participant,
                                                   const struct DDS_DataReaderListener *listener,
                                                   unsigned int mask);

struct REDAFastBufferPoolGrowthProperty;
struct DDS_AllocationSettings_t;
/* The buffer-pool growth of allocation settings; unlimited counts become -1. */
void ROUTERUtils_allocationSettingsToGrowthProperty(
    struct REDAFastBufferPoolGrowthProperty *property,
    const struct DDS_AllocationSettings_t *settings);

/* The default partition list: one element, the empty name. An empty list stands for it. */
extern const struct QEL_RoutingServiceStringSeq ROUTER_XML_STREAM_PORT_PARTITION_DEFAULT;

/* "::<serviceName>::" followed by the `segments` levels of `fullName` after its service level;
 * NULL when `fullName` has no level beyond those. Freed with DDS_String_free. */
char *ROUTERUtils_makeNameI(const char *serviceName, const char *fullName, unsigned int segments);
/* The session's full name of a route, and the domain route's full name of a session. */
char *ROUTERUtils_makeSessionName(const char *serviceName, const char *routeFullName);
char *ROUTERUtils_makeDomainRouteName(const char *serviceName, const char *sessionFullName);

/* 1 when a stream of the `left` partitions and one of the `right` partitions can communicate. */
int ROUTERUtils_hasMatchingPartition(const struct QEL_RoutingServiceStringSeq *left,
                                     const struct QEL_RoutingServiceStringSeq *right);
/* Copies the partition names; the destination's array grows but never shrinks. */
struct QEL_RoutingServiceStringSeq *
ROUTERUtils_copyStreamInfoPartition(struct QEL_RoutingServiceStringSeq *dest,
                                    const struct QEL_RoutingServiceStringSeq *source);

/* The text after a leading "::", else the text itself. */
const char *ROUTERUtils_removeScopeChars(const char *text);
/* Tab, line feed, form feed, carriage return and blank. */
int ROUTERUtils_isSpace(char c);
/* "DEBUG", "INFO", "WARN", "EXCEPTION", "CUSTOM" or "NONE". */
const char *ROUTERUtils_verbosityToString(unsigned int verbosity);

/* Ends `text` at its first '|' and returns what follows, or NULL when there is none. */
char *ROUTERUtils_separateFirstElementFromMask(char *text);

#define ROUTER_UTILS_DEFAULT_FILE_PATH_MAX 1024
/* "<exeDir>/<intermediatePath>/<fileName>" normalized into `out` (1,024 bytes); the output is
 * empty when the path cannot be built. NULL on a bad argument. */
char *ROUTERUtils_getDefaultFileAbsolutePath(char *out, const char *exeDir,
                                             const char *intermediatePath, const char *fileName);
/* The first of "<exeDir>/../../../xml", "<exeDir>/../../resource/xml" (a build's programs, in
 * <build>/apps/<host>) and "<exeDir>/../resource/xml" (installed ones, in <prefix>/bin) that
 * holds `fileName`, normalized into `out` (1,024 bytes); empty when none does. 1, or 0 on a bad
 * argument. */
int ROUTERUtils_findDefaultFile(char *out, const char *exeDir, const char *fileName);

/* Heap snapshots requested by host programs (the property is public). */
/* "<dir>/QEL_heap_<name>_<pid>_<index>.log"; the index grows with every name produced. */
int ROUTERUtils_getHeapSnapshotName(char *out, DDS_Long capacity,
                                    const struct QEL_RoutingServiceHeapMonitorProperty *property);
/* Writes a snapshot of the process's heap into a new file of that name; 1 or 0. */
int ROUTERUtils_takeHeapSnapshot(const char *fileName);
/* Takes a snapshot at once and then every snapshot period (none when the period is below 1 ms),
 * in steps of 200 ms, until *exitFlag is set or, when stopAfterSec is at least 1, that many
 * seconds of steps have passed. Blocks the calling thread. */
void ROUTERUtils_executeHeapSnapshotLoop(
    const struct QEL_RoutingServiceHeapMonitorProperty *property, DDS_Long stopAfterSec,
    const volatile DDS_Boolean *exitFlag);

/* ---- With the DDS XML parser ---------------------------------------------------------------- */

struct DDS_XMLObject;
struct DDS_XMLParser;
struct DDS_XMLContext;
struct DDS_XMLExtensionClass;
struct DDS_TypeCode;

/* The type code of the struct, union, enum or valuetype named `typeName` under the first `types`
 * element of the object's tree (owned by the tree); NULL when there is none, or when the element
 * is no type definition or a bad one (both logged, and the context's error raised). `context` may
 * be NULL. */
const struct DDS_TypeCode *ROUTERUtils_getTypeCodeFromXML(struct DDS_XMLObject *object,
                                                          const char *typeName,
                                                          struct DDS_XMLContext *context);
const struct DDS_TypeCode *ROUTERUtils_getTypeCodeFromXMLDom(struct DDS_XMLObject *object,
                                                             const char *typeName);
/* Writes the thread-settings kind mask of `text`, or raises the context's error (output left
 * untouched). */
void ROUTERUtils_getThreadSettingsKindMaskElement(DDS_UnsignedLong *mask, const char *tagName,
                                                  const char *text, struct DDS_XMLContext *context);
struct DDS_XMLExtensionClass *ROUTERUtils_findExtensionClass(struct DDS_XMLParser *parser,
                                                             const char *tag);
int ROUTERUtils_removeChildXmlObject(struct DDS_XMLObject *parent, struct DDS_XMLObject *child);
int ROUTERUtils_deleteXMLObject(struct DDS_XMLParser *parser, struct DDS_XMLObject *object);

#ifdef __cplusplus
}

#include <string>

struct QELXMLUTILSObject;
/* What a user can select with -cfgName: "name (file), ..." of the children of `root` tagged
 * `tag`, in document order; "none" without any. */
std::string ROUTERUtils_describeConfigurations(const QELXMLUTILSObject *root, const char *tag);
#endif

#endif /* router_config_Utils_h */
