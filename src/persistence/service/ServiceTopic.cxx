/* Creation, reception, re-publication and teardown of a persisted topic. */
#include "persistence/service/ServiceTopic.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/Condition.h"
#include "dds/Entity.h"
#include "dds/Topic.h"
#include "ddsxml/QosProvider.h"
#include "odbc/RtpsGuid.h"
#include "osapi/Heap.h"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "osapi/Thread.h"
#include "osapi/Utility.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/common/ServiceTopicLog.h"
#include "persistence/service/ServiceMutex.h"
#include "persistence/service/ServicePubSub.h"
#include "persistence/service/ServiceReadThread.h"
#include "persistence/service/ServiceSerializedTake.h"
#include "persistence/service/ServiceTopicSync.h"
#include "persistence/sync/SyncManager.h"
#include "xtypes/SqlFilter.h"
#include "xtypes/TypeCode.h"
#include "xtypes/TypeCodeFactory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

/* Above this size a re-published sample references the received bytes rather than copying them:
 * the reference keeps the received sample's block as well as a small one of its own, which costs
 * more memory than a copy of a small sample and less time than a copy of a large one. */
constexpr DDS_Long kReferenceReceivedAbove = 512;

/* How long a disable waits for a thread, which notices its flag within one wait or batch. */
constexpr int kThreadStopMillis = 10000;
/* The reception buffer when neither the group nor the publication bounds the sample size. */
constexpr DDS_Long kDefaultReceptionBuffer = 4096;

constexpr size_t kThreadNameSize = 16;
/* Names the topics' threads; every thread of every topic draws from it. */
std::atomic<uint16_t> g_threadIndex{0};

/* "qPs", the first five characters of the topic name, the thread's index in four hexadecimal
 * digits and the suffix: e.g. "qPsSquar00abRcv". */
void threadName(const PERSISTENCEServiceTopic *self, const char *suffix,
                char (&out)[kThreadNameSize]) {
    const uint16_t index = g_threadIndex.fetch_add(1);
    if (index == 0xFFFF) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "PERSISTENCEServiceTopic_g_index overflow (reset to 0)");
    }
    std::snprintf(out, sizeof(out), "%s%.5s%04x%s", PERSISTENCE_THREAD_NAME_PREFIX, self->topicName,
                  index, suffix);
}

void countLost(PERSISTENCEServiceTopic *self) {
    __atomic_add_fetch(&self->stats.lostSampleCount, 1, __ATOMIC_RELAXED);
}

/* The states of `_writeBlocked`. */
constexpr int kWritesNeverWaited = 0;
constexpr int kWritesWaiting = 1;
constexpr int kWritesWaitedBefore = 2;

/* A dispose or unregister that arrives while its instance still has unread samples comes as no
 * sample of its own, only as the instance state of those samples. The last of them in the batch
 * keeps that state and stands for the dispose or unregister too; the others are taken as alive. */
DDS_SampleInfo receivedInfo(const DDS_SampleInfoSeq *infos, DDS_Long i, DDS_Long count) {
    DDS_SampleInfo info = *DDS_SampleInfoSeq_get_reference(infos, i);
    if (!info.valid_data || info.instance_state == DDS_ALIVE_INSTANCE_STATE) {
        return info;
    }
    for (DDS_Long j = i + 1; j < count; ++j) {
        if (DDS_InstanceHandle_equals(&DDS_SampleInfoSeq_get_reference(infos, j)->instance_handle,
                                      &info.instance_handle)) {
            info.instance_state = DDS_ALIVE_INSTANCE_STATE;
            break;
        }
    }
    return info;
}

/* From the environment variable at creation, in milliseconds; read only with synchronisation. */
QELNtpTime testReadDelayOf(const PERSISTENCEServiceTopic *self) {
    QELNtpTime delay{};
    long millis = 0;
    const char *text = self->syncListener != nullptr
                           ? QELOsapi_envVarGet("QEL_PERSISTENCE_SERVICE_TEST_READ_DELAY")
                           : nullptr;
    if (text != nullptr && QELOsapiUtility_strtol(text, &millis)) {
        QELNtpTime_packFromMillisec(&delay, millis / 1000, millis % 1000);
    }
    return delay;
}

/* The dispose or unregister a valid sample of a not alive instance stands for, with its own
 * identity as the reader hands it out (once). */
DDS_SampleInfo endOf(PERSISTENCEServiceTopic *self, const DDS_SampleInfo &info) {
    DDS_SampleInfo end = info;
    end.valid_data = DDS_BOOLEAN_FALSE;
    /* With the sample's sequence number it would pass for a copy of the sample. */
    if (DDS_DataReader_take_instance_end_identityI(self->ddsDataReader, &end) != DDS_RETCODE_OK) {
        end.original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    }
    return end;
}

/* The sample's serialized form: its own, when it holds it, or, for a batch member, the one the
 * topic's out stream is given with its header. */
bool serializedOf(PERSISTENCEServiceTopic *self, const ServiceType *sample,
                  const DDS_Octet **octets, DDS_Long *length) {
    if (ServiceType_getSerialized(sample, octets, length)) {
        return true;
    }
    DDS_OctetSeq_set_length(&self->_outStream, 0);
    if (!ServiceTypePlugin_serialize(0, sample, &self->_outStream, 1, 1, nullptr)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "serialize sample");
        return false;
    }
    *octets = DDS_OctetSeq_get_contiguous_buffer(&self->_outStream);
    *length = DDS_OctetSeq_get_length(&self->_outStream);
    return true;
}

/* A logged sample of an earlier run was published after this run's reader had lost its original
 * writer, which disposed what it left: its instance is disposed in that writer's name, as the
 * loss disposed the instances the reader held of it, under no sequence number of that writer. */
void disposeLogged(PERSISTENCEServiceTopic *self, const DDS_SampleInfo &info,
                   const ServiceType &sample) {
    DDS_SampleInfo end = info;
    end.valid_data = DDS_BOOLEAN_FALSE;
    end.instance_state = DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    end.original_publication_virtual_sequence_number = DDS_SEQUENCE_NUMBER_UNKNOWN;
    end.source_guid = info.original_publication_virtual_guid;
    end.related_source_guid = DDS_GUID_t{};
    /* Now, after the sample, rather than when the sample was written. */
    end.source_timestamp = DDS_TIME_INVALID;
    /* A refusal of the writer's history is counted and said there, a stop's wait by reportLost. */
    if (!PERSISTENCEServiceTopic_writeSample(self, &end, &sample, 0) && !self->_lastWriteRefused &&
        self->_writeBlocked != kWritesWaiting) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "dispose logged instance");
    }
}

/* This run's reader never received what an earlier run left in the sample log: it takes the
 * instance of such a sample, once published, as registered by the sample's original writer, so
 * that the instance ends when that writer leaves as in the reader of a service that ran
 * throughout, or at once when the writer left with autodispose already. A dispose or unregister
 * published since, of either run, ends what it adopted. */
void adoptLogged(PERSISTENCEServiceTopic *self, int entry, const DDS_SampleInfo &info,
                 const ServiceType &sample) {
    if (info.valid_data && !PERSISTENCEServiceTopicLog_isFromEarlierRun(self->logging, entry)) {
        return;
    }
    DDS_SerializedSample serialized{nullptr, 0, DDS_BOOLEAN_TRUE, nullptr};
    if (info.valid_data) {
        DDS_Long length = 0;
        if (!serializedOf(self, &sample, &serialized.buffer, &length)) {
            return;
        }
        serialized.length = static_cast<DDS_UnsignedLong>(length);
        serialized.key_only = DDS_BOOLEAN_FALSE;
    }
    const DDS_ReturnCode_t rc =
        DDS_DataReader_adopt_instanceI(self->ddsDataReader, &info, &serialized);
    if (rc == DDS_RETCODE_ALREADY_DELETED) {
        disposeLogged(self, info, sample);
    } else if (rc != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "adopt logged instance");
    }
}

/* Re-publishes a sample and, when it stands for its instance's dispose or unregister, that too,
 * under the identity `takenEnd` gives (when not NULL: taken from the reader already) or the
 * reader hands out now. Whether the sample itself was handled: written, or refused for good by
 * the writer's history (counted lost), which trying again would not change. */
bool publish(PERSISTENCEServiceTopic *self, const DDS_SampleInfo *info, const ServiceType *sample,
             int keyOnly, const DDS_SampleInfo *takenEnd = nullptr) {
    if (!PERSISTENCEServiceTopic_writeSample(self, info, sample, keyOnly)) {
        if (self->_lastWriteRefused) {
            return true;
        }
        if (self->_writeBlocked != kWritesWaiting) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "write");
        }
        return false;
    }
    if (info->valid_data && info->instance_state != DDS_ALIVE_INSTANCE_STATE) {
        DDS_SampleInfo end = takenEnd != nullptr ? *takenEnd : endOf(self, *info);
        /* Received like one of its own: the writer's row moves on to it. */
        PERSISTENCEServiceTopicSync_onReceived(self, &end);
        if (!PERSISTENCEServiceTopic_writeSample(self, &end, sample, 0) &&
            self->_writeBlocked != kWritesWaiting) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "write");
        }
    }
    return true;
}

/* Sends the samples a batch of writes left in the persistence DataWriter's message. */
void flushWrites(PERSISTENCEServiceTopic *self) {
    if (DDS_DataWriter_flush(self->ddsDataWriter) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "flush");
    }
}

/* A received sample goes into the sample log, or is re-published at once (`takenEnd` as
 * publish takes it). */
void handleSample(PERSISTENCEServiceTopic *self, const DDS_SampleInfo *info,
                  const ServiceType *sample, int keyOnly, const DDS_SampleInfo *takenEnd) {
    if (self->logging == nullptr) {
        publish(self, info, sample, keyOnly, takenEnd);
    } else if (!PERSISTENCEServiceTopicLog_addSample(self->logging, info, sample)) {
        if (!self->_logAddFailing) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     "add sample to log (the next failures are counted only)");
        }
        self->_logAddFailing = 1;
        countLost(self);
    } else {
        self->_logAddFailing = 0;
    }
}

bool terminating(PERSISTENCEServiceTopic *self) {
    return __atomic_load_n(&self->_terminateWriteThread, __ATOMIC_ACQUIRE) != 0;
}

bool stopping(const PERSISTENCEServiceTopic *self) {
    return __atomic_load_n(&self->_stopping, __ATOMIC_ACQUIRE) != 0;
}

using Propagate = DDS_ReturnCode_t (*)(DDS_DataWriter *, const DDS_SerializedSample *,
                                       const DDS_WriteParams_t *);

/* Cyclone's writer fails a write that waited max_blocking_time for acknowledgments with a
 * timeout; OUT_OF_RESOURCES is the writer history's refusal, which waiting does not change. */
bool waitsForAcknowledgments(DDS_ReturnCode_t rc) {
    return rc == DDS_RETCODE_TIMEOUT;
}

/* A sample the persistence DataWriter's history refused (KEEP_ALL at a resource limit, or a new
 * instance beyond max_instances) is lost for late joiners and live readers alike: counted, and
 * said at every verbosity at the first one, with the limits. */
void historyRefused(PERSISTENCEServiceTopic *self) {
    countLost(self);
    if (self->_historyFull) {
        return;
    }
    self->_historyFull = 1;
    PERSISTENCEQosRecord<DDS_DataWriterQos> qos;
    std::string limits = "its resource limits";
    if (DDS_DataWriter_get_qos(self->ddsDataWriter, qos.get()) == DDS_RETCODE_OK) {
        const DDS_ResourceLimitsQosPolicy &rl = qos->resource_limits;
        limits = "max_samples " + std::to_string(rl.max_samples) + ", max_instances " +
                 std::to_string(rl.max_instances) + ", max_samples_per_instance " +
                 std::to_string(rl.max_samples_per_instance) + " (-1: unlimited)";
    }
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                             (std::string("(Topic: ") + self->topicName +
                              ") the PRSTDataWriter's history is full (" + limits +
                              "): the samples it refuses are not re-published and are lost, the "
                              "next ones counted only\n")
                                 .c_str());
}

/* A reliable reader that does not acknowledge (slow, or keeping all it may hold and taking
 * nothing) makes a write wait max_blocking_time and fail: the sample is tried again until it
 * goes, since the application's writer counts it as delivered once the topic's reader had it. A
 * stop ends the wait; once a write waited in vain in a stop, the ones after it are not tried
 * (each would wait as long). */
DDS_ReturnCode_t propagateWaiting(PERSISTENCEServiceTopic *self, Propagate propagate,
                                  const DDS_SerializedSample *out,
                                  const DDS_WriteParams_t *params) {
    constexpr int kRetryPauseMillis = 10;
    if (self->_writeBlocked == kWritesWaiting && stopping(self)) {
        return DDS_RETCODE_TIMEOUT;
    }
    DDS_ReturnCode_t rc = propagate(self->ddsDataWriter, out, params);
    while (waitsForAcknowledgments(rc) && !stopping(self)) {
        /* Said once: a reader that stays stuck lets writes through in bursts as Cyclone lets
         * the writer hold more. */
        if (self->_writeBlocked == kWritesNeverWaited) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                                (std::string("(Topic: ") + self->topicName +
                                 ") a reader does not acknowledge what the persistence "
                                 "DataWriter sends: its writes wait and are tried again\n")
                                    .c_str());
        }
        self->_writeBlocked = kWritesWaiting;
        QELOsapiThread_sleepMillis(kRetryPauseMillis);
        rc = propagate(self->ddsDataWriter, out, params);
    }
    if (waitsForAcknowledgments(rc)) {
        self->_writeBlocked = kWritesWaiting;
    } else if (rc == DDS_RETCODE_OK && self->_writeBlocked == kWritesWaiting) {
        self->_writeBlocked = kWritesWaitedBefore;
    }
    return rc;
}

/* The publication thread: writes what the sample log holds, in arrival order. A sample counts as
 * published once it was written: a write that fails is tried again, and a stop before that leaves
 * it, and the rest of its batch, in the log for the next run. */
void *runWrite(void *param) try {
    auto *self = static_cast<PERSISTENCEServiceTopic *>(param);
    while (!terminating(self)) {
        DDS_SampleInfo *infos = nullptr;
        ServiceType *samples = nullptr;
        int count = 0;
        if (!PERSISTENCEServiceTopicLog_getNextSamples(self->logging, &infos, &samples, &count)) {
            if (!self->_logReadFailing) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                         "read sample log (tried again until it succeeds)");
            }
            self->_logReadFailing = 1;
            QELOsapiThread_sleepMillis(10);
            continue;
        }
        self->_logReadFailing = 0;
        if (count < 1) {
            QELOsapiThread_sleepMillis(10);
            continue;
        }
        int i = 0;
        for (; i < count && self->_logWrittenAlready > 0; ++i) {
            --self->_logWrittenAlready;
        }
        while (i < count) {
            if (publish(self, &infos[i], &samples[i], infos[i].valid_data ? 0 : 1)) {
                adoptLogged(self, i, infos[i], samples[i]);
                ++i;
            } else if (terminating(self)) {
                break;
            } else {
                QELOsapiThread_sleepMillis(10);
            }
        }
        /* Stored at the flush's checkpoint, the writes leave the log: what a stop left of the
         * batch goes to the next run, what was written does not. */
        flushWrites(self);
        PERSISTENCEServiceTopicLog_setConsumed(self->logging, i);
    }
    return nullptr;
}
PERSISTENCE_C_BOUNDARY(nullptr)

/* With storage: the group's sample log, or else the removal of what an earlier run's log of this
 * writer left. The reader's samples go into the log once it exists. */
bool createLog(PERSISTENCEServiceTopic *self, const DDS_GUID_t *dwVirtualGuid) {
    if (self->dbManager == nullptr) {
        return true;
    }
    const DDS_GUID_t guid = dwVirtualGuid != nullptr ? *dwVirtualGuid : DDS_GUID_t{};
    if (!self->settings.loggingEnabled) {
        PERSISTENCEServiceTopicLog_purge(self->dbManager, &guid);
        return true;
    }
    PERSISTENCEServiceTopicLogProperty property{};
    property.dwVirtualGuid = guid;
    property.logFileSize = self->settings.logFileSize;
    property.logReadBatch = self->settings.logReadBatch;
    property.logFlushPeriod = self->settings.logFlushPeriod;
    property.logBookmarkPeriod = self->settings.logBookmarkPeriod;
    property.maxDataSize =
        self->settings.persistentSampleBufferMaxSize >= 0 &&
                self->settings.persistentSampleBufferMaxSize < self->_dOption.max_serialized_size
            ? self->settings.persistentSampleBufferMaxSize
            : self->_dOption.max_serialized_size;
    self->logging = PERSISTENCEServiceTopicLog_new(self->dbManager, &property);
    if (self->logging == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "service topic logging");
        return false;
    }
    return true;
}

/* The thread that writes what the sample log holds, an earlier run's rows first. It reads the
 * writer, the reader and the synchronisation side, so it starts once they all exist. */
bool startWriteThread(PERSISTENCEServiceTopic *self) {
    if (self->logging == nullptr) {
        return true;
    }
    char name[kThreadNameSize];
    threadName(self, PERSISTENCE_THREAD_SUFFIX_PUBLISH, name);
    self->_writeThread = QELOsapiJoinableThread_new(name, 0, 0, 0, runWrite, self);
    if (self->_writeThread == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "publication thread");
        return false;
    }
    return true;
}

/* One sample taken from the persistence DataReader: filtered, then re-published or logged.
 * `received` is the reader's loan (its bytes referenced when written) or NULL for a copy. */
void receive(PERSISTENCEServiceTopic *self, const DDS_SampleInfo &info,
             const DDS_SerializedSample &serialized, const DDS_SampleInfo *takenEnd,
             const DDS_SerializedSample *received) {
    PERSISTENCEServiceTopicSync_onReceived(self, &info);
    ServiceType *sample = self->_sample;
    if (!ServiceTypePlugin_deserialize(&sample, serialized.buffer,
                                       static_cast<DDS_Long>(serialized.length), 1, 1,
                                       &self->_dOption)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "deserialize sample");
        countLost(self);
        return;
    }
    if (info.valid_data && self->_contentFilter != nullptr &&
        !DDS_SqlFilter_evaluate_cdr(self->_contentFilter,
                                    reinterpret_cast<const char *>(serialized.buffer),
                                    serialized.length)) {
        return;
    }
    sample->key = info.instance_handle;
    /* Only when this thread writes it: with a sample log, the publication thread does. */
    self->_received = self->logging == nullptr ? received : nullptr;
    handleSample(self, &info, sample, serialized.key_only, takenEnd);
    self->_received = nullptr;
}

/* What a batch wrote goes out, or what it logged is committed. */
void endBatch(PERSISTENCEServiceTopic *self) {
    if (self->logging == nullptr) {
        flushWrites(self);
    } else if (!PERSISTENCEServiceTopicLog_commitSamples(self->logging)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "commit samples to log");
    }
}

/* Takes one batch from the persistence DataReader and re-publishes it (or logs it); whether
 * there was one. */
bool takeBatch(PERSISTENCEServiceTopic *self) {
    /* What the synchronisation reader holds goes into the persistence reader first. */
    PERSISTENCEServiceTopicSync_take(self);
    {
        PERSISTENCESerializedTake take(self->ddsDataReader);
        if (take.result() == DDS_RETCODE_NO_DATA) {
            return false;
        }
        if (take.result() != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     ("take (" + std::to_string(take.result()) + ")").c_str());
            return false;
        }
        DDS_SerializedSample *samples = take.samples();
        for (DDS_Long i = 0; i < take.count(); ++i) {
            receive(self, receivedInfo(take.infos(), i, take.count()), samples[i], nullptr,
                    &samples[i]);
        }
    }
    endBatch(self);
    return true;
}

/* One batch, after the test read delay; whether there was one. */
bool takeAndRepublish(PERSISTENCEServiceTopic *self) {
    const QELNtpTime &delay = self->testReadDelay;
    if (delay.sec > 0 || (delay.sec == 0 && delay.frac != 0)) {
        QELOsapiThread_sleep(&delay);
    }
    return takeBatch(self);
}

/* The read thread's handler: one batch; it calls again while samples are left, in turn with the
 * other readers it serves. */
void takeFromReadThread(void *param) {
    takeAndRepublish(static_cast<PERSISTENCEServiceTopic *>(param));
}

/* A sample a stop took from the reader, kept in memory until the reader is gone. `lastOfTake`:
 * what was taken up to it is stored as one batch, as the take thread stores a take. */
struct TakenSample {
    DDS_SampleInfo info;
    DDS_SampleInfo end;
    bool hasEnd;
    DDS_Boolean keyOnly;
    std::vector<DDS_Octet> bytes;
    bool lastOfTake;
};

/* Takes all the reader holds into `taken`, until a take finds it empty: a take hands samples out
 * instance by instance, at most the reader's samples per read, so one take may leave the latest
 * samples of some instances behind. Once the reader refuses arrivals, that is a fixed amount.
 * What does not fit in memory is counted lost. */
void takeAll(PERSISTENCEServiceTopic *self, std::vector<TakenSample> &taken) {
    for (;;) {
        PERSISTENCESerializedTake take(self->ddsDataReader);
        if (take.result() != DDS_RETCODE_OK) {
            if (take.result() != DDS_RETCODE_NO_DATA) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                         ("take (" + std::to_string(take.result()) + ")").c_str());
            }
            return;
        }
        const DDS_SerializedSample *samples = take.samples();
        for (DDS_Long i = 0; i < take.count(); ++i) {
            const DDS_SampleInfo info = receivedInfo(take.infos(), i, take.count());
            /* Taken now, while the reader is there: the identity of the instance's end. */
            const bool hasEnd = self->logging == nullptr && info.valid_data &&
                                info.instance_state != DDS_ALIVE_INSTANCE_STATE;
            const DDS_SampleInfo end = hasEnd ? endOf(self, info) : DDS_SampleInfo{};
            try {
                taken.push_back({info, end, hasEnd, samples[i].key_only,
                                 std::vector<DDS_Octet>(samples[i].buffer,
                                                        samples[i].buffer + samples[i].length),
                                 false});
            } catch (const std::bad_alloc &) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                         "keep a sample the stop took");
                countLost(self);
            }
        }
        if (!taken.empty()) {
            taken.back().lastOfTake = true;
        }
    }
}

/* Re-publishes (or logs) what a stop took, in the order and the batches it was taken in. */
void storeTaken(PERSISTENCEServiceTopic *self, const std::vector<TakenSample> &taken) {
    for (const TakenSample &t : taken) {
        const DDS_SerializedSample serialized = {
            t.bytes.data(), static_cast<DDS_UnsignedLong>(t.bytes.size()), t.keyOnly, nullptr};
        receive(self, t.info, serialized, t.hasEnd ? &t.end : nullptr, nullptr);
        if (t.lastOfTake) {
            endBatch(self);
        }
    }
}

/* Stores what the reader still holds, and deletes it before anything else of the topic goes.
 * Cyclone counts a reader being deleted as having acknowledged everything it was sent, so what
 * the reader held untaken would be lost without the application knowing; and a stream that does
 * not pause would keep it from ever getting empty. So the reader first refuses what arrives
 * (its writers keep it and send it again, to no one once the reader is gone), what it holds is
 * taken into memory, the reader is deleted, and what was taken is stored: however long storing
 * takes, nothing the reader acknowledged is left behind. */
void drainAndDeleteReader(PERSISTENCEServiceTopic *self) {
    if (self->ddsDataReader == nullptr) {
        return;
    }
    std::vector<TakenSample> taken;
    const bool drain =
        self->ddsDataWriter != nullptr && self->_sample != nullptr && self->_readThread == nullptr;
    if (drain) {
        /* What the synchronisation reader holds goes into the persistence reader first. */
        PERSISTENCEServiceTopicSync_take(self);
        if (DDS_DataReader_refuse_arrivalsI(self->ddsDataReader) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                     "refuse what arrives at the reader");
        }
        takeAll(self, taken);
    }
    if (self->_readCondition != nullptr) {
        DDS_DataReader_delete_readcondition(self->ddsDataReader, self->_readCondition);
    }
    if (DDS_Subscriber_delete_datareader(self->_ddsSubscriber, self->ddsDataReader) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Service Topic DataReader");
    }
    self->_readCondition = nullptr;
    self->ddsDataReader = nullptr;
    if (drain) {
        storeTaken(self, taken);
    }
}

/* What the topic took and could not re-publish, in one line, once its reader is gone. */
void reportLost(const PERSISTENCEServiceTopic *self) {
    const long long lost = __atomic_load_n(&self->stats.lostSampleCount, __ATOMIC_RELAXED);
    if (lost > 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 (std::string("(Topic: ") + self->topicName + ") " +
                                  std::to_string(lost) +
                                  " samples taken from the applications' writers were not "
                                  "re-published: lost for late joiners\n")
                                     .c_str());
    }
}

/* The text that names the topic's database files; empty without a GUID. */
void guidText(const DDS_GUID_t *guid, char out[MIG_RTPS_GUID_BASE32_SIZE]) {
    if (guid == nullptr) {
        out[0] = '\0';
        return;
    }
    MIGRtpsGuid rtpsGuid;
    PERSISTENCE_guidToRtpsGuid(guid, &rtpsGuid);
    MIGRtpsGuid_toBase32(&rtpsGuid, out);
}

/* The publication's largest serialized sample raised to a multiple of 4; 0 when its type is
 * unknown or unbounded, or the size would not fit. */
DDS_Long maxSerializedSize(const DDS_PublicationBuiltinTopicData *pubData) {
    if (pubData->type_code == nullptr) {
        return 0;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_UnsignedLong size =
        DDS_TypeCode_get_cdr_serialized_sample_max_size_all_representationI(pubData->type_code,
                                                                            &ex);
    if (ex != DDS_NO_EXCEPTION_CODE || size > static_cast<DDS_UnsignedLong>(INT32_MAX - 3)) {
        return 0;
    }
    return static_cast<DDS_Long>((size + 3u) & ~3u);
}

/* The group's content filter: checked against the publication's type, then made the
 * content-filtered topic the reader reads (else kept to filter each sample taken). Without a type
 * to evaluate it on, or when the expression does not fit the type, the topic is refused rather
 * than left unfiltered. */
bool createContentFilter(PERSISTENCEServiceTopic *self, const PERSISTENCECfgFileTopicSet *cfg,
                         const DDS_PublicationBuiltinTopicData *pubData, DDS_Topic *ddsTopic) {
    if (cfg->contentFilter == nullptr || cfg->contentFilter[0] == '\0') {
        return true;
    }
    if (pubData->type_code == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 (std::string("(Topic: ") + self->topicName +
                                  ") <content_filter> needs the publication's type, unknown\n")
                                     .c_str());
        return false;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    self->_contentFilterType =
        DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), pubData->type_code, &ex);
    if (self->_contentFilterType == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "content filter type");
        return false;
    }
    char error[256] = "";
    self->_contentFilter = DDS_SqlFilter_new(self->_contentFilterType, cfg->contentFilter, nullptr,
                                             0, error, sizeof error);
    if (self->_contentFilter == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 (std::string("(Topic: ") + self->topicName +
                                  ") <content_filter> '" + cfg->contentFilter +
                                  "' does not fit the type: " + error + "\n")
                                     .c_str());
        return false;
    }
    /* The reader's history then never holds what the filter rejects. */
    self->_cft = PERSISTENCEServiceTopic_createCft(self, ddsTopic, cfg->contentFilter, nullptr);
    if (self->_cft == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 (std::string("(Topic: ") + self->topicName +
                                  ") Content Filter Topic couldn't be created: the "
                                  "PRSTDataReader reads the topic and filters each sample it "
                                  "takes\n")
                                     .c_str());
        return true;
    }
    DDS_SqlFilter_delete(self->_contentFilter);
    self->_contentFilter = nullptr;
    return true;
}

/* The group's XML endpoint QoS, or NULL. */
const DDS_DataWriterQos *groupWriterQos(const PERSISTENCECfgFileTopicSet *cfg) {
    DDS_XMLObject *xml = PERSISTENCECfgFileTopicSet_getDataWriterQos(cfg);
    return xml != nullptr ? DDS_XMLDataWriterQos_get_dds_qos(xml) : nullptr;
}

const DDS_DataReaderQos *groupReaderQos(const PERSISTENCECfgFileTopicSet *cfg) {
    DDS_XMLObject *xml = PERSISTENCECfgFileTopicSet_getDataReaderQos(cfg);
    return xml != nullptr ? DDS_XMLDataReaderQos_get_dds_qos(xml) : nullptr;
}

/* What the topic's entities are made from: what the topic was given, its storage's connection
 * and the text of its writer's virtual GUID. */
struct Creation {
    const PERSISTENCEServiceTopicProperty &given;
    const PERSISTENCECfgFileDatabaseCx *cx;
    char guid[MIG_RTPS_GUID_BASE32_SIZE];
    DDS_Boolean useDurabilityService;

    /* Where the QoS of the endpoint of `virtualGuid` comes from. */
    PERSISTENCEServiceTopicQosValues qosValues(const DDS_GUID_t *virtualGuid) const {
        return {.virtualGuid = virtualGuid,
                .dwVirtualGuidStr = guid,
                .cfgDatabaseCx = cx,
                .recordedBefore = given.recordedBefore,
                .durServiceQos = &given.pubData->durability_service,
                .useDurabilityService = useDurabilityService};
    }
};

/* The topic's own publisher and subscriber, unless its group shares them. */
bool createPubSub(PERSISTENCEServiceTopic *self, const Creation &c, DDS_Publisher *sharedPublisher,
                  DDS_Subscriber *sharedSubscriber) {
    self->_ownPublisher = sharedPublisher == nullptr;
    self->_ddsPublisher =
        self->_ownPublisher
            ? PERSISTENCEServicePubSub_createPublisher(self->_ddsParticipant, c.given.cfgTopicSet)
            : sharedPublisher;
    if (self->_ddsPublisher == nullptr) {
        return false;
    }
    self->_ownSubscriber = sharedSubscriber == nullptr;
    self->_ddsSubscriber =
        self->_ownSubscriber
            ? PERSISTENCEServicePubSub_createSubscriber(self->_ddsParticipant, c.given.cfgTopicSet)
            : sharedSubscriber;
    return self->_ddsSubscriber != nullptr;
}

/* The persistence DataWriter, enabled, with the QoS it was made with in `wq`. */
bool createWriter(PERSISTENCEServiceTopic *self, const Creation &c, DDS_DataWriterQos *wq) {
    const PERSISTENCEServiceTopicQosValues values = c.qosValues(c.given.dwVirtualGuid);
    if (!PERSISTENCEServiceTopic_initializeDwQos(self, wq, groupWriterQos(c.given.cfgTopicSet),
                                                 DDS_TRANSIENT_LOCAL_DURABILITY_QOS, &values)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "dds data writer");
        return false;
    }
    /* From the first sample the reader takes, the writer keeps it for the durable subscriptions
     * already declared. */
    const DDS_EndpointGroupSeq *durableSubscriptions = c.given.durableSubscriptions;
    if (durableSubscriptions != nullptr &&
        DDS_EndpointGroupSeq_get_length(durableSubscriptions) > 0 &&
        DDS_EndpointGroupSeq_copy(&wq->availability.required_matched_endpoint_groups,
                                  durableSubscriptions) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                 "durable subscriptions");
        return false;
    }
    /* Re-published samples leave in one message per batch (see flushWrites), not in one each:
     * the service then costs the network and its readers less per sample. */
    wq->batch.enable = DDS_BOOLEAN_TRUE;
    DDS_DataWriterListener writerListener = {};
    writerListener.listener_data = self;
    writerListener.on_offered_incompatible_qos = PERSISTENCEServiceTopic_onOfferedIncompatibleQos;
    writerListener.on_empty_virtual_writer = PERSISTENCEServiceTopic_onEmptyVirtualWriter;
    self->ddsDataWriter = DDS_Publisher_create_datawriter(
        self->_ddsPublisher, c.given.ddsTopic, wq, &writerListener,
        DDS_OFFERED_INCOMPATIBLE_QOS_STATUS |
            (self->syncListener != nullptr ? DDS_DATA_WRITER_EMPTY_VIRTUAL_WRITER_STATUS : 0));
    if (self->ddsDataWriter == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "dds data writer");
        return false;
    }
    if (DDS_Entity_enable(DDS_DataWriter_as_entity(self->ddsDataWriter)) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE,
                                 "ServiceTopic DataWriter");
        return false;
    }
    self->writerKeepsAll = wq->history.kind == DDS_KEEP_ALL_HISTORY_QOS;
    return true;
}

/* The persistence DataReader's QoS in `rq`: the group's, or else the subscriber's default made
 * reliable and keep-all, so that the reader loses nothing late joiners are to get. */
bool readerQos(PERSISTENCEServiceTopic *self, const Creation &c, DDS_DataReaderQos *rq) {
    PERSISTENCEQosRecord<DDS_DataReaderQos> base;
    const DDS_DataReaderQos *xmlReaderQos = groupReaderQos(c.given.cfgTopicSet);
    if (xmlReaderQos != nullptr) {
        if (DDS_DataReaderQos_copy(base.get(), xmlReaderQos) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataReader QoS");
            return false;
        }
    } else if (DDS_Subscriber_get_default_datareader_qos_w_topic_name(
                   self->_ddsSubscriber, base.get(), self->topicName) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "default datareader qos");
        return false;
    } else {
        base->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        base->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    }
    const PERSISTENCEServiceTopicQosValues values = c.qosValues(c.given.drVirtualGuid);
    if (!PERSISTENCEServiceTopic_initializeDrQos(self, rq, base.get(), &values)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "dds data reader");
        return false;
    }
    /* Each type of the topic has a persisted topic of its own: its reader takes the samples of
     * writers of an equivalent type only, never those of another persisted type it could be
     * assigned from, which would be kept twice. */
    rq->type_consistency.kind = DDS_DISALLOW_TYPE_COERCION;
    return true;
}

/* The reader must take in the representation the writer sends in. */
bool sameRepresentation(const PERSISTENCEServiceTopic *self, const DDS_DataReaderQos *rq,
                        const DDS_DataWriterQos *wq) {
    if (DDS_DataRepresentationIdSeq_equals(&rq->representation.value, &wq->representation.value)) {
        return true;
    }
    const bool xcdr =
        DDS_DataRepresentationQosPolicy_contains(&rq->representation, DDS_XCDR_DATA_REPRESENTATION);
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                             (std::string("(Topic: ") + self->topicName +
                              ") Incompatible DataRepresentationQosPolicies: PRSTDataReader has " +
                              (xcdr ? "XCDR" : "XCDR2") + " and PRSTDataWriter has " +
                              (xcdr ? "XCDR2" : "XCDR") + ".\n")
                                 .c_str());
    return false;
}

/* Whether the writer's stored history writes the reader state at every checkpoint: it then
 * names every sample of an application writer that a checkpoint stored, or lost for good. */
bool statedAtEveryCheckpoint(PERSISTENCEServiceTopic *self) {
    PERSISTENCEQosRecord<DDS_DataWriterQos> qos;
    if (DDS_DataWriter_get_qos(self->ddsDataWriter, qos.get()) != DDS_RETCODE_OK) {
        return false;
    }
    const DDS_Property_t *frequency = DDS_PropertyQosPolicyHelper_lookup_property(
        &qos->property, DDS_READER_STATE_FREQUENCY_PROPERTY_NAME);
    return frequency != nullptr && std::strcmp(frequency->value, "1") == 0;
}

/* What an earlier run kept: what the writer restored, what the sample log holds, and the reader
 * state, what the writer's history committed of each application writer whether it still holds
 * it or not (a sample replaced in a keep-last history by another writer's of its instance).
 * An application writer still holds what it sent a service that was stopped or killed, and sends
 * it again to the new reader, which drops what was kept. A keep-all history drops exactly what
 * was kept: a run killed while it filled a range it had missed from its peers kept samples above
 * what it still misses, which its peers send it again. So does a keep-last history whose state
 * was written at every checkpoint, and besides, of each writer and instance kept, every sample up
 * to the one kept: an older sample after a newer one would become its instance's last. The
 * service stores a take instance by instance, so a kill may have left a writer's later sample of
 * one instance stored and its earlier samples of others not, which are taken again; a sample of
 * an instance received before one that was stored was stored too, or lost and named by the
 * state. With the state written less often, a sample stored and replaced since it was last
 * written is named nowhere, and a keep-last history drops every sample of a writer up to the
 * highest one kept. The log's first samples may have been written before the kill without the
 * log recording it: those the writer holds are not written twice (the log holds a batch in
 * instance order, so only the samples themselves tell). */
bool skipRestored(PERSISTENCEServiceTopic *self) {
    using Guid = std::array<DDS_Octet, 16>;
    using Identity = std::pair<Guid, long long>;
    struct Kept {
        bool withLog;
        std::set<Identity> written;
        std::map<Guid, std::vector<long long>> sequences;
        std::map<std::pair<Guid, Guid>, std::pair<long long, DDS_InstanceHandle_t>> instances;
        std::map<Guid, std::vector<std::pair<long long, long long>>> runs;
        bool leading = true;
        long long writtenAlready = 0;
        bool failed = false;
        static Guid guidOf(const DDS_Octet *g) {
            Guid guid;
            std::memcpy(guid.data(), g, guid.size());
            return guid;
        }
        static long long seqOf(const DDS_SequenceNumber_t *sn) {
            return (static_cast<long long>(sn->high) << 32) | sn->low;
        }
        static Identity identityOf(const DDS_GUID_t *g, const DDS_SequenceNumber_t *sn) {
            return {guidOf(g->value), seqOf(sn)};
        }
        void keep(const Identity &identity, const DDS_InstanceHandle_t *instance, bool exact) {
            try {
                sequences[identity.first].push_back(identity.second);
                auto &last = instances[{identity.first, guidOf(instance->keyHash.value)}];
                if (identity.second > last.first) {
                    last = {identity.second, *instance};
                }
                if (exact) {
                    written.insert(identity);
                }
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        }
    } kept{self->logging != nullptr, {}, {}, {}, {}};
    const auto written = [](void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *sn,
                            const DDS_InstanceHandle_t *instance) {
        auto *k = static_cast<Kept *>(arg);
        k->keep(Kept::identityOf(original, sn), instance, k->withLog);
    };
    const auto logged = [](void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *sn,
                           const DDS_InstanceHandle_t *instance) {
        auto *k = static_cast<Kept *>(arg);
        const Identity identity = Kept::identityOf(original, sn);
        k->leading = k->leading && k->written.count(identity) > 0;
        k->writtenAlready += k->leading ? 1 : 0;
        k->keep(identity, instance, false);
    };
    const auto stated = [](void *arg, const DDS_GUID_t *original, const DDS_SequenceNumber_t *first,
                           const DDS_SequenceNumber_t *last) {
        auto *k = static_cast<Kept *>(arg);
        try {
            k->runs[Kept::guidOf(original->value)].emplace_back(Kept::seqOf(first),
                                                                Kept::seqOf(last));
        } catch (const std::bad_alloc &) {
            k->failed = true;
        }
    };
    if (DDS_DataWriter_for_each_held_identityI(self->ddsDataWriter, written, &kept) !=
            DDS_RETCODE_OK ||
        (self->logging != nullptr &&
         !PERSISTENCEServiceTopicLog_forEachUnread(self->logging, logged, &kept)) ||
        DDS_DataWriter_for_each_reader_stateI(self->ddsDataWriter, stated, &kept) !=
            DDS_RETCODE_OK ||
        kept.failed) {
        return false;
    }
    self->_logWrittenAlready = kept.writtenAlready;
    const bool exact = self->writerKeepsAll || statedAtEveryCheckpoint(self);
    self->readerSkipsExactly = exact ? 1 : 0;
    const auto original = [](const Guid &guid) {
        DDS_GUID_t g;
        std::memcpy(g.value, guid.data(), guid.size());
        return g;
    };
    const auto number = [](long long seq) {
        return DDS_SequenceNumber_t{static_cast<DDS_Long>(seq >> 32),
                                    static_cast<DDS_UnsignedLong>(seq)};
    };
    const auto skip = [&](const Guid &guid, long long seq, bool upTo) {
        const DDS_GUID_t g = original(guid);
        const DDS_SequenceNumber_t sn = number(seq);
        return (upTo ? DDS_DataReader_skip_up_toI(self->ddsDataReader, &g, &sn)
                     : DDS_DataReader_skip_sampleI(self->ddsDataReader, &g, &sn)) == DDS_RETCODE_OK;
    };
    const auto skipKept = [&](const Guid &guid, std::vector<long long> &sequences) {
        std::sort(sequences.begin(), sequences.end());
        return self->writerKeepsAll
                   ? std::all_of(sequences.begin(), sequences.end(),
                                 [&](long long seq) { return skip(guid, seq, false); })
                   : skip(guid, sequences.back(), true);
    };
    const auto skipInstance = [&](const Guid &guid, long long seq,
                                  const DDS_InstanceHandle_t &instance) {
        const DDS_GUID_t g = original(guid);
        const DDS_SequenceNumber_t sn = number(seq);
        return DDS_DataReader_skip_instance_up_toI(self->ddsDataReader, &g, &instance, &sn) ==
               DDS_RETCODE_OK;
    };
    if (exact && !self->writerKeepsAll) {
        for (const auto &[writerAndInstance, last] : kept.instances) {
            if (!skipInstance(writerAndInstance.first, last.first, last.second)) {
                return false;
            }
        }
    } else {
        for (auto &[writer, sequences] : kept.sequences) {
            if (!skipKept(writer, sequences)) {
                return false;
            }
        }
    }
    /* The runs come in order: the last is the highest. */
    for (const auto &[guid, runs] : kept.runs) {
        if (!exact) {
            if (!skip(guid, runs.back().second, true)) {
                return false;
            }
            continue;
        }
        for (const auto &[first, last] : runs) {
            /* A run from the writer's first sample on is one skip. */
            bool skipped = first > 1 || skip(guid, last, true);
            for (long long seq = first; first > 1 && skipped && seq <= last; ++seq) {
                skipped = skip(guid, seq, false);
            }
            if (!skipped) {
                return false;
            }
        }
    }
    return true;
}

void onDataAvailable(void *listenerData, DDS_DataReader *);

/* The persistence DataReader's listener in a group read without wait set, and its mask: what it
 * lost and the writers whose QoS it cannot request are logged; with `dataAvailable` it also takes
 * what arrives. */
DDS_DataReaderListener readerListener(PERSISTENCEServiceTopic *self, bool dataAvailable,
                                      DDS_StatusMask *mask) {
    DDS_DataReaderListener listener = {};
    listener.listener_data = self;
    listener.on_sample_lost = PERSISTENCEServiceTopic_onSampleLost;
    listener.on_requested_incompatible_qos = PERSISTENCEServiceTopic_onRequestedIncompatibleQos;
    *mask = DDS_SAMPLE_LOST_STATUS | DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS;
    if (dataAvailable) {
        listener.on_data_available = onDataAvailable;
        *mask |= DDS_DATA_AVAILABLE_STATUS;
    }
    return listener;
}

/* The persistence DataReader, still disabled, its read condition and the reception sample. */
bool createReader(PERSISTENCEServiceTopic *self, const Creation &c, const DDS_DataReaderQos *rq) {
    self->_dOption.min_serialized_buffer_size =
        self->settings.poolSampleBufferMaxSize >= 0
            ? self->settings.poolSampleBufferMaxSize
            : (self->_dOption.max_serialized_size > 0 ? self->_dOption.max_serialized_size
                                                      : kDefaultReceptionBuffer);
    self->_sample = ServiceTypePluginSupport_create_data();
    if (self->_sample == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "sample");
        return false;
    }
    /* Cyclone matches the writers it knows as it makes the reader: a group read through listeners
     * hears of those it cannot match from the first. Data comes once the reader is served. */
    DDS_StatusMask mask = 0;
    const DDS_DataReaderListener listener = readerListener(self, false, &mask);
    self->ddsDataReader = DDS_Subscriber_create_datareader(
        self->_ddsSubscriber,
        self->_cft != nullptr ? DDS_ContentFilteredTopic_as_topicdescription(self->_cft)
                              : DDS_Topic_as_topicdescription(c.given.ddsTopic),
        rq, self->settings.waitSet ? nullptr : &listener, self->settings.waitSet ? 0 : mask);
    if (self->ddsDataReader == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "Service Topic DataReader");
        return false;
    }
    if (!skipRestored(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "skip restored samples");
        return false;
    }
    /* The new reader never received what the writer restored: without this, an application
     * writer that leaves with autodispose would dispose only the instances it wrote again. */
    if (DDS_DataReader_adopt_held_instancesI(self->ddsDataReader, self->ddsDataWriter) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "adopt restored instances");
        return false;
    }
    self->_readCondition = DDS_DataReader_create_readcondition(
        self->ddsDataReader, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    if (self->_readCondition == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "read condition");
        return false;
    }
    return true;
}

/* The mutex between the reader's listener and the topic's disable. */
qel::osapi::LockLog listenerLock() {
    return qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "listener mutex");
}

/* Takes and re-publishes under the listener mutex, until the topic is disabled; whether a batch
 * was taken. */
bool takeListening(PERSISTENCEServiceTopic *self) {
    qel::osapi::ScopedSemaphore lock({self->_listenerMutex}, listenerLock());
    if (!lock.held()) {
        return true;
    }
    const bool listening = self->_listening != 0;
    return !listening || takeAndRepublish(self);
}

/* The reader's data-available listener of a group without wait set: takes and re-publishes on
 * the thread that delivers the data. A notification that finds nothing to take is said. */
void onDataAvailable(void *listenerData, DDS_DataReader *) try {
    auto *self = static_cast<PERSISTENCEServiceTopic *>(listenerData);
    if (!takeListening(self)) {
        PERSISTENCELog_warn(
            SUBMODULE, QEL_LOG_ANY_s,
            (std::string("(Topic: ") + self->topicName + ") PRSTDataReader: no data available\n")
                .c_str());
    }
}
PERSISTENCE_C_BOUNDARY()

/* Serves the reader from its data-available listener instead of a read thread. */
bool listenToReader(PERSISTENCEServiceTopic *self) {
    self->_listenerMutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_listenerMutex == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "listener mutex");
        return false;
    }
    self->_listening = 1;
    DDS_StatusMask mask = 0;
    const DDS_DataReaderListener listener = readerListener(self, true, &mask);
    if (DDS_DataReader_set_listener(self->ddsDataReader, &listener, mask) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_SET_TEMPLATE,
                                 "ServiceTopic DataReader listener");
        return false;
    }
    /* What arrived before the listener was there raises no further call. */
    takeListening(self);
    return true;
}

/* Hands the reader to its read thread (the group's, or one of its own). */
bool attachToReadThread(PERSISTENCEServiceTopic *self,
                        PERSISTENCEServiceReadThread *sharedReadThread) {
    self->_ownReadThread = sharedReadThread == nullptr;
    if (self->_ownReadThread) {
        char name[kThreadNameSize];
        threadName(self, PERSISTENCE_THREAD_SUFFIX_RECEIVE, name);
        self->_readThread = PERSISTENCEServiceReadThread_new(name);
    } else {
        self->_readThread = sharedReadThread;
    }
    if (self->_readThread == nullptr) {
        return false;
    }
    /* Before the first take: a sample taken without the synchronisation side would be neither
     * accounted for nor offered to the other services, and they could never fill a gap with
     * it. */
    if (self->syncListener != nullptr &&
        !PERSISTENCEServiceTopicSync_enable(self, self->syncListener)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "enable synchronization of service topic");
    }
    self->_readAttached = PERSISTENCEServiceReadThread_attach(
        self->_readThread, DDS_ReadCondition_as_condition(self->_readCondition), takeFromReadThread,
        self);
    return self->_readAttached != 0;
}

/* Hands the reader to its read thread, or to its listener when the group reads without wait
 * set, and enables it. */
bool attachReader(PERSISTENCEServiceTopic *self, PERSISTENCEServiceReadThread *sharedReadThread,
                  bool waitSet) {
    if (!(waitSet ? attachToReadThread(self, sharedReadThread) : listenToReader(self))) {
        return false;
    }
    /* The group's subscriber makes its readers disabled: enabled once all that handles their
     * samples exists. */
    if (DDS_Entity_enable(DDS_DataReader_as_entity(self->ddsDataReader)) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE,
                                 "ServiceTopic DataReader");
        return false;
    }
    return true;
}

/* Everything after the settings: the entities, the sample log, the reader's thread, and last
 * the publication thread, which uses them all. An allocation that throws (its messages are put
 * together in strings) fails it, so that what it made is deleted as after any other failure. */
bool createEntities(PERSISTENCEServiceTopic *self,
                    const PERSISTENCEServiceTopicProperty &given) try {
    Creation c = {given,
                  self->dbManager != nullptr ? self->dbManager->cfgDbCx : nullptr,
                  {},
                  self->settings.useDurabilityService};
    guidText(given.dwVirtualGuid, c.guid);
    const char *typeName =
        DDS_TopicDescription_get_type_name(DDS_Topic_as_topicdescription(given.ddsTopic));
    PERSISTENCEQosRecord<DDS_DataWriterQos> wq;
    PERSISTENCEQosRecord<DDS_DataReaderQos> rq;
    if (!createContentFilter(self, given.cfgTopicSet, given.pubData, given.ddsTopic) ||
        !createPubSub(self, c, given.ddsPublisher, given.ddsSubscriber) ||
        !createWriter(self, c, wq.get())) {
        return false;
    }
    PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s,
                         (std::string(__func__) + ": Created PRSTDataWriter (Topic: " +
                          self->topicName + " TypeName: " + typeName + ")\n")
                             .c_str());
    if (!createLog(self, given.dwVirtualGuid) || !readerQos(self, c, rq.get()) ||
        !sameRepresentation(self, rq.get(), wq.get()) || !createReader(self, c, rq.get()) ||
        !attachReader(self, given.readThread, self->settings.waitSet)) {
        return false;
    }
    PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s,
                         (std::string(__func__) + ": Created PRSTDataReader (Topic: " +
                          self->topicName + " TypeName: " + typeName +
                          (self->settings.waitSet ? " Waitset: YES)\n" : " Waitset: NO)\n"))
                             .c_str());
    return startWriteThread(self);
}
PERSISTENCE_C_BOUNDARY(false)

/* Deletes what the topic created, whatever creation got to. */
void finalize(PERSISTENCEServiceTopic *self) {
    drainAndDeleteReader(self);
    PERSISTENCEServiceTopicSync_delete(self);
    if (self->ddsDataWriter != nullptr &&
        DDS_Publisher_delete_datawriter(self->_ddsPublisher, self->ddsDataWriter) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds data writer");
    }
    self->ddsDataWriter = nullptr;
    /* Deleting the reader waited for its running listener. */
    if (self->_listenerMutex != nullptr) {
        QELOsapiSemaphore_delete(self->_listenerMutex);
        self->_listenerMutex = nullptr;
    }
    /* An own subscriber goes whether or not its reader was ever made. */
    if (self->_ownSubscriber && self->_ddsSubscriber != nullptr &&
        DDS_DomainParticipant_delete_subscriber(self->_ddsParticipant, self->_ddsSubscriber) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Service Topic Subscriber");
    }
    self->_ddsSubscriber = nullptr;
    if (self->_ownPublisher && self->_ddsPublisher != nullptr &&
        DDS_DomainParticipant_delete_publisher(self->_ddsParticipant, self->_ddsPublisher) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "dds publisher");
    }
    self->_ddsPublisher = nullptr;
    ServiceTypePluginSupport_destroy_data(self->_sample);
    self->_sample = nullptr;
    DDS_SqlFilter_delete(self->_contentFilter);
    self->_contentFilter = nullptr;
    /* Its reader went first. */
    if (self->_cft != nullptr && DDS_DomainParticipant_delete_contentfilteredtopic(
                                     self->_ddsParticipant, self->_cft) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Service Topic ContentFilteredTopic");
    }
    self->_cft = nullptr;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), self->_contentFilterType,
                                  &ex);
    self->_contentFilterType = nullptr;
    PERSISTENCEServiceTopicLog_delete(self->logging);
    self->logging = nullptr;
    DDS_OctetSeq_finalize(&self->_outStream);
    self->_init = PERSISTENCE_FINALIZED_MARK;
}

} // namespace

extern "C" {

struct PERSISTENCEServiceTopic *
PERSISTENCEServiceTopic_new(const struct PERSISTENCEServiceTopicProperty *property) {
    PERSISTENCELog_preconditionNull(SUBMODULE, property, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, property->ddsParticipant, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, property->ddsTopic, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, property->pubData, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, property->cfgTopicSet, return nullptr);
    /* Not newObject: a topic whose threads cannot be stopped after a failed creation stays
     * allocated, since they may still use it. */
    auto *self = qel::osapi::allocateObject<PERSISTENCEServiceTopic>(
        PERSISTENCELog_path(SUBMODULE),
        qel::osapi::OutOfMemory::namedWithSize(PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz,
                                               "PERSISTENCEServiceTopic"));
    if (self == nullptr) {
        return nullptr;
    }
    self->_init = PERSISTENCE_FINALIZED_MARK;
    /* Topics are created one at a time in the process. */
    PERSISTENCEGlobalLock lock({}, {PERSISTENCELog_path(SUBMODULE),
                                    {&QEL_LOG_ANY_FAILURE_s, "getting the service lock"},
                                    {&QEL_LOG_ANY_FAILURE_s, "giving service lock"}});
    if (!lock.held()) {
        qel::osapi::freeObject(self);
        return nullptr;
    }
    self->topicName =
        DDS_TopicDescription_get_name(DDS_Topic_as_topicdescription(property->ddsTopic));
    self->_ddsParticipant = property->ddsParticipant;
    self->dbManager = property->dbManager;
    DDS_OctetSeq_initialize(&self->_outStream);
    self->settings = property->cfgTopicSet->settings;
    self->_dOption.max_serialized_size = maxSerializedSize(property->pubData);
    ServiceTypePlugin_g_maxSerializedSize =
        static_cast<DDS_UnsignedLong>(self->_dOption.max_serialized_size);
    self->syncListener = property->syncListener;
    self->useBuiltinSyncFilter = property->enableSyncBuiltinFilter ? 1 : 0;
    self->testReadDelay = testReadDelayOf(self);
    self->_init = PERSISTENCE_INIT_MARK;
    const bool ok = createEntities(self, *property);
    /* Undone without the lock, as a deletion is: stopping the topic's threads and deleting its
     * readers waits for threads (another service's creations among them) that may want it. */
    lock.leave();
    if (!ok) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                 "PERSISTENCEServiceTopic object");
        PERSISTENCEServiceTopic_deleteFailed(self);
        return nullptr;
    }
    return self;
}

void PERSISTENCEServiceTopic_flagTerminationToThreads(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    __atomic_store_n(&self->_stopping, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&self->_terminateWriteThread, 1, __ATOMIC_RELEASE);
}

int PERSISTENCEServiceTopic_disable(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || self->_init != PERSISTENCE_INIT_MARK, return 0);
    PERSISTENCEServiceTopic_flagTerminationToThreads(self);
    if (self->_writeThread != nullptr) {
        if (!QELOsapiJoinableThread_stopAndDelete(self->_writeThread, kThreadStopMillis)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_TIMEOUT_EXPIRED_s,
                                     "stop publication thread");
            return 0;
        }
        self->_writeThread = nullptr;
    }
    /* Once detached, the read thread is done with this topic's reader; a detach or stop that
     * times out leaves the topic to its thread, not to be deleted. */
    if (!PERSISTENCEServiceTopicSync_detach(self)) {
        return 0;
    }
    if (self->_listening) {
        /* A listener call that started before the listener went waits here, then finds the topic
         * no longer listening. */
        DDS_DataReader_set_listener(self->ddsDataReader, nullptr, DDS_STATUS_MASK_NONE);
        qel::osapi::ScopedSemaphore lock({self->_listenerMutex}, listenerLock());
        if (!lock.held()) {
            return 0;
        }
        self->_listening = 0;
    }
    if (self->_readAttached) {
        if (!PERSISTENCEServiceReadThread_detach(
                self->_readThread, DDS_ReadCondition_as_condition(self->_readCondition))) {
            return 0;
        }
        self->_readAttached = 0;
    }
    if (self->_ownReadThread) {
        if (!PERSISTENCEServiceReadThread_delete(self->_readThread)) {
            return 0;
        }
        self->_ownReadThread = 0;
    }
    self->_readThread = nullptr;
    /* While the synchronisation hooks it calls are there still. */
    const bool reading = self->ddsDataReader != nullptr;
    drainAndDeleteReader(self);
    if (reading) {
        reportLost(self);
    }
    return 1;
}

namespace {

/* A topic whose threads could not be stopped stays allocated: they may still use it. */
void deleteTopic(PERSISTENCEServiceTopic *self, bool failedCreation) {
    if (self->_init == PERSISTENCE_INIT_MARK) {
        if (!PERSISTENCEServiceTopic_disable(self)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "PERSISTENCEServiceTopic (still running)");
            return;
        }
        if (failedCreation && PERSISTENCEServiceTopicSync_retire(self)) {
            return;
        }
        finalize(self);
    }
    qel::osapi::freeObject(self);
}

} // namespace

void PERSISTENCEServiceTopic_delete(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    deleteTopic(self, false);
}

void PERSISTENCEServiceTopic_deleteFailed(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    deleteTopic(self, true);
}

int PERSISTENCEServiceTopic_writeSample(struct PERSISTENCEServiceTopic *self,
                                        const struct DDS_SampleInfo *sampleInfo,
                                        const struct ServiceType *sample, int keyOnly) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || sampleInfo == ((void *)0) || sample == ((void *)0),
        return 0);
    self->_lastWriteRefused = 0;
    struct DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    /* Re-published as the application writer's sample, so that a reader that got it from that
     * writer too keeps one copy. */
    const DDS_SequenceNumber_t *sn = &sampleInfo->original_publication_virtual_sequence_number;
    if (!DDS_GUID_equals(&sampleInfo->original_publication_virtual_guid, &DDS_GUID_UNKNOWN) &&
        (sn->high != DDS_SEQUENCE_NUMBER_UNKNOWN.high ||
         sn->low != DDS_SEQUENCE_NUMBER_UNKNOWN.low)) {
        params.identity.writer_guid = sampleInfo->original_publication_virtual_guid;
        params.identity.sequence_number = *sn;
    }
    if (self->settings.propagateSourceTimestamp) {
        params.source_timestamp = sampleInfo->source_timestamp;
    }
    if (self->settings.propagateRelatedSourceGuid &&
        !DDS_GUID_equals(&sampleInfo->related_source_guid, &DDS_GUID_UNKNOWN)) {
        params.related_source_guid = sampleInfo->related_source_guid;
    }
    if (sampleInfo->valid_data) {
        ++self->receivedSampleCount;
    } else {
        ++self->receivedInvalidSampleCount;
    }
    Propagate propagate = nullptr;
    const char *what = "write";
    if (sampleInfo->valid_data) {
        propagate = DDS_DataWriter_write_serialized;
    } else if (sampleInfo->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
               self->settings.propagateDispose) {
        propagate = DDS_DataWriter_dispose_serialized;
        what = "dispose";
    } else if (sampleInfo->instance_state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE &&
               self->settings.propagateUnregister) {
        propagate = DDS_DataWriter_unregister_serialized;
        what = "unregister";
    } else {
        return 1;
    }
    const PERSISTENCEServiceTopicSyncListener *sync =
        PERSISTENCEServiceTopicSync_listenerFor(self, sampleInfo);
    if (sync != nullptr && sync->onBeforeSampleWritten != nullptr &&
        !sync->onBeforeSampleWritten(sync->listenerData, self, sampleInfo)) {
        return 1; /* written already */
    }
    const DDS_Octet *octets = nullptr;
    DDS_Long length = 0;
    if (!serializedOf(self, sample, &octets, &length)) {
        countLost(self);
        return 0;
    }
    /* A sample that holds its own serialized form goes as the received bytes it copies when the
     * take thread hands it on and it is large. */
    void *received = self->_received != nullptr && length > kReferenceReceivedAbove &&
                             octets != DDS_OctetSeq_get_contiguous_buffer(&self->_outStream)
                         ? self->_received->_impl
                         : nullptr;
    DDS_SerializedSample out = {octets, static_cast<DDS_UnsignedLong>(length),
                                keyOnly ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE, received};
    const DDS_ReturnCode_t rc = propagateWaiting(self, propagate, &out, &params);
    self->_lastWriteRefused = rc == DDS_RETCODE_OUT_OF_RESOURCES;
    if (self->_lastWriteRefused) {
        historyRefused(self);
        return 0;
    }
    if (rc != DDS_RETCODE_OK) {
        /* What a stop leaves unsent for readers that do not acknowledge is told once, by
         * reportLost, not per sample. */
        if (self->_writeBlocked != kWritesWaiting) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
        }
        /* The sample log keeps it for the publication thread, or the next run. */
        if (self->logging == nullptr) {
            countLost(self);
        }
        return 0;
    }
    if (sync != nullptr) {
        PERSISTENCEServiceTopicSync_publish(self, sampleInfo, &out);
        if (sync->onAfterSampleWritten != nullptr) {
            sync->onAfterSampleWritten(sync->listenerData, self, sampleInfo);
        }
    }
    return 1;
}

int PERSISTENCEServiceTopic_getStats(struct PERSISTENCEServiceTopic *self,
                                     struct PERSISTENCEServiceTopicStats *stats) {
    PERSISTENCELog_precondition(SUBMODULE, self == ((void *)0) || stats == ((void *)0), return 0);
    stats->lostSampleCount = __atomic_load_n(&self->stats.lostSampleCount, __ATOMIC_RELAXED);
    stats->receivedSampleCount =
        __atomic_load_n(&self->stats.receivedSampleCount, __ATOMIC_RELAXED);
    stats->protocolReceivedSampleCount = 0;
    stats->numSyncContentFilterChanges = 0;
    struct DDS_DataReaderProtocolStatus status {};
    if (self->ddsDataReader != nullptr && DDS_DataReader_get_datareader_protocol_status(
                                              self->ddsDataReader, &status) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Service Topic DataReader protocol status");
        return 0;
    }
    stats->protocolReceivedSampleCount = status.received_sample_count;
    return PERSISTENCEServiceTopicSync_addStats(self, stats);
}

DDS_DataWriter *PERSISTENCEServiceTopic_getDataWriter(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->ddsDataWriter;
}

void PERSISTENCEServiceTopic_onOfferedIncompatibleQos(
    void *listenerData, DDS_DataWriter *writer,
    const struct DDS_OfferedIncompatibleQosStatus *status) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, listenerData, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, writer, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, status, return );
    const auto *self = static_cast<const PERSISTENCEServiceTopic *>(listenerData);
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_TOPIC_OFFERED_INCOMPATIBLE_QOS_ssds,
                         __func__, self->topicName, static_cast<int>(status->last_policy_id),
                         DDS_QosPolicyId_to_string(status->last_policy_id));
}
PERSISTENCE_C_BOUNDARY()

DDS_ContentFilteredTopic *PERSISTENCEServiceTopic_createCft(struct PERSISTENCEServiceTopic *self,
                                                            DDS_Topic *related,
                                                            const char *expression,
                                                            const char *filterName) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || related == ((void *)0) || expression == ((void *)0),
        return nullptr);
    static std::atomic<uint32_t> index{0};
    const uint32_t n = index.fetch_add(1);
    if (n == UINT32_MAX) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "PERSISTENCEServiceTopic_g_cftIndex overflow (reset to 0)\n");
    }
    char name[512];
    std::snprintf(name, sizeof name, "CFT_%.480s_%X", self->topicName, static_cast<unsigned>(n));
    PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s,
                         (std::string("content filtered topic '") + name +
                          "'\n    filter expression = " + expression + "\n")
                             .c_str());
    DDS_ContentFilteredTopic *cft = DDS_DomainParticipant_create_contentfilteredtopic_with_filter(
        self->_ddsParticipant, name, related, expression, nullptr, filterName);
    if (cft != nullptr) {
        PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_s,
                             (std::string("content filtered topic '") + name +
                              "' with expression '" + expression + "'\n")
                                 .c_str());
    }
    return cft;
}

void PERSISTENCEServiceTopic_onSampleLost(void *listenerData, DDS_DataReader *reader,
                                          const struct DDS_SampleLostStatus *status) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, listenerData, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, reader, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, status, return );
    const auto *self = static_cast<const PERSISTENCEServiceTopic *>(listenerData);
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_TOPIC_SAMPLE_LOST_ssdd, __func__,
                         self->topicName, static_cast<int>(status->total_count_change),
                         static_cast<int>(status->total_count));
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCEServiceTopic_onRequestedIncompatibleQos(
    void *listenerData, DDS_DataReader *reader,
    const struct DDS_RequestedIncompatibleQosStatus *status) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, listenerData, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, reader, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, status, return );
    const auto *self = static_cast<const PERSISTENCEServiceTopic *>(listenerData);
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_TOPIC_REQUESTED_INCOMPATIBLE_QOS_ssds,
                         __func__, self->topicName, static_cast<int>(status->last_policy_id),
                         DDS_QosPolicyId_to_string(status->last_policy_id));
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCEServiceTopic_onEmptyVirtualWriter(void *listenerData, DDS_DataWriter *writer,
                                                  const struct DDS_VirtualWriterInfo *info) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, listenerData, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, writer, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, info, return );
    auto *self = static_cast<PERSISTENCEServiceTopic *>(listenerData);
    const PERSISTENCEServiceTopicSyncListener *sync = self->syncListener;
    if (sync != nullptr && sync->onEmptyVirtualWriter != nullptr) {
        sync->onEmptyVirtualWriter(sync->listenerData, self, info);
    }
}
PERSISTENCE_C_BOUNDARY()

} // extern "C"
