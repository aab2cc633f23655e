/* How every engine object is made and deleted: allocate the record, initialize it, free it again
 * when that fails; finalize and free it on the way out. A class's `_new` and `_delete` say only
 * what is theirs (preconditions, which initialize and finalize) and leave the skeleton here. */
#ifndef router_common_ObjectLifeCycle_h
#define router_common_ObjectLifeCycle_h

#include "osapi/Heap.h"
#include "router/log/RouterLog.h"

#include <utility>

namespace qel::router {

/* A zeroed Record initialized by `initialize(record, args...)`; NULL, with the failure logged under
 * `submodule` ("<description>" names the object), when either step fails. */
template <typename Record, typename... Params, typename... Args>
Record *newObject(unsigned int submodule, const char *description,
                  int (*initialize)(Record *, Params...), Args &&...args) {
    Record *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, Record) == nullptr) {
        ROUTERLog_exception(submodule, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                            static_cast<int>(sizeof(Record)));
        return nullptr;
    }
    if (!initialize(self, std::forward<Args>(args)...)) {
        ROUTERLog_exception(submodule, QEL_LOG_INIT_FAILURE_s, description);
        QELOsapiHeap_free(self);
        return nullptr;
    }
    return self;
}

/* Finalizes and frees an object made by newObject; NULL is a logged precondition failure. The
 * object may be passed as the base record it starts with. */
template <typename Record>
void deleteObject(unsigned int submodule, void *object, void (*finalize)(Record *)) {
    ROUTERLog_preconditionNull(submodule, object, return );
    finalize(static_cast<Record *>(object));
    QELOsapiHeap_free(object);
}

/* The same for an object whose finalize can refuse (0: the object still runs and stays
 * allocated); 1 when the object was finalized and freed, 0 otherwise. */
template <typename Record>
int deleteObject(unsigned int submodule, void *object, int (*finalize)(Record *)) {
    ROUTERLog_preconditionNull(submodule, object, return 0);
    if (!finalize(static_cast<Record *>(object))) {
        return 0;
    }
    QELOsapiHeap_free(object);
    return 1;
}

} // namespace qel::router

#endif /* router_common_ObjectLifeCycle_h */
