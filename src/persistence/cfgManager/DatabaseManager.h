/* The persistence service's database manager: the ODBC driver table, the one connection to the
 * group-information database "<prefix>GroupInfo.db" with its three tables, the prepared row
 * statements of persisted topics and durable subscriptions, and the service lock.
 *
 * The manager takes no lock: it has one row buffer of each kind, bound to the prepared
 * statements, so callers never interleave operations on one row kind, and a row returned by a
 * fetch is valid until the next operation on that kind. Row operations return ODBC result codes
 * (0 success or a row, 100 no more rows, -1 failure); the others 1 or 0. */
#ifndef persistence_cfgManager_DatabaseManager_h
#define persistence_cfgManager_DatabaseManager_h

#include "dds/Qos.h"
#include "odbc/OdbcDriver.h"
#include "odbc/RtpsGuid.h"
#include "qel/dds/DdsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileDatabaseCx;

#define PERSISTENCE_DATABASE_GROUP_INFO_TABLE "PERSISTENCE_GROUP_INFO"
#define PERSISTENCE_DATABASE_DUR_SUB_INFO_TABLE "PERSISTENCE_DUR_SUB_INFO"
#define PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE "PERSISTENCE_SERVICE_LOCK"
#define PERSISTENCE_DATABASE_NAME_MAX 230
#define PERSISTENCE_DATABASE_TYPE_CODE_MAX 64512
#define PERSISTENCE_DATABASE_HOST_NAME_MAX 256

/* One row of PERSISTENCE_GROUP_INFO: one persisted topic of one persistence group. */
struct PERSISTENCEDatabaseTsInfo {
    char participantName[PERSISTENCE_DATABASE_NAME_MAX + 1];
    char topicSetName[PERSISTENCE_DATABASE_NAME_MAX + 1];
    char topicName[PERSISTENCE_DATABASE_NAME_MAX + 1];
    char typeName[PERSISTENCE_DATABASE_NAME_MAX + 1];
    DDS_GUID_t dwVirtualGuid;
    DDS_GUID_t drVirtualGuid;
    DDS_Long maxSampleSerializedSize;
    DDS_Octet keyedTopic;
    DDS_UnsignedLongLong _cxx_typeid; /* typeid: the C++ keyword gets the project's prefix */
    SQLLEN typeCodeLength;            /* -1: NULL */
    unsigned char *typeCode;
    SQLLEN typeObjectLength; /* -1: NULL */
    unsigned char *typeObject;
    /* Bytes the two buffers hold: a copy into this record never writes past them. */
    SQLLEN typeCodeCapacity;
    SQLLEN typeObjectCapacity;
    /* NULL indicators of the six qos_ columns in column order; -1 means NULL. */
    SQLLEN durabilityServiceQosNullValues[6];
    struct DDS_DurabilityServiceQosPolicy durabilityServiceQos;
    /* The cleanup delay's seconds in the high and nanoseconds in the low 32 bits. */
    DDS_LongLong service_cleanup_delay;
};

/* One row of PERSISTENCE_DUR_SUB_INFO: one durable subscription of a participant. */
struct PERSISTENCEDatabaseDurSubInfo {
    char participantName[PERSISTENCE_DATABASE_NAME_MAX + 1];
    DDS_GUID_t instanceHandle;
    char name[PERSISTENCE_DATABASE_NAME_MAX + 1];
    char topicName[PERSISTENCE_DATABASE_NAME_MAX + 1];
    DDS_Long quorum;
    DDS_Time_t sourceTimestamp;
    DDS_GUID_t writerGuid;
    DDS_SequenceNumber_t sequenceNumber;
    DDS_Long isDeleted;
    DDS_LongLong ts; /* timestamp column: NTP seconds high, fraction low */
    DDS_LongLong sn; /* sequence_number column: high word high, low word low */
};

struct PERSISTENCEDatabaseManager {
    long _init;
    DLDRIVEROdbc odbcDriver;
    int _connected;
    SQLHENV hEnv;
    SQLHDBC _hDbc;
    SQLHSTMT _hStmtSelectTsInfo;
    SQLHSTMT _hStmtInsertTsInfo;
    SQLHSTMT _hStmtUpdateTsInfo;
    SQLHSTMT _hStmtSelectDurSubInfo;
    SQLHSTMT _hStmtInsertDurSubInfo;
    SQLHSTMT _hStmtUpdateDurSubInfo;
    SQLHSTMT _hStmtSelectWHandleDurSubInfo;
    SQLHSTMT _hStmtUpdateServiceLock;
    SQLLEN _sizeGuidBP;
    SQLLEN _sizeGuidBC;
    struct PERSISTENCEDatabaseTsInfo _tsInfo;
    struct PERSISTENCEDatabaseDurSubInfo _durSubInfo;
    struct PERSISTENCECfgFileDatabaseCx *cfgDbCx;
    char odbcDriverPtrStr[32];
    DDS_UnsignedLong typeObjectMaxSerializedLength;
    SQLLEN _nts;             /* SQL_NTS: the length of every text parameter */
    SQLLEN _columnLength[4]; /* length indicators of the text and integer result columns */
    /* The host name bound to the lock statements. */
    char _hostName[PERSISTENCE_DATABASE_HOST_NAME_MAX + 1];
    SQLLEN _hostNameLength;
    /* Set once a start without restore has removed what an earlier run stored. */
    int _earlierRunRemoved;
    /* The group-information file, open and locked (flock) while the manager lives: a second
     * service on the same storage would write the same history files. -1 when not open. */
    int _storageLockFd;
};

struct PERSISTENCEDatabaseManager *
PERSISTENCEDatabaseManager_new(struct PERSISTENCECfgFileDatabaseCx *cfgDbCx);
void PERSISTENCEDatabaseManager_delete(struct PERSISTENCEDatabaseManager *self);
int PERSISTENCEDatabaseManager_initialize(struct PERSISTENCEDatabaseManager *self,
                                          struct PERSISTENCECfgFileDatabaseCx *cfgDbCx);
void PERSISTENCEDatabaseManager_finalize(struct PERSISTENCEDatabaseManager *self);
/* Without restore: removes the history, reader-state and sample-log files of every persisted
 * topic and participant an earlier run recorded, and empties the two information tables (the
 * lock table stays); with restore, nothing. Once per manager, by the first start that holds the
 * storage (its process-id file and database lock), never before: a service refused for another's
 * lock must leave that service's data alone. 1 on success. */
int PERSISTENCEDatabaseManager_removeEarlierRun(struct PERSISTENCEDatabaseManager *self);

#define PERSISTENCE_DATABASE_SQL_MAX 1024
/* Formats an SQL text into `sql` (PERSISTENCE_DATABASE_SQL_MAX bytes); 0, with "SQL statement too
 * long" logged, when it does not fit. */
int PERSISTENCEDatabaseManager_formatSql(char *sql, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Logs "ODBC error: " with the driver's message for the manager's environment and connection
 * and `stmt` (may be SQL_NULL_HSTMT). */
void PERSISTENCEDatabaseManager_logOdbcError(struct PERSISTENCEDatabaseManager *self,
                                             SQLHSTMT stmt);

/* A 16-octet DDS GUID as four words, each from four octets in network byte order. */
void PERSISTENCE_guidToRtpsGuid(const DDS_GUID_t *guid, struct MIGRtpsGuid *rtpsGuid);

/* Persisted-topic rows. */
/* Fills every column of a row: rows are made here only, so that none is left unset. The type
 * bytes are not copied: the row points at them (NULL or a negative length: a NULL column).
 * `durabilityService` NULL leaves the six qos_ columns NULL. Names longer than
 * PERSISTENCE_DATABASE_NAME_MAX are cut, as a copy cuts them: callers check them first. */
struct PERSISTENCEDatabaseTsInfoValues {
    const char *participantName;
    const char *topicSetName;
    const char *topicName;
    const char *typeName;
    const DDS_GUID_t *dwVirtualGuid;
    const DDS_GUID_t *drVirtualGuid;
    DDS_Long maxSampleSerializedSize;
    DDS_Boolean keyedTopic;
    DDS_UnsignedLongLong typeId;
    unsigned char *typeCode;
    SQLLEN typeCodeLength;
    unsigned char *typeObject;
    SQLLEN typeObjectLength;
    const struct DDS_DurabilityServiceQosPolicy *durabilityService;
};
int PERSISTENCEDatabaseTsInfo_initialize(struct PERSISTENCEDatabaseTsInfo *self,
                                         const struct PERSISTENCEDatabaseTsInfoValues *values);
/* Copies every field; the type-code and type-object bytes go into the target's own buffers. 0,
 * with the target unchanged, when the source's bytes exceed the target's capacities. */
int PERSISTENCEDatabaseTsInfo_copy(struct PERSISTENCEDatabaseTsInfo *target,
                                   const struct PERSISTENCEDatabaseTsInfo *source);
int PERSISTENCEDatabaseTsInfo_equals(const struct PERSISTENCEDatabaseTsInfo *left,
                                     const struct PERSISTENCEDatabaseTsInfo *right);
SQLRETURN PERSISTENCEDatabaseManager_beginTsInfoIteration(struct PERSISTENCEDatabaseManager *self,
                                                          const char *participantName,
                                                          const char *topicSetName);
SQLRETURN PERSISTENCEDatabaseManager_getNextTsInfo(struct PERSISTENCEDatabaseManager *self,
                                                   struct PERSISTENCEDatabaseTsInfo **tsInfo);
SQLRETURN PERSISTENCEDatabaseManager_endTsInfoIteration(struct PERSISTENCEDatabaseManager *self);
SQLRETURN PERSISTENCEDatabaseManager_assertTsInfo(struct PERSISTENCEDatabaseManager *self,
                                                  const struct PERSISTENCEDatabaseTsInfo *tsInfo);
/* Gives the row of `tsInfo`'s key (its names and type id) the type id `typeId`: a row written
 * with an earlier form of the type identity, before the persisted topic is recorded again.
 * 0 (also when there is no such row), or -1 logged. */
SQLRETURN
PERSISTENCEDatabaseManager_changeTsInfoTypeId(struct PERSISTENCEDatabaseManager *self,
                                              const struct PERSISTENCEDatabaseTsInfo *tsInfo,
                                              DDS_UnsignedLongLong typeId);
/* Binds the manager's row again to the insert and update of persisted topics, before each
 * execution: the SQLite ODBC driver keeps the bytes and length a binary parameter had at the
 * statement's first execution, and would write those for every later row. */
int PERSISTENCEDatabaseManager_bindTsInfoValues(struct PERSISTENCEDatabaseManager *self);

/* Durable-subscription rows. */
/* Fills every column of a row, as the persisted-topic one does. A NULL timestamp, writer GUID or
 * sequence number stores zero. */
struct PERSISTENCEDatabaseDurSubInfoValues {
    const char *participantName;
    const DDS_GUID_t *instanceHandle;
    const char *name;
    const char *topicName;
    DDS_Long quorum;
    const DDS_Time_t *sourceTimestamp;
    const DDS_GUID_t *writerGuid;
    const DDS_SequenceNumber_t *sequenceNumber;
    DDS_Boolean isDeleted;
};
int PERSISTENCEDatabaseDurSubInfo_initialize(
    struct PERSISTENCEDatabaseDurSubInfo *self,
    const struct PERSISTENCEDatabaseDurSubInfoValues *values);
void PERSISTENCEDatabaseDurSubInfo_copy(struct PERSISTENCEDatabaseDurSubInfo *target,
                                        const struct PERSISTENCEDatabaseDurSubInfo *source);
int PERSISTENCEDatabaseDurSubInfo_equals(const struct PERSISTENCEDatabaseDurSubInfo *left,
                                         const struct PERSISTENCEDatabaseDurSubInfo *right);
SQLRETURN
PERSISTENCEDatabaseManager_beginDurSubInfoIteration(struct PERSISTENCEDatabaseManager *self,
                                                    const char *participantName);
SQLRETURN
PERSISTENCEDatabaseManager_getNextDurSubInfo(struct PERSISTENCEDatabaseManager *self,
                                             struct PERSISTENCEDatabaseDurSubInfo **durSubInfo);
SQLRETURN
PERSISTENCEDatabaseManager_endDurSubInfoIteration(struct PERSISTENCEDatabaseManager *self);
/* Looks up the row of the record's participant name and instance handle. 0 found (a deleted one
 * gives empty names), 100 not found, -1 failure. The buffers hold PERSISTENCE_DATABASE_NAME_MAX
 * characters and the terminator. */
SQLRETURN
PERSISTENCEDatabaseManager_getDurSubTopic(struct PERSISTENCEDatabaseManager *self,
                                          struct PERSISTENCEDatabaseDurSubInfo *durSubInfo,
                                          char *existingName, char *existingTopicName);
SQLRETURN
PERSISTENCEDatabaseManager_assertDurSubInfo(struct PERSISTENCEDatabaseManager *self,
                                            const struct PERSISTENCEDatabaseDurSubInfo *durSubInfo);

/* The service lock: one row per process and host in PERSISTENCE_SERVICE_LOCK. */
int PERSISTENCEDatabaseManager_createServiceTable(struct PERSISTENCEDatabaseManager *self);
/* 1 when a row younger than `maxAgeSec` seconds exists; 0 when none does or on failure. */
int PERSISTENCEDatabaseManager_isDatabaseLocked(struct PERSISTENCEDatabaseManager *self,
                                                DDS_UnsignedLong maxAgeSec);
/* Deletes the rows of this host whose process no longer runs (killed, or the host lost power),
 * each said in a line naming it; rows of other hosts stay. 1, or 0 on failure. */
int PERSISTENCEDatabaseManager_takeOverStaleLocks(struct PERSISTENCEDatabaseManager *self);
int PERSISTENCEDatabaseManager_lockDatabase(struct PERSISTENCEDatabaseManager *self);
int PERSISTENCEDatabaseManager_updateDatabaseLock(struct PERSISTENCEDatabaseManager *self);
/* Deletes this process's row on this host only: other services' locks stay. */
int PERSISTENCEDatabaseManager_unlockDatabase(struct PERSISTENCEDatabaseManager *self);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_DatabaseManager_h */
