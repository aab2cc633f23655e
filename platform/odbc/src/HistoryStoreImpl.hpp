// What the files of the writer-history store share: the store itself and its statement helpers.
#pragma once

#include "odbc/HistoryStore.h"

#include <vector>

namespace qel::odbc {

// The driver keeps a statement prepared from one execution to the next only when it reads as a
// query (it begins with SELECT, PRAGMA or WITH); any other statement it prepares again at every
// execution, which costs several times what the rows do. A WITH clause in front of the INSERT
// and the DELETE makes them statements the driver keeps.
constexpr const char *kKeptPrepared = "WITH kept(x) AS (SELECT 1) ";

// Rows are written in multi-row INSERTs of up to this many, which spreads the driver's own cost
// of an execution over the rows.
constexpr int kRowsPerInsert = 64;
// Statements for 1, 2, 4, ... kRowsPerInsert rows.
constexpr int kInsertSizes = 7;
static_assert(1 << (kInsertSizes - 1) == kRowsPerInsert);

constexpr int kGuidColumns = 3; // original, source, related source

// A row waiting to be written, the buffers the INSERTs are bound to.
struct PendingRow {
    SQLBIGINT seq = 0;
    SQLINTEGER keyOnly = 0;
    SQLINTEGER statusInfo = 0;
    SQLBIGINT sourceTimestamp = 0;
    std::vector<unsigned char> data;
    SQLLEN dataLength = 0;
    SQLBIGINT originalSeq = 0;
    SQLLEN originalSeqInd = SQL_NULL_DATA;
    unsigned char guids[kGuidColumns][16] = {};
    SQLLEN guidLengths[kGuidColumns] = {SQL_NULL_DATA, SQL_NULL_DATA, SQL_NULL_DATA};
};

// The reader state's statements (ReaderState.cxx), prepared when the store opens, and the
// buffers they are bound to.
struct ReaderStateStatements {
    SQLHSTMT remove = SQL_NULL_HSTMT;
    SQLHSTMT insert = SQL_NULL_HSTMT;
    unsigned char guid[16] = {};
    SQLLEN guidLength = 16;
    SQLBIGINT firstSeq = 0;
    SQLBIGINT lastSeq = 0;
};

bool ok(SQLRETURN rc);
// Logs the driver's message for `stmt` (SQL_NULL_HSTMT: the connection's), once until a commit
// succeeds.
void logFailure(QELOdbcHistoryStore *self, SQLHSTMT stmt, const char *what);
bool execute(QELOdbcHistoryStore *self, const char *sql);
bool prepare(QELOdbcHistoryStore *self, SQLHSTMT *stmt, const char *sql);
// A GUID column: 16 octets, or NULL as its length says.
bool bindGuid(const DLDRIVEROdbc *d, SQLHSTMT s, SQLUSMALLINT at, unsigned char *guid,
              SQLLEN *length);

// Creates the reader state's table when missing (a database of an earlier layout gets it,
// empty), empties it without `restore`, and prepares its statements.
bool openReaderState(QELOdbcHistoryStore *self, bool restore);
void closeReaderState(QELOdbcHistoryStore *self);

} // namespace qel::odbc

struct QELOdbcHistoryStore {
    const DLDRIVEROdbc *driver = nullptr;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    // inserts[k] writes 2^k rows; prepared on first use.
    SQLHSTMT inserts[qel::odbc::kInsertSizes] = {};
    SQLHSTMT remove = SQL_NULL_HSTMT;
    SQLBIGINT removedSeq = 0;
    // Rows added and not written yet: they go in at the next commit, or once there are
    // kRowsPerInsert of them; one removed before that is never written.
    qel::odbc::PendingRow rows[qel::odbc::kRowsPerInsert];
    int rowCount = 0;
    // Changes made since the last commit.
    bool pending = false;
    // Rows written and removed in the open transaction: not stored should its commit fail.
    long long inTransaction = 0;
    // Since a failure was logged, until a commit succeeds: a full disk fails every statement,
    // and one line says it.
    bool failing = false;
    qel::odbc::ReaderStateStatements readerState;
};
