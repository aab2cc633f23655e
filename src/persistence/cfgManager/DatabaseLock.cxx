/* The service lock: a row (pid, host name, time) per running service in
 * PERSISTENCE_SERVICE_LOCK, so that two services never share one storage. */
#include "persistence/cfgManager/DatabaseManager.h"

#include "persistence/cfgManager/DatabaseHandles.h"

#include "osapi/Host.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

unsigned long long processId() {
    return static_cast<unsigned long long>(QELOsapiProcess_getId());
}

/* Reads the host name into the manager's buffer, bound as the lock statements' parameter. */
bool readHostName(PERSISTENCEDatabaseManager *self) {
    char name[1024] = {};
    if (!QELOsapiHost_getHostName(name, sizeof(name)) ||
        std::strlen(name) > PERSISTENCE_DATABASE_HOST_NAME_MAX) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_HOST_NAME_TOO_LONG_s, name);
        return false;
    }
    std::memcpy(self->_hostName, name, sizeof(self->_hostName));
    self->_hostNameLength = SQL_NTS;
    return true;
}

bool bindHostName(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    return self->odbcDriver.bindParameterFcn(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                             PERSISTENCE_DATABASE_HOST_NAME_MAX, 0, self->_hostName,
                                             sizeof(self->_hostName),
                                             &self->_hostNameLength) == SQL_SUCCESS;
}

/* The statement on this process's lock row: `format` with the lock table and the process id,
 * the host name read for its one parameter. */
bool lockRowSql(PERSISTENCEDatabaseManager *self, char (&sql)[PERSISTENCE_DATABASE_SQL_MAX],
                const char *format) {
    return readHostName(self) &&
           PERSISTENCEDatabaseManager_formatSql(
               sql, format, PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE, processId());
}

} // namespace

extern "C" {

int PERSISTENCEDatabaseManager_createServiceTable(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (!PERSISTENCEDatabaseManager_formatSql(
            sql,
            "CREATE TABLE IF NOT EXISTS  %s (pid INTEGER, hostname VARCHAR(%d), "
            "timestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(pid, hostname))",
            PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE, PERSISTENCE_DATABASE_HOST_NAME_MAX)) {
        return 0;
    }
    PERSISTENCEDatabaseStatement stmt(self);
    if (stmt.get() == SQL_NULL_HSTMT) {
        return 0;
    }
    if (self->odbcDriver.execDirectFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) != SQL_SUCCESS) {
        return stmt.fail();
    }
    return 1;
}

int PERSISTENCEDatabaseManager_isDatabaseLocked(PERSISTENCEDatabaseManager *self,
                                                DDS_UnsignedLong maxAgeSec) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (!PERSISTENCEDatabaseManager_formatSql(
            sql, "SELECT count(*) FROM %s WHERE timestamp > datetime('now', '-%u seconds')",
            PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE, static_cast<unsigned>(maxAgeSec))) {
        return 0;
    }
    PERSISTENCEDatabaseStatement stmt(self);
    if (stmt.get() == SQL_NULL_HSTMT) {
        return 0;
    }
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    SQLINTEGER count = 0;
    SQLLEN countLength = 0;
    if (odbc.execDirectFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) != SQL_SUCCESS ||
        odbc.bindColFcn(stmt.get(), 1, SQL_C_SLONG, &count, 0, &countLength) != SQL_SUCCESS ||
        odbc.fetchFcn(stmt.get()) != SQL_SUCCESS) {
        return stmt.fail();
    }
    return count > 0 ? 1 : 0;
}

int PERSISTENCEDatabaseManager_lockDatabase(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCEDatabaseStatement stmt(self);
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (stmt.get() == SQL_NULL_HSTMT ||
        !lockRowSql(self, sql,
                    "INSERT INTO %s (pid, hostname, timestamp)VALUES (%llu, ?, "
                    "CURRENT_TIMESTAMP)")) {
        return 0;
    }
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    if (odbc.prepareFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) != SQL_SUCCESS ||
        !bindHostName(self, stmt.get()) || odbc.executeFcn(stmt.get()) != SQL_SUCCESS) {
        return stmt.fail();
    }
    return 1;
}

int PERSISTENCEDatabaseManager_updateDatabaseLock(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    if (self->_hStmtUpdateServiceLock == SQL_NULL_HSTMT) {
        char sql[PERSISTENCE_DATABASE_SQL_MAX];
        if (!PERSISTENCEDatabaseManager_formatSql(
                sql,
                "UPDATE %s SET timestamp = CURRENT_TIMESTAMP WHERE pid = %llu AND "
                "hostname = ?",
                PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE, processId())) {
            return 0;
        }
        if (odbc.allocStmtFcn(self->_hDbc, &self->_hStmtUpdateServiceLock) != SQL_SUCCESS) {
            self->_hStmtUpdateServiceLock = SQL_NULL_HSTMT;
            PERSISTENCEDatabaseManager_logOdbcError(self, SQL_NULL_HSTMT);
            return 0;
        }
        if (odbc.prepareFcn(self->_hStmtUpdateServiceLock, (SQLCHAR *)sql, SQL_NTS) !=
            SQL_SUCCESS) {
            PERSISTENCEDatabaseManager_logOdbcError(self, self->_hStmtUpdateServiceLock);
            odbc.freeStmtFcn(self->_hStmtUpdateServiceLock, SQL_DROP);
            self->_hStmtUpdateServiceLock = SQL_NULL_HSTMT;
            return 0;
        }
    }
    if (!readHostName(self)) {
        return 0;
    }
    if (!bindHostName(self, self->_hStmtUpdateServiceLock) ||
        odbc.executeFcn(self->_hStmtUpdateServiceLock) != SQL_SUCCESS) {
        PERSISTENCEDatabaseManager_logOdbcError(self, self->_hStmtUpdateServiceLock);
        return 0;
    }
    return 1;
}

int PERSISTENCEDatabaseManager_unlockDatabase(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCEDatabaseStatement stmt(self);
    /* Only this process's row on this host: the rows of other services on the same storage
     * are theirs to remove. */
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (stmt.get() == SQL_NULL_HSTMT ||
        !lockRowSql(self, sql, "DELETE FROM %s WHERE pid = %llu AND hostname = ?")) {
        return 0;
    }
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    if (odbc.prepareFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) != SQL_SUCCESS ||
        !bindHostName(self, stmt.get())) {
        return 0;
    }
    const SQLRETURN rc = odbc.executeFcn(stmt.get());
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? 1 : 0;
}

} // extern "C"
