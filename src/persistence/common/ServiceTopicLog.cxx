/*
 * Keeps the samples of one topic on disk, in the order they were appended, until the reading side
 * is done with them. Rows go into numbered SQLite files reached through ODBC, while a separate
 * bookmark file holds the writer's file, the reader's file and row, and the last file removed,
 * from which a restart goes on. addSample inserts and commitSamples makes the rows visible;
 * getNextSamples hands out a batch and, when called again, takes that batch as consumed and
 * removes files left behind. Appending and reading may run on two threads, which have their own
 * connections and meet in a few atomics, but neither side may be entered by two threads at once.
 */
#include "persistence/common/ServiceTopicLog.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "odbc/RtpsGuid.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

using Clock = std::chrono::steady_clock;

/* File names and connection strings share one bound: a name that fits fits its connection. */
constexpr size_t kPathMax = 512;
// The property logFileSize is counted in this unit: addSample divides the octets appended by it
// before comparing.
constexpr long long kMiB = 1048576;
/* Octets a row counts besides its data. */
constexpr long long kRowOverhead = 78;
/* Reads of a complete file that fail one after the other at the same row before the rest of the
 * file is taken for damaged: the publication thread tries again every 10 ms. */
constexpr int kReadTriesBeforeSkipping = 100;
// The 24 is written out in the table definition, in lenHandle and in the bound read column. A
// handle of another size would be cut, or read and written past its end.
static_assert(sizeof(DDS_InstanceHandle_t) == 24, "the instance handle column holds 24 octets");

// An ODBC connection and whether it was really opened. An allocated handle must be freed in either
// case, but only an opened one may be rolled back and disconnected, so closeConnection needs both
// members.
struct Connection {
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
};

/* A source timestamp in one 64-bit column: seconds in the upper half, 2^-32 s below. */
long long packTime(const DDS_Time_t &t) {
    // Both forms of an invalid time become -1, so unpackTime gives back the form with 0xFFFFFFFF
    // for either. A real time can't collide with it: at 999999999 ns the fraction is 4294967291,
    // so the lower half never has all its bits set.
    if (t.sec == -1 && (t.nanosec == 0xFFFFFFFFu || t.nanosec == 0)) {
        return -1;
    }
    // Turns nanoseconds into 2^-32 s, rounding down: 500000000 ns gives 2147483648. The shift fits
    // in 64 bits for any 32-bit value, and the result fits the lower half as long as nanosec is
    // below 10^9.
    const unsigned long long frac =
        (static_cast<unsigned long long>(t.nanosec) << 32) / 1000000000ULL;
    // With sec 1 and 500000000 ns the column holds 4294967296 + 2147483648 = 6442450944. The
    // unsigned casts keep the shift defined for negative seconds.
    return static_cast<long long>(
        (static_cast<unsigned long long>(static_cast<unsigned int>(t.sec)) << 32) | frac);
}

DDS_Time_t unpackTime(long long packed) {
    if (packed == -1) {
        return DDS_Time_t{-1, 0xFFFFFFFFu};
    }
    const auto bits = static_cast<unsigned long long>(packed);
    const unsigned long long frac = bits & 0xFFFFFFFFULL;
    // Adding 2^31, one half, before the shift makes up for the rounding down in packTime. For
    // example 1 ns was stored as 4; 4 * 10^9 shifted down alone would give 0, but with the half
    // added it gives 1 again.
    return DDS_Time_t{static_cast<DDS_Long>(bits >> 32),
                      static_cast<DDS_UnsignedLong>((frac * 1000000000ULL + (1ULL << 31)) >> 32)};
}

} // namespace

// The state of one log, in an appending half and a reading half. ODBC is given the addresses of
// many members and reads or fills them whenever a statement runs, so the object must stay where it
// was made until its statements are dropped.
struct PERSISTENCEServiceTopicLog {
    PERSISTENCEServiceTopicLogProperty property{};
    char guidText[MIG_RTPS_GUID_BASE32_SIZE] = {};
    // dbManager is borrowed, and odbc points into it: finalize frees neither, so the manager must
    // outlive the log.
    PERSISTENCEDatabaseManager *dbManager = nullptr;
    const DLDRIVEROdbc *odbc = nullptr;
    SQLHENV env = SQL_NULL_HENV;
    /* The driver's last message logged, by either side: a full disk fails every statement with
     * the same one, which is said once (the topic counts the samples it costs). */
    std::mutex failureMutex;
    std::string lastFailure;

    /* Appending side. `fileIndex` is published once its file has its table, `fileSize` once
     * the rows are committed: the reading side reads both. The rows of a batch of appends go in
     * one transaction, which commitSamples ends: a commit per row costs many times more than
     * the row, and a reader would then hold the application back. */
    std::atomic<long long> fileIndex{-1};
    // Serves the reading side only as a sign: 0 means that the newest file has no committed row
    // yet and must not be opened.
    std::atomic<long long> fileSize{0};
    // Counts data octets plus kRowOverhead for each row inserted, committed or not. It decides
    // when the next file is begun and is an estimate, not the size of the file on disk.
    long long appendedSize = 0;
    // Rows inserted since the last commit. At 0 there is no transaction to end, and commitAppends
    // returns at once.
    int uncommitted = 0;
    /* Files up to here were written by an earlier run: complete, never appended to. */
    long long restoredFileIndex = -1;
    // The appending side's own connection to the bookmark file; the reading side has
    // readerBookmark, so the two threads don't share a connection or a statement.
    Connection writerBookmark;
    SQLHSTMT writerBookmarkStmt = SQL_NULL_HSTMT;
    // Bound to the bookmark update, so it has to be set before writerBookmarkStmt is executed.
    long long boundWriterIndex = -1;
    Connection dataFile;
    SQLHSTMT insertStmt = SQL_NULL_HSTMT;
    /* The row being inserted, bound to the insert. */
    DDS_GUID_t relatedSourceGuid{};
    DDS_GUID_t virtualGuid{};
    long long virtualSn = 0;
    unsigned char instanceState = 0;
    DDS_InstanceHandle_t instanceHandle{};
    long long sourceTimestamp = 0;
    unsigned char batchSample = 0;
    unsigned char encapsulation[4] = {};
    unsigned char validData = 0;
    std::vector<unsigned char> sampleData;
    // ODBC reads these lengths through their addresses at each execution, which is why they are
    // members and not locals. Four are fixed; lenData is set for each row and is SQL_NULL_DATA for
    // a sample without data.
    SQLLEN lenGuid = 16, lenRelated = 16, lenHandle = 24, lenEncapsulation = 4, lenData = 0;

    /* Reading side: the consumed position (what the bookmark records) and the position after
     * the batch last handed out. */
    std::atomic<long long> readFileIndex{0};
    std::atomic<long long> rowId{1};
    // The highest file index that flush has dealt with, whether or not the removal worked; -1
    // before the first.
    std::atomic<long long> lastFlushFileIndex{-1};
    // Runs ahead of the consumed position by the batch handed out. getNextSamples either moves the
    // consumed position up to it or, when a read fails, sets it back.
    long long nextFileIndex = 0;
    long long nextRowId = 1;
    Connection readerBookmark;
    SQLHSTMT positionsStmt = SQL_NULL_HSTMT;
    // Plain copies of the three atomics, since the update needs addresses of ordinary integers to
    // bind. recordPositions fills them just before it runs the update.
    long long boundReadFileIndex = 0, boundRowId = 1, boundLastFlush = -1;
    Connection readFile;
    // Index of the file that readFile and readStmt belong to, or -1 when none is open.
    long long readFileOpen = -1;
    SQLHSTMT readStmt = SQL_NULL_HSTMT;
    /* The row being read, bound to the read query's columns. */
    long long rowRowId = 0, rowVirtualSn = 0, rowSourceTimestamp = 0;
    // The two parameters of the read query, its first ROWID and its LIMIT, set by readRows before
    // each execution.
    long long queryRowId = 1;
    SQLINTEGER queryLimit = 0;
    unsigned char rowInstanceState = 0, rowBatchSample = 0, rowValidData = 0;
    DDS_GUID_t rowRelated{}, rowVirtual{};
    DDS_InstanceHandle_t rowHandle{};
    unsigned char rowEncapsulation[4] = {};
    // Grows when a larger row turns up. Its address then changes, so bindReadColumns must run
    // again before the next fetch.
    std::vector<unsigned char> rowData;
    // Filled by each fetch, counted from 0 while the columns count from 1: the length of
    // sample_data, column 10, is in colLen[9].
    SQLLEN colLen[11] = {};
    // samples and infos are lent to the caller of getNextSamples and used again by its next call.
    // Like `after`, they have logReadBatch entries from the start and are not resized later.
    std::vector<ServiceType> samples;
    std::vector<DDS_SampleInfo> infos;
    /* The reading position after each entry of the batch: its file and the next ROWID. */
    std::vector<std::pair<long long, long long>> after;
    /* Reads that failed one after the other at the row `failedAt` (file, ROWID), and the files
     * whose rest could not be read and was skipped. */
    int readFailures = 0;
    std::pair<long long, long long> failedAt{-1, -1};
    std::atomic<long long> damagedFiles{0};
    // How many entries of `samples` were initialized, so that finalize takes apart just those when
    // initialization stopped part way.
    int samplesInitialized = 0;
    Clock::time_point nextFlush;
    Clock::time_point nextBookmark;
};

namespace {

using Log = PERSISTENCEServiceTopicLog;

// SQL_SUCCESS_WITH_INFO counts as a failure as well. A fetch returns it when a value was cut to
// its buffer, so readRows tests for that case before it calls this.
bool ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS;
}

// Handles that don't exist are passed as null. A message is left out only while it equals the one
// logged before it, so it is logged again once a different one has come between. It has to run
// before the failed statement is dropped, since the driver's message is read from that handle.
void odbcFailure(Log *self, SQLHDBC dbc, SQLHSTMT stmt) {
    char message[1024];
    DLDRIVEROdbc_getErrorMessage(self->odbc, self->env, dbc, stmt, message,
                                 static_cast<int>(sizeof(message)));
    std::lock_guard<std::mutex> lock(self->failureMutex);
    if (self->lastFailure != message) {
        self->lastFailure = message;
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s, message);
    }
}

// Sets the handle to null after dropping it and accepts a null one, so the closing functions can
// be called on something opened only part way.
void dropStatement(Log *self, SQLHSTMT &stmt) {
    if (stmt != SQL_NULL_HSTMT) {
        self->odbc->freeStmtFcn(stmt, SQL_DROP);
        stmt = SQL_NULL_HSTMT;
    }
}

// The statements of the connection must have been dropped before. Rows not yet committed are lost
// here, so closeDataFile commits first. The connection ends as a default-made one and can be
// opened or closed again.
void closeConnection(Log *self, Connection &c) {
    if (c.dbc == SQL_NULL_HDBC) {
        return;
    }
    if (c.connected) {
        /* A failed statement may leave a transaction open, which keeps the connection from
         * closing. */
        DLDRIVEROdbc_rollBack(self->odbc, self->env, c.dbc);
        self->odbc->disconnectFcn(c.dbc);
    }
    self->odbc->freeConnectFcn(c.dbc);
    c = Connection{};
}

/* "<directory>/<prefix>LG<guid><suffix>" into `out`. */
bool filePath(const Log *self, const std::string &suffix, char (&out)[kPathMax]) {
    // With directory "/data", no prefix and suffix "_3.db" this gives "/data/PSLG<guid>_3.db". An
    // empty or null directory leaves out the slash too, which makes the name relative to the
    // working directory instead of the root.
    const PERSISTENCECfgFileDatabaseCx *cx = self->dbManager->cfgDbCx;
    const char *dir = cx->directory != nullptr ? cx->directory : "";
    const int n = std::snprintf(out, sizeof(out), "%s%s%sLG%s%s", dir, dir[0] != '\0' ? "/" : "",
                                cx->filePrefix != nullptr ? cx->filePrefix : "PS", self->guidText,
                                suffix.c_str());
    // snprintf returns the length the whole text would need, so a result of 512 or more means that
    // the name was cut. A cut name could belong to another file and is refused.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(out)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "connection string too long");
        return false;
    }
    return true;
}

// Data files are numbered in their names, such as "_3.db" for index 3, while the bookmark file has
// the bare suffix ".db" and can't clash with them.
bool dataFilePath(const Log *self, long long index, char (&out)[kPathMax]) {
    return filePath(self, "_" + std::to_string(index) + ".db", out);
}

// On failure nothing stays open in `c`. The caller owns an opened connection and ends it with
// closeConnection.
bool connect(Log *self, Connection &c, const char *path) {
    char cx[kPathMax * 2];
    const int n = std::snprintf(cx, sizeof(cx), "%s;Database=%s",
                                self->dbManager->cfgDbCx->dsnJournalOFF, path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(cx)) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s,
                                 "connection string too long");
        return false;
    }
    if (!ok(self->odbc->allocConnectFcn(self->env, &c.dbc))) {
        odbcFailure(self, SQL_NULL_HDBC, SQL_NULL_HSTMT);
        return false;
    }
    c.connected = ok(self->odbc->connectFcn(c.dbc, (SQLCHAR *)cx, SQL_NTS, nullptr, 0, nullptr, 0));
    // With autocommit on, each bookmark update is durable by itself without a commit call.
    // openDataFile turns it off for its own connection once the table is made.
    if (!c.connected || !ok(self->odbc->setConnectOptionFcn(c.dbc, SQL_ATTR_AUTOCOMMIT,
                                                            (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0))) {
        odbcFailure(self, c.dbc, SQL_NULL_HSTMT);
        closeConnection(self, c);
        return false;
    }
    return true;
}

// Runs one statement that has no parameters or result. reportFailure is false where failing is an
// expected outcome, as with the bookmark table that an earlier run already made.
bool execDirect(Log *self, Connection &c, const std::string &sql, bool reportFailure = true) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool done = ok(self->odbc->allocStmtFcn(c.dbc, &stmt)) &&
                ok(self->odbc->execDirectFcn(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS));
    if (!done && reportFailure) {
        odbcFailure(self, c.dbc, stmt);
    }
    dropStatement(self, stmt);
    return done;
}

// On success the caller owns `stmt` and must drop it before closing the connection. On failure it
// is null again, so a later dropStatement does nothing.
bool prepare(Log *self, Connection &c, SQLHSTMT &stmt, const std::string &sql) {
    if (ok(self->odbc->allocStmtFcn(c.dbc, &stmt)) &&
        ok(self->odbc->prepareFcn(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
        return true;
    }
    odbcFailure(self, c.dbc, stmt);
    dropStatement(self, stmt);
    return false;
}

// ODBC keeps the address and reads the value when the statement is executed. The binding is
// therefore made once, and callers change the variable before each execution; it must live as long
// as the statement.
bool bindBigint(Log *self, SQLHSTMT stmt, SQLUSMALLINT n, long long *value) {
    return ok(self->odbc->bindParameterFcn(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                           0, value, 0, nullptr));
}

// `len` is kept by address as well as `value`, so both must outlive the statement.
bool bindBinary(Log *self, SQLHSTMT stmt, SQLUSMALLINT n, void *value, SQLLEN size, SQLLEN *len) {
    return ok(self->odbc->bindParameterFcn(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_BINARY,
                                           static_cast<SQLULEN>(size), 0, value, size, len));
}

bool bindTiny(Log *self, SQLHSTMT stmt, SQLUSMALLINT n, unsigned char *value) {
    return ok(self->odbc->bindParameterFcn(stmt, n, SQL_PARAM_INPUT, SQL_C_UTINYINT, SQL_TINYINT, 0,
                                           0, value, 0, nullptr));
}

// The same "LG" and GUID text stand in the file names, where purge looks for them.
std::string table(const Log *self) {
    return std::string("LG") + self->guidText;
}

/* Records the consumed reading position and the last removal. */
void recordPositions(Log *self) {
    // A restart goes on from what was recorded last, so samples consumed after that are handed out
    // again. A failed update is only logged: the positions in memory stay right and the next call
    // records them anew.
    self->boundReadFileIndex = self->readFileIndex.load();
    self->boundRowId = self->rowId.load();
    self->boundLastFlush = self->lastFlushFileIndex.load();
    if (!ok(self->odbc->executeFcn(self->positionsStmt))) {
        odbcFailure(self, self->readerBookmark.dbc, self->positionsStmt);
    }
}

/* Removes the data files the reader has left. */
void flush(Log *self) {
    const long long read = self->readFileIndex.load();
    // With the last removal at 2 and the reader in file 5, files 3 and 4 are removed. File 5
    // itself stays, because it may still hold unread rows.
    for (long long i = self->lastFlushFileIndex.load() + 1; i < read; ++i) {
        char path[kPathMax];
        if (!dataFilePath(self, i, path)) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "connection string too long");
        } else if (std::remove(path) != 0) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove log file");
        } else {
            PERSISTENCELog_local(SUBMODULE, QEL_LOG_ANY_ss, "Removed log file ", path);
        }
        // Moves on even when the removal failed, so one file that can't be removed is not tried
        // again at each flush and doesn't hold up those after it.
        self->lastFlushFileIndex = i;
    }
    // Done even when no file was removed, which is why maintain needs no separate record after a
    // flush.
    recordPositions(self);
}

/* Commits the rows appended since the last commit and publishes them to the reading side. */
bool commitAppends(Log *self) {
    if (self->uncommitted == 0) {
        return true;
    }
    // Reset before the outcome is known: when the commit fails its rows are rolled back, and a
    // later call must not try to commit them again.
    self->uncommitted = 0;
    if (!ok(self->odbc->transactFcn(self->env, self->dataFile.dbc, SQL_COMMIT))) {
        odbcFailure(self, self->dataFile.dbc, SQL_NULL_HSTMT);
        DLDRIVEROdbc_rollBack(self->odbc, self->env, self->dataFile.dbc);
        return false;
    }
    // Only after the commit, since a size above 0 lets the reader open the file and look for rows.
    self->fileSize = self->appendedSize;
    return true;
}

// Commits before closing, as closeConnection rolls back whatever is open. It also serves
// openDataFile for a file that failed part way, where insertStmt may still be null.
void closeDataFile(Log *self) {
    if (self->dataFile.dbc != SQL_NULL_HDBC) {
        commitAppends(self);
    }
    dropStatement(self, self->insertStmt);
    closeConnection(self, self->dataFile);
}

// Setting readFileOpen to -1 makes readBatch open the file again before it next runs the read
// query.
void closeReadFile(Log *self) {
    dropStatement(self, self->readStmt);
    closeConnection(self, self->readFile);
    self->readFileOpen = -1;
}

/* Opens the next data file for appending. A file that fails part way is closed and left behind
 * (the reader skips it); the next append tries the one after it. A run killed after it made the
 * file and before its bookmark named it left the file with its table and no row (rows follow the
 * bookmark): it is taken as it is. */
bool openDataFile(Log *self) {
    // The first append of a run begins a new file as well: with 4 restored from the bookmark, file
    // 5 is made. That is what lets the reading side treat restored files as complete.
    const long long index = self->fileIndex.load() + 1;
    char path[kPathMax];
    const std::string t = table(self);
    const std::string create =
        "CREATE TABLE IF NOT EXISTS " + t +
        " (related_source_guid BINARY(16) NOT NULL, virtual_guid BINARY(16) NOT NULL,"
        " virtual_sn BIGINT NOT NULL, instance_state TINYINT NOT NULL,"
        " instance_handle BINARY(24) NOT NULL, source_timestamp BIGINT NOT NULL,"
        " batch_sample TINYINT NOT NULL, sample_encapsulation BINARY(4) NOT NULL,"
        " sample_data VARBINARY(" +
        std::to_string(self->property.maxDataSize) + "), valid_data TINYINT NOT NULL)";
    // The steps depend on their order. The table is created while autocommit is still on, so it is
    // committed before a reader can learn of the file; the insert is prepared once the table
    // exists. Parameter 9, the sample data, is left out here because bindData binds it for each
    // row.
    const bool opened =
        dataFilePath(self, index, path) && connect(self, self->dataFile, path) &&
        execDirect(self, self->dataFile, create) &&
        ok(self->odbc->setConnectOptionFcn(self->dataFile.dbc, SQL_ATTR_AUTOCOMMIT,
                                           (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)) &&
        prepare(self, self->dataFile, self->insertStmt,
                "INSERT INTO " + t + " VALUES (?,?,?,?,?,?,?,?,?,?)") &&
        bindBinary(self, self->insertStmt, 1, &self->relatedSourceGuid, 16, &self->lenRelated) &&
        bindBinary(self, self->insertStmt, 2, &self->virtualGuid, 16, &self->lenGuid) &&
        bindBigint(self, self->insertStmt, 3, &self->virtualSn) &&
        bindTiny(self, self->insertStmt, 4, &self->instanceState) &&
        bindBinary(self, self->insertStmt, 5, &self->instanceHandle, 24, &self->lenHandle) &&
        bindBigint(self, self->insertStmt, 6, &self->sourceTimestamp) &&
        bindTiny(self, self->insertStmt, 7, &self->batchSample) &&
        bindBinary(self, self->insertStmt, 8, self->encapsulation, 4, &self->lenEncapsulation) &&
        bindTiny(self, self->insertStmt, 10, &self->validData);
    if (opened) {
        // The bookmark names the file before a row goes into it. In the other order, a run killed
        // in between would leave rows in a file that the next run doesn't know of.
        self->boundWriterIndex = index;
        if (!ok(self->odbc->executeFcn(self->writerBookmarkStmt))) {
            odbcFailure(self, self->writerBookmark.dbc, self->writerBookmarkStmt);
        }
    } else {
        closeDataFile(self);
    }
    // The size goes to 0 before the new index is published. Otherwise the reader could pair the
    // new index with the old file's size and open a file that has no rows yet.
    self->fileSize = 0;
    self->appendedSize = 0;
    // Advances after a failure too, so the next append tries another file and the reader can pass
    // the failed one as soon as a later index is published.
    self->fileIndex = index;
    return opened;
}

/* The data parameter, bound again for every row: the SQLite ODBC driver keeps the length a
 * binary parameter had at the statement's first execution, and would cut every longer sample
 * of the data file to it. */
bool bindData(Log *self) {
    // addSample may have enlarged sampleData and so moved it; binding for each row also picks up
    // the new address. lenData must be set before the insert is executed, as it holds the real
    // length or marks a null.
    const bool bound = ok(self->odbc->bindParameterFcn(
        self->insertStmt, 9, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
        static_cast<SQLULEN>(self->sampleData.size()), 0, self->sampleData.data(),
        static_cast<SQLLEN>(self->sampleData.size()), &self->lenData));
    if (!bound) {
        odbcFailure(self, self->dataFile.dbc, self->insertStmt);
    }
    return bound;
}

// The order must match the SELECT in openReadFile column by column. Called when a file is opened
// and again after rowData has grown.
bool bindReadColumns(Log *self) {
    const DLDRIVEROdbc *d = self->odbc;
    SQLHSTMT s = self->readStmt;
    SQLLEN *l = self->colLen;
    return ok(d->bindColFcn(s, 1, SQL_C_SBIGINT, &self->rowRowId, 0, &l[0])) &&
           ok(d->bindColFcn(s, 2, SQL_C_BINARY, &self->rowRelated, 16, &l[1])) &&
           ok(d->bindColFcn(s, 3, SQL_C_BINARY, &self->rowVirtual, 16, &l[2])) &&
           ok(d->bindColFcn(s, 4, SQL_C_SBIGINT, &self->rowVirtualSn, 0, &l[3])) &&
           ok(d->bindColFcn(s, 5, SQL_C_UTINYINT, &self->rowInstanceState, 0, &l[4])) &&
           ok(d->bindColFcn(s, 6, SQL_C_BINARY, &self->rowHandle, 24, &l[5])) &&
           ok(d->bindColFcn(s, 7, SQL_C_SBIGINT, &self->rowSourceTimestamp, 0, &l[6])) &&
           ok(d->bindColFcn(s, 8, SQL_C_UTINYINT, &self->rowBatchSample, 0, &l[7])) &&
           ok(d->bindColFcn(s, 9, SQL_C_BINARY, self->rowEncapsulation, 4, &l[8])) &&
           ok(d->bindColFcn(s, 10, SQL_C_BINARY, self->rowData.data(),
                            static_cast<SQLLEN>(self->rowData.size()), &l[9])) &&
           ok(d->bindColFcn(s, 11, SQL_C_UTINYINT, &self->rowValidData, 0, &l[10]));
}

// Rows are read by ascending ROWID, which SQLite hands out in the order of insertion here, so
// samples come back as they were appended. The query can start anywhere in the file, so it is
// prepared once and run for batch after batch. On failure everything opened so far is closed
// again.
bool openReadFile(Log *self, long long index) {
    char path[kPathMax];
    const bool opened =
        dataFilePath(self, index, path) && connect(self, self->readFile, path) &&
        prepare(self, self->readFile, self->readStmt,
                "SELECT ROWID, related_source_guid, virtual_guid, virtual_sn, instance_state,"
                " instance_handle, source_timestamp, batch_sample, sample_encapsulation,"
                " sample_data, valid_data FROM " +
                    table(self) + " WHERE ROWID>=? ORDER BY ROWID LIMIT ?") &&
        bindBigint(self, self->readStmt, 1, &self->queryRowId) &&
        ok(self->odbc->bindParameterFcn(self->readStmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG,
                                        SQL_INTEGER, 0, 0, &self->queryLimit, 0, nullptr)) &&
        bindReadColumns(self);
    if (!opened) {
        closeReadFile(self);
        return false;
    }
    self->readFileOpen = index;
    return true;
}

/* Copies the fetched row into entry `i` of the returned arrays. */
bool keepRow(Log *self, int i) {
    ServiceType &s = self->samples[static_cast<size_t>(i)];
    const SQLLEN dataLength = self->colLen[9];
    // A sample stored without data comes back with the length SQL_NULL_DATA, which is negative,
    // and becomes an empty sequence.
    const DDS_Long n = dataLength > 0 ? static_cast<DDS_Long>(dataLength) : 0;
    if (!DDS_OctetSeq_ensure_length(&s.data, n, n)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy sample");
        return false;
    }
    if (n > 0) {
        std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&s.data), self->rowData.data(),
                    static_cast<size_t>(n));
    }
    // The one handle column fills both the sample's key and the instance handle of its info.
    s.key = self->rowHandle;
    s.batchSample = self->rowBatchSample;
    std::memcpy(s.encapsulation, self->rowEncapsulation, 4);
    DDS_SampleInfo &info = self->infos[static_cast<size_t>(i)];
    // Clears the entry first, so fields the table doesn't store don't keep values from an earlier
    // batch.
    info = DDS_SampleInfo{};
    info.related_source_guid = self->rowRelated;
    info.original_publication_virtual_guid = self->rowVirtual;
    // Splits the number that addSample joined: 4294967301 gives high 1 and low 5.
    const auto sn = static_cast<unsigned long long>(self->rowVirtualSn);
    info.original_publication_virtual_sequence_number.high = static_cast<DDS_Long>(sn >> 32);
    info.original_publication_virtual_sequence_number.low =
        static_cast<DDS_UnsignedLong>(sn & 0xFFFFFFFFULL);
    info.source_timestamp = unpackTime(self->rowSourceTimestamp);
    info.instance_state = static_cast<DDS_InstanceStateKind>(self->rowInstanceState);
    info.instance_handle = self->rowHandle;
    info.valid_data = self->rowValidData != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    return true;
}

/* Reads rows of the open file from `nextRowId` into the arrays from entry `*length`. 1 with
 * the rows read, 0 on failure. A row larger than the read buffer grows it and is read again. */
bool readRows(Log *self, int *length) {
    const DLDRIVEROdbc *d = self->odbc;
    for (;;) {
        self->queryRowId = self->nextRowId;
        // Only the room left in the batch is asked for: with a batch of 100 and 30 rows already
        // taken from the file before, at most 70. This keeps `*length` within the arrays.
        self->queryLimit = self->property.logReadBatch - *length;
        if (!ok(d->executeFcn(self->readStmt))) {
            odbcFailure(self, self->readFile.dbc, self->readStmt);
            return false;
        }
        bool regrow = false;
        for (;;) {
            const SQLRETURN rc = d->fetchFcn(self->readStmt);
            if (rc == SQL_NO_DATA) {
                break;
            }
            // Must come before the test of `rc`, since a cut value is not SQL_SUCCESS and would
            // count as a failed read. The length column tells the full size, so one regrowth is
            // enough for this row.
            if (self->colLen[9] > static_cast<SQLLEN>(self->rowData.size())) {
                self->rowData.resize(static_cast<size_t>(self->colLen[9]));
                regrow = true;
                break;
            }
            if (!ok(rc) || !keepRow(self, *length)) {
                odbcFailure(self, self->readFile.dbc, self->readStmt);
                d->freeStmtFcn(self->readStmt, SQL_CLOSE);
                return false;
            }
            // Moves on only after the row was kept. After a regrowth the query thus starts at the
            // row that was too large, and the rows before it stay in the batch; after a failure
            // this names the row that could not be read.
            self->nextRowId = self->rowRowId + 1;
            self->after[static_cast<size_t>(*length)] = {self->nextFileIndex, self->nextRowId};
            ++*length;
        }
        // Ends the result set but keeps the prepared query and its bindings, so that it can be
        // executed again.
        d->freeStmtFcn(self->readStmt, SQL_CLOSE);
        if (!regrow) {
            return true;
        }
        // The resize moved the buffer, so the old column binding points at memory no longer owned.
        if (!bindReadColumns(self)) {
            odbcFailure(self, self->readFile.dbc, self->readStmt);
            return false;
        }
    }
}

/* Whether data file `index` may be opened for reading, and whether it is complete (the writer
 * will not add to it). */
void fileState(const Log *self, long long index, long long writerIndex, bool *readable,
               bool *complete) {
    *complete = index <= self->restoredFileIndex || index < writerIndex;
    *readable = *complete || (index == writerIndex && self->fileSize.load() > 0);
}

// Called by getNextSamples when the consumed position has just moved. flush records the positions
// itself, hence the return after it.
void maintain(Log *self) {
    const Clock::time_point now = Clock::now();
    if (now >= self->nextFlush) {
        flush(self);
        self->nextFlush = now + std::chrono::milliseconds(self->property.logFlushPeriod);
        return;
    }
    // A period of 0 records the positions at every call. A negative one never does so here,
    // leaving it to the flushes and to finalize.
    if (self->property.logBookmarkPeriod == 0 ||
        (self->property.logBookmarkPeriod > 0 && now >= self->nextBookmark)) {
        recordPositions(self);
        self->nextBookmark = now + std::chrono::milliseconds(self->property.logBookmarkPeriod);
    }
}

/* Reads on from the first row of the next file. */
void readNextFile(Log *self) {
    // The file is closed before the consumed position passes it and flush may remove it. ROWIDs
    // start at 1 in each file.
    closeReadFile(self);
    ++self->nextFileIndex;
    self->nextRowId = 1;
}

/* A file the writer has left that fails to read at the same row time after time is damaged (a
 * log has no journal: a kill or a full disk may leave a page half written): the rest of it is
 * skipped and said, rather than every later sample of the log waiting behind it for ever. */
void skipDamagedFile(Log *self) {
    char path[kPathMax];
    const std::string text = std::string("sample log file ") +
                             (dataFilePath(self, self->nextFileIndex, path) ? path : "") +
                             " cannot be read from row " + std::to_string(self->nextRowId) +
                             " on: the rest of it is skipped, and its samples are not published";
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s, text.c_str());
    // Read by getDamagedFileCount, possibly from another thread, hence the atomic.
    self->damagedFiles.fetch_add(1);
    readNextFile(self);
}

/* Reads the next batch from the consumed position on, file after file; false when a file that
 * may still grow cannot be opened or a read fails. */
bool readBatch(Log *self, int *length) {
    // One batch may span files. With a batch of 100, 40 rows left in complete file 3 and 80 in
    // file 4, it takes the 40, moves on and takes 60 of file 4. The loop ends when the batch is
    // full or when it reaches a file that isn't readable or may still grow.
    while (*length < self->property.logReadBatch) {
        /* Read before the rows: a file the writer had left by then is complete. */
        const long long writerIndex = self->fileIndex.load();
        bool readable = false, complete = false;
        fileState(self, self->nextFileIndex, writerIndex, &readable, &complete);
        if (!readable) {
            break;
        }
        // The comma expression first closes the former file, then opens the next, so there is only
        // one read connection at a time.
        if (self->readFileOpen != self->nextFileIndex &&
            (closeReadFile(self), !openReadFile(self, self->nextFileIndex))) {
            // A file still being written may open at a later call, so it is tried again; passing
            // it would lose the rows that are yet to come.
            if (!complete) {
                return false;
            }
            /* A file that failed when it was written holds nothing to read. */
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "open log file (skipped)");
            readNextFile(self);
            continue;
        }
        if (!readRows(self, length)) {
            // readRows left nextRowId at the row that failed, so file and row together tell
            // whether this is the same failure again. A different place starts the count at 1.
            const std::pair<long long, long long> at{self->nextFileIndex, self->nextRowId};
            self->readFailures = at == self->failedAt ? self->readFailures + 1 : 1;
            self->failedAt = at;
            // A file that may still grow is not given up, however often it fails. Until the limit
            // is reached the whole batch is given back and read again by the next call.
            if (!complete || self->readFailures < kReadTriesBeforeSkipping) {
                return false;
            }
            // Rows read before the bad one are already counted in `*length`, so they stay in the
            // batch and reading goes on in the next file.
            skipDamagedFile(self);
            continue;
        }
        /* A full batch may leave rows behind; fewer rows reached the file's end for now. */
        if (*length == self->property.logReadBatch || !complete) {
            break;
        }
        readNextFile(self);
    }
    return true;
}

// Also run on an object initialized only part way, so each step allows for handles that are still
// null. The order matters: positions are recorded and rows committed while their connections are
// open, statements are dropped before their connections, and the environment is freed last.
void finalize(Log *self) {
    if (self->positionsStmt != SQL_NULL_HSTMT) {
        recordPositions(self);
    }
    closeDataFile(self);
    closeReadFile(self);
    dropStatement(self, self->writerBookmarkStmt);
    dropStatement(self, self->positionsStmt);
    closeConnection(self, self->writerBookmark);
    closeConnection(self, self->readerBookmark);
    if (self->env != SQL_NULL_HENV) {
        self->odbc->freeEnvFcn(self->env);
    }
    for (int i = 0; i < self->samplesInitialized; ++i) {
        ServiceType_finalize(&self->samples[static_cast<size_t>(i)]);
    }
}

/* The positions the bookmark table holds, made with the starting positions on the first run. */
bool restoreBookmark(Log *self) {
    /* Both fail harmlessly when an earlier run made them. */
    execDirect(self, self->writerBookmark,
               "CREATE TABLE LOG_BOOKMARK (writer_file_index BIGINT NOT NULL,"
               " reader_file_index BIGINT NOT NULL, last_flush_file_index BIGINT NOT NULL,"
               " reader_row_id BIGINT NOT NULL)",
               false);
    // The fixed rowid 1 makes this insert fail when the row is already there, so positions from an
    // earlier run are kept and the table holds a single row. The updates rely on that: they have
    // no WHERE clause.
    execDirect(self, self->writerBookmark,
               "INSERT INTO LOG_BOOKMARK (rowid,writer_file_index,reader_file_index,"
               "last_flush_file_index,reader_row_id) VALUES (1,-1,0,-1,1)",
               false);
    SQLHSTMT restore = SQL_NULL_HSTMT;
    PERSISTENCEUnwind dropRestore([self, &restore] { dropStatement(self, restore); });
    // The same starting values as in the insert, used if the query finds no row: no file written,
    // reading from row 1 of file 0, nothing removed.
    long long values[4] = {-1, 0, -1, 1};
    SQLLEN lens[4] = {};
    bool restored = prepare(self, self->writerBookmark, restore,
                            "SELECT writer_file_index, reader_file_index, last_flush_file_index,"
                            " reader_row_id FROM LOG_BOOKMARK");
    for (SQLUSMALLINT c = 0; restored && c < 4; ++c) {
        restored =
            ok(self->odbc->bindColFcn(restore, c + 1, SQL_C_SBIGINT, &values[c], 0, &lens[c]));
    }
    restored = restored && ok(self->odbc->executeFcn(restore));
    const SQLRETURN fetched = restored ? self->odbc->fetchFcn(restore) : SQL_ERROR;
    if (!restored || (fetched != SQL_SUCCESS && fetched != SQL_NO_DATA)) {
        odbcFailure(self, self->writerBookmark.dbc, restore);
        return false;
    }
    self->fileIndex = values[0];
    // Every file up to here counts as complete for this run. If 4 was recorded, files up to 4 can
    // be read to their end at once, and appending begins with file 5.
    self->restoredFileIndex = values[0];
    self->readFileIndex = values[1];
    self->lastFlushFileIndex = values[2];
    self->rowId = std::max(values[3], 1LL);
    // Reading starts at the consumed position, as no batch is handed out yet.
    self->nextFileIndex = self->readFileIndex;
    self->nextRowId = self->rowId;
    return true;
}

/* The updates of the writer's and the reader's positions, each on its own connection. */
bool prepareBookmarkUpdates(Log *self) {
    // Each update sets only the columns of its own side, so the writer and the reader don't
    // overwrite each other's positions in the row they share.
    return prepare(self, self->writerBookmark, self->writerBookmarkStmt,
                   "UPDATE LOG_BOOKMARK SET writer_file_index=?") &&
           bindBigint(self, self->writerBookmarkStmt, 1, &self->boundWriterIndex) &&
           prepare(self, self->readerBookmark, self->positionsStmt,
                   "UPDATE LOG_BOOKMARK SET last_flush_file_index=?, reader_file_index=?,"
                   " reader_row_id=?") &&
           bindBigint(self, self->positionsStmt, 1, &self->boundLastFlush) &&
           bindBigint(self, self->positionsStmt, 2, &self->boundReadFileIndex) &&
           bindBigint(self, self->positionsStmt, 3, &self->boundRowId);
}

// Returns false at the first step that fails and leaves what it made for finalize. No data file is
// made here: that waits for the first append.
bool initialize(Log *self, PERSISTENCEDatabaseManager *dbManager,
                const PERSISTENCEServiceTopicLogProperty *property) {
    self->property = *property;
    self->dbManager = dbManager;
    self->odbc = &dbManager->odbcDriver;
    MIGRtpsGuid rtpsGuid;
    PERSISTENCE_guidToRtpsGuid(&property->dwVirtualGuid, &rtpsGuid);
    MIGRtpsGuid_toBase32(&rtpsGuid, self->guidText);
    // At least 4 octets, so the buffers have an address to bind even with a maxDataSize of 0.
    // Larger samples make both buffers grow later.
    self->sampleData.resize(static_cast<size_t>(std::max(property->maxDataSize, 4)));
    self->rowData.resize(self->sampleData.size());
    self->samples.resize(static_cast<size_t>(property->logReadBatch));
    self->infos.resize(static_cast<size_t>(property->logReadBatch));
    self->after.resize(static_cast<size_t>(property->logReadBatch));
    for (ServiceType &s : self->samples) {
        if (!ServiceType_initialize(&s)) {
            return false;
        }
        ++self->samplesInitialized;
    }
    if (!ok(self->odbc->allocEnvFcn(&self->env))) {
        // Keeps finalize from freeing an environment that was not allocated.
        self->env = SQL_NULL_HENV;
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_LOG_ODBC_ERROR_s, "environment");
        return false;
    }
    char path[kPathMax];
    // Both connections open the same bookmark file, one for each side.
    if (!filePath(self, ".db", path) || !connect(self, self->writerBookmark, path) ||
        !connect(self, self->readerBookmark, path)) {
        return false;
    }
    if (!restoreBookmark(self) || !prepareBookmarkUpdates(self)) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    self->nextFlush = now + std::chrono::milliseconds(property->logFlushPeriod);
    self->nextBookmark = now + std::chrono::milliseconds(std::max(property->logBookmarkPeriod, 0));
    return true;
}

/* initialize, with what it made taken apart again when it fails (for want of memory too). */
bool initializeOrFinalize(Log *self, PERSISTENCEDatabaseManager *dbManager,
                          const PERSISTENCEServiceTopicLogProperty *property) {
    // A failed allocation becomes a plain false here, so the exception doesn't pass on to the
    // caller and the handles made so far are still released.
    bool initialized = false;
    try {
        initialized = initialize(self, dbManager, property);
    } catch (const std::bad_alloc &) {
        initialized = false;
    }
    if (!initialized) {
        finalize(self);
    }
    return initialized;
}

} // namespace

extern "C" {

// The log copies the property but keeps the pointer to dbManager, which has to stay alive until
// the log is deleted.
struct PERSISTENCEServiceTopicLog *
PERSISTENCEServiceTopicLog_new(struct PERSISTENCEDatabaseManager *dbManager,
                               const struct PERSISTENCEServiceTopicLogProperty *property) {
    PERSISTENCELog_precondition(SUBMODULE, dbManager == ((void *)0) || property == ((void *)0),
                                return nullptr);
    // The arrays and the query limit need a batch of at least 1. A file size of 0 is allowed and
    // gives each sample a file of its own, since addSample then finds the open file full every
    // time.
    if (property->logReadBatch < 1 || property->logFlushPeriod < 1 || property->logFileSize < 0) {
        PERSISTENCELog_exception(
            SUBMODULE, QEL_LOG_ANY_s,
            "sample log: log_read_batch and log_flush_period must be greater than 0 and "
            "log_file_size not negative");
        return nullptr;
    }
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), "PersistenceServiceTopicLog object",
        qel::osapi::OutOfMemory::named(QEL_LOG_CREATION_FAILURE_s,
                                       "PersistenceServiceTopicLog object"),
        initializeOrFinalize, dbManager, property);
}

// Appending and reading must have ended, as nothing here waits for them. finalize still commits
// the rows appended and records the last consumed position, so the next run goes on from there.
void PERSISTENCEServiceTopicLog_delete(struct PERSISTENCEServiceTopicLog *self) {
    qel::osapi::deleteObjectIfAny(self, finalize);
}

// Returns 1 once the row is inserted, though it is neither visible to the reader nor kept through
// a crash until a commit follows. On 0 the sample is not in the log.
int PERSISTENCEServiceTopicLog_addSample(struct PERSISTENCEServiceTopicLog *self,
                                         const struct DDS_SampleInfo *sampleInfo,
                                         const struct ServiceType *sample) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || sampleInfo == ((void *)0) || sample == ((void *)0),
        return 0);
    // Tested before the insert with a rounded-down quotient: with logFileSize 2 a new file begins
    // once 2097152 octets were appended, so a file may exceed the limit by its last sample.
    // Closing commits the rows so far, so a batch of appends can be split over two files and two
    // transactions.
    if (self->dataFile.dbc != SQL_NULL_HDBC &&
        self->appendedSize / kMiB >= self->property.logFileSize) {
        closeDataFile(self);
    }
    if (self->dataFile.dbc == SQL_NULL_HDBC && !openDataFile(self)) {
        return 0;
    }
    const DDS_Long length = DDS_OctetSeq_get_length(&sample->data);
    // maxDataSize is only the starting size. SQLite doesn't enforce the length in VARBINARY(n), so
    // a longer sample can be stored in the same table.
    if (length > 0 && static_cast<size_t>(length) > self->sampleData.size()) {
        try {
            self->sampleData.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc &) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "sample data");
            return 0;
        }
    }
    self->relatedSourceGuid = sampleInfo->related_source_guid;
    self->virtualGuid = sampleInfo->original_publication_virtual_guid;
    const DDS_SequenceNumber_t &sn = sampleInfo->original_publication_virtual_sequence_number;
    // Joins both halves into one column: high 1 and low 5 give 4294967301. keepRow splits it
    // again.
    self->virtualSn = static_cast<long long>(
        (static_cast<unsigned long long>(static_cast<unsigned int>(sn.high)) << 32) | sn.low);
    self->instanceState = static_cast<unsigned char>(sampleInfo->instance_state);
    // Taken from the sample's key, not from sampleInfo's instance_handle.
    self->instanceHandle = sample->key;
    self->sourceTimestamp = packTime(sampleInfo->source_timestamp);
    self->batchSample = static_cast<unsigned char>(sample->batchSample);
    std::memcpy(self->encapsulation, sample->encapsulation, 4);
    self->validData = sampleInfo->valid_data ? 1 : 0;
    if (length > 0) {
        std::memcpy(self->sampleData.data(), DDS_OctetSeq_get_contiguous_buffer(&sample->data),
                    static_cast<size_t>(length));
        self->lenData = length;
    } else {
        // An empty sample is stored as NULL and read back with length 0.
        self->lenData = SQL_NULL_DATA;
    }
    if (!bindData(self)) {
        return 0;
    }
    if (!ok(self->odbc->executeFcn(self->insertStmt))) {
        odbcFailure(self, self->dataFile.dbc, self->insertStmt);
        return 0;
    }
    // Counted only after the insert worked. A sample of 1000 octets adds 1078; one without data
    // still adds 78, which brings fileSize above 0 at the commit so that the reader finds it.
    self->appendedSize += kRowOverhead + length;
    ++self->uncommitted;
    return 1;
}

// To be called at the end of each batch of appends, or its rows stay hidden from the reader. With
// nothing to commit it returns 1; on 0 the rows since the last commit were rolled back.
int PERSISTENCEServiceTopicLog_commitSamples(struct PERSISTENCEServiceTopicLog *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return commitAppends(self) ? 1 : 0;
}

// The arrays belong to the log and are valid until the next call. A return of 1 with length 0
// means that there is nothing new to read. The call itself confirms the batch before it, so it
// must not be made until that batch has been dealt with.
int PERSISTENCEServiceTopicLog_getNextSamples(struct PERSISTENCEServiceTopicLog *self,
                                              struct DDS_SampleInfo **sampleInfo,
                                              struct ServiceType **sample, int *length) {
    PERSISTENCELog_precondition(SUBMODULE,
                                self == ((void *)0) || sampleInfo == ((void *)0) ||
                                    sample == ((void *)0) || length == ((void *)0),
                                return 0);
    *sampleInfo = self->infos.data();
    *sample = self->samples.data();
    *length = 0;
    /* The batch handed out last has been written by now. */
    self->readFileIndex = self->nextFileIndex;
    self->rowId = self->nextRowId;
    // Comes after the consumed position has moved, so files that the last batch finished can be
    // removed in this call.
    maintain(self);
    if (!readBatch(self, length)) {
        /* Nothing of this batch is consumed: the next call reads it again. */
        closeReadFile(self);
        // Only the new batch is given back; the one before it stays consumed. Its file was closed
        // above, so the next call opens it afresh.
        self->nextFileIndex = self->readFileIndex;
        self->nextRowId = self->rowId;
        *length = 0;
        return 0;
    }
    return 1;
}

long long
PERSISTENCEServiceTopicLog_getDamagedFileCount(const struct PERSISTENCEServiceTopicLog *self) {
    // Counts from the start of this run; the number is not stored in the bookmark.
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    return self->damagedFiles.load();
}

// Shows the GUID, sequence number and instance of each stored row from the consumed position on,
// without moving that position. It opens connections of its own, leaving readFile alone. The
// pointers passed to `visit` refer to locals that the next row overwrites, so the callee must copy
// what it keeps. A file that can't be opened or read is passed over and the result is still 1.
int PERSISTENCEServiceTopicLog_forEachUnread(struct PERSISTENCEServiceTopicLog *self,
                                             void (*visit)(void *arg, const DDS_GUID_t *original,
                                                           const DDS_SequenceNumber_t *sn,
                                                           const DDS_InstanceHandle_t *instance),
                                             void *arg) {
    PERSISTENCELog_precondition(SUBMODULE, self == ((void *)0) || visit == ((void *)0), return 0);
    const long long last = self->fileIndex.load();
    for (long long index = self->readFileIndex.load(); index <= last; ++index) {
        char path[kPathMax];
        if (!dataFilePath(self, index, path)) {
            return 0;
        }
        // Tested first because opening a missing SQLite database would create an empty file in its
        // place.
        std::FILE *exists = std::fopen(path, "rb");
        if (exists == nullptr) {
            continue; /* never written, or removed */
        }
        std::fclose(exists);
        Connection file;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        // Only the first file starts at the consumed row; those after it are unread from row 1.
        long long first = index == self->readFileIndex.load() ? self->rowId.load() : 1;
        SQLINTEGER limit = self->property.logReadBatch;
        long long rowId = 0;
        DDS_GUID_t guid{};
        long long sn = 0;
        DDS_InstanceHandle_t instance = DDS_HANDLE_NIL;
        SQLLEN lengths[4] = {};
        /* A file that failed when it was written (no table) holds nothing to skip. */
        const bool opened =
            connect(self, file, path) &&
            prepare(self, file, stmt,
                    "SELECT ROWID, virtual_guid, virtual_sn, instance_handle FROM " + table(self) +
                        " WHERE ROWID>=? ORDER BY ROWID LIMIT ?") &&
            bindBigint(self, stmt, 1, &first) &&
            ok(self->odbc->bindParameterFcn(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                            0, &limit, 0, nullptr)) &&
            ok(self->odbc->bindColFcn(stmt, 1, SQL_C_SBIGINT, &rowId, 0, &lengths[0])) &&
            ok(self->odbc->bindColFcn(stmt, 2, SQL_C_BINARY, guid.value, 16, &lengths[1])) &&
            ok(self->odbc->bindColFcn(stmt, 3, SQL_C_SBIGINT, &sn, 0, &lengths[2])) &&
            ok(self->odbc->bindColFcn(stmt, 4, SQL_C_BINARY, &instance, sizeof instance,
                                      &lengths[3]));
        /* Read a batch at a time, as the publication thread reads: of a damaged file, the rows
         * before the batch that cannot be read, after which that thread skips the rest. */
        bool read = opened;
        // Goes on as long as a round fills the limit. With a limit of 100, 250 rows take rounds of
        // 100, 100 and 50, and 200 rows take a last round that finds none.
        for (SQLINTEGER rows = limit; read && rows == limit;) {
            rows = 0;
            SQLRETURN rc = self->odbc->executeFcn(stmt);
            // A failed execution goes straight into `rc`, so the loop body is skipped and the test
            // below treats it like a failed fetch.
            for (rc = ok(rc) ? self->odbc->fetchFcn(stmt) : rc; rc == SQL_SUCCESS;
                 rc = self->odbc->fetchFcn(stmt)) {
                const auto bits = static_cast<unsigned long long>(sn);
                const DDS_SequenceNumber_t number = {static_cast<DDS_Long>(bits >> 32),
                                                     static_cast<DDS_UnsignedLong>(bits)};
                visit(arg, &guid, &number, &instance);
                // Bound to the query, so the next round starts after this row.
                first = rowId + 1;
                ++rows;
            }
            // SQL_NO_DATA is the normal end. After anything else this file is left, and the walk
            // goes on with the next one.
            if (rc != SQL_NO_DATA) {
                odbcFailure(self, file.dbc, stmt);
                read = false;
            }
            // The result set has to be closed before the statement is executed again.
            self->odbc->freeStmtFcn(stmt, SQL_CLOSE);
        }
        dropStatement(self, stmt);
        closeConnection(self, file);
    }
    return 1;
}

int PERSISTENCEServiceTopicLog_isFromEarlierRun(const struct PERSISTENCEServiceTopicLog *self,
                                                int entry) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || entry < 0 || entry >= self->property.logReadBatch,
        return 0);
    // `after` holds the file each entry came from. `entry` must be below the length of the last
    // batch, since entries beyond it are left from earlier batches, and the answer holds until the
    // next getNextSamples.
    return self->after[static_cast<size_t>(entry)].first <= self->restoredFileIndex ? 1 : 0;
}

// Records progress within the batch handed out: the first `count` entries are done. The next
// getNextSamples takes the whole batch as consumed whatever was set here, so this matters to what
// looks at the position before then: getPositions, forEachUnread and the record made when the log
// is deleted.
void PERSISTENCEServiceTopicLog_setConsumed(struct PERSISTENCEServiceTopicLog *self, int count) {
    PERSISTENCELog_precondition(
        SUBMODULE, self == ((void *)0) || count < 0 || count > self->property.logReadBatch,
        return );
    if (count == 0) {
        return;
    }
    // If rows 11 to 20 were handed out and 3 are done, after[2] gives row 14 as the next to read.
    const auto &[fileIndex, rowId] = self->after[static_cast<size_t>(count - 1)];
    self->readFileIndex = fileIndex;
    self->rowId = rowId;
}

void PERSISTENCEServiceTopicLog_getPositions(const struct PERSISTENCEServiceTopicLog *self,
                                             long long *writeFileIndex, long long *readFileIndex,
                                             long long *rowId, long long *lastFlushFileIndex) {
    // Only `self` is checked, so the four results must point somewhere. They are loaded one by one
    // and may come from different moments while the log is in use.
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    *writeFileIndex = self->fileIndex.load();
    *readFileIndex = self->readFileIndex.load();
    *rowId = self->rowId.load();
    *lastFlushFileIndex = self->lastFlushFileIndex.load();
}

// Removes the bookmark and all data files of one GUID, without needing a log object. The log of
// that GUID must not be open, since its files would vanish beneath it. The next log made for the
// GUID starts from the first positions.
void PERSISTENCEServiceTopicLog_purge(PERSISTENCEDatabaseManager *dbManager,
                                      const DDS_GUID_t *dwVirtualGuid) {
    PERSISTENCELog_preconditionNull(SUBMODULE, dbManager, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, dwVirtualGuid, return );

    MIGRtpsGuid rtpsGuid;
    PERSISTENCE_guidToRtpsGuid(dwVirtualGuid, &rtpsGuid);
    char guidText[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&rtpsGuid, guidText);
    const std::string marker = std::string("LG") + guidText;

    const char *directory = dbManager->cfgDbCx->directory;
    // Follows filePath, where an empty directory means the working directory, which opendir has to
    // be given as ".".
    const bool inWorkingDirectory = directory == nullptr || directory[0] == '\0';
    DIR *listing = opendir(inWorkingDirectory ? "." : directory);
    if (listing == nullptr) {
        return;
    }
    while (const dirent *entry = readdir(listing)) {
        // Looks for the marker anywhere in the name, so the bookmark, the numbered data files and
        // other files named after them match whatever their prefix.
        if (std::strstr(entry->d_name, marker.c_str()) == nullptr) {
            continue;
        }
        char path[kPathMax];
        const int length =
            std::snprintf(path, sizeof(path), "%s%s%s", inWorkingDirectory ? "" : directory,
                          inWorkingDirectory ? "" : "/", entry->d_name);
        // A name that doesn't fit is skipped rather than removed under its cut form, and the other
        // files are still dealt with.
        if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                     "log file name");
            continue;
        }
        if (std::remove(path) != 0) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE, "log file");
        }
    }
    closedir(listing);
}

} // extern "C"
