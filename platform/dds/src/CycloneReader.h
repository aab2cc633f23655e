/* Reaches Cyclone's own reader behind a reader entity. In C: Cyclone's internal headers do not
 * compile as C++. */
#ifndef platform_dds_CycloneReader_h
#define platform_dds_CycloneReader_h

#include <dds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ddsi_serdata;

/* Stores `sample` (a serdata of the reader's type, with its status info and timestamp set) in
 * the history of `reader` as if the writer `writerGuid` (16 octets, network order) with the
 * instance id `writerIid` had sent it: the reader's conditions, listener and reads see it like
 * any received sample. The caller keeps its reference. 1 when stored; 0 when the reader cannot
 * be reached or its history refuses the sample (e.g. full). */
int qelCycloneReaderStore(dds_entity_t reader, const unsigned char writerGuid[16],
                          uint64_t writerIid, struct ddsi_serdata *sample);

/* What a reader's history does with a sample it is given, as its store callback says. */
enum {
    QEL_STORE_LOSE = 0,  /* lost, as if it had never come */
    QEL_STORE_NOW = 1,   /* stored now */
    QEL_STORE_HELD = 2,  /* kept by the callback (qelCycloneHold), stored later */
    QEL_STORE_REFUSE = 3 /* refused as by a full history: the writer sends it again */
};

/* A sample arriving at a reader's history, for qelCycloneHold. */
struct QelArrival;

/* Told of each sample a reader's history is given, before the history stores it: the sample
 * (with its status info), and the instance id and GUID (16 octets, network order) of the writer
 * it comes from. Answers one of QEL_STORE_. */
typedef int (*qelCycloneStoreFn)(void *arg, const struct QelArrival *arrival, uint64_t writerIid,
                                 const unsigned char writerGuid[16],
                                 const struct ddsi_serdata *sample);

/* A writer a reader's history is about to lose, for qelCycloneLossStore. */
struct QelLoss;

/* Told that the reader lost the writer (GUID, network order), before its history is;
 * `autodispose` is the writer's autodispose_unregistered_instances, by which the history disposes
 * the writer's instances. */
typedef void (*qelCycloneLostFn)(void *arg, const struct QelLoss *loss,
                                 const unsigned char writerGuid[16], int autodispose);

/* Stores `sample` (a serdata of the reader's type, with its status info and timestamp set) in the
 * history as the lost writer's, before the history learns of the loss, as if the writer had sent
 * it last. The caller keeps its reference. 1 when stored. */
int qelCycloneLossStore(const struct QelLoss *loss, struct ddsi_serdata *sample);

/* dds_create_reader (same arguments and result) with Cyclone's own history, which calls
 * `onStore` with `arg` for each sample it is given and `onLost` (when not NULL) for each writer
 * it loses. `storing`, when not NULL, counts the samples given to the history and not yet stored
 * (or refused or lost), from before `onStore` is called: once `onStore` refuses all that comes,
 * what was stored meanwhile is in the history when it is 0 (changed with sequentially consistent
 * __atomic operations). */
dds_entity_t qelCycloneCreateReader(dds_entity_t participantOrSubscriber, dds_entity_t topic,
                                    const dds_qos_t *qos, const dds_listener_t *listener,
                                    qelCycloneStoreFn onStore, qelCycloneLostFn onLost, void *arg,
                                    int *storing);

/* A sample held back from the history of the reader `readerGuid` (16 octets, network order): it
 * keeps the sample, its writer and its instance until stored or freed. NULL when out of memory. */
struct QelHeld;
struct QelHeld *qelCycloneHold(const struct QelArrival *arrival,
                               const unsigned char readerGuid[16]);
const struct ddsi_serdata *qelCycloneHeldSample(const struct QelHeld *held);

/* What qelCycloneHeldStore did. */
enum {
    QEL_HELD_STORED = 0, /* stored and freed */
    QEL_HELD_FULL = 1,   /* the history is full: still held, to try again */
    QEL_HELD_GONE = 2    /* the reader is gone: freed */
};
/* Stores the held sample into its reader's history (from any thread), as received then. */
int qelCycloneHeldStore(struct QelHeld *held);
void qelCycloneHeldFree(struct QelHeld *held);

/* Copies into `value` (of `size` octets, terminated) the value of the property `name` that the
 * writer `writerGuid` (16 octets, network order), local or remote, announces in the domain of
 * `sample`'s type; `*remote` (when not NULL) says whether the writer is of another process. 0
 * when the writer is not known there, has no such property or its value does not fit. */
int qelCycloneWriterProperty(const struct ddsi_serdata *sample, const unsigned char writerGuid[16],
                             const char *name, char *value, size_t size, int *remote);

/* A new instance id, unique in the process, for a writer that Cyclone does not know. */
uint64_t qelCycloneNewInstanceId(void);

#ifdef __cplusplus
}
#endif

#endif
