/* The engine's workers and leveled exclusive areas. Areas are always entered in increasing
 * order of level.
 *
 * What each area guards, and who may take it:
 * - service (10): the service's life cycle, its domain routes and every runtime configuration
 *   update. Taken only by control threads (host calls, remote administration, start and stop);
 *   never by session threads, adapter listeners, the discovery thread's dispatch of data, or
 *   monitoring, all of which may run while a control thread holds it and waits for them.
 * - administration (11), monitoring (12), monitorable (13): the administration replier, the
 *   monitoring service and the monitored entities' observables. Monitoring sampling takes 12
 *   then 13, never 10.
 * - discovery (14): the discovery thread's list of domain routes.
 * - connection (20): one connection's adapter calls (sessions, readers, writers, discovery
 *   readers, type representations) and its registry of discovered streams.
 * - session wait set (30): the session's thread pool; its threads run route handlers holding
 *   none of the areas above.
 * - DDS adapter (130 to 133): the DDS adapter's own state, below everything of the engine.
 * Not leveled, never held while calling out:
 * - a route's event queue lock: the queue's lists and counts. Taken by any thread that fires an
 *   event (adapter listeners, the periodic-event thread, control threads, processors) and by the
 *   session thread that drains it; nothing else is entered while it is held. The queue's
 *   guard-condition trigger is set after it is left, under a trigger lock of its own.
 * - a port's listener cell lock (service/StreamPortListener.h): taken by an adapter's listener
 *   thread around its call into the route (which may take the event queue lock inside it) and
 *   by the port's disable to cut the cell off before the adapter entity is deleted.
 * - a route's processing lock (in its event queue): held by the one thread processing the
 *   route's events, the session thread draining its queue or an input's listener thread
 *   forwarding a sample that came alone. A listener thread only tries it, never waits for it, and
 * never while it processes a route already; a control thread takes it after detaching the route, to
 *   wait for a forwarding under way. The event queue lock and the adapters' calls are taken
 *   inside it.
 * A running route, port or session thread works on its own copy of the configuration it was set
 * up with (names, creation modes, the processor's plug-in name); a configuration update is
 * applied by a control thread with the route detached from its session's threads, so no event
 * of the route runs meanwhile.
 * Beyond its processing lock a route has no lock of its own: control threads write its
 * requested state, its ports' requested flags and stream matches, its settings and whether it is
 * attached; the one thread processing its events writes its current state, the ports' settled
 * states, the event record and the statistics. Disable and delete detach the route (its events
 * are processed once more on the way out) before they look at or release its ports. */
#ifndef router_common_Concurrency_h
#define router_common_Concurrency_h

#include "log/Log.h"
#include "reda/Worker.h"

#ifdef __cplusplus
#include "osapi/ScopedLock.hpp"
#include "router/log/RouterLog.h"
#endif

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

/* For C callers: remembers whether a function holds an area, so it can leave on every way out
 * exactly once. Declare it zeroed. C++ code holds an area with ROUTERAreaGuard. */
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

/* An exclusive area entered and left with the calling thread's worker: what ROUTERAreaGuard holds.
 * Without the concurrency object or the area there is nothing to enter. */
struct ROUTERAreaLock {
    ROUTERConcurrency *concurrency;
    REDAExclusiveArea *ea;
    bool take() const;
    bool give() const;
};

/* The engine's one way to hold an exclusive area for a scope, the scoped lock of
 * osapi/ScopedLock.hpp over the area: entered on construction, left on destruction or by leave(),
 * so every way out of the scope leaves it exactly once. A failure to enter or leave is logged
 * under the caller's sub-module, by default as a lock (unlock) failure of the area's text
 * ("Service EA.", "Monitorable EA." ...); a caller checks held() before touching what the area
 * guards. */
class ROUTERAreaGuard : public qel::osapi::ScopedLock<ROUTERAreaLock> {
public:
    ROUTERAreaGuard(ROUTERConcurrency *concurrency, REDAExclusiveArea *ea, const char *description,
                    unsigned int submodule)
        : ScopedLock({concurrency, ea},
                     qel::osapi::lockLog(ROUTERLog_path(submodule), description)) {}
    ROUTERAreaGuard(ROUTERConcurrency *concurrency, REDAExclusiveArea *ea, unsigned int submodule,
                    QELLogFailure onEnter, QELLogFailure onLeave)
        : ScopedLock({concurrency, ea}, {ROUTERLog_path(submodule), onEnter, onLeave}) {}
};
#endif

#endif /* router_common_Concurrency_h */
