#include "odbc/HistoryStore.h"

#include "log/Log.h"
#include "log/Messages.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

struct QELOdbcHistoryStore {
    const DLDRIVEROdbc *driver = nullptr;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    SQLHSTMT insert = SQL_NULL_HSTMT;
    SQLHSTMT remove = SQL_NULL_HSTMT;
    // The row the prepared statements are bound to.
    SQLBIGINT seq = 0;
    SQLINTEGER keyOnly = 0;
    SQLINTEGER statusInfo = 0;
    SQLBIGINT sourceTimestamp = 0;
    std::vector<unsigned char> data;
    SQLLEN dataLength = 0;
    bool dataBound = false;
    // Changes made since the last commit.
    bool pending = false;
};

namespace {

constexpr unsigned int kSubmodule = 0x1;

void logFailure(QELOdbcHistoryStore *self, SQLHSTMT stmt, const char *what) {
    char message[1024];
    DLDRIVEROdbc_getErrorMessage(self->driver, self->env, self->dbc, stmt, message,
                                 static_cast<int>(sizeof(message)));
    QELLog_exception(QEL_LOG_MODULE_OSAPI, kSubmodule, QEL_LOG_ANY_FAILURE_s,
                     (std::string("writer history store: ") + what + ": " + message).c_str());
}

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS; }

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

bool prepare(QELOdbcHistoryStore *self, SQLHSTMT *stmt, const char *sql) {
    if (ok(self->driver->allocStmtFcn(self->dbc, stmt)) &&
        ok(self->driver->prepareFcn(*stmt, (SQLCHAR *)sql, SQL_NTS)))
        return true;
    logFailure(self, *stmt, sql);
    return false;
}

bool bindInsert(QELOdbcHistoryStore *self) {
    const DLDRIVEROdbc *d = self->driver;
    SQLHSTMT s = self->insert;
    return ok(d->bindParameterFcn(s, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &self->seq, 0, nullptr)) &&
           ok(d->bindParameterFcn(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &self->keyOnly, 0, nullptr)) &&
           ok(d->bindParameterFcn(s, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &self->statusInfo, 0, nullptr)) &&
           ok(d->bindParameterFcn(s, 4, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &self->sourceTimestamp, 0, nullptr));
}

// The data parameter follows the buffer, which moves as it grows.
bool bindData(QELOdbcHistoryStore *self) {
    return ok(self->driver->bindParameterFcn(
        self->insert, 5, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
        static_cast<SQLULEN>(self->data.size()), 0, self->data.data(),
        static_cast<SQLLEN>(self->data.size()), &self->dataLength));
}

} // namespace

extern "C" {

struct QELOdbcHistoryStore *QELOdbcHistoryStore_open(const DLDRIVEROdbc *driver,
                                                     const char *connection, const char *username,
                                                     const char *password, int restore) {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, kSubmodule, driver, return nullptr);
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, kSubmodule, connection, return nullptr);
    auto *self = new (std::nothrow) QELOdbcHistoryStore();
    if (self == nullptr)
        return nullptr;
    self->driver = driver;
    bool opened =
        ok(driver->allocEnvFcn(&self->env)) && ok(driver->allocConnectFcn(self->env, &self->dbc));
    if (opened) {
        self->connected = ok(driver->connectFcn(
            self->dbc, (SQLCHAR *)connection, SQL_NTS, (SQLCHAR *)username,
            username != nullptr ? SQL_NTS : 0, (SQLCHAR *)password,
            password != nullptr ? SQL_NTS : 0));
        opened = self->connected;
    }
    if (!opened)
        logFailure(self, SQL_NULL_HSTMT, "connect");
    opened = opened &&
             execute(self, "CREATE TABLE IF NOT EXISTS WH_SAMPLE (seq INTEGER PRIMARY KEY, "
                           "key_only INTEGER NOT NULL, status_info INTEGER NOT NULL, "
                           "source_timestamp INTEGER NOT NULL, data BLOB NOT NULL)") &&
             (restore || execute(self, "DELETE FROM WH_SAMPLE")) &&
             prepare(self, &self->insert, "INSERT INTO WH_SAMPLE VALUES (?,?,?,?,?)") &&
             prepare(self, &self->remove, "DELETE FROM WH_SAMPLE WHERE seq=?") &&
             bindInsert(self) &&
             ok(driver->bindParameterFcn(self->remove, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                         SQL_BIGINT, 0, 0, &self->seq, 0, nullptr));
    if (opened && !ok(driver->setConnectOptionFcn(self->dbc, SQL_ATTR_AUTOCOMMIT,
                                                  (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0))) {
        logFailure(self, SQL_NULL_HSTMT, "transactions");
        opened = false;
    }
    if (!opened) {
        QELOdbcHistoryStore_close(self);
        return nullptr;
    }
    return self;
}

int QELOdbcHistoryStore_add(struct QELOdbcHistoryStore *self, const struct QELOdbcHistoryRow *row) {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, kSubmodule, self == nullptr || row == nullptr,
                        return 0);
    const bool grows = row->size > self->data.size();
    try {
        if (grows)
            self->data.resize(row->size);
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, kSubmodule, QEL_LOG_ANY_FAILURE_s,
                         "writer history store: sample buffer");
        return 0;
    }
    if (grows || !self->dataBound) {
        self->dataBound = bindData(self);
        if (!self->dataBound) {
            logFailure(self, self->insert, "bind sample");
            return 0;
        }
    }
    self->seq = row->seq;
    self->keyOnly = row->keyOnly;
    self->statusInfo = static_cast<SQLINTEGER>(row->statusInfo);
    self->sourceTimestamp = row->sourceTimestamp;
    std::copy(row->data, row->data + row->size, self->data.begin());
    self->dataLength = static_cast<SQLLEN>(row->size);
    self->pending = true;
    if (!ok(self->driver->executeFcn(self->insert))) {
        logFailure(self, self->insert, "insert");
        return 0;
    }
    return 1;
}

int QELOdbcHistoryStore_remove(struct QELOdbcHistoryStore *self, long long seq) {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, kSubmodule, self, return 0);
    self->seq = seq;
    self->pending = true;
    if (!ok(self->driver->executeFcn(self->remove))) {
        logFailure(self, self->remove, "delete");
        return 0;
    }
    return 1;
}

int QELOdbcHistoryStore_commit(struct QELOdbcHistoryStore *self) {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, kSubmodule, self, return 0);
    if (!self->pending)
        return 1;
    self->pending = false;
    if (ok(self->driver->transactFcn(self->env, self->dbc, SQL_COMMIT)))
        return 1;
    logFailure(self, SQL_NULL_HSTMT, "commit");
    self->driver->transactFcn(self->env, self->dbc, SQL_ROLLBACK);
    return 0;
}

int QELOdbcHistoryStore_takeAll(struct QELOdbcHistoryStore *self,
                                void (*onRow)(void *arg, const struct QELOdbcHistoryRow *row),
                                void *arg) {
    QELLog_precondition(QEL_LOG_MODULE_OSAPI, kSubmodule, self == nullptr || onRow == nullptr,
                        return 0);
    const DLDRIVEROdbc *d = self->driver;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLBIGINT longest = 0;
    SQLLEN longestInd = 0;
    // The largest sample sizes the one buffer every row is fetched into.
    bool done = prepare(self, &stmt, "SELECT COALESCE(MAX(LENGTH(data)),0) FROM WH_SAMPLE") &&
                ok(d->bindColFcn(stmt, 1, SQL_C_SBIGINT, &longest, 0, &longestInd)) &&
                ok(d->executeFcn(stmt)) && ok(d->fetchFcn(stmt));
    if (stmt != SQL_NULL_HSTMT) {
        if (!done)
            logFailure(self, stmt, "size of stored samples");
        d->freeStmtFcn(stmt, SQL_DROP);
        stmt = SQL_NULL_HSTMT;
    }
    if (!done)
        return 0;
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(longest) + 1);
    } catch (const std::bad_alloc &) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, kSubmodule, QEL_LOG_ANY_FAILURE_s,
                         "writer history store: sample buffer");
        return 0;
    }
    SQLBIGINT seq = 0, timestamp = 0;
    SQLINTEGER keyOnly = 0, statusInfo = 0;
    SQLLEN ind[5] = {};
    done = prepare(self, &stmt,
                   "SELECT seq, key_only, status_info, source_timestamp, data FROM WH_SAMPLE "
                   "ORDER BY seq") &&
           ok(d->bindColFcn(stmt, 1, SQL_C_SBIGINT, &seq, 0, &ind[0])) &&
           ok(d->bindColFcn(stmt, 2, SQL_C_SLONG, &keyOnly, 0, &ind[1])) &&
           ok(d->bindColFcn(stmt, 3, SQL_C_SLONG, &statusInfo, 0, &ind[2])) &&
           ok(d->bindColFcn(stmt, 4, SQL_C_SBIGINT, &timestamp, 0, &ind[3])) &&
           ok(d->bindColFcn(stmt, 5, SQL_C_BINARY, buffer.data(),
                            static_cast<SQLLEN>(buffer.size()), &ind[4])) &&
           ok(d->executeFcn(stmt));
    while (done) {
        const SQLRETURN rc = d->fetchFcn(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc) || ind[4] < 0) {
            done = false;
            break;
        }
        const QELOdbcHistoryRow row = {seq,       keyOnly != 0,  static_cast<unsigned>(statusInfo),
                                       timestamp, buffer.data(), static_cast<unsigned>(ind[4])};
        onRow(arg, &row);
    }
    if (!done)
        logFailure(self, stmt, "read stored samples");
    if (stmt != SQL_NULL_HSTMT)
        d->freeStmtFcn(stmt, SQL_DROP);
    self->pending = true;
    return done && execute(self, "DELETE FROM WH_SAMPLE") && QELOdbcHistoryStore_commit(self) ? 1
                                                                                              : 0;
}

void QELOdbcHistoryStore_close(struct QELOdbcHistoryStore *self) {
    if (self == nullptr)
        return;
    const DLDRIVEROdbc *d = self->driver;
    if (self->connected)
        QELOdbcHistoryStore_commit(self);
    if (self->insert != SQL_NULL_HSTMT)
        d->freeStmtFcn(self->insert, SQL_DROP);
    if (self->remove != SQL_NULL_HSTMT)
        d->freeStmtFcn(self->remove, SQL_DROP);
    if (self->dbc != SQL_NULL_HDBC) {
        if (self->connected)
            d->disconnectFcn(self->dbc);
        d->freeConnectFcn(self->dbc);
    }
    if (self->env != SQL_NULL_HENV)
        d->freeEnvFcn(self->env);
    delete self;
}

} // extern "C"
