/* Options of the distributed logger, the logger that publishes log messages on DDS: what a
 * configuration's `distributed_logger` element sets. */
#ifndef log_DistLogOptions_h
#define log_DistLogOptions_h

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_DL_Options {
    int enabled;                   /* 0 */
    char *filterLevel;             /* owned; NULL: the logger's own verbosity decides */
    int queueSize;                 /* QEL_DL_OPTIONS_QUEUE_SIZE_DEFAULT messages */
    int echoToStdout;              /* 0 */
    int logInfrastructureMessages; /* 1 */
};

#define QEL_DL_OPTIONS_QUEUE_SIZE_DEFAULT 1024

/* A record with the defaults above; NULL when out of memory. */
struct QEL_DL_Options *QEL_DL_Options_createDefault(void);
/* Replaces `self`'s values with a deep copy of `source`'s; 0 (and `self` as it was) when out of
 * memory. */
int QEL_DL_Options_copy(struct QEL_DL_Options *self, const struct QEL_DL_Options *source);
/* Frees the record and what it owns; NULL is ignored. */
void QEL_DL_Options_delete(struct QEL_DL_Options *self);

#ifdef __cplusplus
}
#endif

#endif /* log_DistLogOptions_h */
