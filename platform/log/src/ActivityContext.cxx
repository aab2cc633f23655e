/*
 * Keeps a stack of context entries for each thread and renders it as text, outermost entry first,
 * which the logger puts in front of its lines. Parameters are gathered into an array beforehand,
 * and formatting is put off until the text is asked for, so entering and leaving stay cheap.
 */
#include "log/ActivityContext.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace {

struct ContextStack {
    const QELOsapiActivityContextStackEntry *entries[QEL_OSAPI_ACTIVITY_CONTEXT_STACK_MAX];
    int depth;
};

thread_local ContextStack tls_stack = {};

std::string formatEntry(const QELOsapiActivityContextStackEntry &entry) {
    std::string text;
    const char *p = entry.format != nullptr ? entry.format : "";
    int param = 0;
    for (; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const void *value = entry.params != nullptr ? entry.params[param++] : nullptr;
            text += value != nullptr ? static_cast<const char *>(value) : "(null)";
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

} // namespace

extern "C" {

int QELOsapiContext_enter(const QELOsapiActivityContextStackEntry *entry) {
    if (entry == nullptr || tls_stack.depth >= QEL_OSAPI_ACTIVITY_CONTEXT_STACK_MAX) {
        return 0;
    }
    // Only the pointer is kept, so the entry, its format and its parameters must stay alive until
    // it is left.
    tls_stack.entries[tls_stack.depth++] = entry;
    return 1;
}

void QELOsapiContext_leaveGroup(int count) {
    if (count < 0) {
        return;
    }
    // Leaving more than was entered empties the stack: count 5 at depth 3 gives 0.
    tls_stack.depth = count > tls_stack.depth ? 0 : tls_stack.depth - count;
}

void QELOsapiContext_leave(void) {
    QELOsapiContext_leaveGroup(1);
}

int QELOsapiContext_getDepth(void) {
    return tls_stack.depth;
}

int QELOsapiActivityContext_getParamList(const void **params, int *capacity, const char *format,
                                         ...) {
    if (params == nullptr || capacity == nullptr || format == nullptr) {
        return 0;
    }
    // Counts before storing, so a refused call leaves params and capacity untouched. "a%s%%b%s"
    // needs 2 slots; a capacity of 4 becomes 2.
    int needed = 0;
    for (const char *p = format; *p != '\0'; ++p) {
        if (p[0] != '%') {
            continue;
        }
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 's') {
            ++needed;
            ++p;
        } else {
            return 0;
        }
    }
    if (needed > *capacity) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    for (int i = 0; i < needed; ++i) {
        params[i] = va_arg(args, const char *);
    }
    va_end(args);
    *capacity -= needed;
    return 1;
}

int QELOsapiActivityContext_getText(char *buffer, int capacity) {
    std::string text;
    try {
        for (int i = 0; i < tls_stack.depth; ++i) {
            if (i > 0) {
                text += '|';
            }
            text += formatEntry(*tls_stack.entries[i]);
        }
    } catch (const std::bad_alloc &) {
        // Out of memory the line goes without its context.
        text.clear();
    }
    if (buffer != nullptr && capacity > 0) {
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", text.c_str());
    }
    // The full length, even when the buffer took less: 20 characters into a capacity of 8 store 7
    // and return 20.
    return static_cast<int>(text.size());
}

} // extern "C"
