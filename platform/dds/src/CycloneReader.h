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

/* Told of each sample a reader's history is given, before the history stores it: the sample
 * (with its status info), and the instance id and GUID (16 octets, network order) of the writer
 * it comes from. 0: the sample is lost, as if it had never come. */
typedef int (*qelCycloneStoreFn)(void *arg, uint64_t writerIid, const unsigned char writerGuid[16],
                                 const struct ddsi_serdata *sample);

/* dds_create_reader (same arguments and result) with Cyclone's own history, which calls
 * `onStore` with `arg` for each sample it is given. */
dds_entity_t qelCycloneCreateReader(dds_entity_t participantOrSubscriber, dds_entity_t topic,
                                    const dds_qos_t *qos, const dds_listener_t *listener,
                                    qelCycloneStoreFn onStore, void *arg);

/* Copies into `value` (of `size` octets, terminated) the value of the property `name` that the
 * writer `writerGuid` (16 octets, network order), local or remote, announces in the domain of
 * `sample`'s type. 0 when the writer is not known there, has no such property or its value does
 * not fit. */
int qelCycloneWriterProperty(const struct ddsi_serdata *sample, const unsigned char writerGuid[16],
                             const char *name, char *value, size_t size);

/* A new instance id, unique in the process, for a writer that Cyclone does not know. */
uint64_t qelCycloneNewInstanceId(void);

#ifdef __cplusplus
}
#endif

#endif
