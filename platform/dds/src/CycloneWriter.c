#include "CycloneWriter.h"

#include <string.h>

#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_entity.h>
#include <dds/ddsi/q_hbcontrol.h>
#include <dds/ddsi/ddsi_endpoint.h>
#include <dds/ddsi/ddsi_entity_index.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/ddsi_tkmap.h>
#include <dds/ddsi/q_bswap.h>
#include <dds/ddsi/q_whc.h>
#include <dds/ddsi/q_thread.h>
#include <dds/ddsi/ddsi_entity_match.h>
#include <dds/ddsi/ddsi_proxy_endpoint.h>
#include <dds/ddsi/ddsi_xqos.h>

/* DDS_ROLE_NAME_PROPERTY_NAME of dds/Qos.h, which cannot be included beside Cyclone's headers. */
#define DDS_ROLE_NAME "dds.sys_info.role_name"

struct ddsi_writer *qelCycloneWriterOf(dds_entity_t writer, const struct ddsi_sertype *type) {
    /* Registering the sertype with a domain set its domain. */
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&type->gv);
    dds_guid_t id;
    if (gv == NULL || dds_get_guid(writer, &id) != 0)
        return NULL;
    ddsi_guid_t guid;
    memcpy(&guid, id.v, sizeof(guid));
    guid = nn_ntoh_guid(guid);
    return entidx_lookup_writer_guid(gv->entity_index, &guid);
}

struct ddsi_domaingv *qelCycloneWriterDomain(const struct ddsi_writer *wr) {
    return wr->e.gv;
}

void qelCycloneInstanceUnref(struct ddsi_domaingv *gv, struct ddsi_tkmap_instance *instance) {
    const bool wasAwake = thread_is_awake();
    struct thread_state *thread = lookup_thread_state();
    if (!wasAwake)
        thread_state_awake(thread, gv);
    ddsi_tkmap_instance_unref(gv->m_tkmap, instance);
    if (!wasAwake)
        thread_state_asleep(thread);
}

int qelCycloneForgetRemoteReader(const struct ddsi_sertype *type,
                                 const unsigned char readerGuid[16]) {
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&type->gv);
    if (gv == NULL)
        return 0;
    ddsi_guid_t guid;
    memcpy(&guid, readerGuid, sizeof(guid));
    guid = nn_ntoh_guid(guid);
    const bool wasAwake = thread_is_awake();
    struct thread_state *thread = lookup_thread_state();
    if (!wasAwake)
        thread_state_awake(thread, gv);
    const int forgotten = ddsi_delete_proxy_reader(gv, &guid, ddsrt_time_wallclock(), 0) == 0;
    if (!wasAwake)
        thread_state_asleep(thread);
    return forgotten;
}

int64_t qelCycloneWriterNextSeq(struct ddsi_writer *wr) {
    ddsrt_mutex_lock(&wr->e.lock);
    const int64_t next = (int64_t)wr->seq + 1;
    ddsrt_mutex_unlock(&wr->e.lock);
    return next;
}

int qelCycloneWriterTakesOneWithoutWaiting(struct ddsi_writer *wr) {
    struct whc_state state;
    whc_get_state(wr->whc, &state);
    /* The high mark moves: it grows while the writer is held back, and shrinks (never below the
     * fixed low mark) as readers ask for retransmits. At or below the low mark nothing holds a
     * write back; otherwise the data must stay a fifth below the high mark, and no retransmit be
     * under way, so that the mark cannot come down to it before the write. */
    const uint32_t high = *(volatile const uint32_t *)&wr->whc_high;
    if (state.unacked_bytes > wr->whc_low &&
        (state.unacked_bytes > high - high / 5 || wr->retransmitting))
        return 0;
    /* A reader of this process gets the sample on the writer's thread, which waits while that
     * reader has no room, and while the reader's listener runs on another thread. */
    struct ddsi_local_reader_ary *local = &wr->rdary;
    ddsrt_mutex_lock(&local->rdary_lock);
    const int none = local->n_readers == 0;
    ddsrt_mutex_unlock(&local->rdary_lock);
    return none;
}

int qelCycloneWriterSetHistory(dds_entity_t writer, const struct ddsi_sertype *type,
                               struct whc *history, struct ddsi_writer **cycloneWriter) {
    struct ddsi_writer *wr = qelCycloneWriterOf(writer, type);
    if (wr == NULL)
        return 0;
    ddsrt_mutex_lock(&wr->e.lock);
    struct whc *old = wr->whc;
    wr->whc = history;
    wr->handle_as_transient_local = 1;
    ddsrt_mutex_unlock(&wr->e.lock);
    whc_free(old);
    *cycloneWriter = wr;
    return 1;
}

const char *qelCycloneQosProperty(const struct dds_qos *qos, const char *name) {
    if (qos == NULL || !(qos->present & QP_PROPERTY_LIST))
        return NULL;
    for (uint32_t i = 0; i < qos->property.value.n; ++i)
        if (strcmp(qos->property.value.props[i].name, name) == 0)
            return qos->property.value.props[i].value;
    return NULL;
}

static const char *roleName(const struct dds_qos *qos) {
    return qelCycloneQosProperty(qos, DDS_ROLE_NAME);
}

/* Cyclone presumes a reliable reader that has just matched has what the writer held until it
 * answers a heartbeat, and a best-effort one everything the writer will ever write (to drop
 * nothing for it): neither is what the reader has. */
static int64_t remoteAcked(const struct ddsi_writer *wr, const struct ddsi_wr_prd_match *m) {
    if (!m->has_replied_to_hb)
        return 0;
    return (int64_t)(m->seq < wr->seq ? m->seq : wr->seq);
}

void qelCycloneWriterReaderAcks(const struct ddsi_writer *wr, qelCycloneReaderAck fn, void *arg) {
    const struct entity_index *index = wr->e.gv->entity_index;
    ddsrt_avl_iter_t it;
    /* Iterating changes nothing; the iterator only wants a non-const tree. */
    ddsrt_avl_tree_t *readers = (ddsrt_avl_tree_t *)&wr->readers;
    ddsrt_avl_tree_t *localReaders = (ddsrt_avl_tree_t *)&wr->local_readers;
    for (const struct ddsi_wr_prd_match *m =
             ddsrt_avl_iter_first(&ddsi_wr_readers_treedef, readers, &it);
         m != NULL; m = ddsrt_avl_iter_next(&it)) {
        const struct ddsi_proxy_reader *prd = entidx_lookup_proxy_reader_guid(index, &m->prd_guid);
        fn(arg, prd != NULL ? roleName(prd->c.xqos) : NULL, remoteAcked(wr, m));
    }
    for (const struct ddsi_wr_rd_match *m =
             ddsrt_avl_iter_first(&ddsi_wr_local_readers_treedef, localReaders, &it);
         m != NULL; m = ddsrt_avl_iter_next(&it)) {
        const struct ddsi_reader *rd = entidx_lookup_reader_guid(index, &m->rd_guid);
        fn(arg, rd != NULL ? roleName(rd->xqos) : NULL, wr->seq);
    }
}

void qelCycloneWriterLocked(struct ddsi_writer *wr, void (*fn)(void *), void *arg) {
    struct thread_state *thread = lookup_thread_state();
    thread_state_awake(thread, wr->e.gv);
    ddsrt_mutex_lock(&wr->e.lock);
    fn(arg);
    ddsrt_mutex_unlock(&wr->e.lock);
    thread_state_asleep(thread);
}
