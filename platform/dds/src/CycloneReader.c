/*
 * Lets a callback decide what happens to each sample that reaches a Cyclone reader, and puts
 * samples into a reader's history by hand. qelCycloneCreateReader gives the reader a QelRhc, whose
 * function table runs the callbacks and forwards the other operations to Cyclone's own history,
 * `inner`. The callback can have a sample stored, dropped, refused or held; a held one enters
 * `inner` later through qelCycloneHeldStore. GUIDs cross the interface in network order but are
 * looked up in host order, and entities are looked up with the thread awake.
 */
#include "CycloneReader.h"
#include "CycloneWriter.h"

#include <string.h>

/* Cyclone's internal headers need this order. */
/* clang-format off */
#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_entity.h>
#include <dds/ddsi/q_hbcontrol.h>
#include <dds/ddsi/ddsi_endpoint.h>
#include <dds/ddsi/ddsi_entity_index.h>
#include <dds/ddsi/ddsi_proxy_endpoint.h>
#include <dds/ddsi/ddsi_iid.h>
#include <dds/ddsi/ddsi_rhc.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_tkmap.h>
#include <dds/ddsi/q_bswap.h>
#include <dds/ddsrt/bswap.h>
#include <dds/ddsi/q_thread.h>
#include <dds/ddsc/dds_rhc.h>
/* clang-format on */

#include <stdlib.h>

/* Cyclone's history cache; exported by the library, declared only in its private headers. */
struct dds_rhc *dds_rhc_default_new(struct dds_reader *reader, const struct ddsi_sertype *type);

int qelCycloneReaderStore(dds_entity_t reader, const unsigned char writerGuid[16],
                          uint64_t writerIid, struct ddsi_serdata *sample) {
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&sample->type->gv);
    dds_guid_t id;
    if (gv == NULL || dds_get_guid(reader, &id) != 0)
        return 0;
    ddsi_guid_t guid;
    memcpy(&guid, id.v, sizeof(guid));
    /* The public API gives the GUID in network order, while the entity index is searched in host
       order. On a little-endian machine the entity id bytes 00 00 01 c1 become the number 0x1c1. */
    guid = nn_ntoh_guid(guid);
    struct ddsi_writer_info info;
    memset(&info, 0, sizeof(info));
    memcpy(&info.guid, writerGuid, sizeof(info.guid));
    info.guid = nn_ntoh_guid(info.guid);
    info.auto_dispose = false;
    info.iid = writerIid;
#ifdef DDS_HAS_LIFESPAN
    /* The zero left by the memset would be an expiry time already past. */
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
            /* This goes through the history's function table, so a reader made by
               qelCycloneCreateReader runs its `onStore` for this sample too and may hold or refuse
               it. */
            stored = ddsi_rhc_store(rd->rhc, &info, sample, tk) ? 1 : 0;
            ddsi_tkmap_instance_unref(gv->m_tkmap, tk);
        }
    }
    thread_state_asleep(thread);
    return stored;
}

/* Copies the property into `value`; 0 when there is none or it does not fit. */
static int propertyValue(const struct dds_qos *qos, const char *name, char *value, size_t size) {
    const char *found = qelCycloneQosProperty(qos, name);
    if (found == NULL)
        return 0;
    const size_t n = strlen(found);
    /* The terminator needs room as well: 7 characters fit in 8 octets but not in 7. */
    if (n >= size)
        return 0;
    memcpy(value, found, n + 1);
    return 1;
}

int qelCycloneWriterProperty(const struct ddsi_serdata *sample, const unsigned char writerGuid[16],
                             const char *name, char *value, size_t size, int *remote) {
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&sample->type->gv);
    if (gv == NULL)
        return 0;
    ddsi_guid_t guid;
    memcpy(&guid, writerGuid, sizeof(guid));
    guid = nn_ntoh_guid(guid);
    /* Cyclone delivers samples awake; awake, the writer found cannot be freed while it is read. */
    struct thread_state *thread = lookup_thread_state();
    const bool wasAwake = thread_is_awake();
    if (!wasAwake)
        thread_state_awake(thread, gv);
    int found = 0;
    const struct ddsi_writer *wr = entidx_lookup_writer_guid(gv->entity_index, &guid);
    if (wr != NULL) {
        found = propertyValue(wr->xqos, name, value, size);
        if (remote != NULL)
            *remote = 0;
    } else {
        /* Reached only when no local writer has the GUID. `*remote` becomes 1 even if no proxy
           writer has it either, so it tells something only when the result is 1. */
        const struct ddsi_proxy_writer *pwr =
            entidx_lookup_proxy_writer_guid(gv->entity_index, &guid);
        if (pwr != NULL)
            found = propertyValue(pwr->c.xqos, name, value, size);
        if (remote != NULL)
            *remote = 1;
    }
    if (!wasAwake)
        thread_state_asleep(thread);
    return found;
}

uint64_t qelCycloneNewInstanceId(void) {
    return ddsi_iid_gen();
}

/* Awake (the entities found cannot be freed meanwhile) when the thread is not already. */
static bool awake(struct ddsi_domaingv *gv) {
    /* A caller that is already awake goes to sleep by itself later; true means that whoever called
       this function has to do it. */
    if (thread_is_awake())
        return false;
    thread_state_awake(lookup_thread_state(), gv);
    return true;
}

/* A reader history that is Cyclone's own (`inner`, made when Cyclone associates the reader)
 * and reports each sample it is given to `onStore` first. */
struct QelRhc {
    struct dds_rhc common; /* first: Cyclone calls through its ops */
    /* Null until qelRhcAssociate has made it; qelRhcFree and qelCycloneCreateReader test for that. */
    struct dds_rhc *inner;
    qelCycloneStoreFn onStore;
    qelCycloneLostFn onLost;
    void *arg;
    int *storing;
};

/* Points to the arguments of the store call in progress, so it is valid only while `onStore` runs;
   qelCycloneHold copies or references what must last longer. */
struct QelArrival {
    const struct ddsi_writer_info *info;
    struct ddsi_serdata *sample;
    struct ddsi_tkmap_instance *tk;
};

/* Owns one reference to the sample and one to its instance, with its own copy of the writer info.
   The reader is kept as a GUID, not a pointer, since it may be deleted while the sample is held. */
struct QelHeld {
    struct ddsi_domaingv *gv;
    ddsi_guid_t reader;
    struct ddsi_writer_info info;
    struct ddsi_serdata *sample;
    struct ddsi_tkmap_instance *tk;
};

/* The cast works because Cyclone passes the address of `common`, the first member of QelRhc,
   whether it types it as ddsi_rhc or dds_rhc. */
static struct QelRhc *qelRhcOf(void *rhc) {
    return (struct QelRhc *)rhc;
}

/* The GUID in network order; inline, as it runs for every sample received. */
static ddsi_guid_t qelGuidToNetwork(const ddsi_guid_t *g) {
    ddsi_guid_t n;
    for (int i = 0; i < 3; ++i)
        n.prefix.u[i] = ddsrt_toBE4u(g->prefix.u[i]);
    n.entityid.u = ddsrt_toBE4u(g->entityid.u);
    return n;
}

static bool qelRhcStore(struct ddsi_rhc *__restrict rhc,
                        const struct ddsi_writer_info *__restrict wrinfo,
                        struct ddsi_serdata *__restrict sample,
                        struct ddsi_tkmap_instance *__restrict tk) {
    struct QelRhc *q = qelRhcOf(rhc);
    const ddsi_guid_t writer = qelGuidToNetwork(&wrinfo->guid);
    const struct QelArrival arrival = {wrinfo, sample, tk};
    /* Counted from before `onStore` is asked until after the inner store, so a sample being stored
       is never missing from both the count and the history. Two overlapping stores take the count
       through 1, 2, 1, 0. */
    if (q->storing != NULL)
        __atomic_add_fetch(q->storing, 1, __ATOMIC_SEQ_CST);
    bool stored;
    switch (q->onStore(q->arg, &arrival, wrinfo->iid, (const unsigned char *)&writer, sample)) {
    case QEL_STORE_NOW:
        stored = dds_rhc_store(q->inner, wrinfo, sample, tk);
        break;
    case QEL_STORE_REFUSE:
        stored = false;
        break;
    /* QEL_STORE_HELD ends here too: the sample is reported as stored now but enters `inner` only
       through a later qelCycloneHeldStore. */
    default:
        /* A lost sample counts as stored: nothing is to send it again. */
        stored = true;
        break;
    }
    if (q->storing != NULL)
        __atomic_sub_fetch(q->storing, 1, __ATOMIC_SEQ_CST);
    return stored;
}

struct QelLoss {
    struct QelRhc *rhc;
    const struct ddsi_writer_info *info;
};

static void qelRhcUnregisterWr(struct ddsi_rhc *__restrict rhc,
                               const struct ddsi_writer_info *__restrict wrinfo) {
    struct QelRhc *q = qelRhcOf(rhc);
    if (q->onLost != NULL) {
        const ddsi_guid_t writer = qelGuidToNetwork(&wrinfo->guid);
        const struct QelLoss loss = {q, wrinfo};
        /* The callback comes before the unregistration so that qelCycloneLossStore can still add a
           sample while `inner` has not yet dropped the writer. `loss` lives on this stack frame
           and must not be kept. */
        q->onLost(q->arg, &loss, (const unsigned char *)&writer, wrinfo->auto_dispose ? 1 : 0);
    }
    dds_rhc_unregister_wr(q->inner, wrinfo);
}

int qelCycloneLossStore(const struct QelLoss *loss, struct ddsi_serdata *sample) {
    struct ddsi_domaingv *gv = ddsrt_atomic_ldvoidp(&sample->type->gv);
    if (gv == NULL)
        return 0;
    const bool woke = awake(gv);
    int stored = 0;
    struct ddsi_tkmap_instance *tk = ddsi_tkmap_lookup_instance_ref(gv->m_tkmap, sample);
    if (tk != NULL) {
        /* Goes straight to `inner`, so neither `onStore` nor the `storing` count sees this sample. */
        stored = dds_rhc_store(loss->rhc->inner, loss->info, sample, tk) ? 1 : 0;
        ddsi_tkmap_instance_unref(gv->m_tkmap, tk);
    }
    if (woke)
        thread_state_asleep(lookup_thread_state());
    return stored;
}

static void qelRhcRelinquishOwnership(struct ddsi_rhc *__restrict rhc, const uint64_t wrIid) {
    dds_rhc_relinquish_ownership(qelRhcOf(rhc)->inner, wrIid);
}

static void qelRhcSetQos(struct ddsi_rhc *rhc, const struct dds_qos *qos) {
    dds_rhc_set_qos(qelRhcOf(rhc)->inner, qos);
}

static void qelRhcFree(struct ddsi_rhc *rhc) {
    struct QelRhc *q = qelRhcOf(rhc);
    if (q->inner != NULL)
        dds_rhc_free(q->inner);
    free(q);
}

static int32_t qelRhcRead(struct dds_rhc *rhc, bool lock, void **values, dds_sample_info_t *infos,
                          uint32_t max, uint32_t mask, dds_instance_handle_t handle,
                          struct dds_readcond *cond) {
    /* Reads see `inner` alone, so a held sample stays invisible until it is stored there. */
    return dds_rhc_read(qelRhcOf(rhc)->inner, lock, values, infos, max, mask, handle, cond);
}

static int32_t qelRhcTake(struct dds_rhc *rhc, bool lock, void **values, dds_sample_info_t *infos,
                          uint32_t max, uint32_t mask, dds_instance_handle_t handle,
                          struct dds_readcond *cond) {
    return dds_rhc_take(qelRhcOf(rhc)->inner, lock, values, infos, max, mask, handle, cond);
}

static int32_t qelRhcReadCdr(struct dds_rhc *rhc, bool lock, struct ddsi_serdata **values,
                             dds_sample_info_t *infos, uint32_t max, uint32_t sampleStates,
                             uint32_t viewStates, uint32_t instanceStates,
                             dds_instance_handle_t handle) {
    return dds_rhc_readcdr(qelRhcOf(rhc)->inner, lock, values, infos, max, sampleStates, viewStates,
                           instanceStates, handle);
}

static int32_t qelRhcTakeCdr(struct dds_rhc *rhc, bool lock, struct ddsi_serdata **values,
                             dds_sample_info_t *infos, uint32_t max, uint32_t sampleStates,
                             uint32_t viewStates, uint32_t instanceStates,
                             dds_instance_handle_t handle) {
    return dds_rhc_takecdr(qelRhcOf(rhc)->inner, lock, values, infos, max, sampleStates, viewStates,
                           instanceStates, handle);
}

static bool qelRhcAddReadCondition(struct dds_rhc *rhc, struct dds_readcond *cond) {
    /* The condition is attached to `inner`, so it reacts to whatever is stored there, including
       held samples that bypass qelRhcStore. */
    return dds_rhc_add_readcondition(qelRhcOf(rhc)->inner, cond);
}

static void qelRhcRemoveReadCondition(struct dds_rhc *rhc, struct dds_readcond *cond) {
    dds_rhc_remove_readcondition(qelRhcOf(rhc)->inner, cond);
}

static uint32_t qelRhcLockSamples(struct dds_rhc *rhc) {
    /* The lock is that of `inner`; a following read or take through this wrapper with `lock` false
       works under it. */
    return dds_rhc_lock_samples(qelRhcOf(rhc)->inner);
}

static dds_return_t qelRhcAssociate(struct dds_rhc *rhc, struct dds_reader *reader,
                                    const struct ddsi_sertype *type, struct ddsi_tkmap *tkmap) {
    (void)tkmap;
    struct QelRhc *q = qelRhcOf(rhc);
    /* Cyclone's history needs the dds_reader, which is first available in this call, so `inner`
       cannot be made earlier in qelCycloneCreateReader. */
    q->inner = dds_rhc_default_new(reader, type);
    return q->inner != NULL ? DDS_RETCODE_OK : DDS_RETCODE_OUT_OF_RESOURCES;
}

/* The address of this table also serves as a mark: qelCycloneHeldStore compares against it to be
   sure that a history is a QelRhc before casting it. */
static const struct dds_rhc_ops kQelRhcOps = {
    .rhc_ops = {.store = qelRhcStore,
                .unregister_wr = qelRhcUnregisterWr,
                .relinquish_ownership = qelRhcRelinquishOwnership,
                .set_qos = qelRhcSetQos,
                .free = qelRhcFree},
    .read = qelRhcRead,
    .take = qelRhcTake,
    .readcdr = qelRhcReadCdr,
    .takecdr = qelRhcTakeCdr,
    .add_readcondition = qelRhcAddReadCondition,
    .remove_readcondition = qelRhcRemoveReadCondition,
    .lock_samples = qelRhcLockSamples,
    .associate = qelRhcAssociate};

dds_entity_t qelCycloneCreateReader(dds_entity_t participantOrSubscriber, dds_entity_t topic,
                                    const dds_qos_t *qos, const dds_listener_t *listener,
                                    qelCycloneStoreFn onStore, qelCycloneLostFn onLost, void *arg,
                                    int *storing) {
    struct QelRhc *q = calloc(1, sizeof(*q));
    if (q == NULL)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    q->common.common.ops = &kQelRhcOps;
    /* The callbacks and their argument are set before the reader is created, because samples may
       arrive before dds_create_reader_rhc returns. */
    q->onStore = onStore;
    q->onLost = onLost;
    q->arg = arg;
    q->storing = storing;
    dds_entity_t reader =
        dds_create_reader_rhc(participantOrSubscriber, topic, qos, listener, &q->common);
    /* A reader that was made owns the history; one refused before it was made never took it. */
    if (reader < 0 && q->inner == NULL)
        free(q);
    return reader;
}

/* To be called while `onStore` runs, which then answers QEL_STORE_HELD. When the allocation fails
   no reference has been taken, so the callback has to choose another answer. */
struct QelHeld *qelCycloneHold(const struct QelArrival *arrival,
                               const unsigned char readerGuid[16]) {
    struct QelHeld *h = malloc(sizeof(*h));
    if (h == NULL)
        return NULL;
    h->gv = ddsrt_atomic_ldvoidp(&arrival->sample->type->gv);
    memcpy(&h->reader, readerGuid, sizeof(h->reader));
    h->reader = nn_ntoh_guid(h->reader);
    h->info = *arrival->info;
    h->sample = ddsi_serdata_ref(arrival->sample);
    ddsi_tkmap_instance_ref(arrival->tk);
    h->tk = arrival->tk;
    return h;
}

const struct ddsi_serdata *qelCycloneHeldSample(const struct QelHeld *held) {
    return held->sample;
}

static void releaseHeld(struct QelHeld *h) {
    ddsi_serdata_unref(h->sample);
    ddsi_tkmap_instance_unref(h->gv->m_tkmap, h->tk);
    free(h);
}

/* Only QEL_HELD_FULL leaves `h` alive; after the other two results it has been freed and must not
   be used again. */
int qelCycloneHeldStore(struct QelHeld *h) {
    const bool woke = awake(h->gv);
    int result = QEL_HELD_GONE;
    struct ddsi_reader *rd = entidx_lookup_reader_guid(h->gv->entity_index, &h->reader);
    /* The reader is looked up afresh on each attempt, as it may have gone since; comparing the
       function table then guards the cast to QelRhc. */
    if (rd != NULL && rd->rhc != NULL && rd->rhc->ops == &kQelRhcOps.rhc_ops) {
        struct QelRhc *q = qelRhcOf(rd->rhc);
        /* Bypasses qelRhcStore, so `onStore` is not asked again and cannot hold the same sample a
           second time. */
        result =
            dds_rhc_store(q->inner, &h->info, h->sample, h->tk) ? QEL_HELD_STORED : QEL_HELD_FULL;
    }
    if (result != QEL_HELD_FULL)
        releaseHeld(h);
    if (woke)
        thread_state_asleep(lookup_thread_state());
    return result;
}

/* Gives up a held sample without storing it. It must not follow a qelCycloneHeldStore that
   answered stored or gone, since that has already freed `h`. */
void qelCycloneHeldFree(struct QelHeld *h) {
    const bool woke = awake(h->gv);
    releaseHeld(h);
    if (woke)
        thread_state_asleep(lookup_thread_state());
}
