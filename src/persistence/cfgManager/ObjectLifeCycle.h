/* How the persistence service's objects are made and deleted, as the engine makes its own:
 * allocate the zeroed record, initialize it, free it again when that fails; finalize and free it
 * on the way out. A class's `_new` and `_delete` say only what is theirs (preconditions, which
 * initialize and finalize) and leave the skeleton here. C++ only. */
#ifndef persistence_cfgManager_ObjectLifeCycle_h
#define persistence_cfgManager_ObjectLifeCycle_h

#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"

#include <utility>

namespace qel::persistence {

/* The freshly allocated `self` initialized by `initialize(self, args...)`; when that fails, the
 * failure is logged under `submodule` ("<description>" names the object), `self` freed and NULL
 * returned. */
template <typename Record, typename Result, typename... Params, typename... Args>
Record *initializeObject(unsigned int submodule, const char *description, Record *self,
                         Result (*initialize)(Record *, Params...), Args &&...args) {
    if (!initialize(self, std::forward<Args>(args)...)) {
        PERSISTENCELog_exception(submodule, QEL_LOG_INIT_FAILURE_s, description);
        QELOsapiHeap_free(self);
        return nullptr;
    }
    return self;
}

/* A zeroed Record initialized by `initialize(record, args...)`; NULL, with the failure logged
 * under `submodule` ("<description>" names the object), when either step fails. */
template <typename Record, typename Result, typename... Params, typename... Args>
Record *newObject(unsigned int submodule, const char *description,
                  Result (*initialize)(Record *, Params...), Args &&...args) {
    Record *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, Record) == nullptr) {
        PERSISTENCELog_exception(submodule, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                 static_cast<int>(sizeof(Record)));
        return nullptr;
    }
    return initializeObject(submodule, description, self, initialize, std::forward<Args>(args)...);
}

/* As newObject, for the configuration elements whose failed allocation names the object and
 * its size. */
template <typename Record, typename Result, typename... Params, typename... Args>
Record *newNamedObject(unsigned int submodule, const char *description,
                       Result (*initialize)(Record *, Params...), Args &&...args) {
    Record *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, Record) == nullptr) {
        PERSISTENCELog_exception(submodule, PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz,
                                 description, sizeof(Record));
        return nullptr;
    }
    return initializeObject(submodule, description, self, initialize, std::forward<Args>(args)...);
}

/* Finalizes and frees an object made by newObject; NULL is a logged precondition failure. */
template <typename Record, typename Result>
void deleteObject(unsigned int submodule, Record *self, Result (*finalize)(Record *)) {
    PERSISTENCELog_preconditionNull(submodule, self, return );
    finalize(self);
    QELOsapiHeap_free(self);
}

} // namespace qel::persistence

#endif /* persistence_cfgManager_ObjectLifeCycle_h */
