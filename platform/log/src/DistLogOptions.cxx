/*
 * Creates, copies and deletes an options object that owns its filterLevel string on the heap.
 */
#include "log/DistLogOptions.h"

#include <cstdlib>
#include <cstring>

extern "C" {

struct QEL_DL_Options *QEL_DL_Options_createDefault(void) {
    auto *self =
        static_cast<struct QEL_DL_Options *>(std::calloc(1, sizeof(struct QEL_DL_Options)));
    if (self == nullptr) {
        return nullptr;
    }
    self->queueSize = QEL_DL_OPTIONS_QUEUE_SIZE_DEFAULT;
    self->logInfrastructureMessages = 1;
    return self;
}

int QEL_DL_Options_copy(struct QEL_DL_Options *self, const struct QEL_DL_Options *source) {
    if (self == nullptr || source == nullptr) {
        return 0;
    }
    if (self == source) {
        return 1;
    }
    // The string is duplicated before self is touched, so running out of memory leaves the old
    // options whole.
    char *filterLevel = nullptr;
    if (source->filterLevel != nullptr) {
        filterLevel = strdup(source->filterLevel);
        if (filterLevel == nullptr) {
            return 0;
        }
    }
    std::free(self->filterLevel);
    *self = *source;
    // The struct assignment also copied the source's pointer; without this line both objects would
    // free one string.
    self->filterLevel = filterLevel;
    return 1;
}

void QEL_DL_Options_delete(struct QEL_DL_Options *self) {
    if (self == nullptr) {
        return;
    }
    std::free(self->filterLevel);
    std::free(self);
}

} // extern "C"
