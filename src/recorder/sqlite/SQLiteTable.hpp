// The table of one recorded stream: created from the stream's column set (or checked when it
// exists), with its prepared INSERT, following its file set through disconnects and rollovers.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "dds/SampleInfo.h"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/IRolloverListener.hpp"
#include "recorder/sqlite/InstanceHistoryIndexOutputView.hpp"
#include "recorder/sqlite/SQLiteTableFormatter.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

class SQLiteTable : public IRolloverListener,
                    public apputils::SQLiteConnection::AbstractSQLiteDisconnectListener {
public:
    class SQLiteTableException : public std::exception {
    public:
        SQLiteTableException(const std::string &table_name, const std::string &problem);
        const char *what() const noexcept override { return what_.c_str(); }

    private:
        const std::string table_name_;
        const std::string problem_;
        std::string what_;
    };

    // `connection_object` is the file object whose connection holds the table (the discovery
    // file or the output user-data file set); it must be open.
    SQLiteTable(const std::string &table_name, apputils::AbstractSQLiteObject &connection_object,
                const storage::FieldProviderPtr &field_provider);
    SQLiteTable(const SQLiteTable &) = delete;
    SQLiteTable &operator=(const SQLiteTable &) = delete;

    const std::string &name() const { return table_name_; }
    bool table_exists();
    // Whether every column of the set is in the existing table.
    bool verify_columns();
    virtual void create_sqlite_table();
    // Empty between a disconnect and the next rollover.
    virtual apputils::SQLiteConnection::Statement insert_statement() { return insert_stmt_; }

    // Inserts one row per sample, in batch order, through an iterator on the INSERT; sample
    // and information share their position. The transaction is the caller's. `Sample` is the
    // untyped sample of user data or a discovery record.
    template <typename Sample>
    void bind_samples(const std::vector<Sample *> &samples,
                      const std::vector<DDS_SampleInfo *> &infos,
                      apputils::SQLiteConnection::RowIterator &insert) {
        start_batch(samples.size(), infos.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            bind_sample(const_cast<void *>(static_cast<const void *>(samples[i])), *infos[i],
                        insert);
            // Stepped before the next sample's values are asked for: a locked blob points into
            // the value provider's buffer, which the next getter call reuses.
            ++insert;
        }
    }

    // As bind_samples, noting each inserted row in `rows` for the instance history index.
    template <typename Sample>
    void indexed_bind_samples(const std::vector<Sample *> &samples,
                              const std::vector<DDS_SampleInfo *> &infos,
                              apputils::SQLiteConnection::RowIterator &insert, IndexedRows &rows) {
        start_batch(samples.size(), infos.size());
        rows.clear();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            bind_sample(const_cast<void *>(static_cast<const void *>(samples[i])), *infos[i],
                        insert);
            ++insert;
            rows.push_back(inserted_row(*infos[i]));
        }
    }

    void on_rollover(const std::string &new_file_name) override;
    void on_disconnect() override;

private:
    void check_connected();
    // Checks the batch, and forgets what the rows before it bound: its first row binds every
    // parameter.
    void start_batch(std::size_t samples, std::size_t infos);
    void bind_sample(QEL_RoutingServiceSample sample, const DDS_SampleInfo &info,
                     apputils::SQLiteConnection::RowIterator &insert);
    void prepare_insert();
    IndexedRow inserted_row(const DDS_SampleInfo &info);

    std::string table_name_;
    apputils::AbstractSQLiteObject &connection_object_;
    apputils::SQLiteConnection::Statement insert_stmt_;
    storage::FieldProviderPtr field_provider_;
    std::shared_ptr<SQLiteTableFormatter> sqlite_formatter_;
    // One per column. SQLite keeps a parameter's binding from one step to the next: a column
    // other than the sample that has the value of the row before is not bound again, and most
    // sample-information columns repeat from sample to sample.
    struct Parameter {
        const storage::FieldModel *column = nullptr;
        // Whether `integer` or `octets` hold what is bound (since the batch's first row).
        bool bound = false;
        int64_t integer = 0;
        // Bound without a copy of SQLite's own, and kept as long as it is bound: the blob
        // getters reuse one buffer for every column.
        storage::OctetVector octets;
    };
    // Binds a copy of `value` kept in the parameter.
    int bind_octets(sqlite3_stmt *statement, int index, Parameter &parameter,
                    storage::OctetSpan value);

    std::vector<Parameter> parameters_;
};

} // namespace qel::recording::sqlite
