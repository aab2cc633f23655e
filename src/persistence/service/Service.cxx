/*
 * Builds, runs and takes apart one persistence service. Initialize reads a command line or a
 * property record into Settings and creates what lasts as long as the service: configuration,
 * database manager, remote administration and health check. Start, which can follow each stop,
 * takes the process-id file and the database lock, then creates participants and threads; stop
 * undoes this in an order where no thread uses what is already gone. The recursive service mutex
 * serialises start, stop and the main part of finalize, while the status is atomic so that it can
 * be read without the mutex. A step that fails is undone by running stop or finalize on the
 * half-built service.
 */
#include "persistence/service/Service.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DomainParticipantFactory.h"
#include "ddsxml/DistLogXmlConfig.h"
#include "distlog/DistLogger.h"
#include "log/ActivityContext.h"
#include "osapi/Heap.h"
#include "osapi/Host.h"
#include "osapi/Sync.h"
#include "osapi/Thread.h"
#include "osapi/Utility.h"
#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/service/HealthCheckServer.h"
#include "persistence/service/ServiceEventThread.h"
#include "persistence/service/ServiceParticipant.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/sync/SyncManager.h"
#include "qel/persistence/ParameterManager.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

extern "C" {
int PERSISTENCEMain_g_terminate = 0;
}

namespace {

// The largest 32-bit unsigned value: lockDatabase limits the lock age to it before casting to
// DDS_UnsignedLong.
constexpr int64_t kLockAgeMax = 4294967295LL;
constexpr int kLockSeriesWaitSteps = 100; /* of 100 ms: how long stop waits for the refresh */
/* The discovery thread notices a stop within one wait of 1 s. */
constexpr int kDiscoveryThreadJoinMillis = 60000;

// Status reads and writes are atomic because the remote administration callbacks and
// PERSISTENCEService_getStatus look at the status without holding the service mutex.
int loadStatus(const PERSISTENCEService *self) {
    return __atomic_load_n(&self->_status, __ATOMIC_ACQUIRE);
}
void storeStatus(PERSISTENCEService *self, int status) {
    __atomic_store_n(&self->_status, status, __ATOMIC_RELEASE);
}

/* The settings a command line gives; texts point into the argument vector. */
struct Settings {
    // These pointers are borrowed from the argument vector or the property record. What must
    // outlive initialize is duplicated into the service, as setNames and setInfoDir do.
    const char *cfgFile = nullptr;
    const char *cfgName = nullptr;
    const char *appName = nullptr;
    int identifyExecution = 0;
    // -1 means that nothing was said: configureStorage then keeps the XML's own choice. 0 and
    // other values switch restoring off and on.
    int restore = -1;
    // A negative domain id means that no administration was asked for here; the XML may still
    // configure one.
    int adminDomainId = -1;
    // 0 means no health check server. The property record has no field for it, so it stays 0 on
    // that path.
    int healthCheckPort = 0;
    const char **cfgStrings = nullptr;
    unsigned int cfgStringsCount = 0;
    unsigned int serviceMask = 0;
    unsigned int ddsMask = 0;
    // Cleared when a property record gives a negative DDS verbosity, which leaves the middleware's
    // logging as the host program set it.
    bool applyDdsMask = true;
    const char *dsn = nullptr;
    const char *username = nullptr;
    const char *password = nullptr;
    // 0 is no storage, 1 is files described by the directory and prefix below, and another value
    // is a database that needs the DSN.
    int storage = 0;
    const char *storageDir = nullptr;
    const char *storageFilePrefix = nullptr;
};

class Options {
public:
    explicit Options(PERSISTENCEParameterManager *manager) : manager_(manager) {}
    /* Leaves *value alone when the option is absent. */
    bool string(int id, const char **value, int *exists = nullptr) {
        return get(id, value, PERSISTENCE_PARAMETER_TYPE_STRING, exists);
    }
    bool integer(int id, int *value, int *exists = nullptr) {
        return get(id, value, PERSISTENCE_PARAMETER_TYPE_INT, exists);
    }
    // For switches without a value: nothing is read, only the presence counts. A failed lookup is
    // logged by get and counts as absent.
    bool given(int id) {
        int exists = 0;
        return get(id, nullptr, PERSISTENCE_PARAMETER_TYPE_VOID, &exists) && exists;
    }

private:
    // The one place that talks to the parameter manager. False means that the lookup itself
    // failed, not that the option is absent; absence is reported through *exists, which is left
    // alone when the lookup fails.
    bool get(int id, void *value, int type, int *exists) {
        int found = 0;
        if (!PERSISTENCEParameterManager_getParameter(manager_, value, &found, id, type)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "get parameter");
            return false;
        }
        if (exists != nullptr) {
            *exists = found;
        }
        return true;
    }
    PERSISTENCEParameterManager *manager_;
};

/* -serviceVerbosity and -ddsVerbosity n give 0, 3, 7, 31; -verbosity n sets both together. */
unsigned int levelMask(int level) {
    // Levels above 3 count as 3. Level 2, for example, adds 3 and 4 to give 7.
    const int n = level > 3 ? 3 : level;
    return (n >= 1 ? 3u : 0u) + (n >= 2 ? 4u : 0u) + (n >= 3 ? 24u : 0u);
}

bool readVerbosities(Options &options, Settings &settings) {
    int service = 0;
    int dds = 0;
    int both = 0;
    int serviceGiven = 0;
    int ddsGiven = 0;
    int bothGiven = 0;
    if (!options.integer(PERSISTENCE_PARAMETER_SERVICE_VERBOSITY, &service, &serviceGiven) ||
        !options.integer(PERSISTENCE_PARAMETER_DDS_VERBOSITY, &dds, &ddsGiven) ||
        !options.integer(PERSISTENCE_PARAMETER_VERBOSITY, &both, &bothGiven)) {
        return false;
    }
    if ((serviceGiven && service < 0) || (ddsGiven && dds < 0) || (bothGiven && both < 0)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_PARSER_VALUE_OUT_OF_RANGE_s, "-verbosity");
        return false;
    }
    if (serviceGiven) {
        settings.serviceMask = levelMask(service);
    }
    if (ddsGiven) {
        settings.ddsMask = levelMask(dds);
    }
    // -verbosity wins over the two separate options, and it raises the middleware's mask more
    // slowly than the service's. With 2 the service gets 7 and DDS 3; with 4 the service gets 31
    // and DDS 7; only from 6 on do both have 31.
    if (bothGiven) {
        const int n = both > 6 ? 6 : both;
        settings.serviceMask = levelMask(n);
        settings.ddsMask = (n >= 1 ? 3u : 0u) + (n >= 4 ? 4u : 0u) + (n >= 6 ? 24u : 0u);
    } else {
        settings.serviceMask = settings.serviceMask != 0 ? settings.serviceMask : 3u;
        settings.ddsMask = settings.ddsMask != 0 ? settings.ddsMask : 3u;
    }
    return true;
}

/* The information directory (one trailing separator dropped) and the process-id file in it;
 * nothing without a directory. */
bool setInfoDir(PERSISTENCEService *self, const char *infoDir) {
    if (infoDir == nullptr) {
        return true;
    }
    // "/tmp/ps/" becomes "/tmp/ps", and the file "/tmp/ps/ps.pid". The backslash is accepted as a
    // trailing separator too.
    std::string directory = infoDir;
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) {
        directory.pop_back();
    }
    self->_infoDir = DDS_String_dup(directory.c_str());
    self->_infoPidFile = DDS_String_dup((directory + "/ps.pid").c_str());
    // One of the two may have been allocated; it stays in the service, and finalize frees it.
    if (self->_infoDir == nullptr || self->_infoPidFile == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                 static_cast<int>(directory.size()));
        return false;
    }
    return true;
}

bool readSettings(PERSISTENCEService *self, Settings &settings) {
    Options options(self->_parameterManager);
    int lockRefreshPeriod = 0;
    int refreshGiven = 0;
    int healthGiven = 0;
    // An absent option leaves its target alone, so each default in Settings or in the service
    // survives. Where two options share a target the later one in this chain wins: the CFG_NAME
    // option over SRV_NAME, and DOMAIN_ID over DDS_DOMAIN_ID.
    if (!options.string(PERSISTENCE_PARAMETER_CFG_FILE, &settings.cfgFile) ||
        !options.string(PERSISTENCE_PARAMETER_SRV_NAME, &settings.cfgName) ||
        !options.string(PERSISTENCE_PARAMETER_CFG_NAME, &settings.cfgName) ||
        !options.string(PERSISTENCE_PARAMETER_APP_NAME, &settings.appName) ||
        !options.integer(PERSISTENCE_PARAMETER_DDS_DOMAIN_ID, &self->_defaultDomainId) ||
        !options.integer(PERSISTENCE_PARAMETER_DOMAIN_ID, &self->_defaultDomainId) ||
        !options.integer(PERSISTENCE_PARAMETER_RESTORE, &settings.restore) ||
        !options.integer(PERSISTENCE_PARAMETER_SERVICE_THREAD_STACK_SIZE, &self->stackSize) ||
        !options.integer(PERSISTENCE_PARAMETER_REMOTE_ADMINISTRATION_DOMAIN_ID,
                         &settings.adminDomainId) ||
        !options.integer(PERSISTENCE_PARAMETER_DATABASE_LOCK_REFRESH_PERIOD, &lockRefreshPeriod,
                         &refreshGiven) ||
        !options.string(PERSISTENCE_PARAMETER_DSN, &settings.dsn) ||
        !options.string(PERSISTENCE_PARAMETER_USERNAME, &settings.username) ||
        !options.string(PERSISTENCE_PARAMETER_PASSWORD, &settings.password) ||
        !options.integer(PERSISTENCE_PARAMETER_STORAGE, &settings.storage) ||
        !options.string(PERSISTENCE_PARAMETER_STORAGE_DIR, &settings.storageDir) ||
        !options.string(PERSISTENCE_PARAMETER_STORAGE_FILE_PREFIX, &settings.storageFilePrefix) ||
        !readVerbosities(options, settings)) {
        return false;
    }
    const char *infoDir = nullptr;
    if (!options.string(PERSISTENCE_PARAMETER_INFO_DIR, &infoDir)) {
        return false;
    }
    // Asked for directly and not through Options, so that the log names the health check port when
    // the lookup fails.
    if (!PERSISTENCEParameterManager_getParameter(
            self->_parameterManager, &settings.healthCheckPort, &healthGiven,
            PERSISTENCE_PARAMETER_HEALTH_CHECK_PORT, PERSISTENCE_PARAMETER_TYPE_INT)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "health check port parameter");
        return false;
    }
    // 0 passes and means no health check, the same as leaving the option out. A port that is too
    // large is not caught here but when the server binds.
    if (settings.healthCheckPort < 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "health check port can't be negative");
        return false;
    }
    int maxObjectsPerThread = -1;
    if (!options.integer(PERSISTENCE_PARAMETER_MAX_OBJECTS_PER_THREAD, &maxObjectsPerThread)) {
        return false;
    }
    /* Cyclone sizes its per-thread state itself: a limit that could not be applied is refused
     * rather than ignored. */
    if (maxObjectsPerThread >= 1) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "-maxObjectsPerThread is not supported: the participant factory "
                                 "of this DDS layer has no per-thread object limit");
        return false;
    }
    settings.identifyExecution = options.given(PERSISTENCE_PARAMETER_IDENTIFY_EXECUTION);
    self->_isDatabaseLockingEnabled = options.given(PERSISTENCE_PARAMETER_ENABLE_DATABASE_LOCKING);
    // Read after the enabling option, so that disabling wins when both are given.
    if (options.given(PERSISTENCE_PARAMETER_DISABLE_DATABASE_LOCKING)) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "parameter -disableDatabaseLocking has been deprecated. ");
        self->_isDatabaseLockingEnabled = 0;
    }
    // A period below one second is ignored, and the 10 seconds that initialize set stay in force.
    if (refreshGiven && lockRefreshPeriod >= 1) {
        self->dbLockRefreshPeriod = QELNtpTime{lockRefreshPeriod, 0};
    }
    return setInfoDir(self, infoDir);
}

/* The settings the public property record gives; the storage comes from the XML alone. */
bool readProperty(PERSISTENCEService *self, const QEL_PersistenceServiceProperty *property,
                  Settings &settings) {
    // A host program must name its configuration, while on the command line the name may be left
    // out.
    if (property->cfg_name == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "cfg_name property is required");
        return false;
    }
    settings.cfgFile = property->cfg_file;
    settings.cfgName = property->cfg_name;
    settings.cfgStrings = property->cfg_strings;
    settings.cfgStringsCount = property->cfg_strings_count;
    settings.appName = property->application_name;
    settings.identifyExecution = property->identify_execution;
    settings.restore = property->restore;
    settings.adminDomainId =
        property->enable_administration ? property->administration_domain_id : -1;
    // The record carries ready masks, not levels, so levelMask is not applied to them.
    settings.serviceMask = static_cast<unsigned int>(property->service_verbosity);
    settings.applyDdsMask = property->dds_verbosity >= 0;
    settings.ddsMask = static_cast<unsigned int>(property->dds_verbosity);
    self->_defaultDomainId = property->domain_id;
    self->stackSize = property->thread_stack_size;
    self->_isDatabaseLockingEnabled = property->enable_database_locking != 0;
    return setInfoDir(self, property->info_dir);
}

// Run by initialize as soon as the settings are known, so that the steps after it already log at
// the chosen verbosity.
void applyVerbosities(const Settings &settings) {
    QELLog_setVerbosity(QEL_LOG_FACILITY_PERSISTENCE_SERVICE, settings.serviceMask);
    if (settings.applyDdsMask) {
        QELLog_setVerbosity(QEL_LOG_FACILITY_MIDDLEWARE, settings.ddsMask);
    }
}

/* The service mutex around start, stop and finalize; recursive for its holder, so a failed
 * start runs stop under it. */
qel::osapi::ScopedSemaphore serviceLock(PERSISTENCEService *self) {
    return qel::osapi::ScopedSemaphore(
        {self->_mutex}, qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "service mutex"));
}

/* "qPs<application><suffix>", the application name cut to fit. */
void formatThreadName(char *name, size_t size, const char *applicationName, const char *suffix) {
    // If the prefix is "qPs", its sizeof is 4 because it counts the final zero. A buffer of 16 and
    // a suffix of three characters then leave 16 - 4 - 3 = 9 characters for the application name.
    const int room = static_cast<int>(size) -
                     static_cast<int>(sizeof(PERSISTENCE_THREAD_NAME_PREFIX)) -
                     static_cast<int>(std::strlen(suffix));
    // A negative precision would make printf ignore the limit and print the whole name, hence the
    // lower bound of 0.
    std::snprintf(name, size, "%s%.*s%s", PERSISTENCE_THREAD_NAME_PREFIX, room < 0 ? 0 : room,
                  applicationName, suffix);
}

/* The synchronisation manager, when the configuration switches synchronisation on. */
bool createSyncManager(PERSISTENCEService *self) {
    const PERSISTENCECfgFileApplication *app = self->_cfgFileManager->serviceApp;
    if (!app->sync) {
        return true;
    }
    // The limits on the period counts and the distance threshold are checked only for the newer
    // synchronisation; the legacy one skips them.
    if (!app->useLegacySync) {
        // Equal counts are accepted; only a maximum below the stable count is refused.
        if (app->maxRemoteProviderChangePeriodCount < app->stableProviderPeriodCount) {
            char text[256];
            std::snprintf(text, sizeof(text),
                          "The <max_remote_provider_change_period_count> (%u) must be larger or "
                          "equal than the <stable_provider_period_count> (%u)\n",
                          static_cast<unsigned>(app->maxRemoteProviderChangePeriodCount),
                          static_cast<unsigned>(app->stableProviderPeriodCount));
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CONFIG_FAILURE_TEMPLATE, text);
            return false;
        }
        PERSISTENCELog_precondition(SUBMODULE, app->providerDistanceThreshold > 2147483647,
                                    return false);
    }
    PERSISTENCESyncManagerProperty property = {};
    property.useLegacySync = app->useLegacySync ? 1 : 0;
    const DDS_UnsignedLong millis = app->remoteProviderSelectionPeriod;
    // Milliseconds are split into whole seconds and a fraction in units of about 1/2^32 s. 2500 ms
    // gives 2 s and 500 * 4294912 = 2147456000, close to half of 2^32. The largest remainder, 999,
    // gives 4290617088, which still fits in 32 bits.
    property.onSelectionEvaluationPeriod.sec = millis / 1000;
    property.onSelectionEvaluationPeriod.frac = (millis % 1000) * 4294912u;
    property.syncStateProperty.expectedProviderPathLength = 4;
    property.syncStateProperty.minimumDistanceThreshold = app->providerDistanceThreshold;
    // Needs the database manager, which initialize has already created when a storage is
    // configured.
    property.syncStateProperty.isPersistenceEnabled =
        self->_databaseManager != nullptr && self->_databaseManager->cfgDbCx != nullptr;
    property.syncStateProperty.stableProviderPeriodCount = app->stableProviderPeriodCount;
    property.syncStateProperty.maxRemoteProviderChangePeriodCount =
        app->maxRemoteProviderChangePeriodCount;
    self->_syncManager = PERSISTENCESyncManager_new(&property);
    if (self->_syncManager == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "synchronization manager");
        return false;
    }
    // Both handlers are set before createParticipants attaches the first participant, so none is
    // attached to a manager that lacks them.
    PERSISTENCESyncManager_setFilterChangeHandler(
        self->_syncManager, PERSISTENCEServiceTopic_handleSyncContentFilterChange);
    PERSISTENCESyncManager_setTopicDeleter(self->_syncManager, PERSISTENCEServiceTopic_delete);
    return true;
}

/* Every DDS participant of the service participant exchanges announcements. */
bool attachSyncManager(PERSISTENCEService *self, PERSISTENCEServiceParticipant *participant) {
    // Without synchronisation there is nothing to attach, which counts as success.
    if (self->_syncManager == nullptr) {
        return true;
    }
    for (DDS_UnsignedLong i = 0; i < PERSISTENCEServiceParticipant_getParticipantCount(participant);
         ++i) {
        if (!PERSISTENCESyncManager_attachToParticipant(
                self->_syncManager, PERSISTENCEServiceParticipant_getParticipant(participant, i))) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                     "attach Sync Manager to PERSISTENCEServiceParticipantNode");
            return false;
        }
    }
    return true;
}

/* One service participant per configured participant, in configuration order. */
bool createParticipants(PERSISTENCEService *self) {
    PERSISTENCECfgFileApplication *app = self->_cfgFileManager->serviceApp;
    int count = 0;
    for (auto *p = PERSISTENCECfgFileApplication_getFirstParticipant(app); p != nullptr;
         p = PERSISTENCECfgFileApplication_getNextParticipant(p)) {
        ++count;
    }
    // The parentheses set every slot to null. The slot beyond the count keeps a null at the end of
    // the list, also when no participant is configured.
    self->_srvParticipantList = new (std::nothrow) PERSISTENCEServiceParticipant *[count + 1]();
    if (self->_srvParticipantList == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, count);
        return false;
    }
    for (auto *p = PERSISTENCECfgFileApplication_getFirstParticipant(app); p != nullptr;
         p = PERSISTENCECfgFileApplication_getNextParticipant(p)) {
        // Uses what the earlier steps of start made: the discovery waitset, the event thread and,
        // if there is one, the synchronisation manager's listener. That is why start creates those
        // first.
        PERSISTENCEServiceParticipant *participant = PERSISTENCEServiceParticipant_new(
            self->_discoveryWaitSet, self->_databaseManager, app, p, self->_defaultDomainId,
            self->_applicationName,
            self->_syncManager != nullptr
                ? PERSISTENCESyncManager_getTopicSyncListener(self->_syncManager)
                : nullptr,
            app->enableSyncBuiltinFilter, self->_eventThread);
        if (participant == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                     "Failed to create service participant with name=",
                                     PERSISTENCECfgFileParticipant_getName(p));
            return false;
        }
        /* The restored persisted topics are made here: they synchronise from their creation, so
         * the manager's threads may call them. Listed even when this fails, the participant is
         * deleted by the stop, after those threads; listed once this returns, it is never walked
         * while its groups are being made. */
        const int enabled =
            PERSISTENCEServiceParticipant_enable(participant, self->_databaseManager);
        // The count grows together with the list, so disableTopicSets and deleteParticipants,
        // which go by the count, see exactly the participants that were created, even after a
        // start that broke off.
        self->_srvParticipantList[self->_srvParticipantCount++] = participant;
        if (!enabled) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                     "Failed to enable service participant with name=",
                                     PERSISTENCECfgFileParticipant_getName(p));
            return false;
        }
        if (!attachSyncManager(self, participant)) {
            // Attaching can fail only when there is a manager, so the pointer is not null here.
            // Participants attached in earlier rounds are detached as well.
            PERSISTENCESyncManager_detachFromAllParticipants(self->_syncManager);
            return false;
        }
    }
    return true;
}

// Resets the list and the count, so that calling it again, when a stop is repeated, finds nothing
// to delete.
void deleteParticipants(PERSISTENCEService *self) {
    for (int i = 0; i < self->_srvParticipantCount; ++i) {
        PERSISTENCEServiceParticipant_delete(self->_srvParticipantList[i]);
    }
    delete[] self->_srvParticipantList;
    self->_srvParticipantList = nullptr;
    self->_srvParticipantCount = 0;
}

/* A storage from the storage options when the XML has no <persistent_storage>. */
bool configureStorage(PERSISTENCEService *self, const Settings &settings) {
    PERSISTENCECfgFileApplication *app = self->_cfgFileManager->serviceApp;
    PERSISTENCECfgFileDatabaseCx *xmlStorage = PERSISTENCECfgFileApplication_getDbCx(app);
    // A storage in the XML wins over the storage options as a whole; only the restore option is
    // still applied to it.
    if (xmlStorage != nullptr) {
        if (settings.restore != -1) {
            xmlStorage->restore = settings.restore != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        }
        return true;
    }
    if (settings.storage == 0) {
        return true;
    }
    // Held in the service so that finalize can delete it, whichever of the steps below fails.
    self->_dbCx = PERSISTENCECfgFileDatabaseCx_new();
    if (self->_dbCx == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "CfgFileDatabaseCx");
        return false;
    }
    PERSISTENCECfgFileDatabaseCx *storage = self->_dbCx;
    // A file storage is built by giving the XML element handler the end of each element as if a
    // file had been parsed. The enclosing "filesystem" comes last, as it would in XML, after the
    // directory and prefix it encloses; the DSN must be set once it has been handled.
    if (settings.storage == 1) {
        if (settings.storageDir != nullptr) {
            PERSISTENCECfgFileDatabaseCx_onEndElement(storage, "directory", settings.storageDir,
                                                      nullptr);
        }
        if (settings.storageFilePrefix != nullptr) {
            PERSISTENCECfgFileDatabaseCx_onEndElement(storage, "file_prefix",
                                                      settings.storageFilePrefix, nullptr);
        }
        PERSISTENCECfgFileDatabaseCx_onEndElement(storage, "filesystem", "", nullptr);
        if (storage->dsn == nullptr) {
            return false; /* the settings said why */
        }
    } else {
        if (settings.dsn == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "DSN parameter required");
            return false;
        }
        storage->dsn = DDS_String_dup(settings.dsn);
    }
    storage->username = settings.username != nullptr ? DDS_String_dup(settings.username) : nullptr;
    storage->password = settings.password != nullptr ? DDS_String_dup(settings.password) : nullptr;
    // A null user name or password is legitimate when none was given, so it counts as a failed
    // copy only if the setting was there.
    if (storage->dsn == nullptr || (settings.username != nullptr && storage->username == nullptr) ||
        (settings.password != nullptr && storage->password == nullptr)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, 0);
        return false;
    }
    // With no restore option the value is -1, which is not 0, so the stored data is restored; only
    // an explicit 0 turns that off.
    storage->restore = settings.restore != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    // Registers the storage with the application, which is where createDatabaseManager looks it up
    // next.
    return PERSISTENCECfgFileApplication_setDbCx(app, storage) != 0;
}

/* Runs on the event thread: refreshes this service's lock row every refresh period until stop
 * ends the series. */
int onUpdateDatabaseLock(QELEventGeneratorListener *, QELNtpTime *newTime, QELNtpTime *newSnooze,
                         const QELNtpTime *now, const QELNtpTime *, const QELNtpTime *,
                         const QELEventGeneratorListenerStorage *storage, REDAWorker *) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, newTime, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, now, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, storage, return 0);
    auto *self = static_cast<PERSISTENCEService *>(storage->field[0]);
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // Stop has cleared the flag. Returning 0 without a new time ends the series, and the finalized
    // mark releases endLockRefresh from its wait.
    if (!__atomic_load_n(&self->_dbLockRescheduleEvent, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&self->_dbLockEventFinalized, 1, __ATOMIC_RELEASE);
        return 0;
    }
    // A failed refresh ends the series as well. It sets the same mark, so that a later stop does
    // not wait for a series that no longer runs.
    if (!PERSISTENCEDatabaseManager_updateDatabaseLock(self->_databaseManager)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "Refresh database lock");
        __atomic_store_n(&self->_dbLockEventFinalized, 1, __ATOMIC_RELEASE);
        return 0;
    }
    // The next run is counted from the time of this one. With the default period, an event that
    // runs at 30 s asks for the next one at 40 s.
    QELNtpTime_add(newTime, now, &self->dbLockRefreshPeriod);
    *newSnooze = QELNtpTime{0, 0};
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

/* `activity`: "START" for the refresh series, "STOP" for the event that ends it. */
bool postLockEvent(PERSISTENCEService *self, const QELNtpTime &delay, const char *activity) {
    // The callback gets the service back from the first field, and sizeof(void *) says that only
    // this one field is in use.
    QELEventGeneratorListenerStorage storage = {};
    storage.field[0] = self;
    const QELEventActivityContext context = {self->_serviceName, activity};
    return PERSISTENCEServiceEventThread_postEvent(self->_eventThread, &delay,
                                                   &self->dbLockListener, &storage, sizeof(void *),
                                                   &context) != 0;
}

// Locking needs both the option and a database. The steps that take, refresh and release the lock
// all ask here, so that they agree.
bool lockingApplies(const PERSISTENCEService *self) {
    return self->_isDatabaseLockingEnabled && self->_databaseManager != nullptr;
}

/* The settings of the property record, or else of the command line. */
bool readOptions(PERSISTENCEService *self, int argc, char **argv,
                 const QEL_PersistenceServiceProperty *property, Settings &settings) {
    if (property != nullptr) {
        return readProperty(self, property, settings);
    }
    // Kept in the service until finalize, not just for the reading.
    self->_parameterManager = PERSISTENCEParameterManager_new(argc, argv);
    if (self->_parameterManager == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "parameter manager");
        return false;
    }
    return readSettings(self, settings);
}

/* The application name (given, else the configuration's, else the product's) and the service
 * name made from it. */
bool setNames(PERSISTENCEService *self, const Settings &settings) {
    // With -appName absent, a configuration called "orders" also names the application "orders",
    // and its threads and service name follow from that.
    const char *applicationName = settings.appName != nullptr   ? settings.appName
                                  : settings.cfgName != nullptr ? settings.cfgName
                                                                : PERSISTENCE_PRODUCT_NAME;
    self->_applicationName = DDS_String_dup(applicationName);
    if (self->_applicationName == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "application name");
        return false;
    }
    // The plain name is the same for each process running this configuration; with
    // identifyExecution the host and process id are added to tell them apart.
    self->_serviceName = settings.identifyExecution
                             ? PERSISTENCEService_generateServiceName(applicationName)
                             : DDS_String_dup(applicationName);
    if (self->_serviceName == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "persistence service name");
        return false;
    }
    return true;
}

/* The configuration manager; a host program's shipped default file is looked for next to its
 * executable. */
bool createConfiguration(PERSISTENCEService *self, const Settings &settings, bool fromHost) {
    char executablePath[256] = {};
    // True when initialize was given no property record, that is, when the settings came from the
    // command line.
    if (fromHost) {
        // One byte less than the buffer is offered and the append below is bounded by what is
        // left, so a long path cannot run over the end.
        if (QELOsapiUtility_getSelfDirectoryPath(executablePath, sizeof(executablePath) - 1)) {
            std::strncat(executablePath, "/",
                         sizeof(executablePath) - std::strlen(executablePath) - 1);
        } else {
            PERSISTENCELog_exception(
                SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                "Executable path. The default configuration file won't be loaded.");
        }
    }
    // With no executable directory a null is passed. That is not an error in itself: the
    // configuration can still come from the named file or the given strings.
    self->_cfgFileManager = PERSISTENCECfgFileManager_new(
        settings.cfgName, settings.cfgFile, executablePath[0] != '\0' ? executablePath : nullptr,
        settings.cfgStrings, settings.cfgStringsCount);
    if (self->_cfgFileManager == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "configuration file manager");
        return false;
    }
    /* The purge follows what applications acknowledged, which needs application-level
     * acknowledgment on the wire. */
    if (self->_cfgFileManager->serviceApp->jmsMode) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "<purge_samples_after_acknowledgment> true is not supported: it "
                                 "purges what applications acknowledged, and Cyclone DDS 0.10.2 "
                                 "has no application-level acknowledgment");
        return false;
    }
    return true;
}

bool createDatabaseManager(PERSISTENCEService *self) {
    PERSISTENCECfgFileDatabaseCx *storage =
        PERSISTENCECfgFileApplication_getDbCx(self->_cfgFileManager->serviceApp);
    // A service without storage is valid. The database manager then stays null, which also turns
    // off locking through lockingApplies.
    if (storage == nullptr) {
        return true;
    }
    self->_databaseManager = PERSISTENCEDatabaseManager_new(storage);
    if (self->_databaseManager == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "database manager");
        return false;
    }
    return true;
}

/* The remote administration a setting asks for beside (or instead of) the XML's. */
bool createAdministration(PERSISTENCEService *self, const Settings &settings,
                          PERSISTENCERemoteConfigListener_Callback onShutdown) {
    // This object carries only the domain id. If the XML has an administration of its own,
    // PERSISTENCEService_startRemoteConfigurationServer moves the id into that one and uses its
    // other settings.
    if (settings.adminDomainId >= 0) {
        self->_cfgRemoteAdministration = PERSISTENCECfgFileAdministration_new();
        if (self->_cfgRemoteAdministration == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                                     "CfgFileAdministration");
            return false;
        }
        self->_cfgRemoteAdministration->domainId = settings.adminDomainId;
    }
    // Started already in initialize and not in start, so that a stopped service can receive the
    // remote command that starts it.
    if (!PERSISTENCEService_startRemoteConfigurationServer(self, onShutdown)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_REMOTE_ADMIN_START_FAILURE);
        return false;
    }
    return true;
}

bool createHealthCheckServer(PERSISTENCEService *self, const Settings &settings) {
    if (settings.healthCheckPort < 1) {
        return true;
    }
    PERSISTENCEHealthCheckServerProperty property =
        PERSISTENCEHealthCheckServerProperty_INITIALIZER;
    // Only the port differs from the defaults. The server is created stopped;
    // PERSISTENCEService_start opens the port.
    property.port = static_cast<unsigned int>(settings.healthCheckPort);
    self->_healthCheckServer = PERSISTENCEHealthCheckServer_new(&property);
    if (self->_healthCheckServer == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "health check server");
        return false;
    }
    return true;
}

/* The process-id files this process wrote and has not removed: a file of its own id that none
 * of its services wrote was left by an earlier process that had the same id. */
std::atomic<int> g_pidFilesWritten{0};

/* A process-id file left there means a run that did not stop gracefully. While the process it
 * names runs (or it names none) the start is refused; the file of a process that no longer runs
 * (killed, or the host lost power) is taken over, said in a line (at every verbosity), so that a
 * service restarts after a crash by itself. */
bool refuseLivePidFile(PERSISTENCEService *self) {
    if (self->_infoPidFile == nullptr) {
        return true;
    }
    FILE *existing = std::fopen(self->_infoPidFile, "r");
    if (existing == nullptr) {
        return true;
    }
    long long pid = 0;
    // Empty text, something other than a number, or an id outside 1 to INT_MAX names no process.
    // Such a file cannot be shown to be stale, so the start is refused.
    const bool named = std::fscanf(existing, "%lld", &pid) == 1 && pid > 0 && pid <= INT_MAX;
    std::fclose(existing);
    const auto own = static_cast<long long>(QELOsapiProcess_getId());
    // An id equal to our own proves nothing by itself, as a process in a container often gets the
    // same id at each run. If this process has written no file, the file is from an earlier run;
    // if it has, another service here may own it. For a different id the question is whether that
    // process still runs.
    if (named && (pid == own ? g_pidFilesWritten.load() == 0
                             : !QELOsapiProcess_isRunning(static_cast<uint64_t>(pid)))) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_STALE_PID_FILE_sd,
                                 self->_infoPidFile, static_cast<int>(pid));
        // The old file is not removed here; writePidFile overwrites it later in the start.
        return true;
    }
    PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_PID_FILE_PRESENT_s,
                             self->_infoPidFile);
    return false;
}

/* The database's service lock, refused while another service's lock is fresh; the rows of this
 * host's processes that no longer run are taken over first. */
bool lockDatabase(PERSISTENCEService *self) {
    if (!lockingApplies(self)) {
        return true;
    }
    if (!PERSISTENCEDatabaseManager_takeOverStaleLocks(self->_databaseManager)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_LOCK_FAILURE);
        return false;
    }
    // Twice the period lets a running service be late with a refresh without losing its lock. With
    // the default of 10 s, the limit passed on is 20 s.
    const int64_t age = 2 * self->dbLockRefreshPeriod.sec;
    if (PERSISTENCEDatabaseManager_isDatabaseLocked(
            self->_databaseManager,
            static_cast<DDS_UnsignedLong>(age > kLockAgeMax ? kLockAgeMax : age))) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_DATABASE_IN_USE_s,
                                 PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE);
        return false;
    }
    if (!PERSISTENCEDatabaseManager_lockDatabase(self->_databaseManager)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_LOCK_FAILURE);
        return false;
    }
    // Tells stop that the lock is ours to release. A start refused above leaves it unset, so that
    // its cleanup does not unlock the other service's database.
    self->_isDatabaseLocked = 1;
    return true;
}

bool createEventThread(PERSISTENCEService *self) {
    /* A long application name is cut: the OS layer refuses names beyond its maximum. */
    char threadName[QEL_OSAPI_THREAD_NAME_MAX];
    formatThreadName(threadName, sizeof(threadName), self->_applicationName,
                     PERSISTENCE_THREAD_SUFFIX_EVENT);
    // Made before the participants, which receive it, and before the lock refresh, which is posted
    // to it.
    self->_eventThread = PERSISTENCEServiceEventThread_new(threadName);
    if (self->_eventThread == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "event thread");
        return false;
    }
    return true;
}

/* The process id in the information directory; stop removes only a file this run wrote. */
bool writePidFile(PERSISTENCEService *self) {
    if (self->_infoPidFile == nullptr) {
        return true;
    }
    FILE *pidFile = std::fopen(self->_infoPidFile, "w");
    if (pidFile == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, self->_infoPidFile);
        return false;
    }
    // Set as soon as the file is open, since opening it for writing has already created or emptied
    // it. If the write then fails, the stop that follows removes the file. The process-wide count
    // goes up with it, and removePidFile lowers it again.
    self->_wrotePidFile = 1;
    ++g_pidFilesWritten;
    const bool written =
        std::fprintf(pidFile, "%lld\n", static_cast<long long>(QELOsapiProcess_getId())) > 0;
    // The text is buffered, so a full disk may show only when the file is closed. The close comes
    // first in the test so that it also happens after a failed write.
    if (std::fclose(pidFile) != 0 || !written) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_PID_FILE_CREATION_FAILURE_s,
                                 self->_infoPidFile);
        return false;
    }
    return true;
}

/* The series of events that refreshes the database lock, when locking applies. */
bool startLockRefresh(PERSISTENCEService *self) {
    if (!lockingApplies(self)) {
        return true;
    }
    // Both flags are set before the event is posted, because from then on the event thread may
    // read them. An earlier stop left the first at 0, which would end the new series at its first
    // event.
    __atomic_store_n(&self->_dbLockRescheduleEvent, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&self->_dbLockEventFinalized, 0, __ATOMIC_RELEASE);
    // The first refresh is due one full period from now, as lockDatabase has only just taken the
    // lock.
    if (!postLockEvent(self, self->dbLockRefreshPeriod, QEL_ADVLOG_CONTEXT_TEMPLATE_START)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "post database locking event");
        return false;
    }
    return true;
}

bool startDiscoveryThread(PERSISTENCEService *self) {
    char threadName[QEL_OSAPI_THREAD_NAME_MAX];
    formatThreadName(threadName, sizeof(threadName), self->_applicationName,
                     PERSISTENCE_THREAD_SUFFIX_DISCOVERY);
    // The thread gets the service itself as its argument, so the service must not be freed before
    // stopThreads has joined it.
    self->_threadId = QELOsapiJoinableThread_new(threadName, QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
                                                 self->stackSize, PERSISTENCEService_run, self);
    if (self->_threadId == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_START_FAILURE);
        return false;
    }
    return true;
}

/* The discovery thread and the synchronisation manager's threads, then the health check. */
bool stopThreads(PERSISTENCEService *self) {
    if (self->_threadId != nullptr) {
        // On failure the handle is kept and the stop breaks off, because the thread may still be
        // using the waitset and the participants. A repeated stop starts again at this join.
        if (!QELOsapiJoinableThread_stopAndDelete(self->_threadId, kDiscoveryThreadJoinMillis)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                     "Persistence Service thread");
            return false;
        }
        self->_threadId = nullptr;
    }
    if (self->_syncManager != nullptr && !PERSISTENCESyncManager_stop(self->_syncManager)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "shut down PERSISTENCESyncManager");
        return false;
    }
    // Only logged, since the health check thread works on its own server object and not on the
    // parts that stop goes on to delete. Finalize tries again and refuses to go on if it still
    // fails.
    if (self->_healthCheckServer != nullptr &&
        !PERSISTENCEHealthCheckServer_stop(self->_healthCheckServer)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "failed to stop health check server");
    }
    return true;
}

/* Ends the series of lock refreshes. It ends in the callback, so that the event thread has left
 * it before the thread goes; a thread that runs no events any more is not waited for long. */
void endLockRefresh(PERSISTENCEService *self) {
    // No event thread means that the start failed before a series could begin.
    if (!lockingApplies(self) || self->_eventThread == nullptr) {
        return;
    }
    // Cleared before the event is posted, so that this event, or one of the series that runs
    // first, finds the flag at 0 and marks the series as ended.
    __atomic_store_n(&self->_dbLockRescheduleEvent, 0, __ATOMIC_RELEASE);
    // A delay of zero runs the callback at once; otherwise the wait below could last until the
    // next refresh, up to a whole period away.
    if (!postLockEvent(self, QELNtpTime{0, 0}, QEL_ADVLOG_CONTEXT_TEMPLATE_STOP)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "post database lock event");
        return;
    }
    int step = 0;
    // Polls every 100 ms, at most 100 times, so a stop waits here about 10 seconds at the longest.
    for (; step < kLockSeriesWaitSteps &&
           !__atomic_load_n(&self->_dbLockEventFinalized, __ATOMIC_ACQUIRE);
         ++step) {
        QELOsapiThread_sleepMillis(100);
    }
    if (step == kLockSeriesWaitSteps) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "the database lock refresh did not end in time; stopping");
    }
}

bool disableTopicSets(PERSISTENCEService *self) {
    for (int i = 0; i < self->_srvParticipantCount; ++i) {
        /* The durable-subscription poll runs on the event thread, which goes next. */
        PERSISTENCEServiceParticipant_disable(self->_srvParticipantList[i]);
        // A failure ends the walk and the stop with it, while the event thread and all
        // participants still exist, so the stop can be repeated.
        if (!PERSISTENCEServiceParticipant_disableTopicSets(self->_srvParticipantList[i])) {
            PERSISTENCELog_exception(
                SUBMODULE, QEL_LOG_ANY_ss,
                "disabling topic set failed for <participant> with name=",
                PERSISTENCECfgFileParticipant_getName(
                    PERSISTENCEServiceParticipant_getCfg(self->_srvParticipantList[i])));
            return false;
        }
    }
    return true;
}

bool deleteEventThread(PERSISTENCEService *self) {
    if (self->_eventThread == nullptr) {
        return true;
    }
    // The pointer is cleared only after a successful delete. On failure stop returns before it
    // deletes the participants that events on this thread may use.
    if (!PERSISTENCEServiceEventThread_delete(self->_eventThread)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "event thread");
        return false;
    }
    self->_eventThread = nullptr;
    return true;
}

/* Only a file this run wrote is removed: a start refused for a file already there, or one that
 * failed before writing it, leaves the directory as it found it. */
void removePidFile(PERSISTENCEService *self) {
    /* A fatal error cleared the flag: the file stays as its mark. */
    const bool remove = __atomic_exchange_n(&self->_deletePidFile, 0, __ATOMIC_ACQ_REL) != 0;
    if (self->_infoPidFile != nullptr && remove && self->_wrotePidFile &&
        std::remove(self->_infoPidFile) != 0) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_PID_FILE_DELETION_FAILURE_s,
                                 self->_infoPidFile);
    }
    // Lowered even when the file stays behind. If no other service of this process has one, a
    // later start here then sees its own id with a count of 0 and takes the file over.
    if (self->_wrotePidFile) {
        --g_pidFilesWritten;
    }
    self->_wrotePidFile = 0;
}

/* Everything but the administration server, which must go first and without the service
 * mutex: its thread may be waiting for the mutex in a remote START or STOP. */
int finalizeUnderLock(PERSISTENCEService *self, int finalizeFactory) {
    const int status = loadStatus(self);
    // The mutex is recursive, so stop can take it again here. If stop cannot finish, nothing below
    // is freed, as threads may still be using it.
    if (status == PERSISTENCE_SERVICE_STATUS_RUNNING ||
        status == PERSISTENCE_SERVICE_STATUS_STARTING) {
        if (!PERSISTENCEService_stop(self)) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_STOP_FAILURE);
            return 0;
        }
    } else if (status == PERSISTENCE_SERVICE_STATUS_STOPPING) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_STOP_FAILURE);
        return 0;
    } else if (status != PERSISTENCE_SERVICE_STATUS_STOPPED) {
        return 1;
    }
    if (self->_healthCheckServer != nullptr) {
        // Stopped explicitly first, because the delete returns nothing and would keep a server
        // that cannot stop without telling the caller. After this the stop inside the delete
        // returns at once.
        if (!PERSISTENCEHealthCheckServer_stop(self->_healthCheckServer)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "health check server: the service is kept");
            return 0;
        }
        PERSISTENCEHealthCheckServer_delete(self->_healthCheckServer);
        self->_healthCheckServer = nullptr;
    }
    /* The database manager reads the storage settings, which the configuration may own. */
    if (self->_databaseManager != nullptr) {
        PERSISTENCEDatabaseManager_delete(self->_databaseManager);
        self->_databaseManager = nullptr;
    }
    if (self->_cfgFileManager != nullptr) {
        PERSISTENCECfgFileManager_delete(self->_cfgFileManager);
        self->_cfgFileManager = nullptr;
    }
    if (self->_parameterManager != nullptr) {
        PERSISTENCEParameterManager_delete(self->_parameterManager);
        self->_parameterManager = nullptr;
    }
    // Deleted after the configuration, whose application was given this storage by
    // configureStorage.
    if (self->_dbCx != nullptr) {
        PERSISTENCECfgFileDatabaseCx_delete(self->_dbCx);
        self->_dbCx = nullptr;
    }
    if (self->_cfgRemoteAdministration != nullptr) {
        PERSISTENCECfgFileAdministration_delete(self->_cfgRemoteAdministration);
        self->_cfgRemoteAdministration = nullptr;
    }
    for (char **text :
         {&self->_applicationName, &self->_serviceName, &self->_infoDir, &self->_infoPidFile}) {
        DDS_String_free(*text);
        *text = nullptr;
    }
    // 0 is also the status that the memset in initialize leaves, so the service can be initialized
    // again and a second finalize does nothing.
    storeStatus(self, 0);
    // Only logged when it fails: the service itself is already gone by now, so the result is still
    // 1.
    if (finalizeFactory && DDS_DomainParticipantFactory_finalize_instance() != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "finalize participant factory");
    }
    return 1;
}

} // namespace

extern "C" {

char *PERSISTENCEService_generateServiceName(const char *baseName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, baseName, return nullptr);
    char host[101] = {};
    const unsigned long long pid = QELOsapiProcess_getId();
    // Room for two underscores, a host name of up to 100 characters and a process id of up to 10
    // digits: 1 + 100 + 1 + 10 = 112. The final zero is extra, since DDS_String_alloc adds it,
    // which is why the prints below pass size + 1.
    const size_t size = std::strlen(baseName) + 112;
    char *name = DDS_String_alloc(size);
    if (name == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                 static_cast<int>(std::strlen(baseName) + 110));
        return nullptr;
    }
    // A loopback name would be the same on many machines, so the numeric host id takes its place.
    // Otherwise "orders" on host "node1" in process 4321 becomes "orders_node1_4321". The caller
    // owns the string.
    if (!QELOsapiHost_getHostName(host, sizeof(host)) || std::strcmp(host, "localhost") == 0 ||
        std::strcmp(host, "127.0.0.1") == 0) {
        std::snprintf(name, size + 1, "%s_%u_%lld", baseName, QELOsapiHost_getId(),
                      static_cast<long long>(pid));
    } else {
        std::snprintf(name, size + 1, "%s_%s_%lld", baseName, host, static_cast<long long>(pid));
    }
    return name;
}

int PERSISTENCEService_startRemoteConfigurationServer(
    PERSISTENCEService *self, PERSISTENCERemoteConfigListener_Callback onShutdown) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // A server that already runs is kept, and the callback passed in this time is not used.
    if (self->_remoteConfigServer != nullptr) {
        return 1;
    }
    PERSISTENCECfgFileAdministration *cfg =
        PERSISTENCECfgFileApplication_getAdministrationConfig(self->_cfgFileManager->serviceApp);
    // If both the XML and a setting ask for administration, the XML's settings are used with the
    // other domain id, written into the loaded configuration. If only the setting does, its own
    // object is used.
    if (self->_cfgRemoteAdministration != nullptr) {
        if (cfg != nullptr) {
            cfg->domainId = self->_cfgRemoteAdministration->domainId;
        } else {
            cfg = self->_cfgRemoteAdministration;
        }
    }
    // Administration is optional, so having none is success without a server.
    if (cfg == nullptr) {
        return 1;
    }
    PERSISTENCERemoteConfigListener listener = {};
    // The callbacks get the service back through this pointer, so finalize must delete the server
    // before the service goes.
    listener.listener_data = self;
    listener.onStart = PERSISTENCEService_onStart;
    listener.onStop = PERSISTENCEService_onStop;
    listener.onShutdown = onShutdown;
    listener.onStatus = PERSISTENCEService_onStatus;
    self->_remoteConfigServer =
        PERSISTENCERemoteConfigServer_new(self->_serviceName, cfg, &listener);
    if (self->_remoteConfigServer == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "remote config server");
        return 0;
    }
    DDS_DomainParticipant *participant =
        PERSISTENCERemoteConfigServer_getParticipant(self->_remoteConfigServer);
    // An administration made from a setting may have no XML object, and so no logger settings
    // either; the distributed logger then stays off.
    const DDS_XMLObject *logger =
        cfg->_xmlObject != nullptr
            ? DDS_XMLObject_get_first_child_with_tag(cfg->_xmlObject, "distributed_logger")
            : nullptr;
    const QEL_DL_Options *options =
        logger != nullptr ? QEL_DL_XMLConfig_getOptions(logger) : nullptr;
    if (participant != nullptr && options != nullptr && options->enabled) {
        if (!QEL_DL_DistLogger_start(participant, options, "PersistenceService")) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "distributed log");
            return 0;
        }
        // Remembered so that finalize shuts down the logger only if this service started it.
        self->_ownsDistributedLogger = 1;
    }
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_REMOTE_ADMIN_ENABLED_d,
                         static_cast<int>(cfg->domainId));
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_REMOTE_ADMIN_TARGET_s,
                         self->_serviceName);
    return 1;
}

int PERSISTENCEService_initialize(PERSISTENCEService *self, int argc, char **argv,
                                  const QEL_PersistenceServiceProperty *property,
                                  PERSISTENCERemoteConfigListener_Callback onShutdown,
                                  int initializeFactory) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_precondition(SUBMODULE, property == nullptr && argc < 1, return 0);
    PERSISTENCELog_precondition(SUBMODULE, property == nullptr && argv == nullptr, return 0);
    // Read before the memory is cleared, so a new object must arrive zeroed. A service that is
    // already initialized and stopped is left as it is, and the call succeeds without reading the
    // arguments again.
    const int status = loadStatus(self);
    if (status == PERSISTENCE_SERVICE_STATUS_STOPPED) {
        return 1;
    }
    PERSISTENCELog_precondition(SUBMODULE,
                                status == PERSISTENCE_SERVICE_STATUS_STARTING ||
                                    status == PERSISTENCE_SERVICE_STATUS_RUNNING ||
                                    status == PERSISTENCE_SERVICE_STATUS_STOPPING,
                                return 0);
    // Gives null pointers and zero flags to everything not set below. Finalize relies on this to
    // tell which parts a broken-off initialize had made.
    std::memset(self, 0, sizeof(*self));
    self->_onShutdown = onShutdown;
    // These values hold unless an option or the property record replaces them, so they must be set
    // before readOptions runs.
    self->stackSize = -1;
    self->_defaultDomainId = -1;
    self->_dbLockRescheduleEvent = 1;
    self->dbLockRefreshPeriod = QELNtpTime{10, 0};
    self->dbLockListener.onEvent = onUpdateDatabaseLock;
    self->_initializeFactory = initializeFactory;

    /* A failed step leaves a service that finalize takes apart from wherever it got to. */
    PERSISTENCEUnwind halfBuilt([self] {
        // The status is still 0 at this point, and finalize frees nothing for that status. Marking
        // the service as stopped makes it release whatever exists.
        storeStatus(self, PERSISTENCE_SERVICE_STATUS_STOPPED);
        PERSISTENCEService_finalize(self, 0);
    });
    Settings settings;
    self->_mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_mutex == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "service mutex");
        return 0;
    }
    if (!readOptions(self, argc, argv, property, settings)) {
        return 0;
    }
    applyVerbosities(settings);
    if (!setNames(self, settings)) {
        return 0;
    }
    PERSISTENCEService_addFatalErrorListener(self);
    // The order matters: the storage options are applied to the loaded configuration, the database
    // manager is made from the storage found there, and the administration needs both the
    // configuration and the service name.
    if (!createConfiguration(self, settings, property == nullptr) ||
        !configureStorage(self, settings) || !createDatabaseManager(self) ||
        !createAdministration(self, settings, onShutdown) ||
        !createHealthCheckServer(self, settings)) {
        return 0;
    }
    storeStatus(self, PERSISTENCE_SERVICE_STATUS_STOPPED);
    halfBuilt.keep();
    return 1;
}

int PERSISTENCEService_finalize(PERSISTENCEService *self, int finalizeFactory) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_remoteConfigServer != nullptr) {
        // The logger was started on the administration server's participant, so it has to go
        // before that server.
        if (self->_ownsDistributedLogger) {
            if (!QEL_DL_DistLogger_finalizeInstance()) {
                PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_STOP_FAILURE);
                return 0;
            }
            self->_ownsDistributedLogger = 0;
        }
        /* Kept, and the service with it, when the server cannot stop (deleted from its own
         * thread, or its thread does not end): a later finalize goes on from here. */
        if (!PERSISTENCERemoteConfigServer_delete(self->_remoteConfigServer)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "remote administration server: the service is kept");
            return 0;
        }
        self->_remoteConfigServer = nullptr;
    }
    int finalized = 0;
    {
        qel::osapi::ScopedSemaphore lock = serviceLock(self);
        finalized = finalizeUnderLock(self, finalizeFactory);
    }
    // While the service is kept, it also keeps its fatal error listener and its mutex, so that
    // finalize can be called again.
    if (finalized) {
        PERSISTENCEService_removeFatalErrorListener(self);
    }
    if (finalized && self->_mutex != nullptr) {
        QELOsapiSemaphore_delete(self->_mutex);
        self->_mutex = nullptr;
    }
    return finalized;
}

} // extern "C"

namespace {

/* The finalize of a delete, which keeps a service that cannot be taken apart yet. */
int finalizeForDelete(PERSISTENCEService *self) {
    // Passes on the flag from creation, so the participant factory is finalized only for a caller
    // that asked for it in PERSISTENCEService_new.
    if (!PERSISTENCEService_finalize(self, self->_initializeFactory)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "persistence service: it is kept, call delete again");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

PERSISTENCEService *PERSISTENCEService_new(int argc, char **argv,
                                           const QEL_PersistenceServiceProperty *property,
                                           PERSISTENCERemoteConfigListener_Callback onShutdown,
                                           int initializeFactory) try {
    /* After a listing of the configurations, the failures reported on the way up stay quiet. */
    PERSISTENCELogQuietScope quiet;
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE), "persistence service",
                                 PERSISTENCEService_initialize, argc, argv, property, onShutdown,
                                 initializeFactory);
}
PERSISTENCE_C_BOUNDARY(nullptr)

int PERSISTENCEService_delete(PERSISTENCEService *self) try {
    return qel::osapi::deleteObjectIfFinalized(PERSISTENCELog_path(SUBMODULE), self,
                                               finalizeForDelete);
}
PERSISTENCE_C_BOUNDARY(0)

PERSISTENCEServiceStatus PERSISTENCEService_getStatus(PERSISTENCEService *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return PERSISTENCE_SERVICE_STATUS_STOPPED);
    return static_cast<PERSISTENCEServiceStatus>(loadStatus(self));
}

// Goes from STOPPED to RUNNING, or back through stop if a step fails. The unwind is declared after
// the lock and so runs before it is released: no other thread can get in between the failure and
// the cleanup.
int PERSISTENCEService_start(PERSISTENCEService *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    qel::osapi::ScopedSemaphore lock = serviceLock(self);
    if (!lock.held()) {
        return 0;
    }
    PERSISTENCELog_precondition(SUBMODULE, self->_status != PERSISTENCE_SERVICE_STATUS_STOPPED,
                                return 0);
    PERSISTENCELog_printUnmasked(__func__, &PERSISTENCE_LOG_STARTING_s, PERSISTENCE_PRODUCT_NAME);
    // Stop acts only on a service that is STARTING or RUNNING, so this must be set before the
    // unwind below can be of use.
    storeStatus(self, PERSISTENCE_SERVICE_STATUS_STARTING);

    /* Stop undoes whatever the steps got to. */
    PERSISTENCEUnwind stopOnFailure([self] { PERSISTENCEService_stop(self); });
    // Both checks come before anything is changed in the storage or the participants, so a refused
    // start does not disturb the service that is already running.
    if (!refuseLivePidFile(self) || !lockDatabase(self)) {
        return 0;
    }
    /* Only now that the storage is this service's. */
    if (self->_databaseManager != nullptr &&
        !PERSISTENCEDatabaseManager_removeEarlierRun(self->_databaseManager)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "remove the earlier run's storage");
        return 0;
    }
    // Lets stop remove the process-id file. It is set anew for each start, because removePidFile
    // clears it.
    __atomic_store_n(&self->_deletePidFile, 1, __ATOMIC_RELEASE);
    self->_discoveryWaitSet = DDS_WaitSet_new();
    if (self->_discoveryWaitSet == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "discovery waitset");
        return 0;
    }
    // Each step uses earlier ones: participants take the synchronisation manager's listener and
    // the event thread, and the lock refresh runs on that thread. The process-id file is written
    // only after the participants have been created.
    if (!createSyncManager(self) || !createEventThread(self) || !createParticipants(self) ||
        !writePidFile(self) || !startLockRefresh(self)) {
        return 0;
    }
    // Set before the discovery thread exists, so that the thread does not find the service still
    // STARTING.
    storeStatus(self, PERSISTENCE_SERVICE_STATUS_RUNNING);
    if (!startDiscoveryThread(self)) {
        return 0;
    }
    // Comes last, so the port does not answer until all other parts of the service are up. If it
    // cannot start, for example because the port is in use, the whole start is undone.
    if (self->_healthCheckServer != nullptr &&
        !PERSISTENCEHealthCheckServer_start(self->_healthCheckServer)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, "failed to start health check server");
        return 0;
    }
    stopOnFailure.keep();
    PERSISTENCELog_printUnmasked(__func__, &PERSISTENCE_LOG_STARTED_s, PERSISTENCE_PRODUCT_NAME);
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

int PERSISTENCEService_stop(PERSISTENCEService *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    qel::osapi::ScopedSemaphore lock = serviceLock(self);
    if (!lock.held()) {
        return 0;
    }
    const int previous = loadStatus(self);
    // Nothing to stop counts as success, so stop can be called twice.
    if (previous != PERSISTENCE_SERVICE_STATUS_RUNNING &&
        previous != PERSISTENCE_SERVICE_STATUS_STARTING) {
        return 1;
    }
    PERSISTENCELog_printUnmasked(__func__, &PERSISTENCE_LOG_STOPPING_s, PERSISTENCE_PRODUCT_NAME);
    storeStatus(self, PERSISTENCE_SERVICE_STATUS_STOPPING);
    /* A step that cannot stop what it must leaves the service as it was, to be stopped again. */
    PERSISTENCEUnwind keepStatus([self, previous] { storeStatus(self, previous); });
    if (!stopThreads(self)) {
        return 0;
    }
    // This has to come while the event thread still runs, since the series ends in a callback on
    // that thread.
    endLockRefresh(self);
    if (!disableTopicSets(self) || !deleteEventThread(self)) {
        return 0;
    }
    /* Its attachments use the participants: it goes first. */
    PERSISTENCESyncManager_delete(self->_syncManager);
    self->_syncManager = nullptr;
    /* Counted before their topics go. */
    __atomic_store_n(&self->_lostSampleCount, PERSISTENCEService_getLostSampleCount(self),
                     __ATOMIC_RELEASE);
    // Taken here for the same reason as the count above: deleteParticipants comes next.
    __atomic_store_n(&self->_damagedLogFileCount, PERSISTENCEService_getDamagedLogFileCount(self),
                     __ATOMIC_RELEASE);
    deleteParticipants(self);
    if (self->_discoveryWaitSet != nullptr) {
        // After the participants, which were created with this waitset. If it fails, the
        // participant list is already empty, so a repeated stop has only this step left to do.
        if (DDS_WaitSet_delete(self->_discoveryWaitSet) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "discovery waitset");
            return 0;
        }
        self->_discoveryWaitSet = nullptr;
    }
    // From here on failures are only logged: all threads and participants are gone, so there is
    // nothing to keep the service running for.
    keepStatus.keep();
    removePidFile(self);
    // The event thread has been deleted, so no refresh can write the lock again after it is
    // released. The mark is cleared first, so a failed unlock is not tried again by a later stop.
    if (lockingApplies(self) && self->_isDatabaseLocked) {
        self->_isDatabaseLocked = 0;
        if (!PERSISTENCEDatabaseManager_unlockDatabase(self->_databaseManager)) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_UNLOCK_FAILURE);
        }
    }
    PERSISTENCELog_printUnmasked(__func__, &PERSISTENCE_LOG_STOPPED_s, PERSISTENCE_PRODUCT_NAME);
    // Set last, still under the mutex: a start waiting for the mutex can go ahead only when
    // everything has been released.
    storeStatus(self, PERSISTENCE_SERVICE_STATUS_STOPPED);
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

void PERSISTENCEService_onStart(void *listenerData, PERSISTENCERemoteConfigResult *result) {
    auto *self = static_cast<PERSISTENCEService *>(listenerData);
    const bool running = loadStatus(self) == PERSISTENCE_SERVICE_STATUS_RUNNING;
    // The status above was read without the mutex and may be out of date; PERSISTENCEService_start
    // checks it again under the mutex. A service that already runs is not touched, but the reply
    // still carries code 1.
    const bool started = !running && PERSISTENCEService_start(self);
    result->retCode = started ? 0 : 1;
    std::snprintf(result->message, sizeof(result->message), "%s",
                  running ? "Already started" : (started ? "OK" : "ERROR"));
}

void PERSISTENCEService_onStop(void *listenerData, PERSISTENCERemoteConfigResult *result) {
    auto *self = static_cast<PERSISTENCEService *>(listenerData);
    const bool running = loadStatus(self) == PERSISTENCE_SERVICE_STATUS_RUNNING;
    // Runs on the administration server's thread, which is why finalize deletes that server
    // without holding the service mutex.
    const bool stopped = running && PERSISTENCEService_stop(self);
    result->retCode = stopped ? 0 : 1;
    std::snprintf(result->message, sizeof(result->message), "%s",
                  !running ? "Already stopped" : (stopped ? "OK" : "ERROR"));
}

void PERSISTENCEService_onStatus(void *listenerData, PERSISTENCERemoteConfigResult *result) {
    auto *self = static_cast<PERSISTENCEService *>(listenerData);
    // Reads only the atomic status and takes no mutex, so it can answer while a long start or stop
    // is under way.
    const int status = loadStatus(self);
    result->retCode = 0;
    std::snprintf(result->message, sizeof(result->message), "%s",
                  status == PERSISTENCE_SERVICE_STATUS_STARTING  ? "STARTING"
                  : status == PERSISTENCE_SERVICE_STATUS_RUNNING ? "STARTED"
                  : status == PERSISTENCE_SERVICE_STATUS_STOPPED ? "STOPPED"
                                                                 : "STOPPING");
}

} // extern "C"
