/* Reaches Cyclone's own writer behind a writer entity. In C: Cyclone's internal headers do not
 * compile as C++. */
#ifndef platform_dds_CycloneWriter_h
#define platform_dds_CycloneWriter_h

#include <dds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dds_qos;
struct ddsi_domaingv;
struct ddsi_sertype;
struct ddsi_tkmap_instance;
struct ddsi_writer;
struct whc;

/* Cyclone's writer behind the writer entity `writer` of a topic of the registered sertype `type`;
 * NULL when it cannot be reached. It lives as long as the entity. */
struct ddsi_writer *qelCycloneWriterOf(dds_entity_t writer, const struct ddsi_sertype *type);

/* The writer's domain. */
struct ddsi_domaingv *qelCycloneWriterDomain(const struct ddsi_writer *writer);

/* Lets go of a reference to an instance of the domain's instance map, on any thread (Cyclone
 * wants it awake). */
void qelCycloneInstanceUnref(struct ddsi_domaingv *gv, struct ddsi_tkmap_instance *instance);

/* The sequence number Cyclone gives the writer's next sample. */
int64_t qelCycloneWriterNextSeq(struct ddsi_writer *writer);

/* Gives the writer `writer` (of a topic of the registered sertype `type`, nothing written yet)
 * the history `history` in place of Cyclone's, which it frees, and makes Cyclone hand every
 * sample to it, also while no reader is matched; `cycloneWriter` receives Cyclone's writer. 0
 * when the writer cannot be reached (the history is then left to the caller). */
int qelCycloneWriterSetHistory(dds_entity_t writer, const struct ddsi_sertype *type,
                               struct whc *history, struct ddsi_writer **cycloneWriter);

/* The value of the property `name` in an endpoint's QoS as discovery holds it (a local or remote
 * reader's or writer's); NULL when it has none. Valid while the endpoint lives. */
const char *qelCycloneQosProperty(const struct dds_qos *qos, const char *name);

/* Calls `fn` with the role name (announced in the reader's QoS; NULL when none) and the highest
 * sequence number acknowledged of every reader the writer is matched with. A reader in another
 * process has acknowledged nothing until it first answered the writer; a best-effort one has
 * what was written while it was there. Readers of this process get samples as they are written
 * (and what the writer held when they matched), so they count as having acknowledged all. Only
 * with the writer's lock held: where Cyclone calls its history. */
typedef void (*qelCycloneReaderAck)(void *arg, const char *roleName, int64_t ackedSeq);
void qelCycloneWriterReaderAcks(const struct ddsi_writer *writer, qelCycloneReaderAck fn, void *arg);

/* 1 when writing one sample now will not wait for readers. Cyclone holds a write back while the
 * writer's unacknowledged bytes exceed its high watermark (here: stay clear of it); a reader of
 * this process, which the writer's thread delivers to, may hold it too (here: there is none). */
int qelCycloneWriterTakesOneWithoutWaiting(struct ddsi_writer *writer);

/* Drops the remote reader `readerGuid` (16 octets, network order) from the domain of the
 * registered sertype `type`, as its participant's announcement of its deletion would: no writer
 * of the process sends to it or waits for it any longer. 1 when the domain knew it as a reader of
 * another process. */
int qelCycloneForgetRemoteReader(const struct ddsi_sertype *type,
                                 const unsigned char readerGuid[16]);

/* Runs `fn(arg)` with the writer's lock held, as Cyclone calls the writer's history. */
void qelCycloneWriterLocked(struct ddsi_writer *writer, void (*fn)(void *), void *arg);

#ifdef __cplusplus
}
#endif

#endif
