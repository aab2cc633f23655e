/*
 * Enters a resource and an activity as a pair, using storage owned by the caller. There is no
 * destructor to undo this, so a successful enter() has to be matched by leave(2).
 */
#include "advlog/Entries.hpp"

namespace qel::advlog {

Entries Entries::from_native(QELOsapiActivityContextStackEntry *entries, const void **params) {
    Entries wrapped;
    wrapped.entries = entries;
    wrapped.param_index = params;
    return wrapped;
}

bool Entries::enter(const char *resource, const char *context_template, const char *param) {
    // param is left out of this check because an activity without a parameter is valid.
    if (entries == nullptr || param_index == nullptr || resource == nullptr ||
        context_template == nullptr) {
        return false;
    }
    param_index[0] = resource;
    entries[0] = {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_RESOURCE, QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s,
                  &param_index[0]};
    entries[1] = {QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY, context_template, nullptr};
    if (param != nullptr) {
        param_index[1] = param;
        entries[1].kind = QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY_WITH_PARAMS;
        entries[1].params = &param_index[1];
    }
    if (!QELOsapiContext_enter(&entries[0])) {
        return false;
    }
    // The resource is already on the context here, so it is popped again to keep the pair both or
    // neither.
    if (!QELOsapiContext_enter(&entries[1])) {
        QELOsapiContext_leave();
        return false;
    }
    return true;
}

void Entries::leave(int count) {
    QELOsapiContext_leaveGroup(count);
}

} // namespace qel::advlog
