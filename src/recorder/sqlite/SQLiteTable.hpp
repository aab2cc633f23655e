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
#include <optional>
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
    // untyped sample of user data or a discovery record. Samples whose bound values stay where
    // they are while the next rows are bound go in groups of rows, one statement each.
    template <typename Sample>
    void bind_samples(const std::vector<Sample *> &samples,
                      const std::vector<DDS_SampleInfo *> &infos,
                      apputils::SQLiteConnection::RowIterator &insert) {
        start_batch(samples.size(), infos.size());
        std::optional<apputils::SQLiteConnection::RowIterator> group_insert;
        std::size_t i = 0;
        while (i < samples.size()) {
            if (groupable(samples, infos, i)) {
                bind_group(samples, infos, i, group_insert);
                i += group_rows_;
                continue;
            }
            bind_sample(untyped(samples[i]), *infos[i], insert.bind_whole_row(), parameters_.data(),
                        0, insert);
            // Stepped before the next sample's values are asked for: a locked blob points into
            // the value provider's buffer, which the next getter call reuses.
            ++insert;
            ++i;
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
            bind_sample(untyped(samples[i]), *infos[i], insert.bind_whole_row(), parameters_.data(),
                        0, insert);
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
    struct Parameter;
    // Binds the sample's values to the parameters of one row of `statement`: those from
    // `first_index` + 1 on, whose bindings `parameters` keeps, one per column.
    void bind_sample(QEL_RoutingServiceSample sample, const DDS_SampleInfo &info,
                     sqlite3_stmt *statement, Parameter *parameters, int first_index,
                     const apputils::SQLiteConnection::RowIterator &insert);
    template <typename Sample> static QEL_RoutingServiceSample untyped(Sample *sample) {
        return const_cast<void *>(static_cast<const void *>(sample));
    }
    // Whether the `group_rows_` samples from `first` on can share one statement.
    template <typename Sample>
    bool groupable(const std::vector<Sample *> &samples, const std::vector<DDS_SampleInfo *> &infos,
                   std::size_t first) const {
        if (group_rows_ == 0 || samples.size() - first < group_rows_) {
            return false;
        }
        for (std::size_t i = first; i < first + group_rows_; ++i) {
            if (!values_stay(untyped(samples[i]), *infos[i])) {
                return false;
            }
        }
        return true;
    }
    // Whether the values bound for the sample stay where they are while later rows are bound:
    // not when its stored bytes are bound where they lie in the value provider's buffer, which
    // the next sample's values reuse (user data passed through as it arrived lies in the batch's
    // own samples).
    bool values_stay(QEL_RoutingServiceSample sample, const DDS_SampleInfo &info) const;
    // Inserts the `group_rows_` samples from `first` on by one statement, through
    // `group_insert` (made on the first group of the batch).
    template <typename Sample>
    void bind_group(const std::vector<Sample *> &samples,
                    const std::vector<DDS_SampleInfo *> &infos, std::size_t first,
                    std::optional<apputils::SQLiteConnection::RowIterator> &group_insert) {
        sqlite3_stmt *statement = start_group(group_insert);
        const std::size_t columns = parameters_.size();
        for (std::size_t row = 0; row < group_rows_; ++row) {
            bind_sample(untyped(samples[first + row]), *infos[first + row], statement,
                        &group_parameters_[row * columns], static_cast<int>(row * columns),
                        *group_insert);
        }
        ++*group_insert;
    }
    // The group INSERT ready for a group's rows, `group_insert` made on it first when empty (and
    // the statement prepared, the first time).
    sqlite3_stmt *start_group(std::optional<apputils::SQLiteConnection::RowIterator> &group_insert);
    void prepare_insert();
    IndexedRow inserted_row(const DDS_SampleInfo &info);

    std::string table_name_;
    apputils::AbstractSQLiteObject &connection_object_;
    apputils::SQLiteConnection::Statement insert_stmt_;
    // The INSERT of `group_rows_` rows at once (none when fewer than two rows' parameters fit
    // in a statement), prepared for the first group: a row inserted by a statement of its own
    // costs SQLite the statement's whole run, which the rows of a group share.
    apputils::SQLiteConnection::Statement group_insert_stmt_;
    std::size_t group_rows_ = 0;
    // Whether the sample's own column is bound without a copy (it is, in the CDR formats).
    bool sample_bound_in_place_ = false;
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
    // Those of the group INSERT: one per column of each of its rows, row after row (none
    // until it is prepared).
    std::vector<Parameter> group_parameters_;
};

} // namespace qel::recording::sqlite
