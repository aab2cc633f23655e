/*
 * Pushes entries on the activity context and pops them again on destruction. Entries and parameter
 * pointers live in fixed arrays inside the scope, filled from the front by two indexes that never
 * go back. Both enter() overloads prepare a slot and hand it to push().
 */
#include "advlog/ContextScope.hpp"

namespace qel::advlog {

ContextScope::~ContextScope() {
    QELOsapiContext_leaveGroup(static_cast<int>(activityContextEntryIndex__));
}

// The index advances only on success, so it equals the number of entries the destructor has to
// leave. A refused entry's slot is reused by the next call.
bool ContextScope::push(QELOsapiActivityContextStackEntry &entry) {
    if (!QELOsapiContext_enter(&entry)) {
        return false;
    }
    ++activityContextEntryIndex__;
    return true;
}

void ContextScope::enter(const char *resource) {
    if (activityContextEntryIndex__ >= activityContextMaxEntryCount__) {
        return;
    }
    if (activityContextParamIndex__ >= activityContextMaxParamsCount__) {
        return;
    }
    QELOsapiActivityContextStackEntry &entry = activityContextEntry__[activityContextEntryIndex__];
    entry.kind = QEL_OSAPI_ACTIVITY_CONTEXT_KIND_RESOURCE;
    entry.format = QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s;
    entry.params = &activityContextParamsList__[activityContextParamIndex__];
    // Stores the caller's pointer, not a copy of the text.
    activityContextParamsList__[activityContextParamIndex__++] = resource;
    push(entry);
}

void ContextScope::enter(const char *context_template, const char *param) {
    if (activityContextEntryIndex__ >= activityContextMaxEntryCount__) {
        return;
    }
    QELOsapiActivityContextStackEntry &entry = activityContextEntry__[activityContextEntryIndex__];
    entry.format = context_template;
    entry.params = nullptr;
    entry.kind = QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY;
    if (param != nullptr) {
        int capacity =
            static_cast<int>(activityContextMaxParamsCount__ - activityContextParamIndex__);
        const int before = capacity;
        const void **slots = &activityContextParamsList__[activityContextParamIndex__];
        if (!QELOsapiActivityContext_getParamList(slots, &capacity, context_template, param)) {
            return;
        }
        // getParamList lowers capacity by the slots it used: from 4 to 3 advances the index by 1.
        activityContextParamIndex__ += static_cast<uint32_t>(before - capacity);
        entry.params = slots;
        entry.kind = QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY_WITH_PARAMS;
    }
    push(entry);
}

} // namespace qel::advlog
