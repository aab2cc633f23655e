/* Asynchronous wait sets: a pool of threads that wait on the attached conditions and call each
 * triggered condition's handler (DDS_Condition_set_handler). One condition is dispatched on one
 * thread at a time; conditions ready together are dispatched in the comparator's order. */
#ifndef dds_AsyncWaitSet_h
#define dds_AsyncWaitSet_h

#include "dds/Condition.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kept for configurations; threads are made by this layer with default priority and stack and
 * no processor binding. The CPU list is owned by the record. */
struct DDS_ThreadSettings_t {
    DDS_Long mask;
    DDS_Long priority;
    DDS_Long stack_size;
    struct DDS_LongSeq cpu_list;
    DDS_Long cpu_rotation;
};
#define DDS_THREAD_SETTINGS_CPU_NO_ROTATION 0
#define DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT 0
#define DDS_THREAD_PRIORITY_DEFAULT (-9999999)
#define DDS_THREAD_STACK_SIZE_DEFAULT (-1)

struct DDS_AsyncWaitSetProperty_t {
    DDS_Long thread_pool_size;
    struct DDS_ThreadSettings_t thread_settings;
    /* Threads are named from it; each '#' becomes a digit of a counter. Owned (DDS_String_*). */
    char *thread_name_prefix;
    /* Kept for configurations: every ready condition is dispatched as soon as a thread is free. */
    DDS_Long max_event_count;
    DDS_Duration_t max_event_delay;
    /* How long a thread waits before the on_wait_timeout hook; infinite by default. */
    DDS_Duration_t wait_timeout;
    /* Exclusive-area level of the wait set's lock in the caller's lock order (kept). */
    DDS_Long level;
};
/* One thread named "qDdsAws##", no wait timeout. */
extern const struct DDS_AsyncWaitSetProperty_t DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
DDS_ReturnCode_t DDS_AsyncWaitSetProperty_t_initialize(struct DDS_AsyncWaitSetProperty_t *self);
DDS_ReturnCode_t DDS_AsyncWaitSetProperty_t_finalize(struct DDS_AsyncWaitSetProperty_t *self);
DDS_ReturnCode_t DDS_AsyncWaitSetProperty_t_copy(struct DDS_AsyncWaitSetProperty_t *self,
                                                 const struct DDS_AsyncWaitSetProperty_t *source);

/* Hooks, called on the pool thread concerned (on_condition_detached on the detaching one). */
struct DDS_AsyncWaitSetListener {
    void *listener_data;
    void (*on_thread_spawned)(void *listener_data, DDS_UnsignedLongLong thread_id);
    void (*on_thread_deleted)(void *listener_data, DDS_UnsignedLongLong thread_id);
    void (*on_wait_timeout)(void *listener_data, DDS_UnsignedLongLong thread_id);
    void (*on_condition_detached)(void *listener_data, DDS_Condition *condition);
};

/* Orders two ready conditions by their handlers' data: negative when left goes first. */
typedef int (*DDS_AsyncWaitSetHandlerComparator)(void *left_handler_data, void *right_handler_data,
                                                 void *user_data);

/* Completion tokens: every operation finishes before it returns; with the "ignore" token the
 * caller simply does not care. */
typedef struct DDS_AsyncWaitSetCompletionTokenImpl DDS_AsyncWaitSetCompletionToken;
#define DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT                                   \
    ((DDS_AsyncWaitSetCompletionToken *)1)
#define DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE ((DDS_AsyncWaitSetCompletionToken *)2)

/* property NULL: the default property. listener may be NULL. NULL on failure. */
DDS_AsyncWaitSet *DDS_AsyncWaitSet_new(const struct DDS_AsyncWaitSetProperty_t *property,
                                       const struct DDS_AsyncWaitSetListener *listener);
DDS_AsyncWaitSet *
DDS_AsyncWaitSet_new_with_comparator(const struct DDS_AsyncWaitSetProperty_t *property,
                                     const struct DDS_AsyncWaitSetListener *listener,
                                     DDS_AsyncWaitSetHandlerComparator comparator,
                                     void *comparator_data);
/* Stops, detaches every condition and frees. PRECONDITION_NOT_MET from a pool thread. */
DDS_ReturnCode_t DDS_AsyncWaitSet_delete(DDS_AsyncWaitSet *self);

DDS_ReturnCode_t DDS_AsyncWaitSet_start(DDS_AsyncWaitSet *self);
/* Waits for the pool threads to end; PRECONDITION_NOT_MET from a pool thread. */
DDS_ReturnCode_t DDS_AsyncWaitSet_stop(DDS_AsyncWaitSet *self);
DDS_Boolean DDS_AsyncWaitSet_is_started(DDS_AsyncWaitSet *self);
/* When it returns no handler runs (apart from the caller's own, when called from one) until
 * resume. */
DDS_ReturnCode_t DDS_AsyncWaitSet_suspend(DDS_AsyncWaitSet *self,
                                          DDS_AsyncWaitSetCompletionToken *token);
DDS_ReturnCode_t DDS_AsyncWaitSet_resume(DDS_AsyncWaitSet *self,
                                         DDS_AsyncWaitSetCompletionToken *token);
DDS_ReturnCode_t DDS_AsyncWaitSet_attach_condition(DDS_AsyncWaitSet *self, DDS_Condition *condition,
                                                   DDS_AsyncWaitSetCompletionToken *token);
/* When it returns the condition is not being dispatched and never will be again (apart from a
 * detach from the condition's own handler, which returns at once). PRECONDITION_NOT_MET when
 * the condition is not attached. */
DDS_ReturnCode_t DDS_AsyncWaitSet_detach_condition(DDS_AsyncWaitSet *self, DDS_Condition *condition,
                                                   DDS_AsyncWaitSetCompletionToken *token);

/* One pool thread: its id (as the thread hooks report it) and the CPU time it has used. */
struct DDS_AsyncWaitSetThreadStatistics {
    DDS_UnsignedLongLong id;
    DDS_Duration_t cpu_time;
};
/* The running pool threads, in the order they started: at most *count entries are written and
 * *count becomes the number of threads (so a second call with room for them all gets them). */
DDS_ReturnCode_t DDS_AsyncWaitSet_get_thread_statistics(
    DDS_AsyncWaitSet *self, struct DDS_AsyncWaitSetThreadStatistics *threads, DDS_Long *count);

/* Calls the condition's handler on the calling thread. */
DDS_ReturnCode_t DDS_Condition_dispatch(DDS_Condition *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_AsyncWaitSet_h */
