/* The ODBC driver table: every ODBC call of the persistence database goes through it, and the
 * same table is handed to the stores that keep DDS history in SQLite, so one set of driver
 * functions serves the whole process.
 *
 * The table is bound to the SQLite ODBC driver, loaded once per process with dlopen (local
 * symbols, never unloaded) from the odbc/ directory of the multiarch library directory; no ODBC
 * driver manager is involved. See platform/README.md for the two entries that are ours. */
#ifndef odbc_OdbcDriver_h
#define odbc_OdbcDriver_h

#include <sql.h>
#include <sqlext.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library handle and the twenty entries, in this order. */
struct DLDRIVEROdbc {
    void *library; /* left empty: the driver is the process's, never unloaded by a table user */
    SQLRETURN(SQL_API *allocConnectFcn)(SQLHENV, SQLHDBC *);
    SQLRETURN(SQL_API *allocEnvFcn)(SQLHENV *);
    SQLRETURN(SQL_API *allocStmtFcn)(SQLHDBC, SQLHSTMT *);
    SQLRETURN(SQL_API *bindColFcn)
    (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
    SQLRETURN(SQL_API *bindParameterFcn)
    (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
     SQLPOINTER, SQLLEN, SQLLEN *);
    /* Opens (and creates) the database named by the "Database=" attribute of the text. */
    SQLRETURN(SQL_API *connectFcn)
    (SQLHDBC, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT);
    SQLRETURN(SQL_API *disconnectFcn)(SQLHDBC);
    SQLRETURN(SQL_API *errorFcn)
    (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR *, SQLINTEGER *, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *);
    SQLRETURN(SQL_API *execDirectFcn)(SQLHSTMT, SQLCHAR *, SQLINTEGER);
    SQLRETURN(SQL_API *executeFcn)(SQLHSTMT);
    SQLRETURN(SQL_API *fetchFcn)(SQLHSTMT);
    SQLRETURN(SQL_API *freeConnectFcn)(SQLHDBC);
    SQLRETURN(SQL_API *freeEnvFcn)(SQLHENV);
    SQLRETURN(SQL_API *freeStmtFcn)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN(SQL_API *getInfoFcn)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *);
    SQLRETURN(SQL_API *prepareFcn)(SQLHSTMT, SQLCHAR *, SQLINTEGER);
    SQLRETURN(SQL_API *rowCountFcn)(SQLHSTMT, SQLLEN *);
    SQLRETURN(SQL_API *setConnectOptionFcn)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    /* Accepts any allocator and returns SQL_SUCCESS: SQLite keeps the C heap. */
    SQLRETURN(SQL_API *setAllocatorFcn)(void *);
    SQLRETURN(SQL_API *transactFcn)(SQLHENV, SQLHDBC, SQLUSMALLINT);
};
typedef struct DLDRIVEROdbc DLDRIVEROdbc;

/* Fills the table from the SQLite ODBC driver, loading it on first use. 1 on success; 0 (the
 * loader's reason logged) when the driver or one of its functions cannot be found, the table
 * then left zeroed. Thread-safe. */
int DLDRIVEROdbc_load(DLDRIVEROdbc *self);

/* Rolls back the open transaction of `dbc` (in manual-commit mode). SQLite rolls back by itself on
 * a full disk or an I/O error, which the driver does not notice: it would then begin no
 * transaction before the next statements (each then committed alone), fail every commit and
 * refuse to disconnect. It is given one to roll back. 1 on success. */
int DLDRIVEROdbc_rollBack(const DLDRIVEROdbc *self, SQLHENV env, SQLHDBC dbc);

/* The driver's message for the most specific handle given (statement, else connection, else
 * environment) into `out` (capacity bytes, at least 1); "unknown error" when it has none. */
void DLDRIVEROdbc_getErrorMessage(const DLDRIVEROdbc *self, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt,
                                  char *out, int capacity);

#ifdef __cplusplus
}
#endif

#endif /* odbc_OdbcDriver_h */
