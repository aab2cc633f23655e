// The reader state kept in a writer history's database (see odbc/HistoryStore.h).
#include "HistoryStoreImpl.hpp"
#include "OdbcLog.hpp"

#include "log/Log.h"

#include <algorithm>
#include <string>

namespace qel::odbc {

// The table is created before the statements that name it are prepared. Without `restore`, rows
// left from earlier are deleted. Parameters are bound here once by address: each later execute
// reads whatever the guid and sequence fields of the store then hold, so those fields must stay in
// place while the statements live.
bool openReaderState(QELOdbcHistoryStore *self, bool restore) {
    ReaderStateStatements &rs = self->readerState;
    const DLDRIVEROdbc *d = self->driver;
    const bool opened =
        execute(self, "CREATE TABLE IF NOT EXISTS WH_READER_STATE (virtual_guid BLOB NOT NULL, "
                      "first_seq INTEGER NOT NULL, last_seq INTEGER NOT NULL)") &&
        (restore || execute(self, "DELETE FROM WH_READER_STATE")) &&
        prepare(self, &rs.remove,
                (std::string(kKeptPrepared) + "DELETE FROM WH_READER_STATE WHERE virtual_guid=?")
                    .c_str()) &&
        prepare(self, &rs.insert,
                (std::string(kKeptPrepared) + "INSERT INTO WH_READER_STATE (virtual_guid, "
                                              "first_seq, last_seq) VALUES (?,?,?)")
                    .c_str());
    if (!opened)
        return false;
    if (bindGuid(d, rs.remove, 1, rs.guid, &rs.guidLength) &&
        bindGuid(d, rs.insert, 1, rs.guid, &rs.guidLength) &&
        ok(d->bindParameterFcn(rs.insert, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                               &rs.firstSeq, 0, nullptr)) &&
        ok(d->bindParameterFcn(rs.insert, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                               &rs.lastSeq, 0, nullptr)))
        return true;
    logFailure(self, rs.insert, "bind reader state");
    return false;
}

// Null handles are skipped, so a store with only one of the two statements prepared can be closed
// too.
void closeReaderState(QELOdbcHistoryStore *self) {
    for (SQLHSTMT stmt : {self->readerState.remove, self->readerState.insert})
        if (stmt != SQL_NULL_HSTMT)
            self->driver->freeStmtFcn(stmt, SQL_DROP);
}

} // namespace qel::odbc

using namespace qel::odbc;

extern "C" {

// Replaces all rows of one guid: the old ones are deleted, then one row is inserted per run, so
// runs 1-5 and 8-9 leave two rows and a count of 0 leaves none. A failure returns 0 without
// undoing the statements that already ran.
int QELOdbcHistoryStore_setReaderState(struct QELOdbcHistoryStore *self,
                                       const unsigned char *virtualGuid,
                                       const struct QELOdbcSeqRun *runs, int count) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE,
                        self == nullptr || virtualGuid == nullptr || count < 0 ||
                            (runs == nullptr && count > 0),
                        return 0);
    ReaderStateStatements &rs = self->readerState;
    // Both statements are bound to this buffer, so one copy serves the delete and every insert.
    std::copy(virtualGuid, virtualGuid + 16, rs.guid);
    // Set before the first execute, so it stays set even when a statement fails midway.
    self->pending = true;
    if (!ok(self->driver->executeFcn(rs.remove))) {
        logFailure(self, rs.remove, "delete reader state");
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        rs.firstSeq = runs[i].firstSeq;
        rs.lastSeq = runs[i].lastSeq;
        if (!ok(self->driver->executeFcn(rs.insert))) {
            logFailure(self, rs.insert, "insert reader state");
            return 0;
        }
    }
    return 1;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_readReaderState(struct QELOdbcHistoryStore *self,
                                        void (*onRun)(void *arg, const unsigned char *virtualGuid,
                                                      const struct QELOdbcSeqRun *run),
                                        void *arg) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self == nullptr || onRun == nullptr,
                        return 0);
    const DLDRIVEROdbc *d = self->driver;
    unsigned char guid[16] = {};
    QELOdbcSeqRun run = {};
    SQLLEN ind[3] = {};
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Rows come ordered by guid and then by first sequence number, so the runs of one guid arrive
    // together and ascending.
    bool done =
        prepare(self, &stmt,
                "SELECT virtual_guid, first_seq, last_seq FROM WH_READER_STATE ORDER BY 1, 2") &&
        ok(d->bindColFcn(stmt, 1, SQL_C_BINARY, guid, 16, &ind[0])) &&
        ok(d->bindColFcn(stmt, 2, SQL_C_SBIGINT, &run.firstSeq, 0, &ind[1])) &&
        ok(d->bindColFcn(stmt, 3, SQL_C_SBIGINT, &run.lastSeq, 0, &ind[2])) &&
        ok(d->executeFcn(stmt));
    // Running out of rows leaves `done` true, which is success; a bad row ends the loop with it
    // false, after earlier runs have already been passed on.
    while (done) {
        const SQLRETURN rc = d->fetchFcn(stmt);
        if (rc == SQL_NO_DATA)
            break;
        // The guid must be exactly 16 bytes. A NULL column sets its indicator to SQL_NULL_DATA
        // (-1), which fails these tests before stale buffer contents reach the callback.
        done = ok(rc) && ind[0] == 16 && ind[1] >= 0 && ind[2] >= 0;
        // Both pointers refer to local buffers that the next fetch overwrites, so the callback
        // must copy what it keeps.
        if (done)
            onRun(arg, guid, &run);
    }
    // Logged before the drop below, while the statement handle is still valid.
    if (!done)
        logFailure(self, stmt, "read reader state");
    if (stmt != SQL_NULL_HSTMT)
        d->freeStmtFcn(stmt, SQL_DROP);
    return done ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

} // extern "C"
