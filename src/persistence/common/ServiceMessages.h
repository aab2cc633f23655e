/* The messages of the service core, its database and its administration. */
#ifndef persistence_common_ServiceMessages_h
#define persistence_common_ServiceMessages_h

#include "log/Messages.h"

/* Each X entry pairs a message name with its printf format. The lower-case suffix of a name gives
   the arguments in order: s for a string, d for an int, u for an unsigned int. BIND_FAILURE_sds
   thus takes a string, an int and a string, for "%s to port %d: %s"; a name without such a suffix
   takes no arguments. Whoever changes a format must change the suffix and the callers with it, as
   the arguments are matched to the format by position. Some texts end in a newline and others
   don't, so a new entry should be checked against its use. */
#define PERSISTENCE_SERVICE_LOG_MESSAGES(X)                                                        \
    X(PERSISTENCE_SERVICE_LOG_HEALTH_CHECK_RUNNING_d, "Health check server running on port %d\n")  \
    X(PERSISTENCE_SERVICE_LOG_BIND_FAILURE_sds, "Failed to bind %s to port %d: %s")                \
    X(PERSISTENCE_SERVICE_LOG_STORAGE_DIRECTORY_MISSING_s,                                         \
      "storage directory '%s' does not exist\n")                                                   \
    X(PERSISTENCE_SERVICE_LOG_SQL_STATEMENT_TOO_LONG, "SQL statement too long\n")                  \
    X(PERSISTENCE_SERVICE_LOG_TABLE_CREATION_FAILURE_s, "Failed to create %s table\n")             \
    X(PERSISTENCE_SERVICE_LOG_HOST_NAME_TOO_LONG_s, "Host name too long: %s")                      \
    X(PERSISTENCE_SERVICE_LOG_SQLITE_ERROR_ds, "(%d) %s\n")                                        \
    X(PERSISTENCE_SERVICE_LOG_REMOTE_COMMAND_s, "Remote command received: %s\n")                   \
    X(PERSISTENCE_SERVICE_LOG_RETURN_CODE_d, " - Return code = %d\n")                              \
    X(PERSISTENCE_SERVICE_LOG_MAX_IDS_d, "maximum number of IDs (%d) reached")                     \
    X(PERSISTENCE_SERVICE_LOG_REMOTE_ADMIN_ENABLED_d, "Remote administration enabled on domain "   \
                                                      "%d\n")                                      \
    X(PERSISTENCE_SERVICE_LOG_REMOTE_ADMIN_TARGET_s, "Remote administration target name: %s\n")    \
    X(PERSISTENCE_SERVICE_LOG_ADMIN_OFFERED_INCOMPATIBLE_QOS_ssds,                                 \
      "%s: AdministrationDataWriter (Topic: %s) received onOfferedIncompatibleQos -> "             \
      "lastPolicyId=%d lastPolicy=%s\n")                                                           \
    X(PERSISTENCE_SERVICE_LOG_ADMIN_REQUESTED_INCOMPATIBLE_QOS_ssds,                               \
      "%s: AdministrationDataReader (Topic: %s) received onRequestedIncompatibleQos -> "           \
      "lastPolicyId=%d lastPolicy=%s\n")                                                           \
    X(PERSISTENCE_SERVICE_LOG_TOPIC_SAMPLE_LOST_ssdd,                                              \
      "%s: PRSTDataReader (Topic: %s) received onSampleLost -> total_count_change=%d "             \
      "total_count=%d\n")                                                                          \
    X(PERSISTENCE_SERVICE_LOG_TOPIC_REQUESTED_INCOMPATIBLE_QOS_ssds,                               \
      "%s: PRSTDataReader (Topic: %s) received onRequestedIncompatibleQos -> lastPolicyId=%d "     \
      "lastPolicy=%s\n")                                                                           \
    X(PERSISTENCE_SERVICE_LOG_TOPIC_OFFERED_INCOMPATIBLE_QOS_ssds,                                 \
      "%s: PRSTDataWriter (Topic: %s) received onOfferedIncompatibleQos -> lastPolicyId=%d "       \
      "lastPolicy=%s\n")                                                                           \
    X(PERSISTENCE_SERVICE_LOG_START_FAILURE, "!start persistence service\n")                       \
    X(PERSISTENCE_SERVICE_LOG_STOP_FAILURE, "!stop persistence service\n")                         \
    X(PERSISTENCE_SERVICE_LOG_REMOTE_ADMIN_START_FAILURE, "!start remote administration server\n") \
    X(PERSISTENCE_SERVICE_LOG_PID_FILE_PRESENT_s,                                                  \
      "The service was not stopped gracefully\nDelete the file '%s' before restarting the "        \
      "service\n")                                                                                 \
    X(PERSISTENCE_SERVICE_LOG_DATABASE_IN_USE_s,                                                   \
      "Database is already in use by another QEL Persistence Service or was ungracefully "         \
      "terminated. \nDelete all the entries in the %s table before restarting the service\n")      \
    X(PERSISTENCE_SERVICE_LOG_STALE_PID_FILE_sd,                                                   \
      "The file '%s' was left by process %d, which no longer runs: that run did not stop "         \
      "gracefully. The file is taken over\n")                                                      \
    X(PERSISTENCE_SERVICE_LOG_STALE_LOCK_dss,                                                      \
      "The lock row of process %d on host %s in the %s table was left by a run that did not "      \
      "stop gracefully (the process no longer runs): it is taken over\n")                          \
    X(PERSISTENCE_SERVICE_LOG_LOCK_FAILURE, "Failed to lock database\n")                           \
    X(PERSISTENCE_SERVICE_LOG_UNLOCK_FAILURE, "Failed to unlock database\n")                       \
    X(PERSISTENCE_SERVICE_LOG_PID_FILE_CREATION_FAILURE_s, "Error creating PID file '%s'\n")       \
    X(PERSISTENCE_SERVICE_LOG_PID_FILE_DELETION_FAILURE_s, "Error deleting PID file '%s'\n")       \
    X(PERSISTENCE_SERVICE_LOG_UNBOUNDED_TYPE_ss,                                                   \
      "Detected unbounded type '%s' for topic '%s'. This requires setting "                        \
      "<persistence_group>/<memory_management>/<persistent_sample_buffer_max_size> to a finite "   \
      "upper bound.\n")                                                                            \
    X(PERSISTENCE_SERVICE_LOG_TRANSIENT_WRITER_NOT_READ_ss,                                        \
      "Topic '%s': its TRANSIENT writers are not persisted by group '%s', whose readers are "      \
      "PERSISTENT (its data is kept in storage) and match PERSISTENT writers only\n")              \
    X(PERSISTENCE_SERVICE_LOG_NAME_TOO_LONG_sd,                                                    \
      "Topic '%.64s' is not persisted: its topic, type or group name is longer than %d "           \
      "characters\n")                                                                              \
    X(PERSISTENCE_SERVICE_LOG_TYPE_OBJECT_TOO_LARGE_ssuu,                                          \
      "Discovered TypeObject V2 for topic %s and type %s cannot be persisted. Increase "           \
      "<type_object_max_serialized_length> under <persistent_storage>. Actual size: %u Required "  \
      "size: %u.")                                                                                 \
    X(PERSISTENCE_SERVICE_LOG_TAKE_FAILURE_sd,                                                     \
      "take() from %s builtin Data Reader returned with error code %d\n")                          \
    X(PERSISTENCE_SERVICE_LOG_PROCESS_PUBLICATION_s,                                               \
      "Failed to process remote publication; topic=%s\n")                                          \
    X(PERSISTENCE_SERVICE_LOG_DISCOVERY_WAIT_FAILURE_d,                                            \
      "discovery waitset wait returned with error code %d\n")                                      \
    X(PERSISTENCE_SERVICE_LOG_DURSUB_ADDED_ssds,                                                   \
      "%s: Adding Durable Subscription %s with quorum %d to Topic: %s\n")                          \
    X(PERSISTENCE_SERVICE_LOG_DURSUB_REMOVED_ss, "%s: Removing Durable Subscription %s\n")         \
    X(PERSISTENCE_SERVICE_LOG_WRITER_DURSUBS_ss,                                                   \
      "%s: PRSTDataWriter (Topic: %s) reconfigured with the following durable subscriptions:\n")   \
    X(PERSISTENCE_SERVICE_LOG_WRITER_DURSUB_sd, "(%s, %d)\n")                                      \
    X(PERSISTENCE_SERVICE_LOG_WRITER_NO_DURSUBS_ss,                                                \
      "%s: PRSTDataWriter (Topic: %s) reconfigured with no durable subscriptions\n")               \
    X(PERSISTENCE_SERVICE_LOG_ASSIGNED_BY_SERVICE_ss,                                              \
      "the %s of the %s is assigned automatically by the persistence service. The XML values "     \
      "will be ignored")                                                                           \
    X(PERSISTENCE_SERVICE_LOG_WRITER_HISTORY_DEPTH_d,                                              \
      "the HistoryQosPolicy.depth of the PRSTDataWriters is being set for consistency with the "   \
      "DurabilityService.history_depth which is used to configure the Durability.writer_depth of " \
      "the PRSTDataWriters.The new value is %d")                                                   \
    X(PERSISTENCE_SERVICE_LOG_DURABILITY_SERVICE_ssssdddd,                                         \
      "%s: %s (Topic: %s) configured from the following DurabilityServiceQos parameters:\n"        \
      "\thistory_kind: %s\n\thistory_depth: %d\n\tmax_samples: %d\n\tmax_instances: %d\n"          \
      "\tmax_samples_per_instance: %d\n")                                                          \
    X(PERSISTENCE_SERVICE_LOG_ZERO_CLEANUP_DELAY_ss,                                               \
      "%s: PRSTDataWriter (Topic: %s) service_cleaup_delay == 0. This setting will force the "     \
      "following configuration: \nautopurge_disposed_instances_delay = 0\npropagate_dispose = "    \
      "true \npropagate_unregister = false \n")                                                    \
    X(PERSISTENCE_SERVICE_LOG_READER_ZERO_CLEANUP_DELAY_ss,                                        \
      "%s: PRSTDataReader (Topic: %s) service_cleaup_delay == 0. This setting will force the "     \
      "following configuration: \nautopurge_disposed_instances_delay = 0 \n"                       \
      "propagate_dispose_of_unregistered_instances = true \n"                                      \
      "propagate_unregister_of_disposed_instances = false \n"                                      \
      "keep_minimum_state_for_instances = false")                                                  \
    X(PERSISTENCE_SERVICE_LOG_READER_SYNCHRONIZATION_ss,                                           \
      "%s: PRSTDataReader (Topic: %s) synchronization is enabled. This setting will force the "    \
      "following configuration: \npropagate_dispose_of_unregistered_instances = true \n")          \
    X(PERSISTENCE_SERVICE_LOG_AUTOPURGE_BY_SERVICE_ss,                                             \
      "the %s.autopurge_disposed_instances_delay of the %s is assigned automatically by the "      \
      "persistence service when the DurabilityServiceQosPolicy.service_cleanup_delay is set to "   \
      "0. The XML values will be ignored")                                                         \
    X(PERSISTENCE_SERVICE_LOG_WRITER_DATABASE_sssssssddddd,                                        \
      "%s: PRSTDataWriter queue (Topic: %s) persisted with the following database parameters:\n"   \
      "\tDSN: %s\n\tUsername: %s\n\tPassword: %s\n\tRestore: %s\n\tInMemoryState: %s\n"            \
      "\tCheckpointPeriod: %d\n\tCheckpointVolume: %d\n\tAckPeriod: %d\n"                          \
      "\tAllowDurableSubscriptions: %d\n\tLateJoinerReadBatch: %d\n")                              \
    X(PERSISTENCE_SERVICE_LOG_READER_DATABASE_ssssssd,                                             \
      "%s: PRSTDataReader queue state (Topic: %s) persisted with the following database "          \
      "parameters:\n\tDSN: %s\n\tUsername: %s\n\tPassword: %s\n\tRestore: %s\n"                    \
      "\tCheckpointFrequency: %d\n")                                                               \
    X(PERSISTENCE_SERVICE_LOG_MIXED_REPRESENTATIONS_s,                                             \
      "PRSTDataReader (Topic: %s) Data Representation XCDR and XCDR2 is not supported. To "        \
      "persist data from both XCDR and XCDR2 DataWriters, please create two persistence "          \
      "groups.\n")

#ifdef __cplusplus
extern "C" {
#endif

/* Expands the list into one declaration per message. ServiceMessages.cxx expands the same list
   with QEL_LOG_DEFINE_MESSAGE, so an entry added to the list is declared and defined together and
   nothing has to be added here. Both expansions stand inside extern "C" when compiled as C++: with
   the linkage on one side only, the names would not match when the program is linked. */
PERSISTENCE_SERVICE_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* persistence_common_ServiceMessages_h */
