// One SQLite database handle with prepared statements, row iterators, transactions and the
// objects told before the handle closes. Every file of a recording is reached through it.
#pragma once

#include "apputils/util/LockedBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_mutex;
struct sqlite3_stmt;
struct sqlite3_value;

namespace qel::apputils {

// Names and texts pasted into SQL. Recorded names come from the network, so whatever quote
// characters they contain must not end the quoting early.
// [name], or "name" (quotes doubled) for a name that holds ']'.
std::string sql_identifier(const std::string &name);
// "name", its quotes doubled.
std::string sql_column_name(const std::string &name);
// 'text', its quotes doubled.
std::string sql_string_literal(const std::string &text);

// A failure's reason on one line: SQLite's own message for one of SQLite's (its statement and
// code left out), else the exception's text, its lines joined by a space.
std::string failure_reason(const std::exception &error);

class SQLiteConnection {
public:
    static const std::string default_init_string;

    typedef std::shared_ptr<sqlite3_stmt> Statement;

    class SQLiteException : public std::exception {
    public:
        SQLiteException(const std::string &sqlite_error, int sqlite_error_code,
                        const std::string &sql_statement);
        const char *what() const noexcept override { return what_.c_str(); }
        int error_code() const { return sqlite_error_code; }
        // SQLite's own message alone, e.g. "no such table: T".
        const std::string &sqlite_error() const { return sqlite_error_; }

    protected:
        // For derived classes, which compose their own text.
        SQLiteException(const std::string &sqlite_error, int sqlite_error_code,
                        const std::string &sql_statement, bool compose);

        std::string sqlite_error_;
        int sqlite_error_code;
        std::string sql_statement_;
        std::string what_;
    };

    class SQLiteOpenException : public SQLiteException {
    public:
        SQLiteOpenException(int sqlite_error_code, const std::string &sqlite_error,
                            const std::string &filename);

    private:
        std::string filename_;
    };

    class SQLiteBindException : public SQLiteException {
    public:
        SQLiteBindException(const std::string &sqlite_error, int sqlite_error_code,
                            const std::string &sql_statement, int column);
    };

    // Told, in registration order, before the connection's handle closes. A non-ephemerous
    // listener registers itself while it lives; so does each of its copies.
    class AbstractSQLiteDisconnectListener {
    public:
        AbstractSQLiteDisconnectListener(SQLiteConnection &connection, bool ephemerous);
        AbstractSQLiteDisconnectListener(const AbstractSQLiteDisconnectListener &other);
        AbstractSQLiteDisconnectListener &
        operator=(const AbstractSQLiteDisconnectListener &) = delete;
        virtual ~AbstractSQLiteDisconnectListener();

        virtual void on_disconnect() = 0;

    protected:
        SQLiteConnection &connection_;
        bool ephemerous_;
    };

    // Holds the handle's own lock for its scope, so that a run of calls on its statements takes
    // no lock of its own: the lock is recursive, and taken again by its holder it costs no
    // atomic operation. Nothing for a handle opened without SQLite's locking, or none at all.
    class HandleLock {
    public:
        explicit HandleLock(const SQLiteConnection &connection);
        HandleLock(HandleLock &&other) noexcept;
        HandleLock(const HandleLock &) = delete;
        HandleLock &operator=(const HandleLock &) = delete;
        HandleLock &operator=(HandleLock &&) = delete;
        ~HandleLock();

    private:
        sqlite3_mutex *mutex_;
    };

    // A cursor over one prepared statement. INSERT and DELETE statements are never stepped by
    // `begin`; once bound, each step runs the statement and makes it ready for the next row.
    class RowIterator : public AbstractSQLiteDisconnectListener {
    public:
        RowIterator(SQLiteConnection &connection, Statement statement, bool auto_step,
                    bool ephemerous);
        RowIterator(RowIterator &&other) = default;
        RowIterator &operator=(RowIterator &&) = delete;

        void on_disconnect() override;

        void bind(int index, int64_t value);
        void bind(int index, const std::string &value);
        // An empty vector stores NULL.
        void bind(int index, const std::vector<uint8_t> &value);
        // Not copied: the bytes must stay valid until the statement is stepped or reset.
        void bind(int index, const util::LockedBuffer<uint8_t> &value);
        // For a caller binding every parameter of the row through SQLite's own calls: the
        // statement, checked once for the row instead of once per value, and marked bound. The
        // step then resets it without clearing the bindings, which the next row replaces or
        // keeps.
        sqlite3_stmt *bind_whole_row();
        // Throws the error of such a call on parameter `index`.
        [[noreturn]] void bind_failed(int index, int code) const;

        // One column of the current row, read through SQLite's value calls, which take no lock
        // of their own: while the handle's lock is held (lock_handle()), until the next step.
        class Cell {
        public:
            bool is_null() const;
            // The type of the value as SQLite keeps it: SQLITE_INTEGER, SQLITE_FLOAT,
            // SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
            int value_type() const;
            // As RowIterator::get.
            void get(int64_t &value) const;
            void get(double &value) const;
            void get(std::string &value) const;
            void get(std::u16string &value) const;
            void get(std::vector<uint8_t> &value) const;
            void get(util::LockedBuffer<uint8_t> &value) const;

        private:
            friend class RowIterator;
            Cell(const RowIterator &row, sqlite3_value *value) : row_(row), value_(value) {}

            const RowIterator &row_;
            sqlite3_value *value_;
        };

        // The cells of the current row, the statement checked once for all of them.
        class Cells {
        public:
            Cell operator[](int column) const;

        private:
            friend class RowIterator;
            explicit Cells(const RowIterator &row) : row_(row) {}

            const RowIterator &row_;
        };

        HandleLock lock_handle() const { return HandleLock(connection_); }
        // Reads the `size` octets of the value of `column` in the row `row_id` of `table` (of
        // the connection's main database) into the buffer `room` gives, in pieces straight from
        // the file, so that SQLite never holds the whole value: for a large one, which a query
        // would hold whole until its next step. `room` is asked once the value is found to be
        // a blob or text of that size. Throws an SQLiteException when it is not, or cannot be
        // read.
        void read_value(const std::string &table, const std::string &column, int64_t row_id,
                        std::size_t size, const std::function<uint8_t *()> &room) const;
        Cell cell(int column) const;
        Cells cells() const;

        // NULL reads as 0 into numbers and leaves the other outputs unchanged.
        void get(int column, int64_t &value) const;
        void get(int column, double &value) const;
        void get(int column, std::string &value) const;
        void get(int column, std::u16string &value) const;
        void get(int column, std::vector<uint8_t> &value) const;
        // Points into SQLite's memory, valid until the next step, reset or finalization.
        void get(int column, util::LockedBuffer<uint8_t> &value) const;
        bool is_null(int column) const;
        bool has_no_data(int column) const;

        RowIterator &operator++();
        bool at_end() const;
        // Back before the first step, with the bindings cleared.
        void reset();
        bool is_valid() const;

    private:
        template <typename T> void get_locked(int column, T &value) const;
        void check_valid() const;
        const char *sql() const;
        void throw_error(int code) const;

        Statement statement_;
        int return_code_ = 0;
        bool is_bound_ = false;
        bool whole_row_bound_ = false;
        bool is_output_stmt_ = false;
    };

    // BEGIN on construction; COMMIT at the end of its scope, or ROLLBACK once marked failed.
    class TransactionToken {
    public:
        explicit TransactionToken(SQLiteConnection &connection);
        TransactionToken(const TransactionToken &) = delete;
        TransactionToken &operator=(const TransactionToken &) = delete;
        ~TransactionToken();

        void set_error(bool error) { error_ = error; }

    private:
        SQLiteConnection &connection_;
        bool error_ = false;
    };

    SQLiteConnection();
    explicit SQLiteConnection(const std::string &sqlite_init_string);
    // The handle moves; the listeners stay registered with `other`.
    SQLiteConnection(SQLiteConnection &&other) noexcept;
    SQLiteConnection(const SQLiteConnection &) = delete;
    SQLiteConnection &operator=(const SQLiteConnection &) = delete;
    ~SQLiteConnection();

    // An open connection is disconnected first, so that its listeners let go of the old file.
    void connect(const std::string &file_name, bool create_on_open, bool readonly);
    void disconnect();
    bool connected() const { return connected_; }
    // For an owner that lets one thread at a time use the connection and its statements: the
    // files it opens from then on skip SQLite's own locking on every call.
    void owner_serializes_access(bool value) { owner_serializes_access_ = value; }

    void exec(const std::string &statement);
    Statement prepare(const std::string &statement);
    RowIterator begin(const std::string &statement, bool auto_step, bool ephemerous);
    RowIterator begin(const Statement &statement, bool auto_step, bool ephemerous);
    void begin();
    void commit();
    // Ends the open transaction without its changes; nothing when none is open.
    void rollback();
    // Runs `work` in one transaction: committed when it returns, rolled back when it throws
    // (the exception passes on). Unlike a TransactionToken's, a failed COMMIT is thrown: work
    // reported done is in the file.
    template <typename Work> void transaction(Work &&work) {
        begin();
        try {
            work();
            commit();
        } catch (...) {
            rollback_after_failure();
            throw;
        }
    }

    // Whether the schema names the table; throws when the schema cannot be read.
    bool table_exists(const std::string &table_name);
    int64_t last_rowid() const;
    std::string last_err_msg() const;
    std::string db_filename() const;

    void add_disconnect_listener(AbstractSQLiteDisconnectListener *listener);
    void remove_disconnect_listener(AbstractSQLiteDisconnectListener *listener);

private:
    struct Deleter {
        void operator()(sqlite3 *handle) const;
    };
    static int busy_handler(void *data, int count);
    // The open handle; SQLiteException naming `statement` when there is none.
    sqlite3 *handle(const std::string &statement) const;
    void run_transaction_statement(const char *statement);
    // Logs its own failure: the failure that led to it is the one to report.
    void rollback_after_failure();

    std::unique_ptr<sqlite3, Deleter> connection_;
    bool connected_ = false;
    bool owner_serializes_access_ = false;
    std::vector<AbstractSQLiteDisconnectListener *> disconnect_listeners_;
    std::string sqlite_init_string_;
};

// The base of every recording file object that owns one connection.
class AbstractSQLiteObject {
public:
    explicit AbstractSQLiteObject(const std::string &sqlite_init_string)
        : connection_(sqlite_init_string) {}
    virtual ~AbstractSQLiteObject() = default;

    virtual SQLiteConnection &connection() { return connection_; }

private:
    SQLiteConnection connection_;
};

} // namespace qel::apputils
