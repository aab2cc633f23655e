/*
 * Gets type information out of a Cyclone domain for callers that hold none of its locks. One
 * function serializes a type's information and map under the type library's lock; the other finds
 * a local endpoint by GUID while the calling thread is awake.
 */
#include "CycloneTypeLibrary.h"

#include <string.h>

#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_entity_index.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <dds/ddsi/q_bswap.h>
#include <dds/ddsi/q_thread.h>

/* What ddsi_endpoint.h uses and does not include. */
#include <dds/ddsi/ddsi_entity.h>
#include <dds/ddsi/q_hbcontrol.h>

#include <dds/ddsi/ddsi_endpoint.h>

dds_return_t qelCycloneTypeObjects(struct ddsi_domaingv *gv, const struct ddsi_type *type,
                                   unsigned char **info, uint32_t *infoSize, unsigned char **map,
                                   uint32_t *mapSize) {
    *info = NULL;
    *map = NULL;
    ddsrt_mutex_lock(&gv->typelib_lock);
    dds_return_t rc = ddsi_type_get_typeinfo_ser(gv, type, info, infoSize);
    if (rc == DDS_RETCODE_OK)
        rc = ddsi_type_get_typemap_ser(gv, type, map, mapSize);
    ddsrt_mutex_unlock(&gv->typelib_lock);
    /* The NULLs set at the top keep both pointers defined here, whichever call failed. */
    if (rc != DDS_RETCODE_OK) {
        dds_free(*info);
        dds_free(*map);
        *info = NULL;
        *map = NULL;
    }
    return rc;
}

struct ddsi_typeinfo *qelCycloneLocalTypeInfo(struct ddsi_domaingv *gv, const dds_guid_t *guid) {
    ddsi_guid_t g;
    memcpy(&g, guid->v, sizeof g);
    /* The public GUID has its fields in network order; the entity index is searched in host order. */
    g = nn_ntoh_guid(g);
    /* Awake, the endpoint found stays (Cyclone frees deleted entities only once no thread that
     * may hold one is). */
    struct thread_state *const thrst = lookup_thread_state();
    thread_state_awake(thrst, gv);
    const struct ddsi_sertype *type = NULL;
    const struct ddsi_writer *wr = entidx_lookup_writer_guid(gv->entity_index, &g);
    if (wr != NULL) {
        type = wr->type;
    } else {
        const struct ddsi_reader *rd = entidx_lookup_reader_guid(gv->entity_index, &g);
        if (rd != NULL)
            type = rd->type;
    }
    /* Must come before the thread goes asleep: the type is reached through an endpoint that may be
       freed after that. */
    struct ddsi_typeinfo *info = type != NULL ? ddsi_sertype_typeinfo(type) : NULL;
    thread_state_asleep(thrst);
    return info;
}
