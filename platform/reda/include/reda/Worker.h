/* Workers and exclusive areas.
 *
 * A worker is the per-thread context through which a thread enters exclusive areas. An exclusive
 * area is a lock with a level: a worker that holds areas may enter only an area of a higher level
 * (or one it already holds: areas are re-entrant for the thread that holds them). Debug builds
 * refuse a wrong order as a precondition failure; release builds do not check it.
 *
 * The per-thread worker store maps each calling thread to its worker. A thread registers its
 * worker under a name with REDAWorkerPerThread_createWorker; a thread that never registered gets a
 * default worker on its first REDAWorkerPerThread_getWorker. A thread's worker is freed by
 * REDAWorkerPerThread_deleteWorker, at the thread's exit, or when the store is deleted, whichever
 * comes first. */
#ifndef reda_Worker_h
#define reda_Worker_h

#ifdef __cplusplus
extern "C" {
#endif

struct REDAWorkerFactory;
struct REDAWorker;
struct REDAExclusiveArea;
struct REDAWorkerPerThread;

/* A factory of workers and exclusive areas. `param` is kept for compatibility and has no effect
 * (callers pass 2). NULL on failure. */
struct REDAWorkerFactory *REDAWorkerFactory_new(int param);
/* Every area and worker of the factory must have been destroyed first. */
void REDAWorkerFactory_delete(struct REDAWorkerFactory *self);

/* A worker that belongs to no per-thread store: the caller owns it and uses it from one thread
 * at a time. The name is copied. NULL on failure. */
struct REDAWorker *REDAWorkerFactory_createWorker(struct REDAWorkerFactory *self, const char *name);
/* Leaves every area the worker still holds on the calling thread (a programming error, logged)
 * and frees it. */
void REDAWorkerFactory_destroyWorker(struct REDAWorkerFactory *self, struct REDAWorker *worker);

/* An exclusive area of `level` (at least 1) and `name` (copied). NULL on failure. */
struct REDAExclusiveArea *REDAWorkerFactory_createExclusiveAreaEx(struct REDAWorkerFactory *self,
                                                                  int level, const char *name);
/* 1 when destroyed; 0 (and the area is kept) while a thread holds it. */
int REDAWorkerFactory_destroyExclusiveArea(struct REDAWorkerFactory *self,
                                           struct REDAExclusiveArea *ea);

int REDAExclusiveArea_getLevel(const struct REDAExclusiveArea *ea);
const char *REDAExclusiveArea_getName(const struct REDAExclusiveArea *ea);

const char *REDAWorker_getName(const struct REDAWorker *worker);

/* Enters the area on behalf of the worker for the calling thread, waiting while another thread
 * holds it. 1 on success; 0 on bad arguments or (debug builds) when the worker holds an area of
 * the same or a higher level than `ea` that is not `ea` itself. */
int REDAWorker_enterExclusiveArea(struct REDAWorker *worker, struct REDAExclusiveArea *ea);
/* Leaves one level of nesting. 0 when the worker does not hold the area or the calling thread is
 * not the one that entered it. */
int REDAWorker_leaveExclusiveArea(struct REDAWorker *worker, struct REDAExclusiveArea *ea);
/* How many times the worker holds the area (0 when it does not). */
int REDAWorker_getExclusiveAreaCount(const struct REDAWorker *worker,
                                     const struct REDAExclusiveArea *ea);

/* The per-thread worker store over a factory. NULL on failure. */
struct REDAWorkerPerThread *REDAWorkerPerThread_new(struct REDAWorkerFactory *factory);
/* Frees the store and every worker it still has, of whichever thread. */
void REDAWorkerPerThread_delete(struct REDAWorkerPerThread *self);
/* Creates and registers the calling thread's worker under `name` (copied). A worker the thread
 * already had is replaced, unless it holds an area, in which case the call fails. NULL on
 * failure. */
struct REDAWorker *REDAWorkerPerThread_createWorker(struct REDAWorkerPerThread *self,
                                                    const char *name);
/* The calling thread's worker: the registered one, else a default worker named after the thread
 * ("<thread name or 'thread'>_<thread id in hex>"), created now. NULL only on failure. */
struct REDAWorker *REDAWorkerPerThread_getWorker(struct REDAWorkerPerThread *self);
/* Deletes the calling thread's worker, if it has one. */
void REDAWorkerPerThread_deleteWorker(struct REDAWorkerPerThread *self);

#ifdef __cplusplus
}
#endif

#endif /* reda_Worker_h */
