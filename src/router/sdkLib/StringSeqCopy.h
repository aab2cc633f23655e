/* The copy of stream-information string sequences shared by the SDK and the engine utilities:
 * the element array grows (C allocator) but never shrinks, spare slots keep their strings. */
#ifndef router_sdkLib_StringSeqCopy_h
#define router_sdkLib_StringSeqCopy_h

#include "qel/routing/Infrastructure.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ROUTER_STRING_SEQ_COPY_OK = 0,
    ROUTER_STRING_SEQ_COPY_NO_ARRAY = 1, /* the element array could not grow */
    ROUTER_STRING_SEQ_COPY_NO_STRING = 2, /* an element could not hold its string */
    ROUTER_STRING_SEQ_COPY_NULL_ELEMENT = 3 /* the source holds a NULL element (or no array) */
} ROUTERStringSeqCopyResult;

/* On failure `*failedLength` is the length of the string that did not fit, or the index of the
 * NULL element. A source with a NULL element is refused before the destination changes: the
 * lists come from adapters' discovery, not only from the configuration. */
ROUTERStringSeqCopyResult ROUTERStringSeq_copyI(struct QEL_RoutingServiceStringSeq *dest,
                                                const struct QEL_RoutingServiceStringSeq *source,
                                                size_t *failedLength);

#ifdef __cplusplus
}
#endif

#endif /* router_sdkLib_StringSeqCopy_h */
