/* The service lock: a row (pid, host name, time) per running service in
 * PERSISTENCE_SERVICE_LOCK, so that two services never share one storage. */
#include "persistence/cfgManager/DatabaseManager.h"

#include "persistence/cfgManager/DatabaseHandles.h"

#include "osapi/Host.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// The id is widened to unsigned long long, the type that the %llu formats below print and that the
// ids read back from the table are compared in.
unsigned long long processId() {
    return static_cast<unsigned long long>(QELOsapiProcess_getId());
}

/* The rows this process holds: a row of its own process id that no service of it holds was left
 * by an earlier process that had the same id (a container's services start with the same ids). */
std::atomic<int> g_rowsHeld{0};

// Tells whether the row of `pid` may be deleted; it makes sense for rows of this host only, since
// a process id says nothing about another machine. Example: a restarted container runs as pid 7
// and finds a row (7, its host). With g_rowsHeld at 0 the row is a leftover, although a process 7
// is running; after lockDatabase has raised the count to 1 the same row is in use.
bool leftByAProcessGone(unsigned long long pid) {
    return pid == processId() ? g_rowsHeld.load() == 0 : !QELOsapiProcess_isRunning(pid);
}

/* Reads the host name into the manager's buffer, bound as the lock statements' parameter. */
bool readHostName(PERSISTENCEDatabaseManager *self) {
    char name[1024] = {};
    // An overlong name is refused instead of cut: two hosts whose names differ only in the cut
    // part would share one key and remove each other's rows.
    if (!QELOsapiHost_getHostName(name, sizeof(name)) ||
        std::strlen(name) > PERSISTENCE_DATABASE_HOST_NAME_MAX) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_HOST_NAME_TOO_LONG_s, name);
        return false;
    }
    // The name goes into the manager and not into a local, because ODBC keeps the address given at
    // binding and reads the bytes when the statement is executed.
    std::memcpy(self->_hostName, name, sizeof(self->_hostName));
    self->_hostNameLength = SQL_NTS;
    return true;
}

// Binds the address of the manager's buffer to marker 1, so every statement used with it must have
// the host name as its first `?`. The buffer has to be filled by readHostName before the
// execution, not necessarily before this call.
bool bindHostName(PERSISTENCEDatabaseManager *self, SQLHSTMT stmt) {
    return self->odbcDriver.bindParameterFcn(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                             PERSISTENCE_DATABASE_HOST_NAME_MAX, 0, self->_hostName,
                                             sizeof(self->_hostName),
                                             &self->_hostNameLength) == SQL_SUCCESS;
}

/* The statement on the lock row of process `pid` on this host: `format` with the lock table and
 * the process id, the host name read for its one parameter. */
bool lockRowSql(PERSISTENCEDatabaseManager *self, char (&sql)[PERSISTENCE_DATABASE_SQL_MAX],
                const char *format, unsigned long long pid = processId()) {
    // `format` must take a %s for the table and then a %llu for the process id, in that order;
    // formatSql cannot check its arguments against the format.
    return readHostName(self) && PERSISTENCEDatabaseManager_formatSql(
                                     sql, format, PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE, pid);
}

/* Runs a statement on the lock row of `pid` on this host; whether it succeeded. */
bool executeOnLockRow(PERSISTENCEDatabaseManager *self, const char *format,
                      unsigned long long pid = processId()) {
    PERSISTENCEDatabaseStatement stmt(self);
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    // The statement handle is tested first, and lockRowSql also fills the host name buffer that
    // bindHostName passes on below. The insert and both deletions of lock rows run through here,
    // differing only in their format and pid.
    if (stmt.get() == SQL_NULL_HSTMT || !lockRowSql(self, sql, format, pid)) {
        return false;
    }
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    if (odbc.prepareFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) != SQL_SUCCESS ||
        !bindHostName(self, stmt.get())) {
        stmt.fail();
        return false;
    }
    /* A deletion that found no row has nothing to do. */
    const SQLRETURN rc = odbc.executeFcn(stmt.get());
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        stmt.fail();
        return false;
    }
    return true;
}

/* The process ids of this host's rows, into `pids`. */
bool readThisHostsRows(PERSISTENCEDatabaseManager *self, std::vector<unsigned long long> &pids) {
    PERSISTENCEDatabaseStatement stmt(self);
    char sql[PERSISTENCE_DATABASE_SQL_MAX];
    if (stmt.get() == SQL_NULL_HSTMT || !readHostName(self) ||
        !PERSISTENCEDatabaseManager_formatSql(sql, "SELECT pid FROM %s WHERE hostname = ?",
                                              PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE)) {
        return false;
    }
    const DLDRIVEROdbc &odbc = self->odbcDriver;
    SQLBIGINT pid = 0;
    SQLLEN pidLength = 0;
    // The column may be bound after the execution because ODBC writes to it at the fetch. Each
    // fetch then overwrites `pid` and `pidLength`, so the loop copies the value out before the
    // next one.
    if (odbc.prepareFcn(stmt.get(), (SQLCHAR *)sql, SQL_NTS) != SQL_SUCCESS ||
        !bindHostName(self, stmt.get()) || odbc.executeFcn(stmt.get()) != SQL_SUCCESS ||
        odbc.bindColFcn(stmt.get(), 1, SQL_C_SBIGINT, &pid, 0, &pidLength) != SQL_SUCCESS) {
        stmt.fail();
        return false;
    }
    SQLRETURN rc;
    while ((rc = odbc.fetchFcn(stmt.get())) == SQL_SUCCESS) {
        // A NULL or non-positive value names no process. Converted to unsigned, -1 would become
        // 18446744073709551615 and be looked up as a process id.
        if (pidLength != SQL_NULL_DATA && pid > 0) {
            pids.push_back(static_cast<unsigned long long>(pid));
        }
    }
    if (rc != SQL_NO_DATA) {
        stmt.fail();
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// Runs at each opening of the storage through createTables, so an existing table and its rows must
// be left alone. The primary key (pid, hostname) allows one row per process and host; lockDatabase
// relies on it to fail on a second insert.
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

// Looks for a row of any host that was refreshed within the last `maxAgeSec` seconds. Both sides
// of the comparison are UTC text of the form YYYY-MM-DD HH:MM:SS, so text order is time order.
// With 30, a row stamped 12:00:00 counts at 12:00:20 (limit 11:59:50) but not at 12:00:30, where
// the two are equal. The caller's own fresh row counts too, so ask before lockDatabase.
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

// Deletes this host's rows whose process is gone. It has to run before lockDatabase: a leftover
// row with the same pid and host would make the insert break the primary key. All ids are read
// before the first deletion, so no row is deleted while the select is still being fetched.
int PERSISTENCEDatabaseManager_takeOverStaleLocks(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    std::vector<unsigned long long> pids;
    if (!readThisHostsRows(self, pids)) {
        return 0;
    }
    for (const unsigned long long pid : pids) {
        if (!leftByAProcessGone(pid)) {
            continue;
        }
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_STALE_LOCK_dss,
                                 static_cast<int>(pid), self->_hostName,
                                 PERSISTENCE_DATABASE_SERVICE_LOCK_TABLE);
        // The first deletion that fails ends the loop; rows deleted before it stay deleted, and a
        // repeated call finds just the remaining ones.
        if (!executeOnLockRow(self, "DELETE FROM %s WHERE pid = %llu AND hostname = ?", pid)) {
            return 0;
        }
    }
    return 1;
}

// The count goes up after the insert has succeeded, so a failed attempt does not make a leftover
// row with this pid look held. It is shared by all managers of the process.
int PERSISTENCEDatabaseManager_lockDatabase(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (!executeOnLockRow(self, "INSERT INTO %s (pid, hostname, timestamp)VALUES (%llu, ?, "
                                "CURRENT_TIMESTAMP)")) {
        return 0;
    }
    ++g_rowsHeld;
    return 1;
}

// Refreshes the time that isDatabaseLocked compares, so it must be called more often than the age
// used there. The statement is prepared on the first call and kept in the manager until finalize
// drops it.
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
            // The null handle makes the next call try the allocation again and keeps finalize from
            // dropping a handle that was not allocated.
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
    // Unlike executeOnLockRow, this accepts nothing but SQL_SUCCESS: a result of SQL_NO_DATA,
    // meaning that the row to refresh is gone, is reported as a failure.
    if (!bindHostName(self, self->_hStmtUpdateServiceLock) ||
        odbc.executeFcn(self->_hStmtUpdateServiceLock) != SQL_SUCCESS) {
        PERSISTENCEDatabaseManager_logOdbcError(self, self->_hStmtUpdateServiceLock);
        return 0;
    }
    return 1;
}

// Call it once for each lockDatabase that succeeded, and before finalize, as the deletion needs
// the connection. The count is lowered whatever the deletion returns; an unmatched call would take
// it from 0 to -1, and leftByAProcessGone tests for exactly 0.
int PERSISTENCEDatabaseManager_unlockDatabase(PERSISTENCEDatabaseManager *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    /* Only this process's row on this host: the rows of other services on the same storage
     * are theirs to remove. */
    --g_rowsHeld;
    return executeOnLockRow(self, "DELETE FROM %s WHERE pid = %llu AND hostname = ?") ? 1 : 0;
}

} // extern "C"
