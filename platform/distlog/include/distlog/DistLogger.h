/* The distributed logger: publishes the log messages the process prints on a DDS topic, so that
 * a tool in the domain can follow the log of every service. One logger at most runs in a
 * process; it writes on a participant its starter owns.
 *
 * Topic "qel/distlog/log_message", type "QEL::DistLog::LogMessage" (final, unkeyed):
 *   unsigned long host_id; unsigned long long process_id; string<63> application_kind;
 *   long long timestamp_ns (wall clock, ns since 1970); unsigned long level_bit;
 *   string<15> level ("PRECONDITION", "ERROR", "WARNING", "INFO", "DEBUG");
 *   long module (id of the module that logged it); string message (the printed line).
 * The writer is RELIABLE, VOLATILE, KEEP_LAST with the options' queue size as depth. */
#ifndef distlog_DistLogger_h
#define distlog_DistLogger_h

#include "dds/DomainParticipant.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_DL_Options;

#define QEL_DL_TOPIC_NAME "qel/distlog/log_message"
#define QEL_DL_TYPE_NAME "QEL::DistLog::LogMessage"

/* The type of the topic, built once; owned by the logger module. */
const DDS_TypeCode *QEL_DL_LogMessage_get_typecode(void);

/* Whether a filter level text is known: "FATAL", "ERROR", "WARNING", "INFO", "DEBUG" (any
 * case); NULL is accepted and lets every printed message through. */
int QEL_DL_Options_isFilterLevelValid(const char *filterLevel);

/* Starts the process's logger on the participant: messages printed from then on at a level the
 * options' filter lets through are queued (at most the queue size, the oldest dropped first)
 * and written by a thread of the logger. With `logInfrastructureMessages` off only the
 * services' own messages are published. 1, or 0 when a logger already runs, the options are
 * invalid, disabled or the DDS entities cannot be made (nothing left behind). */
int QEL_DL_DistLogger_start(DDS_DomainParticipant *participant,
                            const struct QEL_DL_Options *options, const char *applicationKind);
/* The participant of the running logger, or NULL when none runs. */
DDS_DomainParticipant *QEL_DL_DistLogger_getParticipant(void);
/* Writes what is queued, stops the thread and deletes the logger's DDS entities; 1 when none
 * runs. */
int QEL_DL_DistLogger_finalizeInstance(void);
/* Messages dropped because the queue was full, since the logger started. */
unsigned long long QEL_DL_DistLogger_getDroppedCount(void);

#ifdef __cplusplus
}
#endif

#endif /* distlog_DistLogger_h */
