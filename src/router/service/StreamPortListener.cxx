#include "router/service/StreamPortListener.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <mutex>
#include <new>
#include <vector>

#include "router/log/RouterLog.h"

struct ROUTERStreamPortListener {
    std::mutex mutex;
    ROUTERStreamPort *port;
};

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// The cell whose call runs on this thread: the port may call its own listener again from inside
// it (an input read from its listener asking to be read again), and the call already holds it.
thread_local const ROUTERStreamPortListener *tCalling = nullptr;

// Cells still held by adapter entities that outlive their ports.
struct KeptCells {
    std::mutex mutex;
    std::vector<ROUTERStreamPortListener *> cells;
};

// Never freed: adapters may call late. NULL when it could not be made (a cell then just stays).
KeptCells *keptCells() {
    static KeptCells *kept = qel::osapi::allocateObject<KeptCells>(ROUTERLog_path(SUBMODULE));
    return kept;
}

int initializeListener(ROUTERStreamPortListener *self, ROUTERStreamPort *port) {
    self->port = port;
    return 1;
}

} // namespace

extern "C" {

struct ROUTERStreamPortListener *ROUTERStreamPortListener_new(struct ROUTERStreamPort *port) {
    ROUTERLog_preconditionNull(SUBMODULE, port, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializeListener, port);
}

int ROUTERStreamPortListener_call(struct ROUTERStreamPortListener *self,
                                  ROUTERStreamPortListener_CallFnc fnc, const void *arg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (tCalling == self) {
        fnc(self->port, arg);
        return 1;
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->port == nullptr) {
        return 0;
    }
    const ROUTERStreamPortListener *outer = tCalling;
    tCalling = self;
    fnc(self->port, arg);
    tCalling = outer;
    return 1;
}

void ROUTERStreamPortListener_cutOff(struct ROUTERStreamPortListener *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    std::lock_guard<std::mutex> lock(self->mutex);
    self->port = nullptr;
}

void ROUTERStreamPortListener_delete(struct ROUTERStreamPortListener *self) {
    qel::osapi::freeObject(self);
}

void ROUTERStreamPortListener_keep(struct ROUTERStreamPortListener *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERStreamPortListener_cutOff(self);
    KeptCells *kept = keptCells();
    if (kept != nullptr) {
        std::lock_guard<std::mutex> lock(kept->mutex);
        kept->cells.push_back(self); // reachable, so never reported as leaked
    }
}

} // extern "C"
