/*
 * Opens, prepares and closes the SQLite storage of a persistence service through an ODBC driver.
 * Initializing checks the configuration, allocates the type buffers, loads the driver, locks the
 * storage, connects, creates missing tables and prepares the row statements, in that order. Those
 * statements are bound by address to two row records inside the manager, so an execution sends
 * what the records hold and a fetch overwrites them. Unless the configuration asks to restore, a
 * separate call deletes the files and rows of an earlier run. Finalizing releases whatever a
 * complete or partial initialization acquired.
 */
#include "persistence/cfgManager/DatabaseManager.h"

#include "osapi/Heap.h"
#include "osapi/Host.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgNumber.h"
#include "persistence/cfgManager/DatabaseHandles.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/common/ServiceTopicLog.h"
#include "xtypes/Md5.hpp"

#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// The terminating null is included. lockStorage uses the same size for its file path, which is the
// tail of the connection string and therefore fits whenever the whole string does.
constexpr size_t kConnectionStringMax = 256;
constexpr size_t kFileNameMax = 256;
// A name of 230 characters plus "DurSubWriter" fills the 242 exactly; durSubGuid adds one byte for
// the null.
constexpr size_t kDurSubNameMax = 242; /* a participant name and the 12-character suffix */

// bindTsInfoColumns binds these 15 columns by position, so a change of order here must be made
// there too. The WHERE clause covers two of the five key columns, so one execution can return
// several rows, one for each topic name, type name and type id.
const char *kSelectTsInfo =
    "SELECT topic_name,type_name,keyed_topic,dw_virtual_guid,dr_virtual_guid,"
    "max_sample_serialized_size,type_code,type_object,type_id,qos_history_kind,"
    "qos_history_depth,qos_max_samples,qos_max_instances,qos_max_samples_per_instance,"
    "qos_service_cleanup_delay FROM %s WHERE participant_name = ? and topic_set_name = ?";
// No columns are named, so the 17 values follow the column order of kCreateGroupInfo. A new column
// there needs a marker here and a binding in prepareTsInfoStatements.
const char *kInsertTsInfo = "INSERT INTO %s VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Markers 1 to 12 are the new values and 13 to 17 the complete primary key, so at most one row
// changes. The key columns themselves are not updated.
const char *kUpdateTsInfo =
    "UPDATE %s SET keyed_topic = ?, dw_virtual_guid = ?,dr_virtual_guid = ?, "
    "max_sample_serialized_size = ?,type_code = ?, type_object=?, qos_history_kind = ?, "
    "qos_history_depth = ?, qos_max_samples = ?, qos_max_instances = ?, "
    "qos_max_samples_per_instance = ?, qos_service_cleanup_delay = ? WHERE participant_name = ? "
    "and topic_set_name = ? and topic_name = ? and type_name = ? and type_id = ?";
/* The instance handle last: what the service processed of each declaration is known by it. */
const char *kSelectDurSubInfo = "SELECT name,topic_name,quorum,timestamp,writer_guid,"
                                "sequence_number,is_deleted,instance_handle FROM %s WHERE "
                                "participant_name = ?";
// The nine values follow the column order of kCreateDurSubInfo: the two key columns come first,
// whereas the update has them last.
const char *kInsertDurSubInfo = "INSERT INTO %s VALUES (?,?,?,?,?,?,?,?,?)";
const char *kUpdateDurSubInfo =
    "UPDATE %s SET name = ?, topic_name = ?, quorum = ?, timestamp = ?, writer_guid = ?, "
    "sequence_number = ?, is_deleted = ? WHERE participant_name = ? and instance_handle = ?";
// Both key columns are given, so this finds one row or none.
const char *kSelectWHandleDurSubInfo = "SELECT name,topic_name,is_deleted FROM %s WHERE "
                                       "participant_name = ? and instance_handle = ?";
// With IF NOT EXISTS a table already in the file keeps the columns and widths it was created with;
// editing this text changes new storages only. The widths of type_code and type_object arrive as
// ready-made type names from createTables.
const char *kCreateGroupInfo =
    "CREATE TABLE IF NOT EXISTS %s (     participant_name VARCHAR(%d),    topic_set_name "
    "VARCHAR(%d),    topic_name VARCHAR(%d),    type_name VARCHAR(%d) NOT NULL,    keyed_topic "
    "TINYINT NOT NULL,    dw_virtual_guid BINARY(%d) NOT NULL,    dr_virtual_guid BINARY(%d) NOT "
    "NULL,    max_sample_serialized_size INTEGER NOT NULL,    type_code %s,    type_object %s,  "
    "  type_id BIGINT NOT NULL,    qos_history_kind INTEGER,    qos_history_depth INTEGER,    "
    "qos_max_samples INTEGER,    qos_max_instances INTEGER,    qos_max_samples_per_instance "
    "INTEGER,    qos_service_cleanup_delay BIGINT,    PRIMARY "
    "KEY(participant_name,topic_set_name,topic_name,type_name,type_id))";
// A durable subscription is identified by participant and instance handle; its name and topic are
// ordinary columns that an update may change.
const char *kCreateDurSubInfo =
    "CREATE TABLE IF NOT EXISTS %s (     participant_name VARCHAR(%d),    instance_handle "
    "BINARY(%d) NOT NULL,    name VARCHAR(%d),    topic_name VARCHAR(%d),    quorum INTEGER,    "
    "timestamp BIGINT NOT NULL,    writer_guid BINARY(%d) NOT NULL,    sequence_number BIGINT "
    "NOT NULL,    is_deleted INTEGER,    PRIMARY KEY(participant_name,instance_handle))";
/* The lock table's participants of earlier runs: persisted topics and durable subscriptions
 * alike, or a participant with durable subscriptions only would keep its stale files. */
const char *kSelectCleanupParticipants =
    "SELECT participant_name FROM %s UNION SELECT participant_name FROM %s";

// Has the signature SQLite asks of a log callback; the first argument is the pointer registered
// with it, null here. SQLite forbids such a callback to call SQLite itself, so it does nothing but
// log.
void logSqliteError(void *, int code, const char *message) {
    PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_SQLITE_ERROR_ds, code, message);
}

// Strict on purpose of the callers' tests: SQL_SUCCESS_WITH_INFO, which a driver returns for
// truncated data for instance, counts as a failure too.
bool ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS;
}

/* The file name "<directory>[/]<prefix><kind><guid text>.db"; 0 (logged) when too long. */
int formatDbFileName(char (&name)[kFileNameMax], const PERSISTENCECfgFileDatabaseCx *cfg,
                     const char *kind, const char *guidText) {
    const char *directory = cfg->directory;
    // Directory "/data", prefix "p_", kind "WH" and text "ABC" give "/data/p_WHABC.db"; with an
    // empty directory the slash is dropped and the name is relative to the working directory.
    // snprintf returns the length it needed, so 255 still fits the 256 bytes and 256 means the
    // name was cut.
    const int length =
        std::snprintf(name, sizeof(name), "%s%s%s%s%s.db", directory,
                      directory[0] != '\0' ? "/" : "", cfg->filePrefix, kind, guidText);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(name)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s, "db file name too long");
        return 0;
    }
    return 1;
}

void removeDbFile(const char *name) {
    // A file that cannot be removed is worth a warning, but it does not stop the clean-up of the
    // others.
    if (std::remove(name) != 0) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE, "database file");
    }
}

/* Removes the "<kind><text of guid>" file, the text being the GUID's RTPS form in base 32. */
int removeGuidFile(const PERSISTENCECfgFileDatabaseCx *cfg, const char *kind,
                   const DDS_GUID_t *guid) {
    MIGRtpsGuid rtpsGuid;
    // The base 32 text is made from four 32-bit words, so the 16 octets are converted first. The
    // result must equal the text the file was named with, or the file is not found and stays.
    PERSISTENCE_guidToRtpsGuid(guid, &rtpsGuid);
    char text[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&rtpsGuid, text);
    char name[kFileNameMax];
    if (!formatDbFileName(name, cfg, kind, text)) {
        return 0;
    }
    /* The file may never have been written: a missing file is no failure. */
    struct stat status;
    if (stat(name, &status) == 0) {
        removeDbFile(name);
    }
    return 1;
}

/* The GUID of a participant's durable-subscription endpoint: the MD5 of its name and suffix. */
DDS_GUID_t durSubGuid(const char *participantName, const char *suffix) {
    char text[kDurSubNameMax + 1] = {};
    // For participant "P1" the hashed text is the 14 characters "P1DurSubWriter", without the
    // null. The GUID is computed again from the name and not read from a table, so a change of
    // suffix or hash would leave existing files unfindable.
    std::snprintf(text, sizeof(text), "%s%s", participantName, suffix);
    const auto digest =
        qel::xtypes::md5(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
    DDS_GUID_t guid;
    // An MD5 digest has 16 bytes, the size of a GUID.
    std::memcpy(guid.value, digest.data(), sizeof(guid.value));
    return guid;
}

SQLRETURN connectTo(PERSISTENCEDatabaseManager *self, SQLHDBC dbc, const char *connectionString) {
    const PERSISTENCECfgFileDatabaseCx *cfg = self->cfgDbCx;
    // Shared by the manager's connection and the second one of the clean-up, so both log in alike.
    // A missing user name or password is passed as a null pointer with length 0, because SQL_NTS
    // would tell the driver to look for a terminator.
    return self->odbcDriver.connectFcn(
        dbc, (SQLCHAR *)connectionString, SQL_NTS, (SQLCHAR *)cfg->username,
        cfg->username != nullptr ? SQL_NTS : 0, (SQLCHAR *)cfg->password,
        cfg->password != nullptr ? SQL_NTS : 0);
}

/* Runs `query` (one column) on its own statement and calls `onRow` for each row; a query that
 * fails (no such table) is skipped silently. 0 on a failed binding or fetch. */
template <typename Bind, typename OnRow>
int forEachRow(PERSISTENCEDatabaseManager *self, SQLHDBC dbc, const char *query, Bind bind,
               OnRow onRow) {
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    PERSISTENCEDatabaseStatement stmt(self, dbc);
    if (stmt.get() == SQL_NULL_HSTMT) {
        return 0;
    }
    if (!ok(odbc.execDirectFcn(stmt.get(), (SQLCHAR *)query, SQL_NTS))) {
        // Success is returned because a table that does not exist records no files to remove.
        return 1;
    }
    // ODBC fills bound columns at the fetch, so binding after the execution is in time as long as
    // it precedes the first fetch.
    if (!bind(stmt.get())) {
        return stmt.fail();
    }
    SQLRETURN rc;
    // Each fetch overwrites the variables that `bind` registered, so `onRow` must finish with a
    // row's values before it returns.
    while ((rc = odbc.fetchFcn(stmt.get())) == SQL_SUCCESS) {
        // A refusal by the callback is not a driver error, so no driver message is fetched for it.
        if (!onRow()) {
            return 0;
        }
    }
    if (rc != SQL_NO_DATA) {
        return stmt.fail();
    }
    return 1;
}

/* Removes the history, reader-state and sample-log files of every persisted topic an earlier run
 * recorded. */
int removeTopicFiles(PERSISTENCEDatabaseManager *self, SQLHDBC dbc) {
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    const PERSISTENCECfgFileDatabaseCx *cfg = self->cfgDbCx;
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    // The driver writes into these locals through the addresses bound below; they stay alive until
    // forEachRow has returned and are reused for each row.
    DDS_GUID_t dwGuid = {};
    DDS_GUID_t drGuid = {};
    SQLLEN guidLength[2] = {};
    return PERSISTENCEDatabaseManager_formatSql(sql,
                                                "SELECT dw_virtual_guid,dr_virtual_guid FROM %s",
                                                PERSISTENCE_DATABASE_GROUP_INFO_TABLE) &&
           forEachRow(
               self, dbc, sql,
               [&](SQLHSTMT stmt) {
                   return ok(odbc.bindColFcn(stmt, 1, SQL_C_BINARY, dwGuid.value, 16,
                                             &guidLength[0])) &&
                          ok(odbc.bindColFcn(stmt, 2, SQL_C_BINARY, drGuid.value, 16,
                                             &guidLength[1]));
               },
               [&] {
                   /* Both files of a persisted topic are named after its writer's GUID. */
                   if (!removeGuidFile(cfg, "WH", &dwGuid) || !removeGuidFile(cfg, "RS", &dwGuid)) {
                       return false;
                   }
                   // The sample log is found by the same writer GUID as the two files and goes
                   // after them; a name that cannot be formatted ends the clean-up before this
                   // point.
                   PERSISTENCEServiceTopicLog_purge(self, &dwGuid);
                   return true;
               });
}

/* Removes the durable-subscription files of every participant an earlier run recorded. */
int removeDurSubFiles(PERSISTENCEDatabaseManager *self, SQLHDBC dbc) {
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    const PERSISTENCECfgFileDatabaseCx *cfg = self->cfgDbCx;
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    char participantName[PERSISTENCE_DATABASE_NAME_MAX + 1] = {};
    SQLLEN nameLength = 0;
    // The UNION yields each participant once, even when it appears in both tables or in many rows.
    return PERSISTENCEDatabaseManager_formatSql(sql, kSelectCleanupParticipants,
                                                PERSISTENCE_DATABASE_GROUP_INFO_TABLE,
                                                PERSISTENCE_DATABASE_DUR_SUB_INFO_TABLE) &&
           forEachRow(
               self, dbc, sql,
               [&](SQLHSTMT stmt) {
                   // The size passed includes the null that the driver appends to character data,
                   // hence the extra byte of the array.
                   return ok(odbc.bindColFcn(stmt, 1, SQL_C_CHAR, participantName,
                                             sizeof(participantName), &nameLength));
               },
               [&] {
                   // Here the two files carry different GUIDs: "WH" that of the writer and "RS"
                   // that of the reader, whereas for a persisted topic both carry the writer's.
                   const DDS_GUID_t writer = durSubGuid(participantName, "DurSubWriter");
                   const DDS_GUID_t reader = durSubGuid(participantName, "DurSubReader");
                   return removeGuidFile(cfg, "WH", &writer) && removeGuidFile(cfg, "RS", &reader);
               });
}

/* Removes the files of every persisted topic and participant an earlier run recorded, read
 * through a second connection, then empties the two information tables, whose statements stay
 * prepared. The lock table stays. */
int cleanUp(PERSISTENCEDatabaseManager *self, const char *connectionString, SQLHSTMT workStmt) {
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    PERSISTENCEDatabaseConnection second(self);
    // Files go first and rows last, because the rows are the only record here of which files
    // exist. If a step fails the rows remain, and a later attempt can find the files again.
    if (!second.connect(connectionString) || !removeTopicFiles(self, second.get()) ||
        !removeDurSubFiles(self, second.get())) {
        return 0;
    }
    // The results are ignored, as the table WH need not exist. The two information tables are
    // emptied and not dropped, since the manager's prepared statements refer to them.
    for (const char *empty : {"DROP TABLE WH", "DELETE FROM " PERSISTENCE_DATABASE_GROUP_INFO_TABLE,
                              "DELETE FROM " PERSISTENCE_DATABASE_DUR_SUB_INFO_TABLE}) {
        // SQL_CLOSE ends a cursor left open by the previous statement and keeps the handle for the
        // next one; with no cursor open it has no effect.
        odbc.freeStmtFcn(workStmt, SQL_CLOSE);
        (void)odbc.execDirectFcn(workStmt, (SQLCHAR *)empty, SQL_NTS);
    }
    return 1;
}

/* Runs `sql` on the work statement, closed first; false with the driver's error logged. */
bool executeOnWorkStatement(PERSISTENCEDatabaseManager *self, SQLHSTMT workStmt, const char *sql) {
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    // Lets one handle serve several statements in turn: a cursor still open from the last one
    // would make the next execution fail.
    odbc.freeStmtFcn(workStmt, SQL_CLOSE);
    if (!ok(odbc.execDirectFcn(workStmt, (SQLCHAR *)sql, SQL_NTS))) {
        PERSISTENCEDatabaseManager_logOdbcError(self, workStmt);
        return false;
    }
    return true;
}

int createTables(PERSISTENCEDatabaseManager *self, SQLHSTMT workStmt) {
    // Fifty bytes are ample: "VARBINARY(" and ")" take 11 characters and a 32-bit number at most
    // 11 more. A configured length of 8192 gives "VARBINARY(8192)".
    char typeCodeType[50];
    char typeObjectType[50];
    std::snprintf(typeCodeType, sizeof(typeCodeType), "VARBINARY(%d)",
                  PERSISTENCE_DATABASE_TYPE_CODE_MAX);
    std::snprintf(typeObjectType, sizeof(typeObjectType), "VARBINARY(%d)",
                  static_cast<int>(self->typeObjectMaxSerializedLength));
    const int name = PERSISTENCE_DATABASE_NAME_MAX;
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    // The arguments must follow the format's placeholders: the table, four text widths, two GUID
    // sizes of 16, then the two type names.
    if (!PERSISTENCEDatabaseManager_formatSql(sql, kCreateGroupInfo,
                                              PERSISTENCE_DATABASE_GROUP_INFO_TABLE, name, name,
                                              name, name, 16, 16, typeCodeType, typeObjectType) ||
        !executeOnWorkStatement(self, workStmt, sql)) {
        return 0;
    }
    // The order is the table, participant name, instance handle, subscription name, topic name and
    // writer GUID.
    if (!PERSISTENCEDatabaseManager_formatSql(sql, kCreateDurSubInfo,
                                              PERSISTENCE_DATABASE_DUR_SUB_INFO_TABLE, name, 16,
                                              name, name, 16) ||
        !executeOnWorkStatement(self, workStmt, sql)) {
        return 0;
    }
    // Creates its own statement on the manager's connection, so it works independently of the
    // state of `workStmt`.
    if (!PERSISTENCEDatabaseManager_createServiceTable(self)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_TABLE_CREATION_FAILURE_s,
                                 "service");
        return 0;
    }
    return 1;
}

/* Text parameters are null-terminated; every one shares the manager's SQL_NTS indicator. */
bool bindText(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT number, char *text) {
    // ODBC stores the address, not the text: the characters present at execution are sent. `text`
    // must therefore outlive the statement and have room for PERSISTENCE_DATABASE_NAME_MAX
    // characters and a null.
    return ok(self->odbcDriver.bindParameterFcn(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                                                SQL_VARCHAR, PERSISTENCE_DATABASE_NAME_MAX, 0, text,
                                                PERSISTENCE_DATABASE_NAME_MAX + 1, &self->_nts));
}

bool bindGuid(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT number,
              DDS_GUID_t *guid) {
    // Parameters use _sizeGuidBP and columns _sizeGuidBC. A fetch writes to its indicator, for
    // example SQL_NULL_DATA for a NULL column; with one shared variable the next insert would then
    // send a NULL GUID.
    return ok(self->odbcDriver.bindParameterFcn(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY,
                                                SQL_BINARY, 16, 0, guid->value, 16,
                                                &self->_sizeGuidBP));
}

bool bindNumber(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT number,
                SQLSMALLINT cType, SQLSMALLINT sqlType, void *value, SQLLEN *indicator) {
    // A null `indicator` means that the value is present at each execution; a column that may be
    // NULL needs one, set to SQL_NULL_DATA for a NULL. The sizes are 0 because the C type fixes
    // them.
    return ok(self->odbcDriver.bindParameterFcn(stmt, number, SQL_PARAM_INPUT, cType, sqlType, 0, 0,
                                                value, 0, indicator));
}

bool bindBinary(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT number,
                unsigned char *bytes, SQLLEN capacity, SQLLEN *length) {
    // `length` is read at execution, so the number of bytes sent may differ from row to row
    // without binding again; it must not exceed `capacity`.
    return ok(self->odbcDriver.bindParameterFcn(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY,
                                                SQL_VARBINARY, static_cast<SQLULEN>(capacity), 0,
                                                bytes, capacity, length));
}

/* keyed_topic, the two GUIDs, the size, type_code and type_object from `first` on: the order in
 * which the insert and the update name them. */
bool bindTopicValues(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT first) {
    // Takes six consecutive numbers: 5 to 10 in the insert, called with 5, and 1 to 6 in the
    // update, called with 1.
    PERSISTENCEDatabaseTsInfo &row = self->_tsInfo;
    return bindNumber(self, stmt, first, SQL_C_STINYINT, SQL_TINYINT, &row.keyedTopic, nullptr) &&
           bindGuid(self, stmt, first + 1, &row.dwVirtualGuid) &&
           bindGuid(self, stmt, first + 2, &row.drVirtualGuid) &&
           bindNumber(self, stmt, first + 3, SQL_C_SLONG, SQL_INTEGER, &row.maxSampleSerializedSize,
                      nullptr) &&
           bindBinary(self, stmt, first + 4, row.typeCode, row.typeCodeCapacity,
                      &row.typeCodeLength) &&
           bindBinary(self, stmt, first + 5, row.typeObject, row.typeObjectCapacity,
                      &row.typeObjectLength);
}

/* The six qos_ columns from `first` on, each with its NULL indicator. */
bool bindQosValues(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT first) {
    // Takes six consecutive numbers as well: 12 to 17 in the insert and 7 to 12 in the update.
    PERSISTENCEDatabaseTsInfo &row = self->_tsInfo;
    DDS_DurabilityServiceQosPolicy &qos = row.durabilityServiceQos;
    SQLLEN *nulls = row.durabilityServiceQosNullValues;
    /* The history kind is an enum of the size of a 32-bit integer. */
    static_assert(sizeof(qos.history_kind) == sizeof(DDS_Long));
    // The order is that of the columns and also of the indicators, so nulls[1] belongs to the
    // history depth. The select binds the same indicators in the same order.
    void *values[] = {&qos.history_kind, &qos.history_depth, &qos.max_samples, &qos.max_instances,
                      &qos.max_samples_per_instance};
    for (SQLUSMALLINT i = 0; i < 5; ++i) {
        if (!bindNumber(self, stmt, first + i, SQL_C_SLONG, SQL_INTEGER, values[i], &nulls[i])) {
            return false;
        }
    }
    // The cleanup delay is apart from the loop because it is a 64-bit value, kept outside the QoS
    // structure.
    return bindNumber(self, stmt, first + 5, SQL_C_SBIGINT, SQL_BIGINT, &row.service_cleanup_delay,
                      &nulls[5]);
}

/* Prepares `stmt` with the SQL of `format` on `table`, once `bind` has bound its parameters and
 * columns; the driver's message is logged when a step fails. */
template <typename Bind>
bool prepare(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, const char *format, const char *table,
             Bind bind) {
    // The text may be local, since the driver does not need it after the prepare call, unlike the
    // bound variables. `format` must contain exactly one %s, for the table.
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (!PERSISTENCEDatabaseManager_formatSql(sql, format, table) || !bind() ||
        !ok(self->odbcDriver.prepareFcn(stmt, (SQLCHAR *)sql, SQL_NTS))) {
        PERSISTENCEDatabaseManager_logOdbcError(self, stmt);
        return false;
    }
    return true;
}

bool bindColumn(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT number,
                SQLSMALLINT cType, void *value, SQLLEN capacity, SQLLEN *indicator) {
    // For the fixed-size number types the callers pass a capacity of 0, as the C type determines
    // how much is written.
    return ok(self->odbcDriver.bindColFcn(stmt, number, cType, value, capacity, indicator));
}

/* The persisted-topic select's result columns, in its column order. */
bool bindTsInfoColumns(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    // The columns are written into the same record that the insert and update read their
    // parameters from. Fetching a row therefore replaces the values a following insert or update
    // would send; fill the record after the last fetch.
    PERSISTENCEDatabaseTsInfo &row = self->_tsInfo;
    DDS_DurabilityServiceQosPolicy &qos = row.durabilityServiceQos;
    SQLLEN *nulls = row.durabilityServiceQosNullValues;
    return bindColumn(self, stmt, 1, SQL_C_CHAR, row.topicName, sizeof(row.topicName),
                      &self->_columnLength[0]) &&
           bindColumn(self, stmt, 2, SQL_C_CHAR, row.typeName, sizeof(row.typeName),
                      &self->_columnLength[1]) &&
           bindColumn(self, stmt, 3, SQL_C_STINYINT, &row.keyedTopic, 0, nullptr) &&
           bindColumn(self, stmt, 4, SQL_C_BINARY, row.dwVirtualGuid.value, 16,
                      &self->_sizeGuidBC) &&
           bindColumn(self, stmt, 5, SQL_C_BINARY, row.drVirtualGuid.value, 16,
                      &self->_sizeGuidBC) &&
           bindColumn(self, stmt, 6, SQL_C_SLONG, &row.maxSampleSerializedSize, 0, nullptr) &&
           bindColumn(self, stmt, 7, SQL_C_BINARY, row.typeCode, row.typeCodeCapacity,
                      &row.typeCodeLength) &&
           bindColumn(self, stmt, 8, SQL_C_BINARY, row.typeObject, row.typeObjectCapacity,
                      &row.typeObjectLength) &&
           bindColumn(self, stmt, 9, SQL_C_SBIGINT, &row._cxx_typeid, 0, nullptr) &&
           bindColumn(self, stmt, 10, SQL_C_SLONG, &qos.history_kind, 0, &nulls[0]) &&
           bindColumn(self, stmt, 11, SQL_C_SLONG, &qos.history_depth, 0, &nulls[1]) &&
           bindColumn(self, stmt, 12, SQL_C_SLONG, &qos.max_samples, 0, &nulls[2]) &&
           bindColumn(self, stmt, 13, SQL_C_SLONG, &qos.max_instances, 0, &nulls[3]) &&
           bindColumn(self, stmt, 14, SQL_C_SLONG, &qos.max_samples_per_instance, 0, &nulls[4]) &&
           bindColumn(self, stmt, 15, SQL_C_SBIGINT, &row.service_cleanup_delay, 0, &nulls[5]);
}

} // namespace

// Binds the six topic values of the insert and the update again. ODBC keeps the addresses and
// capacities of the last binding, so after typeCode or typeObject has been pointed at another
// buffer the statements would read the former one until this is called. The select is not touched:
// its fetches go on writing to the buffers bound when it was prepared.
extern "C" int PERSISTENCEDatabaseManager_bindTsInfoValues(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (!bindTopicValues(self, self->_hStmtInsertTsInfo, 5) ||
        !bindTopicValues(self, self->_hStmtUpdateTsInfo, 1)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "bind persisted topic row");
        return 0;
    }
    return 1;
}

namespace {

bool prepareTsInfoStatements(PERSISTENCEDatabaseManager *self) {
    // The handles must be allocated by now; prepareRowStatements sees to that.
    PERSISTENCEDatabaseTsInfo &row = self->_tsInfo;
    const char *table = PERSISTENCE_DATABASE_GROUP_INFO_TABLE;
    SQLHSTMT select = self->_hStmtSelectTsInfo;
    SQLHSTMT insert = self->_hStmtInsertTsInfo;
    SQLHSTMT update = self->_hStmtUpdateTsInfo;
    return prepare(self, select, kSelectTsInfo, table,
                   [&] {
                       return bindText(self, select, 1, row.participantName) &&
                              bindText(self, select, 2, row.topicSetName) &&
                              bindTsInfoColumns(self, select);
                   }) &&
           prepare(self, insert, kInsertTsInfo, table,
                   [&] {
                       // Numbers 1 to 4 are the names, 5 to 10 the topic values, 11 the type id
                       // and 12 to 17 the QoS, which makes the 17 markers of the insert.
                       return bindText(self, insert, 1, row.participantName) &&
                              bindText(self, insert, 2, row.topicSetName) &&
                              bindText(self, insert, 3, row.topicName) &&
                              bindText(self, insert, 4, row.typeName) &&
                              bindTopicValues(self, insert, 5) &&
                              bindNumber(self, insert, 11, SQL_C_SBIGINT, SQL_BIGINT,
                                         &row._cxx_typeid, nullptr) &&
                              bindQosValues(self, insert, 12);
                   }) &&
           prepare(self, update, kUpdateTsInfo, table, [&] {
               // In the update the topic values take 1 to 6 and the QoS 7 to 12; the key follows
               // with 13 to 17.
               return bindTopicValues(self, update, 1) && bindQosValues(self, update, 7) &&
                      bindText(self, update, 13, row.participantName) &&
                      bindText(self, update, 14, row.topicSetName) &&
                      bindText(self, update, 15, row.topicName) &&
                      bindText(self, update, 16, row.typeName) &&
                      bindNumber(self, update, 17, SQL_C_SBIGINT, SQL_BIGINT, &row._cxx_typeid,
                                 nullptr);
           });
}

/* A durable-subscription row's values in insert order from `first` on; the update names the
 * same ones, then its key. */
bool bindDurSubValues(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT first) {
    // Takes seven consecutive numbers: 3 to 9 in the insert, after the key, and 1 to 7 in the
    // update, before it.
    PERSISTENCEDatabaseDurSubInfo &row = self->_durSubInfo;
    return bindText(self, stmt, first, row.name) &&
           bindText(self, stmt, first + 1, row.topicName) &&
           bindNumber(self, stmt, first + 2, SQL_C_SLONG, SQL_INTEGER, &row.quorum, nullptr) &&
           bindNumber(self, stmt, first + 3, SQL_C_SBIGINT, SQL_BIGINT, &row.ts, nullptr) &&
           bindGuid(self, stmt, first + 4, &row.writerGuid) &&
           bindNumber(self, stmt, first + 5, SQL_C_SBIGINT, SQL_BIGINT, &row.sn, nullptr) &&
           bindNumber(self, stmt, first + 6, SQL_C_SLONG, SQL_INTEGER, &row.isDeleted, nullptr);
}

/* The key of a durable-subscription row: the participant name, then the instance handle. */
bool bindDurSubKey(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt, SQLUSMALLINT first) {
    // Starts at 1 in the insert and the look-up, but at 8 in the update, whose key stands in the
    // WHERE clause after the seven new values.
    PERSISTENCEDatabaseDurSubInfo &row = self->_durSubInfo;
    return bindText(self, stmt, first, row.participantName) &&
           bindGuid(self, stmt, first + 1, &row.instanceHandle);
}

bool prepareDurSubStatements(PERSISTENCEDatabaseManager *self) {
    PERSISTENCEDatabaseDurSubInfo &row = self->_durSubInfo;
    const char *table = PERSISTENCE_DATABASE_DUR_SUB_INFO_TABLE;
    SQLHSTMT select = self->_hStmtSelectDurSubInfo;
    SQLHSTMT insert = self->_hStmtInsertDurSubInfo;
    SQLHSTMT update = self->_hStmtUpdateDurSubInfo;
    SQLHSTMT lookUp = self->_hStmtSelectWHandleDurSubInfo;
    /* The name, topic name and deletion flag are columns of both selects. */
    const auto bindNames = [&](SQLHSTMT stmt, SQLUSMALLINT isDeletedColumn) {
        // The deletion flag is column 7 of the full select and column 3 of the look-up, hence the
        // argument. Both write to the same record and lengths, so a look-up overwrites the name,
        // topic name and flag of a row fetched before. The first two lengths are shared with the
        // persisted-topic select as well.
        return bindColumn(self, stmt, 1, SQL_C_CHAR, row.name, sizeof(row.name),
                          &self->_columnLength[0]) &&
               bindColumn(self, stmt, 2, SQL_C_CHAR, row.topicName, sizeof(row.topicName),
                          &self->_columnLength[1]) &&
               bindColumn(self, stmt, isDeletedColumn, SQL_C_SLONG, &row.isDeleted, 0,
                          &self->_columnLength[3]);
    };
    return prepare(self, select, kSelectDurSubInfo, table,
                   [&] {
                       // The select has one parameter, the participant, and returns all of its
                       // subscriptions; the eight columns are bound by their position in
                       // kSelectDurSubInfo.
                       return bindText(self, select, 1, row.participantName) &&
                              bindNames(select, 7) &&
                              bindColumn(self, select, 3, SQL_C_SLONG, &row.quorum, 0,
                                         &self->_columnLength[2]) &&
                              bindColumn(self, select, 4, SQL_C_SBIGINT, &row.ts, 0, nullptr) &&
                              bindColumn(self, select, 5, SQL_C_BINARY, row.writerGuid.value, 16,
                                         &self->_sizeGuidBC) &&
                              bindColumn(self, select, 6, SQL_C_SBIGINT, &row.sn, 0, nullptr) &&
                              bindColumn(self, select, 8, SQL_C_BINARY, row.instanceHandle.value,
                                         16, nullptr);
                   }) &&
           prepare(self, insert, kInsertDurSubInfo, table,
                   [&] {
                       return bindDurSubKey(self, insert, 1) && bindDurSubValues(self, insert, 3);
                   }) &&
           prepare(self, update, kUpdateDurSubInfo, table,
                   [&] {
                       return bindDurSubValues(self, update, 1) && bindDurSubKey(self, update, 8);
                   }) &&
           prepare(self, lookUp, kSelectWHandleDurSubInfo, table,
                   [&] { return bindDurSubKey(self, lookUp, 1) && bindNames(lookUp, 3); });
}

void freeStatement(const DLDRIVEROdbc &odbc, SQLHSTMT &stmt) {
    // Testing for null and resetting the handle lets finalize run over statements that were not
    // allocated, and keeps a handle from being dropped twice.
    if (stmt != SQL_NULL_HSTMT) {
        odbc.freeStmtFcn(stmt, SQL_DROP);
        stmt = SQL_NULL_HSTMT;
    }
}

/* A storage without a <filesystem> element has no connection string to open. */
bool checkStorage(const PERSISTENCECfgFileDatabaseCx *cfg) {
    if (cfg->dsn == nullptr || cfg->directory == nullptr || cfg->filePrefix == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INVALID_s,
                                 "storage configuration: no filesystem settings");
        return false;
    }
    // The length becomes both a buffer size and a column width, so 0, which would leave no room
    // for a type object, is refused along with values above the maximum.
    if (cfg->typeObjectMaxSerializedLength == 0 ||
        cfg->typeObjectMaxSerializedLength >
            PERSISTENCE_CFG_TYPE_OBJECT_MAX_SERIALIZED_LENGTH_MAX) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INVALID_s,
                                 "storage configuration: type_object_max_serialized_length");
        return false;
    }
    return true;
}

/* The persisted-topic row's own buffers for the type bytes a fetch or a copy brings. */
bool allocateTypeBuffers(PERSISTENCEDatabaseManager *self) {
    PERSISTENCEDatabaseTsInfo &row = self->_tsInfo;
    /* aligned_alloc takes whole multiples of the alignment. */
    size_t typeObjectBytes = 0;
    // With 8-byte alignment a configured length of 1001 is allocated as 1008 bytes. The rounding
    // is checked and can fail, which is treated as an invalid configuration.
    if (!PERSISTENCECfgNumber_roundUp<size_t>(self->typeObjectMaxSerializedLength, 8,
                                              &typeObjectBytes)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INVALID_s,
                                 "storage configuration: type_object_max_serialized_length");
        return false;
    }
    row.typeObject = static_cast<unsigned char *>(std::aligned_alloc(8, typeObjectBytes));
    if (row.typeObject == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "type object buffer");
        return false;
    }
    // The capacity is the configured length, not the rounded one, so it agrees with the width
    // createTables gives the column.
    row.typeObjectCapacity = self->typeObjectMaxSerializedLength;
    row.typeCode =
        static_cast<unsigned char *>(std::aligned_alloc(8, PERSISTENCE_DATABASE_TYPE_CODE_MAX));
    // The type object buffer is already stored in the record, so finalize frees it when this
    // second allocation fails.
    if (row.typeCode == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "type code buffer");
        return false;
    }
    row.typeCodeCapacity = PERSISTENCE_DATABASE_TYPE_CODE_MAX;
    return true;
}

/* Loads the driver and allocates the environment and the manager's connection. */
bool openDriver(PERSISTENCEDatabaseManager *self) {
    DLDRIVEROdbc &odbc = self->odbcDriver;
    if (!DLDRIVEROdbc_load(&odbc)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "cannot load the SQLite ODBC driver");
        return false;
    }
    // Keeps the address of the driver table inside this manager as text. It is valid only as long
    // as the manager exists and is not moved.
    std::snprintf(self->odbcDriverPtrStr, sizeof(self->odbcDriverPtrStr), "%p",
                  static_cast<void *>(&odbc));
    if (odbc.setAllocatorFcn(nullptr) > SQL_SUCCESS_WITH_INFO) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "error setting Osapi allocators");
        return false;
    }
    // Without an environment there is no handle to ask for a driver message, so failures up to
    // here are logged with fixed texts.
    if (!ok(odbc.allocEnvFcn(&self->hEnv))) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "error initializing ODBC ENV");
        return false;
    }
    // A connection is allocated from an environment, so this comes second and finalize frees the
    // two in reverse.
    if (!ok(odbc.allocConnectFcn(self->hEnv, &self->_hDbc))) {
        PERSISTENCEDatabaseManager_logOdbcError(self, SQL_NULL_HSTMT);
        return false;
    }
    return true;
}

/* Holds the storage of `cfg` for this manager alone: an exclusive lock on its group-information
 * file (a lock of its own kind, apart from SQLite's). Two services on one storage write the same
 * history files, which then hold samples twice, out of order or not at all. */
bool lockStorage(PERSISTENCEDatabaseManager *self, const PERSISTENCECfgFileDatabaseCx *cfg) {
    char file[kConnectionStringMax];
    const int length = std::snprintf(file, sizeof(file), "%s%s%sGroupInfo.db", cfg->directory,
                                     cfg->directory[0] != '\0' ? "/" : "", cfg->filePrefix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(file)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s, "file name too long");
        return false;
    }
    // O_CREAT makes the lock work on a new storage, and SQLite accepts the resulting empty file as
    // an empty database. O_CLOEXEC keeps a program started by the service from inheriting the
    // descriptor, and with it the lock.
    const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_ss, "cannot open the storage ", file);
        return false;
    }
    // LOCK_NB makes the call return at once instead of waiting for the other service to end. The
    // lock belongs to this open of the file, so a second manager in the same process is refused
    // too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before the close, which may itself change errno.
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        PERSISTENCELog_exception(
            SUBMODULE, QEL_LOG_ANY_ss,
            taken ? "Database is already in use by another persistence service (two services "
                    "never share one storage: give each its own <directory> or <file_prefix>): "
                  : "cannot lock the storage ",
            file);
        return false;
    }
    // The descriptor stays open for the manager's lifetime, because closing it gives up the lock.
    self->_storageLockFd = fd;
    return true;
}

/* The connection string of "<directory>[/]<prefix>GroupInfo.db", the directory being there. */
bool formatConnectionString(char (&connectionString)[kConnectionStringMax],
                            const PERSISTENCECfgFileDatabaseCx *cfg) {
    // SQLite does not create missing directories, so the check gives a clear message in place of a
    // failed open. An empty directory setting means the working directory and needs no check.
    if (cfg->directory[0] != '\0') {
        struct stat status;
        if (stat(cfg->directory, &status) != 0) {
            PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_STORAGE_DIRECTORY_MISSING_s,
                                     cfg->directory);
            return false;
        }
    }
    // With dsn "DSN=x", directory "/data" and prefix "p_" this gives
    // "DSN=x;Database=/data/p_GroupInfo.db". The part after "Database=" must be the path that
    // lockStorage locks, or the lock would guard another file.
    const int length = std::snprintf(connectionString, sizeof(connectionString),
                                     "%s;Database=%s%s%sGroupInfo.db", cfg->dsn, cfg->directory,
                                     cfg->directory[0] != '\0' ? "/" : "", cfg->filePrefix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(connectionString)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "connection string too long");
        return false;
    }
    return true;
}

/* Creates the tables that are missing; what they hold is left to the service's start. */
bool prepareTables(PERSISTENCEDatabaseManager *self) {
    PERSISTENCEDatabaseStatement work(self);
    return work.get() != SQL_NULL_HSTMT && createTables(self, work.get());
}

bool prepareRowStatements(PERSISTENCEDatabaseManager *self) {
    // All seven handles are allocated before the first one is bound. If an allocation fails the
    // later handles are still null from the clearing in initialize, and finalize skips them.
    for (SQLHSTMT *stmt :
         {&self->_hStmtSelectTsInfo, &self->_hStmtInsertTsInfo, &self->_hStmtUpdateTsInfo,
          &self->_hStmtSelectDurSubInfo, &self->_hStmtInsertDurSubInfo,
          &self->_hStmtUpdateDurSubInfo, &self->_hStmtSelectWHandleDurSubInfo}) {
        if (!ok(self->odbcDriver.allocStmtFcn(self->_hDbc, stmt))) {
            PERSISTENCEDatabaseManager_logOdbcError(self, SQL_NULL_HSTMT);
            return false;
        }
    }
    return prepareTsInfoStatements(self) && prepareDurSubStatements(self);
}

/* The steps of initialize after the record is cleared; what a failed step leaves is released by
 * finalize. */
bool open(PERSISTENCEDatabaseManager *self, const PERSISTENCECfgFileDatabaseCx *cfg) {
    if (!checkStorage(cfg)) {
        return false;
    }
    // Copied first, because allocateTypeBuffers and createTables take the length from the manager.
    self->typeObjectMaxSerializedLength = cfg->typeObjectMaxSerializedLength;
    if (!allocateTypeBuffers(self)) {
        return false;
    }
    // SQLite accepts this setting only before it is initialized, so it comes ahead of loading the
    // driver and connecting. The result is ignored: if SQLite is already running in this process,
    // errors are just not logged this way.
    if (std::getenv("QEL_SQLITE3_LOG_ERRORS") != nullptr) {
        (void)sqlite3_config(SQLITE_CONFIG_LOG, logSqliteError, nullptr);
    }
    char connectionString[kConnectionStringMax];
    // The directory is checked before the lock, so a missing one is reported as such and not as a
    // file that cannot be opened. The lock in turn precedes the connection, so the tables of a
    // storage in use are not touched.
    if (!openDriver(self) || !formatConnectionString(connectionString, cfg) ||
        !lockStorage(self, cfg)) {
        return false;
    }
    if (!ok(connectTo(self, self->_hDbc, connectionString))) {
        PERSISTENCEDatabaseManager_logOdbcError(self, SQL_NULL_HSTMT);
        return false;
    }
    // Tells finalize to disconnect before it frees the connection; a failure before this point
    // leaves nothing to disconnect.
    self->_connected = 1;
    // The tables must exist before the row statements are prepared, as SQLite looks up table and
    // column names while preparing.
    return prepareTables(self) && prepareRowStatements(self);
}

} // namespace

bool PERSISTENCEDatabaseConnection::connect(const char *connectionString) {
    const DLDRIVEROdbc &odbc = manager_->odbcDriver;
    // The environment is the one openDriver allocated, so the manager's driver must have been
    // opened before a second connection is made.
    if (!ok(odbc.allocConnectFcn(manager_->hEnv, &dbc_)) ||
        !ok(connectTo(manager_, dbc_, connectionString))) {
        PERSISTENCEDatabaseManager_logOdbcError(manager_, SQL_NULL_HSTMT);
        return false;
    }
    // Set after both steps have succeeded, so an allocated but unconnected handle can be told from
    // a connected one.
    connected_ = true;
    return true;
}

extern "C" {

// `sql` must have room for PERSISTENCE_DATABASE_SQL_MAX bytes, as the pointer carries no size. The
// arguments are inserted without any quoting; the callers here pass table names, numbers and
// column types this way and send names and GUIDs through `?` markers.
int PERSISTENCEDatabaseManager_formatSql(char *sql, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(sql, PERSISTENCE_DATABASE_SQL_MAX, format, args);
    va_end(args);
    // A length equal to the maximum is already too long, since the null needs the last byte. A cut
    // statement is refused, because it might still be valid SQL with a different meaning, such as
    // a deletion without its WHERE clause.
    if (length < 0 || length >= PERSISTENCE_DATABASE_SQL_MAX) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_SQL_STATEMENT_TOO_LONG);
        return 0;
    }
    return 1;
}

void PERSISTENCEDatabaseManager_logOdbcError(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    // `stmt` is SQL_NULL_HSTMT when the failed call concerned a connection or the allocation of a
    // statement.
    char message[1024];
    DLDRIVEROdbc_getErrorMessage(&self->odbcDriver, self->hEnv, self->_hDbc, stmt, message,
                                 sizeof(message));
    PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s, message);
}

void PERSISTENCE_guidToRtpsGuid(const DDS_GUID_t *guid, MIGRtpsGuid *rtpsGuid) {
    for (int i = 0; i < 4; ++i) {
        // Word i takes octets 4i to 4i+3, the first being the most significant: 01 02 03 04 gives
        // 0x01020304. Shifting, instead of copying memory, makes the result independent of the
        // machine's byte order.
        const DDS_Octet *octets = &guid->value[4 * i];
        rtpsGuid->value[i] = (static_cast<uint32_t>(octets[0]) << 24) |
                             (static_cast<uint32_t>(octets[1]) << 16) |
                             (static_cast<uint32_t>(octets[2]) << 8) | octets[3];
    }
}

int PERSISTENCEDatabaseManager_removeEarlierRun(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // With restore set the earlier data is wanted and stays. The flag makes further calls do
    // nothing, so the rows and files this run has written since are not deleted.
    if (self->cfgDbCx->restore || self->_earlierRunRemoved) {
        return 1;
    }
    char connectionString[kConnectionStringMax];
    // This statement is on the manager's own connection and empties the tables; cleanUp reads the
    // rows through a connection of its own.
    PERSISTENCEDatabaseStatement work(self);
    if (work.get() == SQL_NULL_HSTMT || !formatConnectionString(connectionString, self->cfgDbCx) ||
        !cleanUp(self, connectionString, work.get())) {
        return 0;
    }
    // Set after success only, so a failed removal can be tried again.
    self->_earlierRunRemoved = 1;
    return 1;
}

int PERSISTENCEDatabaseManager_initialize(PERSISTENCEDatabaseManager *self,
                                          PERSISTENCECfgFileDatabaseCx *cfgDbCx) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgDbCx, return 0);
    // A manager already initialized is kept as it is, and the configuration passed this time is
    // ignored. The mark is read before the memory is cleared, so a new record must not contain it
    // by chance.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    // Zeroed memory means null handles and buffers, which is how finalize recognizes the steps
    // that were not reached.
    std::memset(self, 0, sizeof(*self));
    // The mark is set before open, because finalize returns at once without it and a failed open
    // would then leak what it had acquired.
    self->_init = PERSISTENCE_INIT_MARK;
    // The pointer is kept and read again by later calls, so the configuration must outlive the
    // manager.
    self->cfgDbCx = cfgDbCx;
    self->_sizeGuidBP = 16;
    self->_sizeGuidBC = 16;
    self->_nts = SQL_NTS;
    // Zero is a valid descriptor, so after the clearing -1 has to mark that no file is open.
    self->_storageLockFd = -1;
    if (!open(self, cfgDbCx)) {
        PERSISTENCEDatabaseManager_finalize(self);
        return 0;
    }
    return 1;
}

void PERSISTENCEDatabaseManager_finalize(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return;
    }
    // From here a second call returns at once, while initialize may set the record up anew. The
    // service's lock row is not deleted here: unlockDatabase needs the connection and has to be
    // called before.
    self->_init = PERSISTENCE_FINALIZED_MARK;
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    // Statements go before their connection, and the connection before its environment, as ODBC
    // requires. The list also includes the lock update statement, which exists only once
    // updateDatabaseLock has run. If the driver was not loaded all handles are null, so none of
    // its functions is called.
    for (SQLHSTMT *stmt : {&self->_hStmtSelectTsInfo, &self->_hStmtInsertTsInfo,
                           &self->_hStmtUpdateTsInfo, &self->_hStmtSelectDurSubInfo,
                           &self->_hStmtInsertDurSubInfo, &self->_hStmtUpdateDurSubInfo,
                           &self->_hStmtSelectWHandleDurSubInfo, &self->_hStmtUpdateServiceLock}) {
        freeStatement(odbc, *stmt);
    }
    if (self->_hDbc != SQL_NULL_HDBC) {
        // A connection must be disconnected before it is freed; one that was allocated but did not
        // connect is just freed.
        if (self->_connected) {
            odbc.disconnectFcn(self->_hDbc);
            self->_connected = 0;
        }
        odbc.freeConnectFcn(self->_hDbc);
        self->_hDbc = SQL_NULL_HDBC;
    }
    if (self->hEnv != SQL_NULL_HENV) {
        odbc.freeEnvFcn(self->hEnv);
        self->hEnv = SQL_NULL_HENV;
    }
    /* Last: closing a descriptor of the file drops this process's SQLite locks on it. */
    if (self->_storageLockFd >= 0) {
        ::close(self->_storageLockFd);
        self->_storageLockFd = -1;
    }
    // The buffers are freed after the statements that were bound to them. Both pointers must be
    // ones that free accepts, so code that pointed them at other memory has to restore the
    // manager's own buffers first. A null pointer from an early failure does no harm.
    std::free(self->_tsInfo.typeObject);
    self->_tsInfo.typeObject = nullptr;
    std::free(self->_tsInfo.typeCode);
    self->_tsInfo.typeCode = nullptr;
}

PERSISTENCEDatabaseManager *PERSISTENCEDatabaseManager_new(PERSISTENCECfgFileDatabaseCx *cfgDbCx) {
    PERSISTENCELog_preconditionNull(SUBMODULE, cfgDbCx, return nullptr);
    // The configuration is handed on to initialize, so what is said there about its lifetime holds
    // here too.
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE), "database manager",
                                 PERSISTENCEDatabaseManager_initialize, cfgDbCx);
}

void PERSISTENCEDatabaseManager_delete(PERSISTENCEDatabaseManager *self) {
    // Release goes through finalize, so unlockDatabase must have been called earlier if the lock
    // row is to be removed.
    qel::osapi::deleteObject(PERSISTENCELog_path(SUBMODULE), self,
                             PERSISTENCEDatabaseManager_finalize);
}

} // extern "C"
