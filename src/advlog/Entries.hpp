// Activity-context entries in storage that the caller provides (e.g. the engine's listener
// context), for code that enters a resource and an activity together and leaves them later.
#pragma once

#include "log/ActivityContext.h"

namespace qel::advlog {

class Entries {
public:
    Entries() = default;
    // `entries` has room for two entries and `params` for two parameters; both stay the caller's
    // and must outlive what is entered through them.
    static Entries from_native(QELOsapiActivityContextStackEntry *entries, const void **params);

    // Pushes a resource entry, then the activity, with its one parameter when `param` is not
    // null; both or neither (false: nothing pushed, or no storage).
    bool enter(const char *resource, const char *context_template, const char *param = nullptr);
    // Pops the last `count` entries of the calling thread.
    void leave(int count);

    QELOsapiActivityContextStackEntry *entries = nullptr;
    const void **param_index = nullptr;
};

} // namespace qel::advlog
