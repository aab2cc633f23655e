// Scopes of the calling thread's activity context: what a scope enters, its destruction leaves.
#pragma once

#include "log/ActivityContext.h"

#include <cstdint>
#include <string>

namespace qel::advlog {

class ContextScope {
public:
    ContextScope() = default;
    virtual ~ContextScope();
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

    // Enters a resource entry; ignored once the scope holds four entries.
    void enter(const char *resource);
    // Enters an activity, with its one parameter when `param` is not null.
    void enter(const char *context_template, const char *param);

private:
    bool push(QELOsapiActivityContextStackEntry &entry);

    uint32_t activityContextEntryIndex__ = 0;
    const uint32_t activityContextMaxEntryCount__ = 4;
    QELOsapiActivityContextStackEntry activityContextEntry__[4] = {};
    const void *activityContextParamsList__[5] = {};
    uint32_t activityContextParamIndex__ = 0;
    const uint32_t activityContextMaxParamsCount__ = 5;
};

} // namespace qel::advlog
