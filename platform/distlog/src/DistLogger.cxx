/*
 * Carries printed log lines from the threads that log to a DDS topic through a bounded queue.
 * start builds a Logger, makes its DDS entities, starts its thread and installs tap; from then on
 * enqueue filters and stores lines under the Logger's mutex, and run takes them out in batches and
 * writes them without holding it. finalizeInstance undoes this step by step: tap, thread, then
 * entities. g_instanceMutex guards which Logger runs and is taken before the Logger's own mutex,
 * an order new code must keep.
 */
#include "distlog/DistLogger.h"

#include "DistLog.hpp"

#include "dds/DataWriter.h"
#include "dds/Publisher.h"
#include "dds/Qos.h"
#include "dds/Topic.h"
#include "log/DistLogOptions.h"
#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Host.h"
#include "xtypes/DynamicData.h"
#include "xtypes/LazyTypeCode.hpp"
#include "xtypes/TypeCodeFactory.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>

namespace {

constexpr unsigned int kAllLevels = 0xFFFFFFFFu;

struct FilterLevel {
    const char *name;
    unsigned int mask;
};

// isFilterLevelValid and start both look texts up here through filterMask, so a row added to the
// table is accepted by both. DEBUG lets through the same as no filter.
const FilterLevel kFilterLevels[] = {
    {"FATAL", QEL_LOG_BIT_FATAL_ERROR},
    {"ERROR", QEL_LOG_VERBOSITY_ERROR},
    {"WARNING", QEL_LOG_VERBOSITY_WARNING},
    {"INFO", QEL_LOG_VERBOSITY_STATUS_ALL | QEL_LOG_BIT_CONTENT},
    {"DEBUG", kAllLevels},
};

bool filterMask(const char *filterLevel, unsigned int *mask) {
    if (filterLevel == nullptr) {
        *mask = kAllLevels;
        return true;
    }
    for (const FilterLevel &level : kFilterLevels) {
        if (strcasecmp(filterLevel, level.name) == 0) {
            *mask = level.mask;
            return true;
        }
    }
    return false;
}

DDS_TypeCode *makeLogMessageType() {
    DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *type = DDS_TypeCodeFactory_create_struct_tc(
        factory, QEL_DL_TYPE_NAME, DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    // The bounds follow the documented type: 63 characters for application_kind, 15 for level,
    // where the longest name, PRECONDITION, takes 12, and 0 for message, which has no bound.
    DDS_TypeCode *kind = DDS_TypeCodeFactory_create_string_tc(factory, 63, &ex);
    DDS_TypeCode *level = DDS_TypeCodeFactory_create_string_tc(factory, 15, &ex);
    DDS_TypeCode *text = DDS_TypeCodeFactory_create_string_tc(factory, 0, &ex);
    bool ok = type != nullptr && kind != nullptr && level != nullptr && text != nullptr;
    const struct {
        const char *name;
        const DDS_TypeCode *type;
    } members[] = {{"host_id", &DDS_g_tc_ulong},   {"process_id", &DDS_g_tc_ulonglong},
                   {"application_kind", kind},     {"timestamp_ns", &DDS_g_tc_longlong},
                   {"level_bit", &DDS_g_tc_ulong}, {"level", level},
                   {"module", &DDS_g_tc_long},     {"message", text}};
    for (const auto &member : members) {
        // The && stops the calls after the first failure, so a null code from above is never
        // passed on. The table's order is the member order of the type, and write sets the members
        // by these names.
        ok = ok &&
             DDS_TypeCode_add_member(type, member.name, DDS_TYPECODE_MEMBER_ID_INVALID, member.type,
                                     DDS_TYPECODE_NONKEY_MEMBER, &ex) != DDS_TYPECODE_INDEX_INVALID;
    }
    DDS_TypeCodeFactory_delete_tc(factory, kind, &ex);
    DDS_TypeCodeFactory_delete_tc(factory, level, &ex);
    DDS_TypeCodeFactory_delete_tc(factory, text, &ex);
    if (!ok) {
        DDS_TypeCodeFactory_delete_tc(factory, type, &ex);
        return nullptr;
    }
    return type;
}

struct Entry {
    int module;
    unsigned int levelBit;
    long long timestampNs;
    std::string text;
};

/* Set on the logger's own thread: what it logs while writing is not published again. */
thread_local bool tls_isLoggerThread = false;

// The settings and entities are filled in before the thread starts and the tap is set, and stay
// unchanged until the thread is joined; that is why enqueue and write read them without the mutex.
class Logger {
public:
    DDS_DomainParticipant *participant = nullptr;
    DDS_Publisher *publisher = nullptr;
    DDS_Topic *topic = nullptr;
    DDS_DataWriter *writer = nullptr;
    DDS_DynamicData *sample = nullptr;
    unsigned int levelMask = kAllLevels;
    bool logInfrastructureMessages = true;
    bool echoToStdout = false;
    size_t queueSize = QEL_DL_OPTIONS_QUEUE_SIZE_DEFAULT;
    std::string applicationKind;

    std::mutex mutex; // guards the queue, the stop flag and the dropped count
    std::condition_variable wakeUp;
    std::deque<Entry> queue;
    bool stopping = false;
    unsigned long long dropped = 0;
    std::thread thread;

    ~Logger() { deleteEntities(); }

    bool createEntities(const DDS_TypeCode *type) {
        if (DDS_DomainParticipant_register_type_code(participant, QEL_DL_TYPE_NAME, type) !=
            DDS_RETCODE_OK) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_REGISTER_TEMPLATE,
                             "distributed logger type");
            return false;
        }
        topic = DDS_DomainParticipant_create_topic(participant, QEL_DL_TOPIC_NAME, QEL_DL_TYPE_NAME,
                                                   DDS_TOPIC_QOS_DEFAULT, nullptr,
                                                   DDS_STATUS_MASK_NONE);
        publisher = DDS_DomainParticipant_create_publisher(participant, DDS_PUBLISHER_QOS_DEFAULT,
                                                           nullptr, DDS_STATUS_MASK_NONE);
        if (topic == nullptr || publisher == nullptr) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                             "distributed logger topic or publisher");
            return false;
        }
        DDS_DataWriterQos qos;
        DDS_DataWriterQos_initialize(&qos);
        qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos.durability.kind = DDS_VOLATILE_DURABILITY_QOS;
        qos.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
        // The type has no key, so all messages share one instance and this depth covers the whole
        // history: with a queue size of 100 the writer keeps the last 100 messages.
        qos.history.depth = static_cast<DDS_Long>(queueSize);
        writer =
            DDS_Publisher_create_datawriter(publisher, topic, &qos, nullptr, DDS_STATUS_MASK_NONE);
        DDS_DataWriterQos_finalize(&qos);
        sample = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (writer == nullptr || sample == nullptr) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                             "distributed logger writer");
            return false;
        }
        return true;
    }

    // Deletes in order of dependence: DDS refuses to delete a publisher that still has a writer,
    // or a topic a writer still uses. Each pointer is cleared even when its deletion failed, so a
    // second call does nothing.
    void deleteEntities() {
        if (sample != nullptr) {
            DDS_DynamicData_delete(sample);
            sample = nullptr;
        }
        if (writer != nullptr &&
            DDS_Publisher_delete_datawriter(publisher, writer) != DDS_RETCODE_OK) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                             "distributed logger writer");
        }
        writer = nullptr;
        if (publisher != nullptr &&
            DDS_DomainParticipant_delete_publisher(participant, publisher) != DDS_RETCODE_OK) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                             "distributed logger publisher");
        }
        publisher = nullptr;
        if (topic != nullptr &&
            DDS_DomainParticipant_delete_topic(participant, topic) != DDS_RETCODE_OK) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                             "distributed logger topic");
        }
        topic = nullptr;
    }

    void enqueue(int module, unsigned int levelBit, const char *line) {
        // These tests come before the clock and the mutex, so an unwanted line costs little. A
        // level passes when its bit is in the mask.
        if (tls_isLoggerThread || (levelBit & levelMask) == 0 ||
            (!logInfrastructureMessages &&
             QELLog_getModuleFacility(module) == QEL_LOG_FACILITY_MIDDLEWARE)) {
            return;
        }
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            return;
        }
        // Makes room by losing the oldest line: with a size of 3 and a, b, c queued, d removes a
        // and leaves b, c, d, with dropped one higher. Lines that run has already taken out no
        // longer count towards the size.
        if (queue.size() >= queueSize) {
            queue.pop_front();
            ++dropped;
        }
        queue.push_back(Entry{module, levelBit, now, line});
        wakeUp.notify_one();
    }

    // Runs on the logger's thread, the one user of sample. The same sample serves every message,
    // so each member has to be set each time; one left out would carry the value of the message
    // before.
    void write(const Entry &entry) {
        DDS_DynamicData_set_ulong(sample, "host_id", 0, QELOsapiHost_getId());
        DDS_DynamicData_set_ulonglong(sample, "process_id", 0, QELOsapiProcess_getId());
        DDS_DynamicData_set_string(sample, "application_kind", 0, applicationKind.c_str());
        DDS_DynamicData_set_longlong(sample, "timestamp_ns", 0, entry.timestampNs);
        DDS_DynamicData_set_ulong(sample, "level_bit", 0, entry.levelBit);
        DDS_DynamicData_set_string(sample, "level", 0, QELLog_getLevelName(entry.levelBit));
        DDS_DynamicData_set_long(sample, "module", 0, entry.module);
        DDS_DynamicData_set_string(sample, "message", 0, entry.text.c_str());
        if (DDS_DataWriter_write_untypedI(writer, sample, nullptr) != DDS_RETCODE_OK) {
            QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                             "write a distributed log message");
        }
        if (echoToStdout) {
            std::fputs(entry.text.c_str(), stdout);
            std::fflush(stdout);
        }
    }

    /* Writes until stopped, then what is still queued. */
    void run() {
        // Must come before the first write: otherwise a failing write would log a line, that line
        // would be queued and written, fail again and so feed itself.
        tls_isLoggerThread = true;
        std::deque<Entry> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wakeUp.wait(lock, [this] { return stopping || !queue.empty(); });
                // The queue is empty here only when stopping is set, so this is the one way out;
                // lines still queued at the stop get another round first.
                if (queue.empty()) {
                    return;
                }
                // Takes the whole queue in one step and leaves the empty batch in its place.
                // Writing then goes on without the mutex, so threads that log do not wait for DDS.
                batch.swap(queue);
            }
            for (const Entry &entry : batch) {
                write(entry);
            }
            // The batch must be empty before the next swap, or lines already written would go back
            // into the queue.
            batch.clear();
        }
    }
};

void tap(void *param, int module, unsigned int levelBit, const char *line) {
    static_cast<Logger *>(param)->enqueue(module, levelBit, line);
}

std::mutex g_instanceMutex; // guards g_instance
std::unique_ptr<Logger> g_instance;

} // namespace

extern "C" {

const DDS_TypeCode *QEL_DL_LogMessage_get_typecode(void) try {
    static qel::xtypes::LazyTypeCode type;
    return type.get(makeLogMessageType);
}
QEL_DISTLOG_C_BOUNDARY(nullptr)

int QEL_DL_Options_isFilterLevelValid(const char *filterLevel) try {
    unsigned int mask = 0;
    return filterMask(filterLevel, &mask) ? 1 : 0;
}
QEL_DISTLOG_C_BOUNDARY(0)

int QEL_DL_DistLogger_start(DDS_DomainParticipant *participant, const QEL_DL_Options *options,
                            const char *applicationKind) try {
    QELLog_preconditionNull(DISTLOG_MODULE, DISTLOG_SUBMODULE, participant, return 0);
    QELLog_preconditionNull(DISTLOG_MODULE, DISTLOG_SUBMODULE, options, return 0);
    QELLog_preconditionNull(DISTLOG_MODULE, DISTLOG_SUBMODULE, applicationKind, return 0);
    // The macro takes the case to refuse. With a size of 0, enqueue would call pop_front on an
    // empty queue, which is undefined.
    QELLog_precondition(DISTLOG_MODULE, DISTLOG_SUBMODULE, options->queueSize <= 0, return 0);

    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance != nullptr) {
        QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_ALREADY_INITIALIZED_s,
                         "distributed logger");
        return 0;
    }
    if (!options->enabled) {
        QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_ANY_s,
                         "distributed logger not enabled");
        return 0;
    }
    auto logger = std::make_unique<Logger>();
    if (!filterMask(options->filterLevel, &logger->levelMask)) {
        QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_BAD_STRING_FORMAT_ss,
                         "distributed logger filter level", options->filterLevel);
        return 0;
    }
    const DDS_TypeCode *type = QEL_DL_LogMessage_get_typecode();
    if (type == nullptr) {
        QELLog_exception(DISTLOG_MODULE, DISTLOG_SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                         "distributed logger type");
        return 0;
    }
    logger->participant = participant;
    logger->logInfrastructureMessages = options->logInfrastructureMessages != 0;
    logger->echoToStdout = options->echoToStdout != 0;
    logger->queueSize = static_cast<size_t>(options->queueSize);
    logger->applicationKind = applicationKind;
    if (!logger->createEntities(type)) {
        return 0; // the destructor deletes what was made
    }
    // The order matters: the thread needs the finished entities, and the tap may deliver lines as
    // soon as it is set. The raw pointers stay good when the unique_ptr moves into g_instance,
    // because the Logger itself stays where it is.
    logger->thread = std::thread([raw = logger.get()] { raw->run(); });
    QELLog_setTap(tap, logger.get());
    g_instance = std::move(logger);
    return 1;
}
QEL_DISTLOG_C_BOUNDARY(0)

DDS_DomainParticipant *QEL_DL_DistLogger_getParticipant(void) try {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance != nullptr ? g_instance->participant : nullptr;
}
QEL_DISTLOG_C_BOUNDARY(nullptr)

int QEL_DL_DistLogger_finalizeInstance(void) try {
    // Kept during the join, so a start or getter on another thread waits until the logger is gone.
    // run and write do not lock this mutex themselves.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) {
        return 1;
    }
    // No line reaches the logger once the tap is gone; the thread then writes what is queued.
    QELLog_setTap(nullptr, nullptr);
    {
        // Setting the flag under the queue's mutex means run cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> queueLock(g_instance->mutex);
        g_instance->stopping = true;
    }
    g_instance->wakeUp.notify_one();
    g_instance->thread.join();
    // Only after the join: the destructor deletes the writer and sample that run was using.
    g_instance.reset();
    return 1;
}
QEL_DISTLOG_C_BOUNDARY(0)

unsigned long long QEL_DL_DistLogger_getDroppedCount(void) try {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> queueLock(g_instance->mutex);
    return g_instance->dropped;
}
QEL_DISTLOG_C_BOUNDARY(0)

} /* extern "C" */
