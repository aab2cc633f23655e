/*
 * Keeps a writer's samples and its readers' acknowledgments in an SQLite database, through the
 * ODBC function table its caller hands in. Added rows gather in a fixed array in memory and go out
 * in multi-row INSERTs, when the array fills or when a flush, read or commit needs them there.
 * Once the store is open the connection is in manual-commit mode, so inserts, deletes and
 * acknowledgment changes share one transaction until the commit call ends it. Failures go to one
 * log helper that stays quiet after its first line until a clean commit. Nothing here locks the
 * store, so its calls must not overlap; only the count of unstored changes is atomic, being shared
 * by the stores of the process.
 */
#include "odbc/HistoryStore.h"

#include "HistoryStoreImpl.hpp"
#include "OdbcLog.hpp"

#include "log/Log.h"
#include "log/Messages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace qel::odbc;

// In SQLite an INTEGER PRIMARY KEY is the row id itself, so reading in seq order needs no further
// index and a second row with the same seq is refused.
constexpr const char *kCreateTable =
    "CREATE TABLE IF NOT EXISTS WH_SAMPLE (seq INTEGER PRIMARY KEY, key_only INTEGER NOT NULL, "
    "status_info INTEGER NOT NULL, source_timestamp INTEGER NOT NULL, data BLOB NOT NULL, "
    "original_guid BLOB, original_seq INTEGER, source_guid BLOB, related_source_guid BLOB)";
// The order is relied on twice: readRows binds its result columns by position 1 to 9, and
// takeBackLeftOver cuts the list at its first comma to replace seq with an expression. A new
// column belongs at the end, with its binding added in both directions.
constexpr const char *kColumns = "seq, key_only, status_info, source_timestamp, data, "
                                 "original_guid, original_seq, source_guid, related_source_guid";

// The columns of the identity a sample was written under, when not the writer's own; a table of
// an earlier layout gets them when opened.
constexpr const char *kIdentityColumns[][2] = {{"original_guid", "BLOB"},
                                               {"original_seq", "INTEGER"},
                                               {"source_guid", "BLOB"},
                                               {"related_source_guid", "BLOB"}};
// Must equal the parameters bindRow binds and the question marks of one VALUES group. Row i of a
// statement starts at parameter 9 * i + 1, so the third row (i = 2) takes 19 to 27.
constexpr int kParamsPerRow = 9;

// What the stores of this process could not store.
std::atomic<long long> g_unstored{0};

} // namespace

namespace qel::odbc {

// Takes the message from the handle, so it has to run before the failed statement is dropped.
// Callers may report the same failure again at an outer level: the flag lets only the first, most
// precise line through.
void logFailure(QELOdbcHistoryStore *self, SQLHSTMT stmt, const char *what) {
    if (self->failing)
        return;
    self->failing = true;
    char message[1024];
    DLDRIVEROdbc_getErrorMessage(self->driver, self->env, self->dbc, stmt, message,
                                 static_cast<int>(sizeof(message)));
    QELLog_exception(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                     (std::string("writer history store: ") + what + ": " + message).c_str());
}

// Stricter than the usual ODBC success test: SQL_SUCCESS_WITH_INFO counts as a failure too, so a
// fetch that reports a truncated value is not taken for a good one.
bool ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS;
}

// For statements without parameters or results. The SQL text doubles as the description in the
// log, and the handle is dropped on success and failure alike.
bool execute(QELOdbcHistoryStore *self, const char *sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!ok(self->driver->allocStmtFcn(self->dbc, &stmt))) {
        logFailure(self, SQL_NULL_HSTMT, "statement");
        return false;
    }
    const bool done = ok(self->driver->execDirectFcn(stmt, (SQLCHAR *)sql, SQL_NTS));
    if (!done)
        logFailure(self, stmt, sql);
    self->driver->freeStmtFcn(stmt, SQL_DROP);
    return done;
}

// On failure the handle may still be allocated, and is left in *stmt for the caller to drop. The
// caller must set *stmt to SQL_NULL_HSTMT beforehand, as that is what tells it, and the log call
// here, whether there is a statement at all.
bool prepare(QELOdbcHistoryStore *self, SQLHSTMT *stmt, const char *sql) {
    if (ok(self->driver->allocStmtFcn(self->dbc, stmt)) &&
        ok(self->driver->prepareFcn(*stmt, (SQLCHAR *)sql, SQL_NTS)))
        return true;
    logFailure(self, *stmt, sql);
    return false;
}

// A GUID column: 16 octets, or NULL as its length says.
bool bindGuid(const DLDRIVEROdbc *d, SQLHSTMT s, SQLUSMALLINT at, unsigned char *guid,
              SQLLEN *length) {
    // The driver keeps the two addresses, not their contents, so the buffer and the length must
    // stay in place until the statement has been executed. A length of SQL_NULL_DATA stores NULL
    // whatever the 16 octets hold.
    return ok(d->bindParameterFcn(s, at, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 16, 0,
                                  guid, 16, length));
}

} // namespace qel::odbc

namespace {

// Binds one pending row to nine consecutive parameters starting at `first`, in the column order of
// the INSERT. The parameters point into the row itself, so the row must not move or change its
// buffer before the execution. The data length serves both as the column size and, by address, as
// the actual length.
bool bindRow(QELOdbcHistoryStore *self, SQLHSTMT s, int first, PendingRow &row) {
    const DLDRIVEROdbc *d = self->driver;
    const auto at = static_cast<SQLUSMALLINT>(first);
    return ok(d->bindParameterFcn(s, at, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &row.seq,
                                  0, nullptr)) &&
           ok(d->bindParameterFcn(s, at + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &row.keyOnly, 0, nullptr)) &&
           ok(d->bindParameterFcn(s, at + 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &row.statusInfo, 0, nullptr)) &&
           ok(d->bindParameterFcn(s, at + 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &row.sourceTimestamp, 0, nullptr)) &&
           ok(d->bindParameterFcn(s, at + 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                  static_cast<SQLULEN>(row.dataLength), 0, row.data.data(),
                                  row.dataLength, &row.dataLength)) &&
           bindGuid(d, s, at + 5, row.guids[0], &row.guidLengths[0]) &&
           ok(d->bindParameterFcn(s, at + 6, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &row.originalSeq, 0, &row.originalSeqInd)) &&
           bindGuid(d, s, at + 7, row.guids[1], &row.guidLengths[1]) &&
           bindGuid(d, s, at + 8, row.guids[2], &row.guidLengths[2]);
}

// The one number the query `sql` selects.
bool queryNumber(QELOdbcHistoryStore *self, const char *sql, SQLBIGINT &value) {
    const DLDRIVEROdbc *d = self->driver;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLLEN ind = 0;
    // The indicator check turns a NULL result into a failure, which is why the queries passed here
    // use COUNT or wrap MAX and MIN in COALESCE.
    const bool done = prepare(self, &stmt, sql) &&
                      ok(d->bindColFcn(stmt, 1, SQL_C_SBIGINT, &value, 0, &ind)) &&
                      ok(d->executeFcn(stmt)) && ok(d->fetchFcn(stmt)) && ind >= 0;
    if (stmt != SQL_NULL_HSTMT) {
        // When prepare was what failed it has logged already, and this second call returns at
        // once.
        if (!done)
            logFailure(self, stmt, sql);
        d->freeStmtFcn(stmt, SQL_DROP);
    }
    return done;
}

// Adds the identity columns a table of an earlier layout lacks; its rows keep NULL there.
bool addIdentityColumns(QELOdbcHistoryStore *self) {
    // Each column is looked up on its own, so a table that has only some of them, say after an
    // earlier open stopped halfway, gets just the missing ones. SQLite refuses to add a column
    // that exists, hence the query first.
    for (const auto &column : kIdentityColumns) {
        const std::string name = column[0];
        const std::string find =
            "SELECT COUNT(*) FROM pragma_table_info('WH_SAMPLE') WHERE name='" + name + "'";
        const std::string add = "ALTER TABLE WH_SAMPLE ADD COLUMN " + name + " " + column[1];
        SQLBIGINT present = 0;
        if (!queryNumber(self, find.c_str(), present) ||
            (present == 0 && !execute(self, add.c_str())))
            return false;
    }
    return true;
}

// Writes 2^k pending rows from `first` with one statement.
bool insertRows(QELOdbcHistoryStore *self, int k, int first) {
    // A reference into the array: preparing through it keeps the statement for later batches of
    // the same size, and setting it back to null after a failure makes the next batch try again.
    SQLHSTMT &stmt = self->inserts[k];
    if (stmt == SQL_NULL_HSTMT) {
        // Columns named: a table of an earlier layout has them in this order too.
        std::string sql = std::string(kKeptPrepared) +
                          "INSERT INTO WH_SAMPLE (seq, key_only, status_info, source_timestamp, "
                          "data, original_guid, original_seq, source_guid, related_source_guid) "
                          "VALUES (?,?,?,?,?,?,?,?,?)";
        // The text already holds one group, so the loop adds 2^k - 1 more: k = 3 gives 8 groups
        // and 72 parameters, the largest size, k = 6, gives 64 groups and 576.
        for (int i = 1; i < 1 << k; ++i)
            sql += ",(?,?,?,?,?,?,?,?,?)";
        if (!prepare(self, &stmt, sql.c_str())) {
            if (stmt != SQL_NULL_HSTMT)
                self->driver->freeStmtFcn(stmt, SQL_DROP);
            stmt = SQL_NULL_HSTMT;
            return false;
        }
    }
    // A row's buffer moves as it grows, and the driver takes a binary parameter's length at the
    // first execution after it was bound, so the rows are bound again each time.
    for (int i = 0; i < 1 << k; ++i) {
        if (!bindRow(self, stmt, kParamsPerRow * i + 1, self->rows[first + i])) {
            logFailure(self, stmt, "bind sample");
            return false;
        }
    }
    // One statement is stored whole or not at all, so a single refused row, such as one with a seq
    // already in the table, keeps the other rows of its batch out as well. That is why the full
    // 2^k is counted as unstored.
    if (!ok(self->driver->executeFcn(stmt))) {
        logFailure(self, stmt, "insert");
        g_unstored += 1 << k;
        return false;
    }
    // These rows are only in the transaction so far; should its commit fail, this is the number
    // added to the unstored count.
    self->inTransaction += 1 << k;
    return true;
}

// Rolls the open transaction back, even one SQLite already rolled back (see DLDRIVEROdbc_rollBack).
void rollBack(QELOdbcHistoryStore *self) {
    if (!DLDRIVEROdbc_rollBack(self->driver, self->env, self->dbc))
        logFailure(self, SQL_NULL_HSTMT, "roll back");
}

// Writes the pending rows, in as few statements as their count has bits. They are gone from
// memory either way: a failure is logged, and the rows then stay out of the store.
bool insertPending(QELOdbcHistoryStore *self) {
    bool done = true;
    int first = 0;
    // Goes from the largest statement down and takes each size at most once. With 13 rows pending
    // it writes 8 (k = 3) from index 0, 4 (k = 2) from index 8 and 1 (k = 0) from index 12.
    for (int k = kInsertSizes - 1; k >= 0; --k) {
        if ((self->rowCount - first) >= 1 << k) {
            // The call stands left of the &&, so a failed batch does not keep the later ones from
            // being written.
            done = insertRows(self, k, first) && done;
            first += 1 << k;
        }
    }
    self->rowCount = 0;
    return done;
}

// Runs `query` on what is stored, the rows added and not written yet written first, in the open
// transaction or in one of its own that ends at once, so that no other connection waits for the
// writer's next checkpoint.
template <typename Query> bool readNow(QELOdbcHistoryStore *self, Query query) {
    // Taken before anything is written: when changes are pending the transaction belongs to the
    // writer and must stay open for its commit, otherwise the read is the only user of it and ends
    // it below.
    const bool own = !self->pending;
    if (!insertPending(self))
        return false;
    const bool read = query();
    // Failing to end the transaction does not spoil what the query delivered, so the result stays
    // that of the read; the rollback merely makes sure that no transaction remains open.
    if (own && !ok(self->driver->transactFcn(self->env, self->dbc, SQL_COMMIT)))
        rollBack(self);
    return read;
}

// An earlier version's restore moved the stored rows to WH_RESTORED while it wrote them again, and
// left there those it could not: they go in front of the rows of WH_SAMPLE, in their order, as
// that version's next restore would have taken them. Committed at once, so that the rows a
// restore reads keep their numbers.
bool takeBackLeftOver(QELOdbcHistoryStore *self) {
    // Runs in manual-commit mode, so the copy and the DROP take effect together. If either fails
    // the function returns without a rollback of its own; the open then fails, and closing the
    // store rolls the transaction back, leaving WH_RESTORED for the next attempt.
    SQLBIGINT there = 0, last = 0, first = 0;
    if (!queryNumber(self, "SELECT COUNT(*) FROM sqlite_master WHERE name='WH_RESTORED'", there))
        return false;
    if (there == 0)
        return true;
    if (!queryNumber(self, "SELECT COALESCE(MAX(seq), 0) FROM WH_RESTORED", last) ||
        !queryNumber(self, "SELECT COALESCE(MIN(seq), 1) FROM WH_SAMPLE", first))
        return false;
    const std::string columns = kColumns;
    // Shifts the old numbers so that the last one lands just before the first of WH_SAMPLE. With
    // 4, 7, 9 left over and WH_SAMPLE starting at 5, seq - 9 + 4 gives -1, 2, 4: order and gaps
    // are kept and no number collides. With WH_SAMPLE empty the last becomes 0. The space after
    // the minus matters, since a negative number right behind it would otherwise start an SQL
    // comment.
    const std::string merge = "INSERT INTO WH_SAMPLE (" + columns + ") SELECT seq - " +
                              std::to_string(last) + " + " + std::to_string(first - 1) +
                              columns.substr(columns.find(',')) + " FROM WH_RESTORED";
    if (!execute(self, merge.c_str()) || !execute(self, "DROP TABLE WH_RESTORED"))
        return false;
    if (ok(self->driver->transactFcn(self->env, self->dbc, SQL_COMMIT)))
        return true;
    logFailure(self, SQL_NULL_HSTMT, "commit");
    rollBack(self);
    return false;
}

// Hands the stored rows that `rows` (a WHERE, ORDER and LIMIT clause) selects to `onRow`, each
// valid during the call.
bool readRows(QELOdbcHistoryStore *self, const std::string &rows,
              void (*onRow)(void *arg, const struct QELOdbcHistoryRow *row), void *arg) {
    const DLDRIVEROdbc *d = self->driver;
    // Measured over the same clause as the read that follows, limit included, so the buffer is
    // sized for the rows of this call and not for the largest sample in the table.
    SQLBIGINT longest = 0;
    // The largest sample sizes the one buffer every row is fetched into.
    if (!queryNumber(
            self,
            ("SELECT COALESCE(MAX(LENGTH(data)),0) FROM (SELECT data FROM WH_SAMPLE" + rows + ")")
                .c_str(),
            longest))
        return false;
    std::vector<unsigned char> buffer;
    try {
        // The extra octet keeps the buffer from being empty, and its address usable for binding,
        // when no row matches or the samples have no data.
        buffer.resize(static_cast<size_t>(longest) + 1);
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                         "writer history store: sample buffer");
        return false;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLBIGINT seq = 0, timestamp = 0;
    SQLINTEGER keyOnly = 0, statusInfo = 0;
    QELOdbcHistoryRow row = {};
    SQLLEN ind[9] = {};
    // The GUIDs and the original seq are fetched straight into the row handed out; the other
    // columns go through locals because their types differ from the row's fields.
    bool done = prepare(self, &stmt,
                        ("SELECT " + std::string(kColumns) + " FROM WH_SAMPLE" + rows).c_str()) &&
                ok(d->bindColFcn(stmt, 1, SQL_C_SBIGINT, &seq, 0, &ind[0])) &&
                ok(d->bindColFcn(stmt, 2, SQL_C_SLONG, &keyOnly, 0, &ind[1])) &&
                ok(d->bindColFcn(stmt, 3, SQL_C_SLONG, &statusInfo, 0, &ind[2])) &&
                ok(d->bindColFcn(stmt, 4, SQL_C_SBIGINT, &timestamp, 0, &ind[3])) &&
                ok(d->bindColFcn(stmt, 5, SQL_C_BINARY, buffer.data(),
                                 static_cast<SQLLEN>(buffer.size()), &ind[4])) &&
                ok(d->bindColFcn(stmt, 6, SQL_C_BINARY, row.originalGuid, 16, &ind[5])) &&
                ok(d->bindColFcn(stmt, 7, SQL_C_SBIGINT, &row.originalSeq, 0, &ind[6])) &&
                ok(d->bindColFcn(stmt, 8, SQL_C_BINARY, row.sourceGuid, 16, &ind[7])) &&
                ok(d->bindColFcn(stmt, 9, SQL_C_BINARY, row.relatedSourceGuid, 16, &ind[8])) &&
                ok(d->executeFcn(stmt));
    while (done) {
        const SQLRETURN rc = d->fetchFcn(stmt);
        if (rc == SQL_NO_DATA)
            break;
        // A negative length means NULL data. Rows before this one have already been handed out, so
        // a caller that gets a failure may have seen part of the result.
        if (!ok(rc) || ind[4] < 0) {
            done = false;
            break;
        }
        row.seq = seq;
        row.keyOnly = keyOnly != 0;
        row.statusInfo = static_cast<unsigned>(statusInfo);
        row.sourceTimestamp = timestamp;
        // The same buffer serves every row and the next fetch overwrites it, so onRow has to copy
        // what it wants to keep.
        row.data = buffer.data();
        row.size = static_cast<unsigned>(ind[4]);
        // A row stored without an identity (NULL, as an earlier layout's rows are) is the
        // writer's own.
        row.hasOrigin = ind[5] == 16 && ind[6] >= 0;
        // Clears the number for a row without identity. The GUID fields are not cleared, so they
        // mean something only when hasOrigin, or hasSources for the two source GUIDs, is set.
        row.originalSeq = row.hasOrigin ? row.originalSeq : 0;
        // The source GUIDs are reported as a pair or not at all, and only along with an identity,
        // which matches how QELOdbcHistoryStore_add stores them.
        row.hasSources = row.hasOrigin && ind[7] == 16 && ind[8] == 16;
        onRow(arg, &row);
    }
    if (!done)
        logFailure(self, stmt, "read stored samples");
    if (stmt != SQL_NULL_HSTMT)
        d->freeStmtFcn(stmt, SQL_DROP);
    return done;
}

// Binds the role name of the acknowledgment statements as their first parameter.
bool bindRoleName(QELOdbcHistoryStore *self, SQLHSTMT stmt, const char *roleName, SQLLEN *length) {
    *length = SQL_NTS;
    // The name is bound in place, without a copy, and SQL_NTS makes the driver find its end; both
    // the name and *length must outlive the execution.
    return ok(self->driver->bindParameterFcn(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                             std::strlen(roleName) + 1, 0,
                                             const_cast<char *>(roleName), 0, length));
}

// Deletes what is stored of the group and inserts its runs, in the open transaction.
bool replaceAcks(QELOdbcHistoryStore *self, const char *roleName, const QELOdbcHistoryAck *acks,
                 int count) {
    const DLDRIVEROdbc *d = self->driver;
    SQLLEN roleLength = 0;
    SQLHSTMT remove = SQL_NULL_HSTMT;
    // The delete comes first because WH_ACK has no key that would replace earlier runs: without it
    // each call would add to the old ones.
    bool done = prepare(self, &remove, "DELETE FROM WH_ACK WHERE role_name=?");
    if (done && !(bindRoleName(self, remove, roleName, &roleLength) && ok(d->executeFcn(remove)))) {
        logFailure(self, remove, "delete acknowledgments");
        done = false;
    }
    if (remove != SQL_NULL_HSTMT)
        d->freeStmtFcn(remove, SQL_DROP);
    // With a count of zero the work ends here, which leaves the group without stored
    // acknowledgments.
    if (!done || count == 0)
        return done;
    SQLHSTMT insert = SQL_NULL_HSTMT;
    unsigned char guid[16] = {};
    SQLLEN guidLength = 16;
    SQLBIGINT first = 0, last = 0;
    done = prepare(self, &insert,
                   "INSERT INTO WH_ACK (role_name, virtual_guid, first_seq, last_seq) "
                   "VALUES (?,?,?,?)");
    // Bound once, before the loop; each pass then only changes guid, first and last and executes
    // again. Rebinding is not needed since the GUID length stays 16.
    if (done && !(bindRoleName(self, insert, roleName, &roleLength) &&
                  bindGuid(d, insert, 2, guid, &guidLength) &&
                  ok(d->bindParameterFcn(insert, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                         0, &first, 0, nullptr)) &&
                  ok(d->bindParameterFcn(insert, 4, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                         0, &last, 0, nullptr)))) {
        logFailure(self, insert, "bind acknowledgment");
        done = false;
    }
    for (int i = 0; done && i < count; ++i) {
        std::copy(acks[i].virtualGuid, acks[i].virtualGuid + 16, guid);
        first = acks[i].firstSeq;
        last = acks[i].lastSeq;
        if (!ok(d->executeFcn(insert))) {
            logFailure(self, insert, "insert acknowledgment");
            done = false;
        }
    }
    if (insert != SQL_NULL_HSTMT)
        d->freeStmtFcn(insert, SQL_DROP);
    return done;
}

} // namespace

extern "C" {

// Sets up connection, tables and prepared delete, in that order, and returns null if a step fails.
// Without `restore` earlier samples and acknowledgments are deleted, with it they are kept. The
// driver table is held by pointer, so it must outlive the store.
struct QELOdbcHistoryStore *QELOdbcHistoryStore_open(const DLDRIVEROdbc *driver,
                                                     const char *connection, const char *username,
                                                     const char *password, int restore) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, driver, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, connection, return nullptr);
    // The members' initial values are null handles and zero counts, which is what lets the close
    // function clean up after a failure at whichever step it happens.
    auto *self = new (std::nothrow) QELOdbcHistoryStore();
    if (self == nullptr)
        return nullptr;
    self->driver = driver;
    bool opened =
        ok(driver->allocEnvFcn(&self->env)) && ok(driver->allocConnectFcn(self->env, &self->dbc));
    if (opened) {
        // Remembered separately from the handle, as an allocated connection that never connected
        // must be freed but not committed or disconnected.
        self->connected =
            ok(driver->connectFcn(self->dbc, (SQLCHAR *)connection, SQL_NTS, (SQLCHAR *)username,
                                  username != nullptr ? SQL_NTS : 0, (SQLCHAR *)password,
                                  password != nullptr ? SQL_NTS : 0));
        opened = self->connected;
    }
    if (!opened)
        logFailure(self, SQL_NULL_HSTMT, "connect");
    // The table set-up still runs with the driver's initial commit mode; manual commit is switched
    // on after it. The chain stops at the first step that fails.
    opened = opened && execute(self, kCreateTable) && addIdentityColumns(self) &&
             execute(self, "CREATE TABLE IF NOT EXISTS WH_ACK (role_name TEXT NOT NULL, "
                           "virtual_guid BLOB NOT NULL, first_seq INTEGER NOT NULL, "
                           "last_seq INTEGER NOT NULL)") &&
             (restore || (execute(self, "DELETE FROM WH_SAMPLE") &&
                          execute(self, "DROP TABLE IF EXISTS WH_RESTORED") &&
                          execute(self, "DELETE FROM WH_ACK"))) &&
             openReaderState(self, restore != 0);
    if (opened && !ok(driver->setConnectOptionFcn(self->dbc, SQL_ATTR_AUTOCOMMIT,
                                                  (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0))) {
        logFailure(self, SQL_NULL_HSTMT, "transactions");
        opened = false;
    }
    // The statements are prepared once the tables are what they stay.
    opened = opened && (!restore || takeBackLeftOver(self)) &&
             prepare(self, &self->remove,
                     (std::string(kKeptPrepared) + "DELETE FROM WH_SAMPLE WHERE seq=?").c_str()) &&
             ok(driver->bindParameterFcn(self->remove, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                         SQL_BIGINT, 0, 0, &self->removedSeq, 0, nullptr));
    // Close accepts a half-opened store and also frees it, so self must not be touched afterwards.
    if (!opened) {
        QELOdbcHistoryStore_close(self);
        return nullptr;
    }
    return self;
}
QEL_ODBC_C_BOUNDARY(nullptr)

int QELOdbcHistoryStore_add(struct QELOdbcHistoryStore *self,
                            const struct QELOdbcHistoryRow *row) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self == nullptr || row == nullptr,
                        return 0);
    // Fills the next free slot of the batch. rowCount moves only at the very end, so a sample
    // whose buffer cannot be allocated leaves no half-filled row behind.
    PendingRow &pending = self->rows[self->rowCount];
    try {
        // At least one octet, so that even an empty sample is bound to a buffer, not to NULL.
        pending.data.resize(std::max(row->size, 1u));
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                         "writer history store: sample buffer");
        return 0;
    }
    pending.seq = row->seq;
    pending.keyOnly = row->keyOnly;
    pending.statusInfo = static_cast<SQLINTEGER>(row->statusInfo);
    pending.sourceTimestamp = row->sourceTimestamp;
    std::copy(row->data, row->data + row->size, pending.data.begin());
    // The true size, zero for an empty sample, although the buffer has at least one octet: an
    // empty sample is stored as a blob of length 0.
    pending.dataLength = static_cast<SQLLEN>(row->size);
    const unsigned char *guids[kGuidColumns] = {row->originalGuid, row->sourceGuid,
                                                row->relatedSourceGuid};
    // The source GUIDs are stored only with an identity: hasSources without hasOrigin writes NULL
    // in all the identity columns.
    const bool known[kGuidColumns] = {row->hasOrigin != 0, row->hasOrigin && row->hasSources,
                                      row->hasOrigin && row->hasSources};
    for (int i = 0; i < kGuidColumns; ++i) {
        std::copy(guids[i], guids[i] + 16, pending.guids[i]);
        pending.guidLengths[i] = known[i] ? 16 : SQL_NULL_DATA;
    }
    pending.originalSeq = row->originalSeq;
    pending.originalSeqInd = row->hasOrigin ? 0 : SQL_NULL_DATA;
    self->pending = true;
    // The row that fills the batch, the 64th, triggers the write. A 0 from that call therefore
    // speaks for the batch and not just for this row, while a 1 for an earlier row only says that
    // it was taken into memory.
    return ++self->rowCount < kRowsPerInsert || insertPending(self) ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_remove(struct QELOdbcHistoryStore *self, long long seq) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self, return 0);
    // The batch is searched first because a row still in memory is unknown to the database, where
    // a DELETE would miss it and the later INSERT would bring it back. At most 63 rows are
    // compared between calls.
    for (int i = 0; i < self->rowCount; ++i) {
        if (self->rows[i].seq == seq) {
            // Never written; the rows go in in any order, as the key orders them.
            std::swap(self->rows[i], self->rows[--self->rowCount]);
            return 1;
        }
    }
    // The prepared statement reads this field when it executes, so it has to be set first.
    self->removedSeq = seq;
    self->pending = true;
    if (!ok(self->driver->executeFcn(self->remove))) {
        logFailure(self, self->remove, "delete");
        ++g_unstored;
        return 0;
    }
    // A removal counts like a row written: if the commit fails, the sample is still in the table.
    ++self->inTransaction;
    return 1;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_commit(struct QELOdbcHistoryStore *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self, return 0);
    // With no change since the last commit there is nothing to do, and the failing flag stays as
    // it is: only a commit that really ran can clear it.
    if (!self->pending)
        return 1;
    self->pending = false;
    // A failed insert does not stop the commit: what did get in is kept, and the result still
    // tells the caller that something is missing.
    const bool inserted = insertPending(self);
    const bool committed = ok(self->driver->transactFcn(self->env, self->dbc, SQL_COMMIT));
    if (!committed) {
        logFailure(self, SQL_NULL_HSTMT, "commit");
        // Rows whose INSERT failed were counted at that point and never reached inTransaction, so
        // no row is counted twice.
        g_unstored += self->inTransaction;
        rollBack(self);
    }
    self->inTransaction = 0;
    if (!committed || !inserted)
        return 0;
    // Reached only when both the inserts and the commit went well, so a disk that stays full does
    // not log a line at each commit.
    self->failing = false;
    return 1;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_lastSeq(struct QELOdbcHistoryStore *self, long long *seq) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self == nullptr || seq == nullptr,
                        return 0);
    SQLBIGINT last = 0;
    // Pending rows are written before the query, so the number covers samples added but not
    // committed. An empty table gives 0, and *seq is left alone on failure.
    if (!readNow(self, [&] {
            return queryNumber(self, "SELECT COALESCE(MAX(seq), 0) FROM WH_SAMPLE", last);
        }))
        return 0;
    *seq = last;
    return 1;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_flush(struct QELOdbcHistoryStore *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self, return 0);
    // Writes the batch without committing: the rows are in the open transaction, visible to this
    // connection's reads, and pending stays set so that the next commit still makes them durable.
    return insertPending(self) ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_read(struct QELOdbcHistoryStore *self, long long fromSeq, int maxRows,
                             void (*onRow)(void *arg, const struct QELOdbcHistoryRow *row),
                             void *arg) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE,
                        self == nullptr || onRow == nullptr || maxRows < 1, return 0);
    // Gaps in the numbers do not matter, as the limit counts rows found. A caller can page through
    // the store by passing the last seq it got plus one.
    const std::string rows =
        " WHERE seq>=" + std::to_string(fromSeq) + " ORDER BY seq LIMIT " + std::to_string(maxRows);
    return readNow(self, [&] { return readRows(self, rows, onRow, arg); }) ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_setAcks(struct QELOdbcHistoryStore *self, const char *roleName,
                                const struct QELOdbcHistoryAck *acks, int count) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE,
                        self == nullptr || roleName == nullptr || count < 0 ||
                            (acks == nullptr && count > 0),
                        return 0);
    // Set before the work, so that the next commit ends the transaction the statements begin, even
    // if one of them fails.
    self->pending = true;
    return replaceAcks(self, roleName, acks, count) ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

int QELOdbcHistoryStore_readAcks(struct QELOdbcHistoryStore *self,
                                 void (*onAck)(void *arg, const struct QELOdbcHistoryAck *ack),
                                 void *arg) try {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self == nullptr || onAck == nullptr,
                        return 0);
    const DLDRIVEROdbc *d = self->driver;
    // Role names are at most 255 characters; a longer one would not be ours.
    char roleName[512] = "";
    QELOdbcHistoryAck ack = {};
    SQLLEN ind[4] = {};
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool done =
        prepare(self, &stmt, "SELECT role_name, virtual_guid, first_seq, last_seq FROM WH_ACK") &&
        ok(d->bindColFcn(stmt, 1, SQL_C_CHAR, roleName, sizeof(roleName), &ind[0])) &&
        ok(d->bindColFcn(stmt, 2, SQL_C_BINARY, ack.virtualGuid, 16, &ind[1])) &&
        ok(d->bindColFcn(stmt, 3, SQL_C_SBIGINT, &ack.firstSeq, 0, &ind[2])) &&
        ok(d->bindColFcn(stmt, 4, SQL_C_SBIGINT, &ack.lastSeq, 0, &ind[3])) &&
        ok(d->executeFcn(stmt));
    while (done) {
        const SQLRETURN rc = d->fetchFcn(stmt);
        if (rc == SQL_NO_DATA)
            break;
        // The length reported is that of the full name, so one of 512 characters or more did not
        // fit and is refused instead of being handed out cut short. The checks on the other
        // columns reject NULL and a GUID of the wrong size.
        done = ok(rc) && ind[0] >= 0 && ind[0] < static_cast<SQLLEN>(sizeof(roleName)) &&
               ind[1] == 16 && ind[2] >= 0 && ind[3] >= 0;
        if (done) {
            // Points at the local buffer that the next fetch refills; onAck must copy the name to
            // keep it.
            ack.roleName = roleName;
            onAck(arg, &ack);
        }
    }
    if (!done)
        logFailure(self, stmt, "read acknowledgments");
    if (stmt != SQL_NULL_HSTMT)
        d->freeStmtFcn(stmt, SQL_DROP);
    return done ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

long long QELOdbcHistoryStore_unstoredCount(void) try {
    // A running total of sample writes and removals that failed, over the stores of the process.
    // Nothing here resets it, so callers compare two readings to see new losses.
    return g_unstored.load();
}
QEL_ODBC_C_BOUNDARY(0)

void QELOdbcHistoryStore_close(struct QELOdbcHistoryStore *self) try {
    // Null is accepted, so callers need no check of their own.
    if (self == nullptr)
        return;
    const DLDRIVEROdbc *d = self->driver;
    // A failed read leaves a transaction open, which would keep the connection from closing.
    if (self->connected && QELOdbcHistoryStore_commit(self))
        rollBack(self);
    // ODBC handles go from the inside out: statements first, then the connection, which must be
    // disconnected before it is freed, and the environment last.
    for (SQLHSTMT insert : self->inserts)
        if (insert != SQL_NULL_HSTMT)
            d->freeStmtFcn(insert, SQL_DROP);
    if (self->remove != SQL_NULL_HSTMT)
        d->freeStmtFcn(self->remove, SQL_DROP);
    closeReaderState(self);
    if (self->dbc != SQL_NULL_HDBC) {
        if (self->connected)
            d->disconnectFcn(self->dbc);
        d->freeConnectFcn(self->dbc);
    }
    if (self->env != SQL_NULL_HENV)
        d->freeEnvFcn(self->env);
    delete self;
}
QEL_ODBC_C_BOUNDARY()

} // extern "C"
