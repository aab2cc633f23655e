#include "CycloneReader.h"

#include <string.h>

#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_entity.h>
#include <dds/ddsi/q_hbcontrol.h>
#include <dds/ddsi/ddsi_endpoint.h>
#include <dds/ddsi/ddsi_entity_index.h>
#include <dds/ddsi/ddsi_iid.h>
#include <dds/ddsi/ddsi_rhc.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_tkmap.h>
#include <dds/ddsi/q_bswap.h>
#include <dds/ddsi/q_thread.h>

int qelCycloneReaderStore(dds_entity_t reader, const unsigned char writerGuid[16],
                          uint64_t writerIid, struct ddsi_serdata *sample) {
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&sample->type->gv);
    dds_guid_t id;
    if (gv == NULL || dds_get_guid(reader, &id) != 0)
        return 0;
    ddsi_guid_t guid;
    memcpy(&guid, id.v, sizeof(guid));
    guid = nn_ntoh_guid(guid);
    struct ddsi_writer_info info;
    memset(&info, 0, sizeof(info));
    memcpy(&info.guid, writerGuid, sizeof(info.guid));
    info.guid = nn_ntoh_guid(info.guid);
    info.auto_dispose = false;
    info.iid = writerIid;
#ifdef DDS_HAS_LIFESPAN
    info.lifespan_exp = DDSRT_MTIME_NEVER;
#endif
    /* Awake, the reader found cannot be freed before the store is done. */
    struct thread_state *thread = lookup_thread_state();
    thread_state_awake(thread, gv);
    int stored = 0;
    struct ddsi_reader *rd = entidx_lookup_reader_guid(gv->entity_index, &guid);
    if (rd != NULL && rd->rhc != NULL) {
        struct ddsi_tkmap_instance *tk = ddsi_tkmap_lookup_instance_ref(gv->m_tkmap, sample);
        if (tk != NULL) {
            stored = ddsi_rhc_store(rd->rhc, &info, sample, tk) ? 1 : 0;
            ddsi_tkmap_instance_unref(gv->m_tkmap, tk);
        }
    }
    thread_state_asleep(thread);
    return stored;
}

uint64_t qelCycloneNewInstanceId(void) {
    return ddsi_iid_gen();
}
