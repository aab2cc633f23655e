/* The database manager's ODBC handles held for a scope: a statement or a second connection is
 * released when its holder leaves the scope, on every way out and in reverse order of taking.
 * C++ only. */
#ifndef persistence_cfgManager_DatabaseHandles_h
#define persistence_cfgManager_DatabaseHandles_h

#include "persistence/cfgManager/DatabaseManager.h"

/* A statement of `dbc` (the manager's connection by default), dropped on destruction. A failed
 * allocation is logged and leaves get() SQL_NULL_HSTMT. */
class PERSISTENCEDatabaseStatement {
public:
    explicit PERSISTENCEDatabaseStatement(PERSISTENCEDatabaseManager *manager)
        : PERSISTENCEDatabaseStatement(manager, manager->_hDbc) {}
    PERSISTENCEDatabaseStatement(PERSISTENCEDatabaseManager *manager, SQLHDBC dbc)
        : manager_(manager) {
        if (manager_->odbcDriver.allocStmtFcn(dbc, &stmt_) != SQL_SUCCESS) {
            stmt_ = SQL_NULL_HSTMT;
            PERSISTENCEDatabaseManager_logOdbcError(manager_, SQL_NULL_HSTMT);
        }
    }
    ~PERSISTENCEDatabaseStatement() {
        if (stmt_ != SQL_NULL_HSTMT) {
            manager_->odbcDriver.freeStmtFcn(stmt_, SQL_DROP);
        }
    }
    PERSISTENCEDatabaseStatement(const PERSISTENCEDatabaseStatement &) = delete;
    PERSISTENCEDatabaseStatement &operator=(const PERSISTENCEDatabaseStatement &) = delete;
    SQLHSTMT get() const { return stmt_; }
    /* Logs the driver's message for this statement and gives 0. */
    int fail() const {
        PERSISTENCEDatabaseManager_logOdbcError(manager_, stmt_);
        return 0;
    }

private:
    PERSISTENCEDatabaseManager *manager_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

/* A connection of the manager's environment beside its own one, disconnected and freed on
 * destruction. */
class PERSISTENCEDatabaseConnection {
public:
    explicit PERSISTENCEDatabaseConnection(PERSISTENCEDatabaseManager *manager)
        : manager_(manager) {}
    ~PERSISTENCEDatabaseConnection() {
        const DLDRIVEROdbc &odbc = manager_->odbcDriver;
        if (dbc_ == SQL_NULL_HDBC) {
            return;
        }
        if (connected_) {
            odbc.disconnectFcn(dbc_);
        }
        odbc.freeConnectFcn(dbc_);
    }
    PERSISTENCEDatabaseConnection(const PERSISTENCEDatabaseConnection &) = delete;
    PERSISTENCEDatabaseConnection &operator=(const PERSISTENCEDatabaseConnection &) = delete;
    /* Allocates the connection and connects it with the storage's user name and password. */
    bool connect(const char *connectionString);
    SQLHDBC get() const { return dbc_; }

private:
    PERSISTENCEDatabaseManager *manager_;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

#endif /* persistence_cfgManager_DatabaseHandles_h */
