/* The engine's workers and leveled exclusive areas. Areas are always entered in increasing
 * order of level. */
#ifndef router_common_Concurrency_h
#define router_common_Concurrency_h

#include "reda/Worker.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const int ROUTERConcurrency_SERVICE_EA_LEVEL;                      /* 10 */
extern const int ROUTERConcurrency_ADMINISTRATION_WSR_EA_LEVEL;           /* 11 */
extern const int ROUTERConcurrency_MONITORING_EA_LEVEL;                   /* 12 */
extern const int ROUTERConcurrency_MONITORABLE_EA_LEVEL;                  /* 13 */
extern const int ROUTERConcurrency_DISCOVERY_EA_LEVEL;                    /* 14 */
extern const int ROUTERConcurrency_CONNECTION_EA_LEVEL;                   /* 20 */
extern const int ROUTERConcurrency_SESSION_WSR_EA_LEVEL;                  /* 30 */
extern const int ROUTERConcurrency_DDS_CONNECTION_INPUT_STREAM_EA_LEVEL;  /* 130 */
extern const int ROUTERConcurrency_DDS_CONNECTION_OUTPUT_STREAM_EA_LEVEL; /* 131 */
extern const int ROUTERConcurrency_DDS_FILTER_EVENT_TRACKER_EA_LEVEL;     /* 132 */
extern const int ROUTERConcurrency_DDS_ADAPTER_EA_LEVEL;                  /* 133 */

#define ROUTER_CONCURRENCY_WORKER_NAME_MAX 64

struct ROUTERConcurrency {
    struct REDAWorkerFactory *_workerFactory;
    struct REDAWorkerPerThread *_workerPerThread;
};

/* Remembers whether a function holds an area, so it can leave on every way out exactly once.
 * Declare it zeroed. */
struct ROUTERExclusiveAreaGuard {
    struct REDAExclusiveArea *_ea;
    int _isInEA;
};

struct ROUTERConcurrency *ROUTERConcurrency_new(void);
void ROUTERConcurrency_delete(struct ROUTERConcurrency *instance);

struct REDAWorker *ROUTERConcurrency_getWorker(struct ROUTERConcurrency *self);
/* Registers the calling thread's worker as "<workerBaseName>_<thread id>". */
struct REDAWorker *ROUTERConcurrency_createWorker(struct ROUTERConcurrency *self,
                                                  const char *workerBaseName);
void ROUTERConcurrency_deleteWorker(struct ROUTERConcurrency *self);

struct REDAExclusiveArea *ROUTERConcurrency_createExclusiveArea(struct ROUTERConcurrency *self,
                                                                int level, const char *name);
void ROUTERConcurrency_deleteExclusiveArea(struct ROUTERConcurrency *self,
                                           struct REDAExclusiveArea *ea);
int ROUTERConcurrency_enterExclusiveArea(struct ROUTERConcurrency *self,
                                         struct REDAExclusiveArea *ea);
int ROUTERConcurrency_leaveExclusiveArea(struct ROUTERConcurrency *self,
                                         struct REDAExclusiveArea *ea);

int ROUTERExclusiveAreaGuard_enter(struct ROUTERExclusiveAreaGuard *self,
                                   struct REDAExclusiveArea *ea,
                                   struct ROUTERConcurrency *concurrency);
int ROUTERExclusiveAreaGuard_leave(struct ROUTERExclusiveAreaGuard *self,
                                   struct ROUTERConcurrency *concurrency);

#ifdef __cplusplus
}
#endif

#endif /* router_common_Concurrency_h */
