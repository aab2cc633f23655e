#include "CycloneWriter.h"

#include <string.h>

#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_entity.h>
#include <dds/ddsi/q_hbcontrol.h>
#include <dds/ddsi/ddsi_endpoint.h>
#include <dds/ddsi/ddsi_entity_index.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/q_bswap.h>
#include <dds/ddsi/q_whc.h>

int qelCycloneWriterSetHistory(dds_entity_t writer, const struct ddsi_sertype *type,
                               struct whc *history) {
    /* Registering the sertype with a domain set its domain. */
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&type->gv);
    dds_guid_t id;
    if (gv == NULL || dds_get_guid(writer, &id) != 0)
        return 0;
    ddsi_guid_t guid;
    memcpy(&guid, id.v, sizeof(guid));
    guid = nn_ntoh_guid(guid);
    struct ddsi_writer *wr = entidx_lookup_writer_guid(gv->entity_index, &guid);
    if (wr == NULL)
        return 0;
    ddsrt_mutex_lock(&wr->e.lock);
    struct whc *old = wr->whc;
    wr->whc = history;
    wr->handle_as_transient_local = 1;
    ddsrt_mutex_unlock(&wr->e.lock);
    whc_free(old);
    return 1;
}
