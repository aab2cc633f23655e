/* The sequence numbers of a source that a provider still misses, as ordered runs that neither
 * overlap nor touch. Not locked: it belongs to the provider's row of the source. */
#ifndef persistence_sync_SyncMissingNumbers_h
#define persistence_sync_SyncMissingNumbers_h

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCESyncMissingNumbers;

struct PERSISTENCESyncMissingNumbers *PERSISTENCESyncMissingNumbers_new(void);
void PERSISTENCESyncMissingNumbers_delete(struct PERSISTENCESyncMissingNumbers *me);
/* Adds first..last, which lie past every number held; 0 when out of memory. */
int PERSISTENCESyncMissingNumbers_addRun(struct PERSISTENCESyncMissingNumbers *me, long long first,
                                         long long last);
int PERSISTENCESyncMissingNumbers_contains(const struct PERSISTENCESyncMissingNumbers *me,
                                           long long number);
/* Takes `number` out, telling in `removed` whether it was held; 0 when out of memory (splitting a
 * run), and then it stays. */
int PERSISTENCESyncMissingNumbers_remove(struct PERSISTENCESyncMissingNumbers *me, long long number,
                                         int *removed);
int PERSISTENCESyncMissingNumbers_isEmpty(const struct PERSISTENCESyncMissingNumbers *me);

#ifdef __cplusplus
}
#endif

#endif /* persistence_sync_SyncMissingNumbers_h */
