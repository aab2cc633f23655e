/* Heap of the OS layer: zeroed allocation and the string family. Every allocation failure is
 * logged with its size (QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_*). */
#ifndef osapi_Heap_h
#define osapi_Heap_h

#include <stddef.h>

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

#ifdef __cplusplus
}
#endif

#endif /* osapi_Heap_h */
