// The driver table over the real SQLite ODBC driver: a connection opens (and creates) the file
// its attribute text names, statements run through the table, and errors read back as text.
#include "odbc/OdbcDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Loads the driver table and opens the ODBC handles in their order of dependence: environment,
// connection, then a statement once one is needed. Every test gets its own temporary directory for
// its database files.
class OdbcDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/odbc_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(DLDRIVEROdbc_load(&driver_), 1);
        ASSERT_EQ(driver_.allocEnvFcn(&env_), SQL_SUCCESS);
        ASSERT_EQ(driver_.allocConnectFcn(env_, &dbc_), SQL_SUCCESS);
    }
    void TearDown() override {
        // Handles go in the reverse order of their creation: the statement before its connection
        // is closed, the connection before its environment. Statement and disconnect are skipped
        // when the test never got that far.
        if (stmt_ != SQL_NULL_HSTMT) {
            driver_.freeStmtFcn(stmt_, SQL_DROP);
        }
        if (connected_) {
            driver_.disconnectFcn(dbc_);
        }
        driver_.freeConnectFcn(dbc_);
        driver_.freeEnvFcn(env_);
        fs::remove_all(dir_);
    }
    SQLRETURN connect(const std::string &text) {
        const SQLRETURN rc = driver_.connectFcn(dbc_, (SQLCHAR *)text.c_str(), SQL_NTS, nullptr,
                                                0, nullptr, 0);
        connected_ = rc == SQL_SUCCESS;
        return rc;
    }
    SQLRETURN exec(const char *sql) {
        // Allocated on first use, because ODBC gives out statements only on an open connection;
        // call connect first.
        if (stmt_ == SQL_NULL_HSTMT) {
            EXPECT_EQ(driver_.allocStmtFcn(dbc_, &stmt_), SQL_SUCCESS);
        }
        // Closes the cursor a previous SELECT left open but keeps the handle, so that one
        // statement serves all calls. Executing again over an open cursor would be an error.
        driver_.freeStmtFcn(stmt_, SQL_CLOSE);
        return driver_.execDirectFcn(stmt_, (SQLCHAR *)sql, SQL_NTS);
    }

    DLDRIVEROdbc driver_ = {};
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
    std::string dir_;
};

TEST_F(OdbcDriverTest, TableHasEveryEntryAndAnEmptyLibraryHandle) {
    EXPECT_EQ(driver_.library, nullptr);
    // Views the table as an array of pointers, stepping over the library handle. This holds only
    // while library is the first member, the size of one pointer, and at least 20 entries follow
    // it without gaps.
    void *const *entries = reinterpret_cast<void *const *>(&driver_) + 1;
    for (int i = 0; i < 20; ++i) {
        EXPECT_NE(entries[i], nullptr) << "entry " << i;
    }
    EXPECT_EQ(driver_.setAllocatorFcn(nullptr), SQL_SUCCESS);
}

TEST_F(OdbcDriverTest, ConnectCreatesTheNamedFileAndStatementsRunThroughTheTable) {
    const std::string file = dir_ + "/a.db";
    ASSERT_EQ(connect("StepAPI=0;Timeout=60000;SyncPragma=NORMAL;JournalMode=WAL;Database=" +
                      file),
              SQL_SUCCESS);
    EXPECT_TRUE(fs::exists(file));
    ASSERT_EQ(exec("CREATE TABLE t (v INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(exec("INSERT INTO t VALUES (42)"), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT v FROM t"), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // Binding only records the address; fetch fills value, so both variables must stay alive until
    // then.
    ASSERT_EQ(driver_.bindColFcn(stmt_, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);
    ASSERT_EQ(driver_.fetchFcn(stmt_), SQL_SUCCESS);
    EXPECT_EQ(value, 42);
    // The single row has been read, so the second fetch reports the end of the result.
    EXPECT_EQ(driver_.fetchFcn(stmt_), SQL_NO_DATA);
}

TEST_F(OdbcDriverTest, AFailedStatementReadsBackTheDriversMessage) {
    ASSERT_EQ(connect("Database=" + dir_ + "/b.db"), SQL_SUCCESS);
    ASSERT_EQ(exec("SELECT * FROM missing_table"), SQL_ERROR);
    char message[1024];
    // Read straight after the failure, since the next call on the same handle discards its
    // diagnostics.
    DLDRIVEROdbc_getErrorMessage(&driver_, env_, dbc_, stmt_, message, sizeof(message));
    EXPECT_NE(std::string(message).find("missing_table"), std::string::npos) << message;
}

TEST_F(OdbcDriverTest, AFileInAMissingDirectoryFailsToConnect) {
    EXPECT_NE(connect("Database=" + dir_ + "/no/such/dir/c.db"), SQL_SUCCESS);
    char message[1024];
    // No statement exists when connecting fails, so the message has to come from the other
    // handles.
    DLDRIVEROdbc_getErrorMessage(&driver_, env_, dbc_, SQL_NULL_HSTMT, message, sizeof(message));
    EXPECT_STRNE(message, "");
}

} // namespace
