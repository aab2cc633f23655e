/* Heap of the OS layer: zeroed allocation and the string family. Every allocation failure is
 * logged with its size (QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_*). With heap monitoring on, every live
 * block is recorded with its size and the call site that allocated it, for heap snapshots. */
#ifndef osapi_Heap_h
#define osapi_Heap_h

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroed memory for one structure of `size` bytes, or NULL. Freed with QELOsapiHeap_free. */
void *QELOsapiHeap_allocateStructure(size_t size);
/* Zeroed array of `count` elements of `elementSize` bytes, or NULL (also on overflow). */
void *QELOsapiHeap_allocateArray(size_t count, size_t elementSize);
/* Resizes an array to `count` elements; new bytes are zeroed when `oldCount` is given.
 * On failure returns NULL and leaves the old array untouched. */
void *QELOsapiHeap_reallocateArray(void *array, size_t oldCount, size_t count, size_t elementSize);
void QELOsapiHeap_free(void *memory);

/* Typed helpers for C-style code: QELOsapiHeap_allocateStructT(&ptr, Type). */
#define QELOsapiHeap_allocateStructT(pointerAddress, Type)                                         \
    (*(pointerAddress) = (Type *)QELOsapiHeap_allocateStructure(sizeof(Type)))

/* Strings ("DDS string" family): allocated with room for `length` characters plus the
 * terminator, zeroed. */
char *DDS_String_alloc(size_t length);
char *DDS_String_dup(const char *text);
void DDS_String_free(char *text);
/* Replaces *target by a copy of source (NULL source frees and clears the target). Returns the
 * new *target; on failure returns NULL and keeps the old target. */
char *DDS_String_replace(char **target, const char *source);

/* Heap monitoring, off until enabled (for the rest of the process): the blocks allocated from
 * then on are recorded until they are freed. */
void QELOsapiHeap_enableMonitoring(void);
/* Writes the recorded live blocks: "heap_monitoring=on", "live_blocks=<n>", "live_bytes=<n>",
 * then one line per call site, most bytes first:
 * "site=<module>+0x<offset> <function> blocks=<n> bytes=<n>" (the function when it is known).
 * Only "heap_monitoring=off" while monitoring is off. 1, or 0 when writing fails. */
int QELOsapiHeap_writeMonitoringSnapshot(FILE *file);

/* Test seam: asked before every allocation of this heap; an answer of 0 fails the allocation as
 * an exhausted heap would. NULL (the default) asks nothing. */
typedef int (*QELOsapiHeap_AllocationFilter)(size_t size);
void QELOsapiHeap_setAllocationFilter(QELOsapiHeap_AllocationFilter filter);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Heap_h */
