/* Activity contexts: a per-thread stack of what the thread is working on (a resource and an
 * activity), printed as a prefix of every message the thread logs. */
#ifndef log_ActivityContext_h
#define log_ActivityContext_h

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    QEL_OSAPI_ACTIVITY_CONTEXT_KIND_RESOURCE = 1,
    QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY = 4,
    QEL_OSAPI_ACTIVITY_CONTEXT_KIND_ACTIVITY_WITH_PARAMS = 5
} QELOsapiActivityContextKind;

/* One entry: a printf format whose arguments are `params` (strings). The entry and its
 * parameters are the caller's and must stay valid while the entry is on the stack. */
struct QELOsapiActivityContextStackEntry {
    int kind;
    const char *format;
    const void **params;
};

#define QEL_OSAPI_ACTIVITY_CONTEXT_STACK_MAX 32
#define QEL_OSAPI_ACTIVITY_CONTEXT_PARAMS_MAX 5

/* Templates of the entries services push. */
#define QEL_ADVLOG_CONTEXT_TEMPLATE_RESOURCE_s "%s"
#define QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE "CREATE"
#define QEL_ADVLOG_CONTEXT_TEMPLATE_START "START"
#define QEL_ADVLOG_CONTEXT_TEMPLATE_STOP "STOP"
#define QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE "DELETE"

/* Pushes an entry on the calling thread's stack; 0 when the stack is full. */
int QELOsapiContext_enter(const struct QELOsapiActivityContextStackEntry *entry);
/* Pops the last `count` entries (fewer when the stack holds fewer). */
void QELOsapiContext_leaveGroup(int count);
void QELOsapiContext_leave(void);
/* Number of entries on the calling thread's stack. */
int QELOsapiContext_getDepth(void);

/* Stores the string arguments that `format` consumes (one per conversion) into `params`, which
 * has `*capacity` free slots; lowers `*capacity` by the number used. 0 when they do not fit or
 * the format holds a conversion other than %s. */
int QELOsapiActivityContext_getParamList(const void **params, int *capacity, const char *format,
                                         ...);

/* Writes the calling thread's context as "resource|ACTIVITY" (entries joined by '|') into
 * `buffer`; the text is empty when the stack is. Returns the length of the full text. */
int QELOsapiActivityContext_getText(char *buffer, int capacity);

#ifdef __cplusplus
}
#endif

#endif /* log_ActivityContext_h */
