/*
 * Opens the ODBC driver library at run time and hands its functions to callers as a table they
 * copy. The library is opened and its symbols bound at most once per process, on the first load
 * call, and later calls get the same outcome. Two table entries are local functions instead of
 * driver symbols: the connect entry, which turns its arguments into one attribute string, and the
 * allocator entry, which does nothing. The connect entry goes through the shared driver record,
 * while rollback and error text work through the table the caller passes in.
 */
#include "odbc/OdbcDriver.h"

#include "OdbcLog.hpp"

#include "log/Log.h"
#include "osapi/Messages.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace {

using DriverConnectFcn = SQLRETURN(SQL_API *)(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *,
                                              SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT);

struct LoadedDriver {
    int loaded = 0;
    DLDRIVEROdbc table = {};
    // Kept outside the table because its signature differs from that of the table's connect entry,
    // which wraps it.
    DriverConnectFcn driverConnect = nullptr;
};

LoadedDriver g_driver;
// A load that fails by returning also uses up the flag, so it is not tried again; concurrent first
// callers wait until the running load ends.
std::once_flag g_loadOnce;

// SQL_NTS is itself negative, so it is tested before other negative lengths, which give an empty
// string. "abc" with length 2 gives "ab".
std::string sqlText(const SQLCHAR *text, SQLSMALLINT length) {
    if (text == nullptr) {
        return {};
    }
    const char *chars = reinterpret_cast<const char *>(text);
    return length == SQL_NTS ? std::string(chars) : std::string(chars, length < 0 ? 0 : length);
}

/* The driver's SQLConnect takes its text as the name of a configured data source and opens
 * nothing without one; SQLDriverConnect takes the same text as attributes and opens the file. */
SQLRETURN SQL_API connectWithAttributes(SQLHDBC dbc, SQLCHAR *attributes, SQLSMALLINT length,
                                        SQLCHAR *user, SQLSMALLINT userLength, SQLCHAR *password,
                                        SQLSMALLINT passwordLength) {
    std::string text = sqlText(attributes, length);
    const std::string userText = sqlText(user, userLength);
    const std::string passwordText = sqlText(password, passwordLength);
    // Empty credentials add no attribute: "Database=x" with user "u" and no password becomes
    // "Database=x;UID=u".
    if (!userText.empty()) {
        text += ";UID=" + userText;
    }
    if (!passwordText.empty()) {
        text += ";PWD=" + passwordText;
    }
    // The length is passed on as a 16-bit SQLSMALLINT; 32768 would turn negative in the cast
    // below.
    if (text.size() > 32767) {
        return SQL_ERROR;
    }
    return g_driver.driverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()),
                                  static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
}

SQLRETURN SQL_API keepHeap(void *) {
    return SQL_SUCCESS;
}

// The cast takes its type from the table field and checks nothing, so symbol and field must be
// paired correctly by the caller.
template <typename Fnc> bool bind(void *library, const char *symbol, Fnc &entry) {
    entry = reinterpret_cast<Fnc>(dlsym(library, symbol));
    if (entry == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE,
                         QEL_OSAPI_LIBRARY_LOG_SYMBOL_NOT_FOUND_ss, symbol, QEL_ODBC_DRIVER_PATH);
        return false;
    }
    return true;
}

void loadDriver() {
    /* Local symbols: the driver's SQL* functions never meet those of any other ODBC library. */
    void *library = dlopen(QEL_ODBC_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Read once into a variable, because dlerror clears its message and a second call would
        // return null.
        const char *reason = dlerror();
        QELLog_exception(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE,
                         QEL_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s,
                         reason != nullptr ? reason : QEL_ODBC_DRIVER_PATH);
        return;
    }
    DLDRIVEROdbc &t = g_driver.table;
    // The chain stops at the first missing symbol, so one failure is logged.
    const bool ok =
        bind(library, "SQLAllocConnect", t.allocConnectFcn) &&
        bind(library, "SQLAllocEnv", t.allocEnvFcn) &&
        bind(library, "SQLAllocStmt", t.allocStmtFcn) &&
        bind(library, "SQLBindCol", t.bindColFcn) &&
        bind(library, "SQLBindParameter", t.bindParameterFcn) &&
        bind(library, "SQLDriverConnect", g_driver.driverConnect) &&
        bind(library, "SQLDisconnect", t.disconnectFcn) && bind(library, "SQLError", t.errorFcn) &&
        bind(library, "SQLExecDirect", t.execDirectFcn) &&
        bind(library, "SQLExecute", t.executeFcn) && bind(library, "SQLFetch", t.fetchFcn) &&
        bind(library, "SQLFreeConnect", t.freeConnectFcn) &&
        bind(library, "SQLFreeEnv", t.freeEnvFcn) && bind(library, "SQLFreeStmt", t.freeStmtFcn) &&
        bind(library, "SQLGetInfo", t.getInfoFcn) && bind(library, "SQLPrepare", t.prepareFcn) &&
        bind(library, "SQLRowCount", t.rowCountFcn) &&
        bind(library, "SQLSetConnectAttr", t.setConnectOptionFcn) &&
        bind(library, "SQLTransact", t.transactFcn);
    // Entries bound before the missing symbol are cleared, so callers get a table of nulls and not
    // a partly filled one.
    if (!ok) {
        /* The handle stays open: dlclose of a library whose functions a caller may still hold
         * is never safe, and the process has no other use for it. */
        t = DLDRIVEROdbc{};
        return;
    }
    t.connectFcn = connectWithAttributes;
    t.setAllocatorFcn = keepHeap;
    g_driver.loaded = 1;
}

} // namespace

extern "C" {

int DLDRIVEROdbc_load(DLDRIVEROdbc *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self, return 0);
    std::call_once(g_loadOnce, loadDriver);
    *self = g_driver.table;
    return g_driver.loaded;
}
QEL_ODBC_C_BOUNDARY(0)

int DLDRIVEROdbc_rollBack(const DLDRIVEROdbc *self, SQLHENV env, SQLHDBC dbc) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_OSAPI, ODBC_SUBMODULE, self, return 0);
    // When the plain rollback is refused, a transaction is opened with BEGIN and the rollback is
    // tried once more; only SQL_SUCCESS counts at each step.
    if (self->transactFcn(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS)
        return 1;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    const bool done = self->allocStmtFcn(dbc, &stmt) == SQL_SUCCESS &&
                      self->execDirectFcn(stmt, (SQLCHAR *)"BEGIN", SQL_NTS) == SQL_SUCCESS &&
                      self->transactFcn(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS;
    // Reached on success and failure alike; the handle is still null when its allocation failed.
    if (stmt != SQL_NULL_HSTMT)
        self->freeStmtFcn(stmt, SQL_DROP);
    return done ? 1 : 0;
}
QEL_ODBC_C_BOUNDARY(0)

void DLDRIVEROdbc_getErrorMessage(const DLDRIVEROdbc *self, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt,
                                  char *out, int capacity) try {
    if (out == nullptr || capacity < 1) {
        return;
    }
    // Written first so that the early return below still leaves a terminated string.
    std::snprintf(out, static_cast<size_t>(capacity), "%s", "unknown error");
    if (self == nullptr || self->errorFcn == nullptr) {
        return;
    }
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    // The driver takes a 16-bit size: a capacity of 40000 is passed as 32767.
    const SQLSMALLINT size = static_cast<SQLSMALLINT>(capacity > 32767 ? 32767 : capacity);
    const SQLRETURN rc = self->errorFcn(env, dbc, stmt, state, &nativeError,
                                        reinterpret_cast<SQLCHAR *>(out), size, &length);
    // SQL_SUCCESS_WITH_INFO is accepted, as it is what a truncated message returns. Otherwise the
    // default text is written again, over anything the driver left in the buffer.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        std::snprintf(out, static_cast<size_t>(capacity), "%s", "unknown error");
    }
}
QEL_ODBC_C_BOUNDARY()

} // extern "C"
