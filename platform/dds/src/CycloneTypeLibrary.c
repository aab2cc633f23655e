#include "CycloneTypeLibrary.h"

#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_typelib.h>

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
    if (rc != DDS_RETCODE_OK) {
        dds_free(*info);
        dds_free(*map);
        *info = NULL;
        *map = NULL;
    }
    return rc;
}
