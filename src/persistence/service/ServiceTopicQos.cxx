/* The QoS of a persisted topic's DataWriter and DataReader. */
#include "osapi/Heap.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/service/ServiceTopic.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

// Looked up first in the writer's QoS and then in the participant's (namedPlugin). Only the two
// plug-in names below are told apart; callers treat another value as if no plug-in had been named.
constexpr const char *kPluginNameProperty = "dds.data_writer.history.plugin_name";
constexpr const char *kOdbcPlugin = "dds.data_writer.history.odbc_plugin.builtin";
constexpr const char *kMemoryPlugin = "dds.data_writer.history.memory_plugin.builtin";
// This is kOdbcPlugin with a trailing dot, so a suffix such as "restore" can be appended directly.
// Change the two together, or the properties will no longer belong to the plug-in that was named.
constexpr const char *kWhPrefix = "dds.data_writer.history.odbc_plugin.builtin.";
constexpr const char *kReaderStatePrefix = "dds.data_reader.state.odbc.";
// The same name that kReaderStatePrefix and "dsn" give when addConnectionProperties joins them.
// configureReaderState relies on this: it looks for the name before it adds the service's own
// value under it.
constexpr const char *kReaderStateDsn = "dds.data_reader.state.odbc.dsn";
/* The connection strings go into buffers of this size in the middleware's plug-ins. */
constexpr size_t kConnectionStringMax = 511;

// Lets a log line tell whether a secret is configured without printing it; only a null pointer
// counts as not set.
const char *setOrNone(const char *value) {
    return value != nullptr ? "<set>" : "<none>";
}

/* "<directory>[/]<prefix><kind><guid>.db". */
std::string storedFileName(const struct PERSISTENCECfgFileDatabaseCx *cx, const char *kind,
                           const char *guidText) {
    // A null directory gives a bare file name, relative to the working directory, and a null
    // prefix gives "PS". With directory "/var/ps", no prefix, kind "WH" and GUID text "0a1b" the
    // result is "/var/ps/PSWH0a1b.db". storedHistoryThere builds its path here too, so the file it
    // checks is the one the connection string names.
    const char *directory = cx->directory != nullptr ? cx->directory : "";
    return std::string(directory) + (*directory != '\0' ? "/" : "") +
           (cx->filePrefix != nullptr ? cx->filePrefix : "PS") + kind +
           (guidText != nullptr ? guidText : "") + ".db";
}

/* "<dsn>;Database=<file>", or false when it is too long. */
bool formatConnectionString(const struct PERSISTENCECfgFileDatabaseCx *cx, const char *kind,
                            const char *guidText, std::string *out) {
    *out = std::string(cx->dsn != nullptr ? cx->dsn : "") + ";Database=" +
           storedFileName(cx, kind, guidText);
    // Exactly 511 characters still pass and 512 are refused. Going on with a longer string would
    // risk a cut-off file name, and so a different database. *out is already filled when false is
    // returned, so callers must go by the result.
    if (out->size() > kConnectionStringMax) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "connection string too long");
        return false;
    }
    return true;
}

// The last argument of the helper call is false, so the property stays local and is not propagated
// through discovery. That matters for this file, since connection passwords are added through
// here.
bool addProperty(struct DDS_PropertyQosPolicy *policy, const char *name, const char *value) {
    if (DDS_PropertyQosPolicyHelper_add_property(policy, name, value, DDS_BOOLEAN_FALSE) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "property");
        return false;
    }
    return true;
}

/* Adds "<prefix><suffix>". */
bool addProperty(struct DDS_PropertyQosPolicy *policy, const char *prefix, const char *suffix,
                 const char *value) {
    // The joined name is a temporary that lives until the end of the full expression, so the
    // pointer stays valid for the whole inner call but must not be kept after it.
    return addProperty(policy, (std::string(prefix) + suffix).c_str(), value);
}

/* The ODBC connection of a writer history or a reader state: "<prefix>driver_ptr", "dsn", and
 * the user name and password when set. */
bool addConnectionProperties(struct DDS_PropertyQosPolicy *policy, const char *prefix,
                             const char *driverPtr, const std::string &dsn,
                             const struct PERSISTENCECfgFileDatabaseCx *cx) {
    // The chain stops at the first failure and leaves in the policy what was added before it, so a
    // caller that gets false has to give up the QoS. A null user name or password adds no property
    // at all instead of an empty one.
    return addProperty(policy, prefix, "driver_ptr", driverPtr) &&
           addProperty(policy, prefix, "dsn", dsn.c_str()) &&
           (cx->username == nullptr || addProperty(policy, prefix, "username", cx->username)) &&
           (cx->password == nullptr || addProperty(policy, prefix, "password", cx->password));
}

// Unlike addProperty, this is for settings that have to hold whatever the QoS came with: asserting
// replaces the value of a property that is already there and adds it otherwise.
bool assertProperty(struct DDS_PropertyQosPolicy *policy, const char *name, const char *value) {
    if (DDS_PropertyQosPolicyHelper_assert_property(policy, name, value, DDS_BOOLEAN_FALSE) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE, name);
        return false;
    }
    return true;
}

// The pointer returned points into the policy. It is valid only while the policy lives and the
// property is unchanged, and null means that the property is absent.
const char *propertyValue(const struct DDS_PropertyQosPolicy *policy, const char *name) {
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(policy, name);
    return p != nullptr ? p->value : nullptr;
}

/* The value of the participant's property `name` in *value, and whether it has it. */
bool participantProperty(DDS_DomainParticipant *participant, const char *name, std::string *value,
                         bool *found) {
    // The record holds a copy of the participant's QoS for the length of this call. The text found
    // belongs to that copy, which is why it is copied into *value before returning. A property
    // that is missing is not a failure: the result is true, *found false and *value empty. False
    // means that the QoS could not be read, and then neither output has been written.
    PERSISTENCEQosRecord<DDS_DomainParticipantQos> qos;
    if (DDS_DomainParticipant_get_qos(participant, qos.get()) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "participant qos");
        return false;
    }
    const char *text = propertyValue(&qos->property, name);
    *found = text != nullptr;
    *value = *found ? text : "";
    return true;
}

// Null is checked first because a std::string must not be built from a null pointer.
bool isBuiltinPlugin(const char *name) {
    return name != nullptr &&
           (std::string(name) == kOdbcPlugin || std::string(name) == kMemoryPlugin);
}

/* Owned by the service whatever the XML says: warned about and replaced. */
template <typename Protocol>
void takeOwnedProtocolSettings(Protocol *protocol, const char *endpoints) {
    // A template because writer and reader QoS have different protocol types that share these two
    // members. It has to run before the callers copy values->virtualGuid into the QoS, or the GUID
    // the service itself assigns would be reported and reset to automatic.
    if (protocol->rtps_object_id != 0) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_ASSIGNED_BY_SERVICE_ss,
                                 "rtps_object_id", endpoints);
        protocol->rtps_object_id = 0;
    }
    if (!DDS_GUID_equals(&protocol->virtual_guid, &DDS_GUID_UNKNOWN)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_ASSIGNED_BY_SERVICE_ss,
                                 "virtual_guid", endpoints);
        DDS_GUID_copy(&protocol->virtual_guid, &DDS_GUID_AUTO);
    }
}

void warnOwnedDurability(DDS_DurabilityQosPolicyKind kind, DDS_DurabilityQosPolicyKind dflt,
                         const char *endpoints) {
    // Only reports; the kind is overwritten later, by chooseWriterHistory for the writer and in
    // initializeDrQos for the reader. The test compares with the default, so a kind that was set
    // explicitly to the default value passes without a message.
    if (kind != dflt) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_ASSIGNED_BY_SERVICE_ss,
                                 "durability kind", endpoints);
    }
}

/* The durability service's limits; initial values are lowered to finite maxima. */
void applyDurabilityServiceLimits(struct DDS_ResourceLimitsQosPolicy *limits,
                                  const struct DDS_DurabilityServiceQosPolicy *ds) {
    // The limits are copied as they are, without a check. On the writer's side
    // PERSISTENCEServiceTopic_checkWriterHistory looks at the result later and refuses
    // combinations that cannot work.
    limits->max_samples = ds->max_samples;
    limits->max_instances = ds->max_instances;
    limits->max_samples_per_instance = ds->max_samples_per_instance;
    // The unlimited mark is a negative number, so without this test each initial value would
    // compare as larger and be overwritten with the mark. With max_instances 10, an
    // initial_instances of 32 becomes 10 and one of 4 stays 4. An initial value above its maximum
    // would make the QoS inconsistent.
    if (ds->max_instances != DDS_LENGTH_UNLIMITED &&
        limits->initial_instances > ds->max_instances) {
        limits->initial_instances = ds->max_instances;
    }
    if (ds->max_samples != DDS_LENGTH_UNLIMITED && limits->initial_samples > ds->max_samples) {
        limits->initial_samples = ds->max_samples;
    }
}

void logDurabilityService(const char *function, const char *endpoint, const char *topicName,
                          const struct DDS_HistoryQosPolicy *history,
                          const struct DDS_ResourceLimitsQosPolicy *limits) {
    // Callers log after they have applied the policies, so the line shows the values in force and
    // not the ones requested. The casts give the variadic log call plain ints.
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_DURABILITY_SERVICE_ssssdddd, function,
                         endpoint, topicName,
                         history->kind == DDS_KEEP_ALL_HISTORY_QOS ? "KEEP_ALL" : "KEEP_LAST",
                         static_cast<int>(history->depth), static_cast<int>(limits->max_samples),
                         static_cast<int>(limits->max_instances),
                         static_cast<int>(limits->max_samples_per_instance));
}

bool isZero(const DDS_Duration_t &d) {
    return d.sec == 0 && d.nanosec == 0;
}

/* A purge delay of the group's own that a zero cleanup delay replaces: one the XML sets, neither
 * zero nor infinite, is named in a warning. */
void purgeAtOnce(DDS_Duration_t *delay, const char *policy, const char *endpoints) {
    // One field with an infinite mark is enough to count as infinite, so a delay that was left
    // infinite is replaced without a warning. A delay of {5, 0} is warned about, {0, 0} and
    // infinite are not, and all three end as {0, 0}.
    const bool infinite = delay->sec == DDS_DURATION_INFINITE_SEC ||
                          delay->nanosec == DDS_DURATION_INFINITE_NSEC ||
                          delay->nanosec == 0xFFFFFFFFu;
    if (!isZero(*delay) && !infinite) {
        PERSISTENCELog_warn(SUBMODULE, PERSISTENCE_SERVICE_LOG_AUTOPURGE_BY_SERVICE_ss, policy,
                            endpoints);
    }
    *delay = DDS_Duration_t{0, 0};
}

/* The history plug-in the writer QoS names, else the one its participant's QoS names. */
bool namedPlugin(const struct DDS_DataWriterQos *qos, DDS_DomainParticipant *participant,
                 std::string *name) {
    const char *value = propertyValue(&qos->property, kPluginNameProperty);
    // A writer value other than the two built-in names is passed over in favour of the
    // participant's. Without a participant it is returned as it stands. The result can therefore
    // be empty or unknown, which callers handle as no choice made.
    if (!isBuiltinPlugin(value) && participant != nullptr) {
        bool found = false;
        // The found flag is not needed here, since a missing property already leaves the name
        // empty. Only a failure to read the participant's QoS is passed on.
        return participantProperty(participant, kPluginNameProperty, name, &found);
    }
    *name = value != nullptr ? value : "";
    return true;
}

/* The ODBC plug-in's history in "<prefix>WH<guidText>.db" of the storage, restored as the
 * storage says. */
bool addStoredHistory(struct DDS_PropertyQosPolicy *p,
                      const struct PERSISTENCEDatabaseManager *dbManager,
                      const struct PERSISTENCECfgFileDatabaseCx *cx, const char *guidText,
                      std::string *dsn) {
    // The order inside the chain matters: formatConnectionString fills *dsn, and && guarantees
    // that this is done before addConnectionProperties reads it. A string that is too long stops
    // the chain before the connection is described. Without a database manager the driver pointer
    // is given as an empty text.
    return addProperty(p, kPluginNameProperty, kOdbcPlugin) &&
           formatConnectionString(cx, "WH", guidText, dsn) &&
           addConnectionProperties(
               p, kWhPrefix, dbManager != nullptr ? dbManager->odbcDriverPtrStr : "", *dsn, cx) &&
           addProperty(p, kWhPrefix, "restore", cx->restore ? "1" : "0") &&
           addProperty(p, kWhPrefix, "cleanup_on_destroy", "0") &&
           addProperty(p, kWhPrefix, "shared", "0");
}

/* The history file of a topic an earlier run recorded, to be restored: made before the topic was
 * recorded, so a missing or empty one lost what it stored. False, said, then: the start does not
 * go on as if nothing had been stored. */
bool storedHistoryThere(const struct PERSISTENCEServiceTopic *self,
                        const struct PERSISTENCECfgFileDatabaseCx *cx, const char *guidText) {
    const std::string file = storedFileName(cx, "WH", guidText);
    struct stat status;
    // A failed stat counts as missing whatever its cause, so a file that exists in a directory
    // that cannot be searched is refused as well. The size test catches a file that was created
    // but never written. The content itself is not examined.
    if (stat(file.c_str(), &status) == 0 && status.st_size > 0) {
        return true;
    }
    PERSISTENCELog_exception(
        SUBMODULE, QEL_LOG_ANY_s,
        (std::string("(Topic: ") + self->topicName + ") the stored history to restore, " + file +
         ", is missing or empty: put it back, or start with <restore> false to begin anew\n")
            .c_str());
    return false;
}

/* The persistence reader's state, what it took and the history stored, lives in the history's
 * database: written in the transaction of the checkpoint that stores those samples, it never
 * claims one that is not stored. */
bool addReaderState(const struct PERSISTENCEServiceTopic *self, struct DDS_PropertyQosPolicy *p) {
    // The value is the same setting that configureReaderState gives to the reader, but here it
    // goes into the writer's properties, since it is the writer's history that stores the state.
    return addProperty(p, DDS_READER_STATE_FREQUENCY_PROPERTY_NAME,
                       std::to_string(self->settings.readerCheckpointFrequency).c_str());
}

/* Writer history through the ODBC plug-in, in one SQLite file per topic. */
bool configureWriterHistory(struct PERSISTENCEServiceTopic *self, struct DDS_DataWriterQos *qos,
                            const struct PERSISTENCEDatabaseManager *dbManager,
                            const struct PERSISTENCECfgFileDatabaseCx *cx, const char *guidText,
                            bool recordedBefore, const char *function) {
    // The check applies only when a topic was recorded by an earlier run and restoring is asked
    // for. A new topic has no file yet, and with restore off a missing one loses nothing. It comes
    // before the properties are added, so a refused topic gets no history configured.
    if (recordedBefore && cx->restore && !storedHistoryThere(self, cx, guidText)) {
        return false;
    }
    std::string dsn;
    if (!addStoredHistory(&qos->property, dbManager, cx, guidText, &dsn)) {
        return false;
    }
    const char *inMemoryState = "1";
    // -1 lets the history decide, 0 turns the in-memory state off and other values turn it on. For
    // -1 it is turned off only when the history is KEEP_ALL, max_samples is unlimited and the
    // writer depth automatic, that is, when nothing limits the number of samples. KEEP_LAST with
    // depth 10 gives "1". The QoS fields read here must have their final values, so the durability
    // service has to be applied first.
    if (self->settings.writerInMemoryState == -1) {
        if (qos->history.kind == DDS_KEEP_ALL_HISTORY_QOS &&
            qos->resource_limits.max_samples == DDS_LENGTH_UNLIMITED &&
            qos->durability.writer_depth == DDS_AUTO_WRITER_DEPTH) {
            inMemoryState = "0";
        }
    } else if (self->settings.writerInMemoryState == 0) {
        inMemoryState = "0";
    }
    struct DDS_PropertyQosPolicy *p = &qos->property;
    // The numbers are handed over as text because property values are strings. The temporaries
    // live until the whole condition has been evaluated. A failed step skips the rest and fails
    // the topic.
    if (!addProperty(p, kWhPrefix, "in_memory_state", inMemoryState) ||
        !addProperty(p, kWhPrefix, "checkpoint_period",
                     std::to_string(self->settings.writerCheckpointPeriod).c_str()) ||
        !addProperty(p, kWhPrefix, "checkpoint_volume",
                     std::to_string(self->settings.writerCheckpointVolume).c_str()) ||
        !addProperty(p, kWhPrefix, "ack_period",
                     std::to_string(self->settings.writerAckPeriod).c_str()) ||
        !addProperty(p, kWhPrefix, "read_batch",
                     std::to_string(self->settings.lateJoinerReadBatch).c_str()) ||
        !addReaderState(self, p)) {
        return false;
    }
    const std::string cacheMax = std::string(kWhPrefix) + "sample_cache_max_size";
    // A maximum that the QoS already sets is kept, and then the initial size is left alone too.
    // Otherwise both become 2: the initial size is asserted and not just added, so a larger one
    // from the QoS cannot stay above the new maximum.
    if (DDS_PropertyQosPolicyHelper_lookup_property(p, cacheMax.c_str()) == nullptr) {
        if (!addProperty(p, cacheMax.c_str(), "2") ||
            !assertProperty(p, (std::string(kWhPrefix) + "sample_cache_init_size").c_str(), "2")) {
            return false;
        }
    }
    const std::string refresh = std::string(kWhPrefix) + "refresh_virtual_writer_info_period";
    // Matters only with a synchronization listener, the same condition under which
    // assertWriterProperties turns on the tracking of virtual writers. A period already in the QoS
    // wins.
    if (self->syncListener != nullptr &&
        DDS_PropertyQosPolicyHelper_lookup_property(p, refresh.c_str()) == nullptr) {
        // The period follows the provider selection period but never goes below 1000: 250 gives
        // 1000 and 5000 stays 5000.
        DDS_UnsignedLong period = self->syncRemoteProviderSelectionPeriod > 1000
                                      ? self->syncRemoteProviderSelectionPeriod
                                      : 1000;
        if (!addProperty(p, refresh.c_str(), std::to_string(period).c_str())) {
            return false;
        }
    }
    /* The password itself never reaches the log. */
    PERSISTENCELog_local(
        SUBMODULE, PERSISTENCE_SERVICE_LOG_WRITER_DATABASE_sssssssddddd, function, self->topicName,
        cx->dsn != nullptr ? cx->dsn : "", cx->username != nullptr ? cx->username : "<none>",
        setOrNone(cx->password), cx->restore ? "true" : "false",
        inMemoryState[0] == '1' ? "true" : "false", self->settings.writerCheckpointPeriod,
        self->settings.writerCheckpointVolume, self->settings.writerAckPeriod,
        self->settings.allowDurableSubscriptions, self->settings.lateJoinerReadBatch);
    return true;
}

/* The writer's history, limits and durability service from the publication's durability
 * service. */
void applyWriterDurabilityService(struct PERSISTENCEServiceTopic *self,
                                  struct DDS_DataWriterQos *qos,
                                  const struct DDS_DurabilityServiceQosPolicy *ds,
                                  const char *function) {
    // writer_depth is what late joiners get, and it cannot exceed what a KEEP_LAST history holds,
    // so the history depth is raised to match. With a service depth of 10, a history depth of 1
    // becomes 10. A depth of 20 stays 20, which differs from the writer depth and makes
    // enableDurableSubscriptions leave durable subscriptions off.
    qos->durability.writer_depth = ds->history_depth;
    if (qos->durability.writer_depth != DDS_AUTO_WRITER_DEPTH &&
        qos->history.kind != DDS_KEEP_ALL_HISTORY_QOS &&
        qos->history.depth < qos->durability.writer_depth) {
        qos->history.depth = ds->history_depth;
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_WRITER_HISTORY_DEPTH_d,
                             static_cast<int>(qos->history.depth));
    }
    // KEEP_ALL is never weakened to KEEP_LAST; a KEEP_LAST writer takes the kind of the durability
    // service, which may be KEEP_ALL. This follows the depth step because that step tests the kind
    // the writer had before.
    if (qos->history.kind != DDS_KEEP_ALL_HISTORY_QOS) {
        qos->history.kind = ds->history_kind;
    }
    applyDurabilityServiceLimits(&qos->resource_limits, ds);
    // The writer's own durability service policy is set to the same figures, so that what the QoS
    // states there agrees with the history and limits applied above.
    qos->durability_service.history_kind = ds->history_kind;
    qos->durability_service.history_depth = ds->history_depth;
    qos->durability_service.max_samples = ds->max_samples;
    qos->durability_service.max_instances = ds->max_instances;
    qos->durability_service.max_samples_per_instance = ds->max_samples_per_instance;
    if (isZero(ds->service_cleanup_delay)) {
        /* Nothing of a disposed instance is kept once its dispose was delivered, so the dispose
         * itself must travel. */
        purgeAtOnce(&qos->writer_data_lifecycle.autopurge_disposed_instances_delay,
                    "WriterDataLifecycleQosPolicy", "PRSTDataWriters");
        // These go into the topic's settings and not into the QoS, so they outlast this call and
        // override what was configured. Code that uses the two settings has to run after this to
        // see the change.
        self->settings.propagateDispose = 1;
        self->settings.propagateUnregister = 0;
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_ZERO_CLEANUP_DELAY_ss, function,
                             self->topicName);
    }
    // Comes last so that it reports the depth, kind and limits after all the adjustments above.
    logDurabilityService(function, "PRSTDataWriter", self->topicName, &qos->history,
                         &qos->resource_limits);
}

/* The writer's durability from its history plug-in: the ODBC plug-in the XML names, or the
 * service's own database when it has storage; *odbc tells whether the history is in a database. */
bool chooseWriterHistory(struct PERSISTENCEServiceTopic *self, struct DDS_DataWriterQos *qos,
                         DDS_DomainParticipant *participant,
                         const struct PERSISTENCEDatabaseManager *dbManager,
                         const struct PERSISTENCECfgFileDatabaseCx *cx, const char *guidText,
                         bool recordedBefore, const char *function, bool *odbc) {
    std::string plugin;
    // Only an unreadable participant QoS fails here; *odbc is not set in that case.
    if (!namedPlugin(qos, participant, &plugin)) {
        return false;
    }
    *odbc = plugin == kOdbcPlugin;
    // Without service storage the ODBC plug-in gives PERSISTENT and anything else TRANSIENT, since
    // the history then ends with the process. With storage, the memory plug-in still forces
    // TRANSIENT. If neither plug-in is named, the service's database is configured.
    if (cx == nullptr) {
        qos->durability.kind = *odbc ? DDS_PERSISTENT_DURABILITY_QOS : DDS_TRANSIENT_DURABILITY_QOS;
    } else if (plugin == kMemoryPlugin) {
        qos->durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    } else {
        qos->durability.kind = DDS_PERSISTENT_DURABILITY_QOS;
        // When the QoS itself names the ODBC plug-in, its own connection properties are used and
        // the service adds none of its own. That also skips the check for the stored file.
        if (!*odbc && !configureWriterHistory(self, qos, dbManager, cx, guidText, recordedBefore,
                                              function)) {
            return false;
        }
        *odbc = true;
    }
    return true;
}

/* The reader kinds of the XML that keepAllReliably replaces. */
void warnReaderKindsReplaced(const struct DDS_DataReaderQos *qos) {
    // Has to be called before keepAllReliably, which overwrites both kinds; after it there would
    // be nothing left to notice. The depth is not mentioned because KEEP_ALL does not use it.
    if (qos->reliability.kind != DDS_RELIABLE_RELIABILITY_QOS) {
        PERSISTENCELog_warn(SUBMODULE, PERSISTENCE_SERVICE_LOG_ASSIGNED_BY_SERVICE_ss,
                            "reliability kind", "PRSTDataReaders");
    }
    if (qos->history.kind != DDS_KEEP_ALL_HISTORY_QOS) {
        PERSISTENCELog_warn(SUBMODULE, PERSISTENCE_SERVICE_LOG_ASSIGNED_BY_SERVICE_ss,
                            "history kind", "PRSTDataReaders");
    }
}

/* What the persistence reader acknowledged is kept until taken: a best-effort reader is never
 * waited for and a KEEP_LAST one replaces what it could not hand on in time, while the writer
 * takes both as delivered. Reliable and keep-all, a full reader (bounded resource limits) holds
 * the writer back instead. */
void keepAllReliably(struct DDS_DataReaderQos *qos) {
    // Both lines belong together: KEEP_ALL without reliability could still lose samples on the
    // way, and reliability without KEEP_ALL would let unread samples be replaced.
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
}

/* The reader's history depth and limits from the publication's durability service; its kind
 * stays keep-all. */
void applyReaderDurabilityService(struct PERSISTENCEServiceTopic *self,
                                  struct DDS_DataReaderQos *qos,
                                  const struct DDS_DurabilityServiceQosPolicy *ds,
                                  const char *function) {
    // The depth is only ever raised, and only while the kind is not KEEP_ALL, so this has to come
    // before keepAllReliably below.
    if (qos->history.kind != DDS_KEEP_ALL_HISTORY_QOS && ds->history_depth > qos->history.depth) {
        qos->history.depth = ds->history_depth;
    }
    applyDurabilityServiceLimits(&qos->resource_limits, ds);
    if (isZero(ds->service_cleanup_delay)) {
        purgeAtOnce(&qos->reader_data_lifecycle.autopurge_disposed_samples_delay,
                    "ReaderDataLifecycleQosPolicy", "PRSTDataReaders");
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_READER_ZERO_CLEANUP_DELAY_ss,
                             function, self->topicName);
        // With a zero cleanup delay a dispose has to be passed on even for an instance that is
        // already unregistered, while an unregister after a dispose is not needed. This mirrors
        // the propagateDispose 1 and propagateUnregister 0 that applyWriterDurabilityService sets.
        // Not keeping minimum state lets the reader forget finished instances entirely.
        qos->protocol.propagate_dispose_of_unregistered_instances = DDS_BOOLEAN_TRUE;
        qos->protocol.propagate_unregister_of_disposed_instances = DDS_BOOLEAN_FALSE;
        qos->reader_resource_limits.keep_minimum_state_for_instances = DDS_BOOLEAN_FALSE;
    }
    // initializeDrQos calls this again for the case without a durability service. It is done here
    // as well so that the log line below shows the KEEP_ALL that will be in force.
    keepAllReliably(qos);
    logDurabilityService(function, "PRSTDataReader", self->topicName, &qos->history,
                         &qos->resource_limits);
}

/* The reader's queue state in the service's storage, when it has one. The state itself lives in
 * the writer history's database, written with its checkpoints (addReaderState): a database the
 * reader's or the participant's QoS names for it would never be written, and is refused. */
bool configureReaderState(struct PERSISTENCEServiceTopic *self, struct DDS_DataReaderQos *qos,
                          DDS_DomainParticipant *participant,
                          const struct PERSISTENCECfgFileDatabaseCx *cx, const char *guidText,
                          const char *function) {
    // Has to be looked up before the service adds its own connection below, which uses this very
    // name; in the other order the service's value would be taken for a configured one and
    // refused.
    bool configured = propertyValue(&qos->property, kReaderStateDsn) != nullptr;
    // The participant is asked only when the reader's QoS has no such property.
    // participantProperty writes its found flag straight into configured, so one test covers both
    // sources.
    if (!configured && participant != nullptr) {
        std::string participantDsn;
        if (!participantProperty(participant, kReaderStateDsn, &participantDsn, &configured)) {
            return false;
        }
    }
    if (configured) {
        PERSISTENCELog_exception(
            SUBMODULE, QEL_LOG_ANY_s,
            (std::string("(Topic: ") + self->topicName + ") " + kReaderStateDsn +
             " is not supported: the reader state is kept in the persisted topic's writer "
             "history\n")
                .c_str());
        return false;
    }
    // Without storage no state properties are added and the call still succeeds. With storage the
    // file name has "RS" where the writer's has "WH". Both carry the writer's GUID text, so the
    // two names of a topic differ only in those letters.
    if (cx != nullptr) {
        std::string dsn;
        struct DDS_PropertyQosPolicy *p = &qos->property;
        const char *driverPtr = self->dbManager != nullptr ? self->dbManager->odbcDriverPtrStr : "";
        if (!formatConnectionString(cx, "RS", guidText, &dsn) ||
            !addConnectionProperties(p, kReaderStatePrefix, driverPtr, dsn, cx) ||
            !addProperty(p, "dds.data_reader.state.restore", cx->restore ? "1" : "0") ||
            !addProperty(p, "dds.data_reader.state.checkpoint_frequency",
                         std::to_string(self->settings.readerCheckpointFrequency).c_str())) {
            return false;
        }
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_READER_DATABASE_ssssssd, function,
                             self->topicName, cx->dsn != nullptr ? cx->dsn : "",
                             cx->username != nullptr ? cx->username : "<none>",
                             setOrNone(cx->password), cx->restore ? "true" : "false",
                             self->settings.readerCheckpointFrequency);
    }
    return true;
}

/* The writer keeps its samples for durable subscriptions when the configuration allows them
 * and its history can. */
void enableDurableSubscriptions(const struct PERSISTENCEServiceTopic *self,
                                struct DDS_DataWriterQos *qos) {
    /* A writer that keeps fewer samples for late joiners than its history holds cannot also keep
     * them for the readers of a durable subscription. */
    qos->availability.enable_required_subscriptions = DDS_BOOLEAN_FALSE;
    // An automatic writer depth or one equal to the history depth is accepted. A writer depth of
    // 10 with a history depth of 20 leaves the feature off with a warning, but the writer is still
    // created. The depths have to be final, so this runs after the durability service has been
    // applied.
    if (self->settings.allowDurableSubscriptions) {
        if (qos->durability.writer_depth == DDS_AUTO_WRITER_DEPTH ||
            qos->durability.writer_depth == qos->history.depth) {
            qos->availability.enable_required_subscriptions = DDS_BOOLEAN_TRUE;
        } else {
            PERSISTENCELog_warn(SUBMODULE,
                                PERSISTENCE_LOG_SERVICE_INCOMPATIBLE_WRITER_DEPTH_REQ_SUB_dd,
                                static_cast<int>(qos->durability.writer_depth),
                                static_cast<int>(qos->history.depth));
        }
    }
}

/* The writer history's properties the service always sets; `odbc`: the history is in a
 * database. */
bool assertWriterProperties(const struct PERSISTENCEServiceTopic *self,
                            struct DDS_DataWriterQos *qos, bool odbc) {
    // A negative size means not configured and leaves the plug-in's default; 0 is passed on as a
    // value. The property belongs to the ODBC plug-in, so it is set only when the history is in a
    // database, whether that is the service's own or one named in the QoS.
    if (odbc && self->settings.persistentSampleBufferMaxSize >= 0 &&
        !assertProperty(&qos->property,
                        (std::string(kWhPrefix) + "database_sample_buffer_max_size").c_str(),
                        std::to_string(self->settings.persistentSampleBufferMaxSize).c_str())) {
        return false;
    }
    if (!assertProperty(&qos->property, "dds.data_writer.history.allow_out_of_order_write", "1")) {
        return false;
    }
    /* Readers in other processes learn the application writer's identity of each re-published
     * sample from these records, and keep one copy of it. */
    if (!assertProperty(&qos->property, DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1")) {
        return false;
    }
    // Needed for synchronization with other services whatever plug-in holds the history, so unlike
    // the refresh period it does not depend on the database being the service's own.
    if (self->syncListener != nullptr &&
        !assertProperty(&qos->property,
                        "dds.data_writer.history.enable_virtual_writer_info_tracking", "1")) {
        return false;
    }
    return true;
}

// Spells the unlimited mark the way it is written in a configuration, so that a refusal does not
// show a bare negative number.
std::string limitText(DDS_Long value) {
    return value == DDS_LENGTH_UNLIMITED ? "LENGTH_UNLIMITED" : std::to_string(value);
}

} // namespace

extern "C" {

// Returns 1 when a writer can work with this history and these limits, and otherwise 0 after
// logging one message that starts with `what`. The tests run from single values to combinations,
// and the first that fails names the reason, so the later ones can take each bounded limit to be
// at least 1. It changes nothing and needs no topic, so it can be called on a configuration before
// an endpoint exists.
int PERSISTENCEServiceTopic_checkWriterHistory(const struct DDS_HistoryQosPolicy *history,
                                               const struct DDS_ResourceLimitsQosPolicy *limits,
                                               const char *what) {
    PERSISTENCELog_precondition(
        SUBMODULE, history == ((void *)0) || limits == ((void *)0) || what == ((void *)0),
        return 0);
    // The unlimited mark must be kept out of every size comparison: as a negative number it would
    // fail the minimum of 1 and look smaller than any real limit.
    const auto bounded = [](DDS_Long limit) { return limit != DDS_LENGTH_UNLIMITED; };
    const bool keepLast = history->kind != DDS_KEEP_ALL_HISTORY_QOS;
    const std::string named = "resource limits (max_samples " + limitText(limits->max_samples) +
                              ", max_instances " + limitText(limits->max_instances) +
                              ", max_samples_per_instance " +
                              limitText(limits->max_samples_per_instance) + ")";
    std::string refusal;
    // The depth is tested for KEEP_LAST alone, since KEEP_ALL does not use it. A depth of 0 would
    // keep no sample at all.
    if (keepLast && history->depth < 1) {
        refusal = "KEEP_LAST history depth " + limitText(history->depth) +
                  " is not supported: the depth must be 1 or more";
    } else if ((bounded(limits->max_samples) && limits->max_samples < 1) ||
               (bounded(limits->max_instances) && limits->max_instances < 1) ||
               (bounded(limits->max_samples_per_instance) &&
                limits->max_samples_per_instance < 1)) {
        refusal = named + " are not supported: each must be 1 or more, or LENGTH_UNLIMITED";
    } else if (bounded(limits->max_samples) && bounded(limits->max_samples_per_instance) &&
               limits->max_samples_per_instance > limits->max_samples) {
        // Compared only when both are bounded: max_samples 100 with 200 per instance is refused,
        // while 100 with an unlimited number per instance is accepted and max_samples is then the
        // bound that applies.
        refusal = named + " are inconsistent: max_samples_per_instance must not exceed "
                          "max_samples";
    } else if (keepLast && bounded(limits->max_samples_per_instance) &&
               history->depth > limits->max_samples_per_instance) {
        // A depth of 10 with 5 samples per instance could never be filled, so it is refused; a
        // depth of 5 with a limit of 5 is accepted.
        refusal = "KEEP_LAST history depth " + limitText(history->depth) + " and " + named +
                  " are inconsistent: the depth must not exceed max_samples_per_instance";
    }
    if (refusal.empty()) {
        return 1;
    }
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss, what, (": " + refusal).c_str());
    return 0;
}

// Fills *dataWriterQos for the topic's persistence writer and returns 1, or 0 after a failure. The
// steps build on each other: base QoS, removal of settings the service owns, durability service,
// GUID, history plug-in, then the checks on the result. On 0 the QoS may be partly filled, and the
// GUID and settings in self may already have changed, so the QoS must not be used to create a
// writer.
int PERSISTENCEServiceTopic_initializeDwQos(struct PERSISTENCEServiceTopic *self,
                                            struct DDS_DataWriterQos *dataWriterQos,
                                            const struct DDS_DataWriterQos *baseQos,
                                            DDS_DurabilityQosPolicyKind localDwDurability,
                                            const struct PERSISTENCEServiceTopicQosValues *values) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || dataWriterQos == ((void *)0) || values == ((void *)0),
        return 0);
    struct DDS_DataWriterQos *qos = dataWriterQos;
    // An explicit base QoS wins; otherwise the publisher's default for this topic name is used.
    // The null test on the publisher comes first in the condition, so the getter is not called
    // without one and the missing publisher is reported as a failure.
    if (baseQos != nullptr) {
        if (DDS_DataWriterQos_copy(qos, baseQos) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataWriter QoS");
            return 0;
        }
    } else if (self->_ddsPublisher == nullptr ||
               DDS_Publisher_get_default_datawriter_qos_w_topic_name(
                   self->_ddsPublisher, qos, self->topicName) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "default datawriter qos");
        return 0;
    }

    takeOwnedProtocolSettings(&qos->protocol, "PRSTDataWriters");
    warnOwnedDurability(qos->durability.kind, DDS_DATAWRITER_QOS_DEFAULT->durability.kind,
                        "PRSTDataWriters");

    // Must precede chooseWriterHistory, which reads the history kind, max_samples and writer depth
    // to decide on the in-memory state. Without the flag or the policy the values of the base QoS
    // stay.
    if (values->useDurabilityService && values->durServiceQos != nullptr) {
        applyWriterDurabilityService(self, qos, values->durServiceQos, __func__);
    }

    // Kept in the topic as well as in the QoS, so the topic knows the identity of its writer. When
    // none is given, both are left as they are.
    if (values->virtualGuid != nullptr) {
        DDS_GUID_copy(&qos->protocol.virtual_guid, values->virtualGuid);
        DDS_GUID_copy(&self->dwVirtualGuid, values->virtualGuid);
    }
    if (localDwDurability == DDS_VOLATILE_DURABILITY_QOS &&
        !addProperty(&qos->property, "dds.data_writer.history.local_durability",
                     "DDS_VOLATILE_DURABILITY_QOS")) {
        return 0;
    }

    bool odbc = false;
    // The GUID text becomes part of the database file name, so it has to be the same in each run
    // for a stored history to be found again.
    if (!chooseWriterHistory(self, qos, self->_ddsParticipant, self->dbManager,
                             values->cfgDatabaseCx, values->dwVirtualGuidStr,
                             values->recordedBefore != 0, __func__, &odbc)) {
        return 0;
    }

    // Goes with the local_durability property set above for the same case. Samples then count as
    // acknowledged once the reading application has processed them, and not as soon as they reach
    // its middleware.
    if (localDwDurability == DDS_VOLATILE_DURABILITY_QOS) {
        qos->reliability.acknowledgment_kind = DDS_APPLICATION_AUTO_ACKNOWLEDGMENT_MODE;
    }
    // The DDS default would dispose an instance when the writer unregisters it, and deleting a
    // writer unregisters its instances. Stopping the service would then tell readers that the
    // persisted data is gone.
    qos->writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    // Marks the writer as belonging to a persistence service. initializeDrQos tells its reader to
    // refuse writers of exactly this kind, which keeps services from storing each other's output
    // as application data.
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
    // A role name from the base QoS is kept. The literal is duplicated because the QoS owns its
    // strings and frees them when it is finalized.
    if (qos->publication_name.role_name == nullptr) {
        qos->publication_name.role_name = DDS_String_dup("PERSISTENCE_SERVICE");
    }
    enableDurableSubscriptions(self, qos);
    /* The publication's durability service may ask for what the group's own QoS cannot. */
    const std::string what = std::string("(Topic: ") + self->topicName + ") PRSTDataWriter";
    // Placed after the last step that changes the history or the limits, so it judges the
    // combination the writer would really get. The text built above names the topic in the
    // message.
    if (!PERSISTENCEServiceTopic_checkWriterHistory(&qos->history, &qos->resource_limits,
                                                    what.c_str())) {
        return 0;
    }
    return assertWriterProperties(self, qos, odbc) ? 1 : 0;
}

// The reader's counterpart of initializeDwQos, with the same return values and the same warning
// about a partly filled QoS after 0. It also sets self->persistentTopic and the reader's GUID in
// self. The `values` should be those given for the writer, since the reader's state file is named
// after the writer's GUID text.
int PERSISTENCEServiceTopic_initializeDrQos(struct PERSISTENCEServiceTopic *self,
                                            struct DDS_DataReaderQos *dataReaderQos,
                                            const struct DDS_DataReaderQos *baseQos,
                                            const struct PERSISTENCEServiceTopicQosValues *values) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || dataReaderQos == ((void *)0) || values == ((void *)0),
        return 0);
    struct DDS_DataReaderQos *qos = dataReaderQos;
    if (baseQos != nullptr) {
        if (DDS_DataReaderQos_copy(qos, baseQos) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataReader QoS");
            return 0;
        }
    } else if (self->_ddsSubscriber == nullptr ||
               DDS_Subscriber_get_default_datareader_qos_w_topic_name(
                   self->_ddsSubscriber, qos, self->topicName) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "default datareader qos");
        return 0;
    }

    takeOwnedProtocolSettings(&qos->protocol, "PRSTDataReaders");
    warnOwnedDurability(qos->durability.kind, DDS_DATAREADER_QOS_DEFAULT->durability.kind,
                        "PRSTDataReaders");

    // The order of the next steps matters: the warning needs the kinds as configured, and the
    // durability service tests the history kind before keepAllReliably replaces it.
    warnReaderKindsReplaced(qos);
    if (values->useDurabilityService && values->durServiceQos != nullptr) {
        applyReaderDurabilityService(self, qos, values->durServiceQos, __func__);
    }
    // Covers the case in which the durability service was not used; after
    // applyReaderDurabilityService it changes nothing more.
    keepAllReliably(qos);
    if (self->syncListener != nullptr) {
        PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_READER_SYNCHRONIZATION_ss, __func__,
                             self->topicName);
        // With synchronization this holds whatever the cleanup delay is, whereas
        // applyReaderDurabilityService sets it only for a delay of zero.
        qos->protocol.propagate_dispose_of_unregistered_instances = DDS_BOOLEAN_TRUE;
    }
    if (values->virtualGuid != nullptr) {
        DDS_GUID_copy(&qos->protocol.virtual_guid, values->virtualGuid);
        DDS_GUID_copy(&self->drVirtualGuid, values->virtualGuid);
    }
    if (!addProperty(&qos->property, "dds.data_reader.state.filter_redundant_samples", "1")) {
        return 0;
    }
    /* Another service's persistence writer re-publishes what it took under an identity that
     * does not cross processes: its samples are never taken as an application's. The discovery
     * thread ignores such writers too, but only once it got to them, after Cyclone matched them;
     * the reader refuses their samples from the first. */
    if (!assertProperty(&qos->property, DDS_REFUSED_WRITER_SERVICE_KIND_PROPERTY_NAME,
                        std::to_string(static_cast<int>(DDS_PERSISTENCE_SERVICE_QOS)).c_str())) {
        return 0;
    }
    // Offering both encodings at once is refused; a reader that lists just one of them, or
    // neither, passes.
    if (DDS_DataRepresentationQosPolicy_contains(&qos->representation,
                                                 DDS_XCDR_DATA_REPRESENTATION) &&
        DDS_DataRepresentationQosPolicy_contains(&qos->representation,
                                                 DDS_XCDR2_DATA_REPRESENTATION)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_MIXED_REPRESENTATIONS_s,
                                 self->topicName);
        return 0;
    }

    if (!configureReaderState(self, qos, self->_ddsParticipant, values->cfgDatabaseCx,
                              values->dwVirtualGuidStr, __func__)) {
        return 0;
    }
    // Storage alone decides the reader's durability: PERSISTENT with a database configuration,
    // TRANSIENT without. The result is also kept in the topic for later use.
    const bool persistent = values->cfgDatabaseCx != nullptr;
    qos->durability.kind =
        persistent ? DDS_PERSISTENT_DURABILITY_QOS : DDS_TRANSIENT_DURABILITY_QOS;
    self->persistentTopic = persistent ? 1 : 0;

    if (self->syncListener != nullptr &&
        !assertProperty(&qos->property, "dds.data_reader.queue.force_read_by_topic_order",
                        "true")) {
        return 0;
    }
    // The persistence reader has to hear the application's writers themselves. Without direct
    // communication a reader of this durability would wait for a persistence service to supply the
    // samples, and that is the part this reader plays.
    qos->durability.direct_communication = DDS_BOOLEAN_TRUE;
    if (qos->subscription_name.role_name == nullptr) {
        qos->subscription_name.role_name = DDS_String_dup("PERSISTENCE_SERVICE");
    }
    // A negative size leaves both settings as the QoS has them. From 0 up, larger buffers come
    // from the heap instead of the pool, and fragmented samples are allocated as they arrive so
    // that big ones do not each reserve the maximum size.
    if (self->settings.poolSampleBufferMaxSize >= 0) {
        qos->reader_resource_limits.dynamically_allocate_fragmented_samples = DDS_BOOLEAN_TRUE;
        if (!assertProperty(&qos->property,
                            "dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size",
                            std::to_string(self->settings.poolSampleBufferMaxSize).c_str())) {
            return 0;
        }
    }
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
    return 1;
}

// Chooses the history of a writer that has no PERSISTENCEServiceTopic behind it. It follows the
// rules of chooseWriterHistory, but without the tuning properties and without the check that an
// earlier file is still there. The participant may be null, in which case only the writer's QoS
// can name a plug-in.
int PERSISTENCEServiceTopic_configureServiceWriterHistory(
    struct DDS_DataWriterQos *qos, DDS_DomainParticipant *participant,
    const struct PERSISTENCEDatabaseManager *dbManager, const char *guidText) {
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, guidText, return 0);
    std::string plugin;
    if (!namedPlugin(qos, participant, &plugin)) {
        return 0;
    }
    const struct PERSISTENCECfgFileDatabaseCx *cx =
        dbManager != nullptr ? dbManager->cfgDbCx : nullptr;
    // Covers two cases: without storage a named ODBC plug-in gives PERSISTENT and anything else
    // TRANSIENT; with storage only the memory plug-in gets here, and it gives TRANSIENT.
    if (cx == nullptr || plugin == kMemoryPlugin) {
        qos->durability.kind =
            plugin == kOdbcPlugin ? DDS_PERSISTENT_DURABILITY_QOS : DDS_TRANSIENT_DURABILITY_QOS;
        return 1;
    }
    qos->durability.kind = DDS_PERSISTENT_DURABILITY_QOS;
    std::string dsn;
    // A writer that names the ODBC plug-in brings its own connection, so nothing is added.
    // Otherwise the service's storage is used, and a failure there returns 0 with the kind already
    // set to PERSISTENT. The string in dsn is needed only while the properties are being added.
    return plugin == kOdbcPlugin || addStoredHistory(&qos->property, dbManager, cx, guidText, &dsn)
               ? 1
               : 0;
}

} // extern "C"
