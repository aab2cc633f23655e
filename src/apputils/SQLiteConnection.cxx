#include "apputils/SQLiteConnection.hpp"

#include "apputils/log/ServiceLog.hpp"
#include "apputils/util/Path.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "osapi/Thread.h"
#include "osapi/Utility.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace qel::apputils {

namespace {

// This layer logs under the middleware's own module, whatever the recording side's masks say.
void log_utility(unsigned int level_bit, const char *function, const QELLogMessage &message,
                 const char *argument) {
    APPUTILSLog_logFrom(function, level_bit, message, argument);
}

// The text between two `open`/`close` characters, each `close` in it doubled.
std::string quoted(const std::string &text, char open, char close) {
    std::string result(1, open);
    result.reserve(text.size() + 2);
    for (char c : text) {
        result += c;
        // Doubling only the closing character is enough: with double quotes the name a"b becomes
        // "a""b", which SQLite reads back as a"b.
        if (c == close) {
            result += c;
        }
    }
    result += close;
    return result;
}

bool contains_ignore_case(const char *text, const char *sought) {
    const std::string haystack(text != nullptr ? text : "");
    const std::string needle(sought);
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char left, char right) {
                           // The casts matter: std::toupper is undefined for a negative char,
                           // which a non-ASCII byte can be.
                           return std::toupper(static_cast<unsigned char>(left)) ==
                                  std::toupper(static_cast<unsigned char>(right));
                       }) != haystack.end();
}

// SQLite counts the memory it holds under a process-wide lock, taken on every allocation: twice
// for each row a recorder inserts. Nothing here reads that count, so it is turned off before
// SQLite starts; a process whose SQLite started already keeps counting.
void stop_counting_sqlite_memory() {
    static std::once_flag once;
    // sqlite3_config is refused once SQLite is initialized; the result is dropped because a
    // refusal changes only the cost of allocations. Once per process is enough, as the setting is
    // not tied to a connection.
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

std::string sql_identifier(const std::string &name) {
    // SQLite ends a bracketed name at its first ']', with no escape: such a name goes between
    // double quotes instead, where doubling escapes the quote.
    if (name.find(']') != std::string::npos) {
        return sql_column_name(name);
    }
    return quoted(name, '[', ']');
}

std::string sql_column_name(const std::string &name) {
    return quoted(name, '"', '"');
}

// For example, O'Brien becomes 'O''Brien'.
std::string sql_string_literal(const std::string &text) {
    return quoted(text, '\'', '\'');
}

// ---- Exceptions ----------------------------------------------------------------------------

std::string failure_reason(const std::exception &error) {
    const auto *sqlite = dynamic_cast<const SQLiteConnection::SQLiteException *>(&error);
    // An SQLite exception keeps its bare message apart from the code and statement lines, so
    // nothing needs to be unfolded.
    if (sqlite != nullptr) {
        return sqlite->sqlite_error();
    }
    // A text that gives its details on indented lines below it reads on one line, spaced.
    std::string reason;
    bool line_start = false;
    for (const char *c = error.what(); *c != '\0'; ++c) {
        if (*c == '\n' || (line_start && (*c == ' ' || *c == '\t'))) {
            line_start = true;
            continue;
        }
        // The space is added only when a further visible character follows, so a trailing newline
        // leaves none: "failed\n  [a]\n" becomes "failed [a]".
        if (line_start && !reason.empty()) {
            reason += ' ';
        }
        line_start = false;
        reason += *c;
    }
    return reason;
}

SQLiteConnection::SQLiteException::SQLiteException(const std::string &sqlite_error,
                                                   int sqlite_error_code,
                                                   const std::string &sql_statement, bool compose)
    : sqlite_error_(sqlite_error), sqlite_error_code(sqlite_error_code),
      sql_statement_(sql_statement) {
    // A derived exception with its own layout passes false and fills what_ itself; otherwise its
    // text would be composed here only to be overwritten.
    if (compose) {
        what_ = "SQLite error: " + sqlite_error_ + "\n" +
                "  [SQLite return code = " + std::to_string(sqlite_error_code) + "]\n";
        if (!sql_statement_.empty()) {
            what_ += "  [SQL statement = " + sql_statement_ + "]\n";
        }
    }
}

SQLiteConnection::SQLiteException::SQLiteException(const std::string &sqlite_error,
                                                   int sqlite_error_code,
                                                   const std::string &sql_statement)
    : SQLiteException(sqlite_error, sqlite_error_code, sql_statement, true) {}

SQLiteConnection::SQLiteOpenException::SQLiteOpenException(int sqlite_error_code,
                                                           const std::string &sqlite_error,
                                                           const std::string &filename)
    : SQLiteException(sqlite_error, sqlite_error_code, "", false), filename_(filename) {
    what_ = "SQLite - failed to open DB file; sqlite returned error: " + sqlite_error_ + "\n" +
            "  [SQLite return code = " + std::to_string(sqlite_error_code) + "]\n" +
            "  [File = " + filename_ + "]\n";
}

SQLiteConnection::SQLiteBindException::SQLiteBindException(const std::string &sqlite_error,
                                                           int sqlite_error_code,
                                                           const std::string &sql_statement,
                                                           int column)
    : SQLiteException(sqlite_error, sqlite_error_code, sql_statement) {
    // The base constructor has already composed the message, code and statement, so the column is
    // only appended.
    what_ += "  [Column being bound: " + std::to_string(column) + "]\n";
}

// ---- Disconnect listeners ------------------------------------------------------------------

SQLiteConnection::AbstractSQLiteDisconnectListener::AbstractSQLiteDisconnectListener(
    SQLiteConnection &connection, bool ephemerous)
    : connection_(connection), ephemerous_(ephemerous) {
    // An ephemerous listener is never told of a disconnect, so it must be gone before the
    // connection changes its file. In return it costs no entry in the list.
    if (!ephemerous_) {
        connection_.add_disconnect_listener(this);
    }
}

// A copy that did not register would keep a statement of a file its connection has left.
SQLiteConnection::AbstractSQLiteDisconnectListener::AbstractSQLiteDisconnectListener(
    const AbstractSQLiteDisconnectListener &other)
    : AbstractSQLiteDisconnectListener(other.connection_, other.ephemerous_) {}

SQLiteConnection::AbstractSQLiteDisconnectListener::~AbstractSQLiteDisconnectListener() {
    if (!ephemerous_) {
        // The connection is used here, so a registered listener must be destroyed before the
        // connection object is.
        connection_.remove_disconnect_listener(this);
    }
}

// ---- Row iterators -------------------------------------------------------------------------

SQLiteConnection::RowIterator::RowIterator(SQLiteConnection &connection, Statement statement,
                                           bool auto_step, bool ephemerous)
    : AbstractSQLiteDisconnectListener(connection, ephemerous), statement_(std::move(statement)) {
    check_valid();
    // A prepared statement may come from an earlier use, so it is rewound first. sqlite3_reset
    // returns the error of the last step if that failed, which then surfaces here.
    return_code_ = sqlite3_reset(statement_.get());
    if (return_code_ != SQLITE_OK) {
        throw_error(return_code_);
    }
    // Output statements are recognized by their text, in any letter case. The answer decides
    // whether the constructor steps and whether operator++ rewinds after a row.
    is_output_stmt_ =
        contains_ignore_case(sql(), "INSERT INTO ") || contains_ignore_case(sql(), "DELETE FROM ");
    // A query is moved to its first row at once, so at_end() already tells whether there is one. A
    // query with parameters needs auto_step false, then its bind calls, then operator++. An INSERT
    // or DELETE is never stepped here, whatever auto_step says.
    if (!is_output_stmt_ && auto_step) {
        ++*this;
    }
}

void SQLiteConnection::RowIterator::on_disconnect() {
    // Without its statement the iterator stays invalid even if the connection later opens another
    // file.
    statement_.reset();
}

bool SQLiteConnection::RowIterator::is_valid() const {
    return statement_ != nullptr && connection_.connected();
}

void SQLiteConnection::RowIterator::check_valid() const {
    QEL_DDSCPP_EXPECTS(is_valid());
}

const char *SQLiteConnection::RowIterator::sql() const {
    const char *text = sqlite3_sql(statement_.get());
    return text != nullptr ? text : "";
}

void SQLiteConnection::RowIterator::throw_error(int code) const {
    // The message belongs to the connection's latest SQLite call, so this must run before another
    // call on the same handle replaces it.
    throw SQLiteException(connection_.last_err_msg(), code, sql());
}

void SQLiteConnection::RowIterator::bind(int index, int64_t value) {
    check_valid();
    // SQLite numbers parameters from 1, while columns are read from 0. Binding is refused on a
    // statement that has been stepped and not reset.
    const int rc = sqlite3_bind_int64(statement_.get(), index, value);
    if (rc != SQLITE_OK) {
        throw SQLiteBindException(connection_.last_err_msg(), rc, sql(), index);
    }
    // Tells operator++ that an output statement has to be rewound after its step, so that the next
    // row can be bound.
    is_bound_ = true;
}

void SQLiteConnection::RowIterator::bind(int index, const std::string &value) {
    check_valid();
    // SQLITE_TRANSIENT makes SQLite copy the text, so `value` may go away after the call. The
    // length is passed, so the text is not cut at a zero octet.
    const int rc = sqlite3_bind_text(statement_.get(), index, value.data(),
                                     static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        throw SQLiteBindException(connection_.last_err_msg(), rc, sql(), index);
    }
    is_bound_ = true;
}

void SQLiteConnection::RowIterator::bind(int index, const std::vector<uint8_t> &value) {
    check_valid();
    const int rc =
        sqlite3_bind_blob(statement_.get(), index, value.empty() ? nullptr : value.data(),
                          static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        throw SQLiteBindException(connection_.last_err_msg(), rc, sql(), index);
    }
    is_bound_ = true;
}

void SQLiteConnection::RowIterator::bind(int index, const util::LockedBuffer<uint8_t> &value) {
    check_valid();
    // SQLITE_STATIC means SQLite keeps only the pointer: the buffer must stay alive and unchanged
    // until the row has been stepped and the parameter is bound anew or cleared.
    const int rc = sqlite3_bind_blob(statement_.get(), index, value.buffer(),
                                     static_cast<int>(value.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        throw SQLiteBindException(connection_.last_err_msg(), rc, sql(), index);
    }
    is_bound_ = true;
}

// Hands out the raw statement for a caller that binds every parameter itself and reports a refusal
// through bind_failed. The promise covers one row, since operator++ takes the flag back; call this
// again for each row. A parameter left out would keep the previous row's value.
sqlite3_stmt *SQLiteConnection::RowIterator::bind_whole_row() {
    check_valid();
    is_bound_ = true;
    whole_row_bound_ = true;
    return statement_.get();
}

void SQLiteConnection::RowIterator::bind_failed(int index, int code) const {
    throw SQLiteBindException(connection_.last_err_msg(), code, sql(), index);
}

void SQLiteConnection::RowIterator::read_value(const std::string &table, const std::string &column,
                                               int64_t row_id, std::size_t size,
                                               const std::function<uint8_t *()> &room) const {
    // No SQL text exists for a direct blob read, so this description takes the statement's place
    // in the exceptions.
    const std::string what = "read the value of column " + column + " of row " +
                             std::to_string(row_id) + " of table " + table;
    sqlite3 *handle = connection_.handle(what);
    sqlite3_blob *opened = nullptr;
    int rc = sqlite3_blob_open(handle, "main", table.c_str(), column.c_str(), row_id, 0, &opened);
    // Closes the blob on each way out, including the throws below. After a failed open the pointer
    // is null, which sqlite3_blob_close accepts.
    const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob *)> blob(opened, sqlite3_blob_close);
    if (rc != SQLITE_OK) {
        throw SQLiteException(connection_.last_err_msg(), rc, what);
    }
    // The size is checked before `room` is called, so a value of another length neither gets a
    // buffer nor writes past one.
    if (static_cast<std::size_t>(sqlite3_blob_bytes(blob.get())) != size) {
        throw SQLiteException("the value holds " + std::to_string(sqlite3_blob_bytes(blob.get())) +
                                  " octets, not " + std::to_string(size),
                              SQLITE_CORRUPT, what);
    }
    uint8_t *buffer = room();
    // A piece is what one call reads at most; SQLite copies it page by page.
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    // A value of 1.5 GiB takes two reads: 1073741824 octets at 0, then 536870912 at 1073741824. A
    // size of zero reads nothing.
    for (std::size_t at = 0; at < size; at += PIECE) {
        rc = sqlite3_blob_read(blob.get(), buffer + at,
                               static_cast<int>(std::min(PIECE, size - at)), static_cast<int>(at));
        if (rc != SQLITE_OK) {
            throw SQLiteException(connection_.last_err_msg(), rc, what);
        }
    }
}

SQLiteConnection::RowIterator::Cell SQLiteConnection::RowIterator::cell(int column) const {
    check_valid();
    return Cell(*this, sqlite3_column_value(statement_.get(), column));
}

SQLiteConnection::RowIterator::Cells SQLiteConnection::RowIterator::cells() const {
    // Checks once for a whole row: Cells::operator[] does not check again, so the statement must
    // stay in place while the cells are used.
    check_valid();
    return Cells(*this);
}

SQLiteConnection::RowIterator::Cell
SQLiteConnection::RowIterator::Cells::operator[](int column) const {
    return Cell(row_, sqlite3_column_value(row_.statement_.get(), column));
}

template <typename T> void SQLiteConnection::RowIterator::get_locked(int column, T &value) const {
    // The value SQLite returns for a column may be read only while no other thread can use the
    // connection, so the lock covers both fetching and copying it. SQLite's handle mutex is
    // recursive, so the calls inside can take it again.
    const HandleLock lock = lock_handle();
    cell(column).get(value);
}

void SQLiteConnection::RowIterator::get(int column, int64_t &value) const {
    get_locked(column, value);
}

void SQLiteConnection::RowIterator::get(int column, double &value) const {
    get_locked(column, value);
}

void SQLiteConnection::RowIterator::get(int column, std::string &value) const {
    get_locked(column, value);
}

void SQLiteConnection::RowIterator::get(int column, std::u16string &value) const {
    get_locked(column, value);
}

void SQLiteConnection::RowIterator::get(int column, std::vector<uint8_t> &value) const {
    get_locked(column, value);
}

void SQLiteConnection::RowIterator::get(int column, util::LockedBuffer<uint8_t> &value) const {
    get_locked(column, value);
}

bool SQLiteConnection::RowIterator::is_null(int column) const {
    const HandleLock lock = lock_handle();
    return cell(column).is_null();
}

bool SQLiteConnection::RowIterator::Cell::is_null() const {
    // Tells NULL from an empty text or blob, which has_no_data does not. Ask before reading the
    // cell as another type, because a conversion can make SQLite's type answer meaningless.
    return value_type() == SQLITE_NULL;
}

int SQLiteConnection::RowIterator::Cell::value_type() const {
    return sqlite3_value_type(value_);
}

void SQLiteConnection::RowIterator::Cell::get(int64_t &value) const {
    value = sqlite3_value_int64(value_);
}

void SQLiteConnection::RowIterator::Cell::get(double &value) const {
    value = sqlite3_value_double(value_);
}

void SQLiteConnection::RowIterator::Cell::get(std::string &value) const {
    // NULL and the empty text both have zero bytes, and `value` then keeps what it held: a caller
    // that reuses one variable across rows must clear it first.
    if (sqlite3_value_bytes(value_) == 0) {
        return;
    }
    const unsigned char *text = sqlite3_value_text(value_);
    // There are bytes to return, so a null pointer here means that the conversion to text failed,
    // as when memory runs out.
    if (text == nullptr) {
        row_.throw_error(SQLITE_ERROR);
    }
    value.assign(reinterpret_cast<const char *>(text));
}

void SQLiteConnection::RowIterator::Cell::get(std::u16string &value) const {
    if (sqlite3_value_bytes(value_) == 0) {
        return;
    }
    const void *text = sqlite3_value_text16(value_);
    if (text == nullptr) {
        row_.throw_error(SQLITE_ERROR);
    }
    // Asked only after sqlite3_value_text16, so that the count belongs to the UTF-16 form. It is
    // in octets: "ab" gives 4, hence 2 characters.
    const int bytes = sqlite3_value_bytes16(value_);
    value.assign(static_cast<const char16_t *>(text), static_cast<std::size_t>(bytes) / 2);
}

void SQLiteConnection::RowIterator::Cell::get(std::vector<uint8_t> &value) const {
    const int bytes = sqlite3_value_bytes(value_);
    // As with text, NULL and an empty blob leave `value` untouched.
    if (bytes == 0) {
        return;
    }
    const auto *blob = static_cast<const uint8_t *>(sqlite3_value_blob(value_));
    value.assign(blob, blob + bytes);
}

void SQLiteConnection::RowIterator::Cell::get(util::LockedBuffer<uint8_t> &value) const {
    const int bytes = sqlite3_value_bytes(value_);
    if (bytes == 0) {
        return;
    }
    value.set(static_cast<const uint8_t *>(sqlite3_value_blob(value_)),
              static_cast<uint32_t>(bytes));
}

bool SQLiteConnection::RowIterator::has_no_data(int column) const {
    check_valid();
    // True for NULL, an empty text and an empty blob alike; a number counts by its text form and
    // so has data.
    return sqlite3_column_bytes(statement_.get(), column) == 0;
}

SQLiteConnection::RowIterator &SQLiteConnection::RowIterator::operator++() {
    check_valid();
    return_code_ = sqlite3_step(statement_.get());
    if (return_code_ != SQLITE_OK && return_code_ != SQLITE_ROW && return_code_ != SQLITE_DONE) {
        // The message is taken before the reset below, while it still describes the failed step.
        SQLiteException error(connection_.last_err_msg(), return_code_, sql());
        // A statement left in its failed state could not be bound or iterated again: the next
        // batch on a prepared INSERT would fail too.
        sqlite3_reset(statement_.get());
        if (is_output_stmt_) {
            sqlite3_clear_bindings(statement_.get());
        }
        whole_row_bound_ = false;
        throw error;
    }
    // An output statement with bound values is rewound right after it ran, so the next row can be
    // bound straight away. return_code_ keeps the step's result, so at_end() is true after a plain
    // INSERT.
    if (is_output_stmt_ && is_bound_) {
        const bool rebound_by_next_row = whole_row_bound_;
        whole_row_bound_ = false;
        const int rc = sqlite3_reset(statement_.get());
        if (rc != SQLITE_OK) {
            throw_error(rc);
        }
        // Clearing makes a parameter that the next row leaves unbound NULL instead of repeating
        // the old value, and drops pointers to buffers bound without a copy. A row bound as a
        // whole skips this, since all its parameters are about to be replaced.
        if (!rebound_by_next_row) {
            sqlite3_clear_bindings(statement_.get());
        }
    }
    return *this;
}

bool SQLiteConnection::RowIterator::at_end() const {
    // False before the first step too, so an iterator that was not stepped does not look finished.
    return return_code_ == SQLITE_DONE;
}

// Rewinds for another run with new parameters: bind them again, then use operator++, since this
// does not step to a row itself.
void SQLiteConnection::RowIterator::reset() {
    check_valid();
    const int rc = sqlite3_reset(statement_.get());
    if (rc != SQLITE_OK) {
        throw_error(rc);
    }
    sqlite3_clear_bindings(statement_.get());
    whole_row_bound_ = false;
    return_code_ = SQLITE_OK;
}

// ---- Transactions --------------------------------------------------------------------------

SQLiteConnection::TransactionToken::TransactionToken(SQLiteConnection &connection)
    : connection_(connection) {
    // If this throws, the destructor does not run, so a transaction that never began is not
    // committed.
    connection_.begin();
}

SQLiteConnection::TransactionToken::~TransactionToken() {
    try {
        // error_ alone decides the outcome: a scope left by an exception still commits unless the
        // flag was set first.
        if (error_) {
            connection_.rollback();
        } else {
            connection_.commit();
        }
    } catch (const std::exception &exception) {
        // The end of a scope cannot throw: the failure is logged and the work goes on.
        log_utility(QEL_LOG_BIT_EXCEPTION, "~TransactionToken", QEL_LOG_ANY_FAILURE_s,
                    exception.what());
    }
}

// ---- The connection ------------------------------------------------------------------------

// The rollback journal is on disk so that a process killed mid-transaction leaves a file that the
// next opening for writing rolls back to its last commit (a journal in memory dies with the
// process and leaves the half-written pages). Writes are not synced: a kill loses nothing the
// system has, and an operating system crash is not guarded against.
const std::string SQLiteConnection::default_init_string =
    "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = DELETE;";

void SQLiteConnection::Deleter::operator()(sqlite3 *handle) const {
    if (handle == nullptr) {
        return;
    }
    // sqlite3_close_v2 accepts a handle whose statements are not all finalized and releases it
    // with the last of them, so an iterator may drop its statement after the connection has
    // closed.
    if (sqlite3_close_v2(handle) != SQLITE_OK) {
        const char *name = sqlite3_db_filename(handle, "main");
        log_utility(QEL_LOG_BIT_EXCEPTION, "delete_sqlite3", QEL_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE,
                    (std::string("Error closing SQLite DB; file name = ") +
                     (name != nullptr ? name : "<unknown>"))
                        .c_str());
    }
}

SQLiteConnection::HandleLock::HandleLock(const SQLiteConnection &connection)
    : mutex_(connection.connection_ != nullptr ? sqlite3_db_mutex(connection.connection_.get())
                                               : nullptr) {
    if (mutex_ != nullptr) {
        sqlite3_mutex_enter(mutex_);
    }
}

SQLiteConnection::HandleLock::HandleLock(HandleLock &&other) noexcept : mutex_(other.mutex_) {
    // Only one of the two objects may leave the mutex, so the source forgets it.
    other.mutex_ = nullptr;
}

SQLiteConnection::HandleLock::~HandleLock() {
    if (mutex_ != nullptr) {
        sqlite3_mutex_leave(mutex_);
    }
}

SQLiteConnection::SQLiteConnection() : SQLiteConnection(default_init_string) {}

SQLiteConnection::SQLiteConnection(const std::string &sqlite_init_string)
    : sqlite_init_string_(sqlite_init_string) {}

// Registered listeners are not taken over: they refer to the source object and stay in its list,
// so iterators made before the move do not work on the new connection.
SQLiteConnection::SQLiteConnection(SQLiteConnection &&other) noexcept
    : connection_(std::move(other.connection_)), connected_(other.connected_),
      owner_serializes_access_(other.owner_serializes_access_),
      sqlite_init_string_(other.sqlite_init_string_) {
    // Without its handle the source is not connected any more.
    other.connected_ = false;
}

SQLiteConnection::~SQLiteConnection() {
    // A handle left by a connect that failed halfway has connected_ false; the deleter of
    // connection_ still closes it.
    if (connected_) {
        disconnect();
    }
}

int SQLiteConnection::busy_handler(void *, int) {
    // A random wait keeps processes that block each other from retrying in step.
    const int millis = QELOsapiUtility_randRange(0, 300);
    const std::string waiting = std::to_string(millis) + " milliseconds";
    APPUTILSLog_logFrom("busy_handler", QEL_LOG_BIT_DEBUG, QEL_LOG_EMPTY_TEMPLATE,
                        ("Executing SQLite busy handler: waiting for " + waiting).c_str());
    QELOsapiThread_sleepMillis(millis);
    // Nonzero tells SQLite to try again. It is returned however often the handler has run, so a
    // lock held for long blocks the calling thread as long.
    return 1;
}

void SQLiteConnection::connect(const std::string &file_name, bool create_on_open, bool readonly) {
    // SQLite can create a file only when it opens it for writing.
    if (create_on_open && readonly) {
        throw std::runtime_error("precondition not met: not (create_on_open and readonly)");
    }
    if (connection_ != nullptr) {
        disconnect();
    }
    // Has to precede the open, which initializes SQLite and thereby ends the time for configuring
    // it.
    stop_counting_sqlite_memory();
    // Without the flag SQLite's own default threading mode applies. With it, calls from several
    // threads must be serialized by the owner.
    int flags = owner_serializes_access_ ? SQLITE_OPEN_NOMUTEX : 0;
    std::string mode = " for ";
    if (create_on_open) {
        flags |= SQLITE_OPEN_CREATE;
        mode += "create ";
    }
    if (readonly) {
        flags |= SQLITE_OPEN_READONLY;
        mode += "readonly ";
    } else {
        flags |= SQLITE_OPEN_READWRITE;
        mode += "read+write ";
    }
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(file_name.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still returns a handle, which has to be closed; a null one is
        // accepted. The error text therefore comes from the code, not from the handle.
        sqlite3_close_v2(handle);
        throw SQLiteOpenException(rc, sqlite3_errstr(rc),
                                  file_name + " from working directory " + util::Path::cwd().str() +
                                      mode);
    }
    connection_.reset(handle);
    if (sqlite3_busy_handler(handle, &SQLiteConnection::busy_handler, nullptr) != SQLITE_OK) {
        throw SQLiteOpenException(sqlite3_errcode(handle), sqlite3_errmsg(handle),
                                  file_name + " from working directory " + util::Path::cwd().str() +
                                      mode);
    }
    exec(sqlite_init_string_);
    connected_ = true;
}

void SQLiteConnection::disconnect() {
    // Listeners go first so that they release their statements while the handle is open. They stay
    // registered for the next connect, and on_disconnect must not add or remove listeners, since
    // that would change the list during this walk.
    for (AbstractSQLiteDisconnectListener *listener : disconnect_listeners_) {
        listener->on_disconnect();
    }
    connection_.reset();
    connected_ = false;
}

// The text is used only for the exception, to show what was attempted without a database.
sqlite3 *SQLiteConnection::handle(const std::string &statement) const {
    if (connection_ == nullptr) {
        throw SQLiteException("no database open", SQLITE_MISUSE, statement);
    }
    return connection_.get();
}

void SQLiteConnection::exec(const std::string &statement) {
    const int rc = sqlite3_exec(handle(statement), statement.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw SQLiteException(last_err_msg(), rc, statement);
    }
}

SQLiteConnection::Statement SQLiteConnection::prepare(const std::string &statement) {
    sqlite3_stmt *prepared = nullptr;
    // Only the first statement of the text is prepared; the null tail argument means that anything
    // after it is ignored without an error.
    if (sqlite3_prepare_v2(handle(statement), statement.c_str(), static_cast<int>(statement.size()),
                           &prepared, nullptr) != SQLITE_OK) {
        // A null handle has no error code of its own: SQLite says it is misused.
        throw SQLiteException(last_err_msg(), sqlite3_errcode(connection_.get()), statement);
    }
    if (prepared == nullptr) {
        // Text without any statement (blanks or a comment) prepares nothing that could run.
        throw SQLiteException("no statement in the text", SQLITE_MISUSE, statement);
    }
    return Statement(prepared, sqlite3_finalize);
}

SQLiteConnection::RowIterator SQLiteConnection::begin(const std::string &statement, bool auto_step,
                                                      bool ephemerous) {
    return RowIterator(*this, prepare(statement), auto_step, ephemerous);
}

SQLiteConnection::RowIterator SQLiteConnection::begin(const Statement &statement, bool auto_step,
                                                      bool ephemerous) {
    // No new statement is prepared, and the iterator's constructor rewinds this one, so two
    // iterators on the same statement disturb each other.
    return RowIterator(*this, statement, auto_step, ephemerous);
}

void SQLiteConnection::run_transaction_statement(const char *statement) {
    if (sqlite3_exec(handle(statement), statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw SQLiteException(last_err_msg(), sqlite3_errcode(connection_.get()), statement);
    }
}

void SQLiteConnection::begin() {
    int rc;
    do {
        // A plain BEGIN takes no file lock yet; the first read or write does. A busy result is
        // simply tried again, and other failures leave the loop and throw.
        rc = sqlite3_exec(handle("BEGIN"), "BEGIN", nullptr, nullptr, nullptr);
    } while (rc == SQLITE_BUSY);
    if (rc != SQLITE_OK) {
        throw SQLiteException(last_err_msg(), sqlite3_errcode(connection_.get()), "BEGIN");
    }
}

void SQLiteConnection::commit() {
    run_transaction_statement("COMMIT");
}

void SQLiteConnection::rollback() {
    // SQLite rolls a transaction back itself on some failures (a full disk, an I/O error): there
    // is nothing left to roll back then.
    if (connection_ != nullptr && sqlite3_get_autocommit(connection_.get()) != 0) {
        return;
    }
    // Without a connection the check above is skipped and handle() throws from here.
    run_transaction_statement("ROLLBACK");
}

void SQLiteConnection::rollback_after_failure() {
    // Meant for use while another failure is being dealt with: an error of the rollback itself is
    // logged, so it does not replace the first one.
    try {
        rollback();
    } catch (const std::exception &exception) {
        log_utility(QEL_LOG_BIT_EXCEPTION, "transaction", QEL_LOG_ANY_FAILURE_s, exception.what());
    }
}

bool SQLiteConnection::table_exists(const std::string &table_name) {
    // Asked of the schema, not of the table: a table whose pages are damaged still exists, and
    // the read that meets the damage says so. The name is bound, not pasted: it comes from the
    // network.
    RowIterator row =
        begin("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", false, true);
    // The iterator was made with auto_step false because the query must not run before its name is
    // bound. The step below then gives a row, so at_end() is false, exactly when the table exists.
    row.bind(1, table_name);
    ++row;
    return !row.at_end();
}

int64_t SQLiteConnection::last_rowid() const {
    // SQLite also returns 0 when nothing has been inserted on this connection yet, so 0 does not
    // tell the two cases apart.
    return connection_ != nullptr ? sqlite3_last_insert_rowid(connection_.get()) : 0;
}

std::string SQLiteConnection::last_err_msg() const {
    return connection_ != nullptr ? sqlite3_errmsg(connection_.get()) : "no database open";
}

std::string SQLiteConnection::db_filename() const {
    // An in-memory or temporary database has no file name, so it gives "" just as a closed
    // connection does.
    const char *name =
        connection_ != nullptr ? sqlite3_db_filename(connection_.get(), "main") : nullptr;
    return name != nullptr ? name : "";
}

void SQLiteConnection::add_disconnect_listener(AbstractSQLiteDisconnectListener *listener) {
    // The list does not own its listeners; each one takes itself out in its destructor.
    disconnect_listeners_.push_back(listener);
}

void SQLiteConnection::remove_disconnect_listener(AbstractSQLiteDisconnectListener *listener) {
    const auto found =
        std::find(disconnect_listeners_.begin(), disconnect_listeners_.end(), listener);
    if (found == disconnect_listeners_.end()) {
        // Only a warning, because the caller is a listener's destructor, which must not throw.
        log_utility(QEL_LOG_BIT_WARN, "remove_disconnect_listener", QEL_LOG_FAILED_TO_FIND_TEMPLATE,
                    "disconnect listener");
        return;
    }
    disconnect_listeners_.erase(found);
}

} // namespace qel::apputils
