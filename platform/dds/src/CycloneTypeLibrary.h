/* Reads Cyclone's type library of a domain and the types of the process's own endpoints. In C:
 * Cyclone's internal headers do not compile as C++. */
#ifndef platform_dds_CycloneTypeLibrary_h
#define platform_dds_CycloneTypeLibrary_h

#include <dds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ddsi_domaingv;
struct ddsi_type;
struct ddsi_typeinfo;

/* The serialized type information and type map of `type` (resolved, with its dependencies), to
 * free with dds_free, read under the library's lock: discovery adds and drops types as peers'
 * endpoints come and go, and Cyclone's readers of the library leave that lock to their caller.
 * 0 when both were made; on failure neither is left to free. */
dds_return_t qelCycloneTypeObjects(struct ddsi_domaingv *gv, const struct ddsi_type *type,
                                   unsigned char **info, uint32_t *infoSize, unsigned char **map,
                                   uint32_t *mapSize);

/* The type information of the writer or reader of this process that has `guid` in the domain,
 * to free with ddsi_typeinfo_fini and dds_free; NULL when no endpoint of this process has it or
 * its type has none. Cyclone sends an endpoint's type information to other processes only: its
 * built-in topics' samples of the process's own endpoints carry none. */
struct ddsi_typeinfo *qelCycloneLocalTypeInfo(struct ddsi_domaingv *gv, const dds_guid_t *guid);

#ifdef __cplusplus
}
#endif

#endif
