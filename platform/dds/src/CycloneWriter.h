/* Reaches Cyclone's own writer behind a writer entity. In C: Cyclone's internal headers do not
 * compile as C++. */
#ifndef platform_dds_CycloneWriter_h
#define platform_dds_CycloneWriter_h

#include <dds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ddsi_sertype;
struct whc;

/* Gives the writer `writer` (of a topic of the registered sertype `type`, nothing written yet)
 * the history `history` in place of Cyclone's, which it frees, and makes Cyclone hand every
 * sample to it, also while no reader is matched. 0 when the writer cannot be reached (the
 * history is then left to the caller). */
int qelCycloneWriterSetHistory(dds_entity_t writer, const struct ddsi_sertype *type,
                               struct whc *history);

#ifdef __cplusplus
}
#endif

#endif
