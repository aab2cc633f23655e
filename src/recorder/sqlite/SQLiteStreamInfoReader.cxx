/*
 * Lends the caller one StreamInfo for each live, recorded publication found in the discovery
 * database. One query ordered by time stays open between calls and serves the incremental reads,
 * while the reads by range and by instance history run queries of their own; every row found goes
 * through convert_row, which appends to the loan. The loan must go back through return_loan before
 * the next read. During incremental reads current_timestamp_ is the time of the row that the open
 * query stands on, or INT64_MAX when it stands on none. The start and stop times come from
 * aggregate queries and touch none of this state.
 */
#include "recorder/sqlite/SQLiteStreamInfoReader.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/sqlite/TimestampRange.hpp"
#include "xtypes/TypeCodeFactory.h"

namespace qel::recording::sqlite {

namespace {

const char *const PUBLICATION_TABLE = "DCPSPublication";

void log_local(const char *function, const std::string &text) {
    RECORDERLog_logFrom(function, RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_LOCAL, QEL_LOG_ANY_s,
                        text.c_str());
}

} // namespace

SQLiteStorageStreamInfoReader::SQLiteStorageStreamInfoReader(
    storage::filesets::InputFileSetInstance &fileset_instance, int64_t start_timestamp,
    int64_t end_timestamp, config::SampleOrder sample_order,
    InstanceHistoryIndexInputView &instance_history_index, storage::DataLosses &losses)
    : begin_timestamp_(start_timestamp), current_begin_timestamp_(start_timestamp),
      fileset_instance_(fileset_instance), sample_order_(sample_order),
      timestamp_field_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                           ? "SampleInfo_reception_timestamp"
                           : "SampleInfo_source_timestamp"),
      type_object_factory_(DDS_TypeObjectFactory_new(), &DDS_TypeObjectFactory_delete),
      instance_history_index_(instance_history_index),
      failed_read_(losses, "the recording's streams") {
    apputils::SQLiteConnection &discovery = fileset_instance_.discovery_file().connection();
    if (!discovery.table_exists(PUBLICATION_TABLE)) {
        finished_ = true;
        return;
    }
    // Only the lower bound is a parameter, because reposition binds it anew for each run; the
    // upper bound is fixed for the reader's life and is included. The ascending order matters: the
    // incremental read stops at the first row past its limit and would miss rows if a smaller time
    // could follow.
    publication_iter_.emplace(discovery.begin(
        select_columns() + timestamp_field_ + " >= ? AND " + timestamp_field_ +
            " <= " + std::to_string(end_timestamp) + " ORDER BY " + timestamp_field_,
        false, false));
    // Finding no row is not final here: the query is kept, and a later incremental read runs it
    // again.
    if (!reposition(begin_timestamp_)) {
        RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, RECORDER_LOG_SQLITE_NO_PUBLICATIONS_FOUND);
        finished_ = true;
    } else {
        // The row just found is already held by the open query, so a later run has to start behind
        // it: with a first row at 100 the next bound is 101.
        current_begin_timestamp_ = current_timestamp_ + 1;
    }
    log_local("SQLiteStorageStreamInfoReader",
              "Created SQLiteStorageStreamInfoReader:\n    begin timestamp = " +
                  timestamp_text(start_timestamp) +
                  "\n    end timestamp   = " + timestamp_text(end_timestamp));
}

// Frees a loan that was never returned; pointers the caller still holds to its streams end here.
SQLiteStorageStreamInfoReader::~SQLiteStorageStreamInfoReader() {
    release_loan();
}

std::string SQLiteStorageStreamInfoReader::select_columns() const {
    // convert_row and reposition fetch these columns by position: 0 is the timestamp, 1 the valid
    // flag, 2 the instance state, 5 the topic, 6 the type name and 7 the serialized type. A change
    // of order here must be made there too. The text ends in WHERE, so each caller has to append a
    // condition.
    return "SELECT " + timestamp_field_ +
           ", SampleInfo_valid_data, SampleInfo_instance_state, SampleInfo_instance_handle, "
           "SampleInfo_instance_handle_valid, PublicationData_topic_name, "
           "PublicationData_type_name, PublicationData_type FROM DCPSPublication WHERE ";
}

bool SQLiteStorageStreamInfoReader::reposition(int64_t bound) {
    // SQLite accepts a new binding only on a statement that has been reset, hence reset, then
    // bind, then the step to the first row.
    publication_iter_->reset();
    publication_iter_->bind(1, bound);
    ++*publication_iter_;
    if (publication_iter_->at_end()) {
        // The largest time stands for "no row", so that comparisons with a smaller read limit fail
        // by themselves.
        current_timestamp_ = INT64_MAX;
        return false;
    }
    publication_iter_->get(0, current_timestamp_);
    return true;
}

void SQLiteStorageStreamInfoReader::convert_row(const apputils::SQLiteConnection::RowIterator &row,
                                                bool warn_untyped) {
    int64_t valid = 0;
    int64_t instance_state = 0;
    row.get(1, valid);
    row.get(2, instance_state);
    // A row without valid data, or one whose instance is no longer alive, announces no stream.
    if (valid == 0 || instance_state != DDS_ALIVE_INSTANCE_STATE) {
        return;
    }
    std::string topic_name;
    std::string type_name;
    row.get(5, topic_name);
    row.get(6, type_name);
    if (!recorded(topic_name)) {
        log_local("read", "not recorded, not announced: topic " + topic_name);
        return;
    }
    // Lent once whole: a row whose type cannot be rebuilt lends nothing.
    auto info = std::make_unique<qel::routing::StreamInfo>(topic_name, type_name);
    // Room is made before the type code exists, so that the push_back at the end cannot fail on
    // allocation. Otherwise a throw there would lose the type code, which StreamInfo holds only as
    // a plain pointer and release_loan frees.
    loaned_stream_infos_.reserve(loaned_stream_infos_.size() + 1);
    std::vector<uint8_t> type_object;
    if (!row.is_null(7)) {
        row.get(7, type_object);
    }
    // A NULL column and a stored value of no octets both arrive here. The stream is still lent,
    // with its topic and type names alone.
    if (type_object.empty()) {
        if (warn_untyped) {
            RECORDERLog_logFrom("read", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_WARN,
                                RECORDER_LOG_SQLITE_NO_TYPE_INFO_ss, topic_name.c_str(),
                                type_name.c_str());
        }
        loaned_stream_infos_.push_back(std::move(info));
        return;
    }
    DDS_TypeObject *type = DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
        type_object_factory_.get(), reinterpret_cast<const char *>(type_object.data()),
        static_cast<DDS_UnsignedLong>(type_object.size()));
    if (type == nullptr) {
        throw apputils::ServiceException("read", &QEL_LOG_CREATION_FAILURE_s,
                                         "TypeObject from serialized buffer");
    }
    DDS_TypeCode *type_code = DDS_TypeObject_convert_to_typecode(type);
    // Only the type code is kept. Deleting the type object before the check below frees it on the
    // failing path as well.
    DDS_TypeObject_delete(type);
    if (type_code == nullptr) {
        throw apputils::ServiceException("read", &QEL_LOG_CREATION_FAILURE_s,
                                         "TypeCode from TypeObject");
    }
    info->type_info().type_representation_kind(0);
    // From here the loan is responsible for the type code: release_loan reads this pointer back
    // and deletes it.
    info->type_info().type_representation(type_code);
    loaned_stream_infos_.push_back(std::move(info));
}

bool SQLiteStorageStreamInfoReader::recorded(const std::string &topic_name) {
    // Only topics that were found are remembered. A topic without a table causes a new scan of
    // every user-data connection each time it is asked for, which also finds tables created since
    // the last scan.
    if (recorded_topics_.count(topic_name) > 0) {
        return true;
    }
    // Tables are named "<topic>@<domain id>".
    for (apputils::SQLiteConnection &connection :
         fileset_instance_.user_data_fileset().connection_set().connections()) {
        for (auto row = connection.begin("SELECT name FROM sqlite_master WHERE type = 'table'",
                                         true, true);
             !row.at_end(); ++row) {
            std::string table;
            row.get(0, table);
            // The last separator is the one that counts, since a topic may contain the character
            // itself: "a@b@0" gives the topic "a@b". A table name without a separator is passed
            // over.
            const std::size_t separator = table.rfind(TableNameBuilder::SEPARATOR);
            if (separator != std::string::npos) {
                recorded_topics_.insert(table.substr(0, separator));
            }
        }
    }
    return recorded_topics_.count(topic_name) > 0;
}

void SQLiteStorageStreamInfoReader::publish(std::vector<qel::routing::StreamInfo *> &sample_seq) {
    for (const auto &info : loaned_stream_infos_) {
        sample_seq.push_back(info.get());
    }
}

void SQLiteStorageStreamInfoReader::read(std::vector<qel::routing::StreamInfo *> &sample_seq,
                                         const storage::SelectorState &selector) {
    QEL_DDSCPP_EXPECTS(sample_seq.empty());
    // publish hands out the whole loan, so streams left from an earlier read would be handed out a
    // second time.
    QEL_DDSCPP_EXPECTS(loaned_stream_infos_.empty());
    if (!failed_read_.attempt([&] { read_publications(selector); })) {
        // What was read goes out, and no reset reads the same rows again.
        finished_ = true;
        current_timestamp_ = INT64_MAX;
        // Without the query, reset returns before it could clear finished_, and an incremental
        // read returns at once.
        publication_iter_.reset();
    }
    publish(sample_seq);
}

void SQLiteStorageStreamInfoReader::read_publications(const storage::SelectorState &selector) {
    // A history depth takes precedence: the sample state is not looked at then.
    if (selector.instance_history_depth() >= 1) {
        read_history(selector.timestamp_range_end(), selector.timestamp_range_start());
        return;
    }
    if (selector.sample_state() == DDS_ANY_SAMPLE_STATE) {
        apputils::SQLiteConnection &discovery = fileset_instance_.discovery_file().connection();
        if (discovery.table_exists(PUBLICATION_TABLE)) {
            // A separate query, so the open one keeps its place. It asks for no order, and untyped
            // publications are lent without a warning.
            for (auto row = discovery.begin(
                     select_columns() + timestamp_field_ +
                         " >= " + std::to_string(selector.timestamp_range_start()) + " AND " +
                         timestamp_field_ + " <= " + std::to_string(selector.timestamp_range_end()),
                     true, true);
                 !row.at_end(); ++row) {
                convert_row(row, false);
            }
        }
        if (selector.timestamp_range_start() == 0) {
            current_timestamp_ = INT64_MAX;
            finished_ = true;
        }
        return;
    }
    // There is no query when the publication table was absent at construction or when an earlier
    // read failed.
    if (!publication_iter_) {
        return;
    }
    const int64_t limit = selector.timestamp_range_end();
    if (publication_iter_->at_end()) {
        // Publications recorded since the last one read are found by querying again.
        finished_ = !reposition(current_begin_timestamp_);
    }
    // The open query always stands one row ahead of what was lent. With rows at 10, 20 and 30 and
    // a limit of 20, the rows at 10 and 20 are lent and the query rests on 30 for the next read.
    // The end test is needed besides the comparison, because a limit of INT64_MAX would also admit
    // the "no row" value.
    while (current_timestamp_ <= limit && !publication_iter_->at_end()) {
        convert_row(*publication_iter_, true);
        ++*publication_iter_;
        if (publication_iter_->at_end()) {
            current_timestamp_ = INT64_MAX;
            finished_ = true;
        } else {
            publication_iter_->get(0, current_timestamp_);
            current_begin_timestamp_ = current_timestamp_ + 1;
        }
    }
}

void SQLiteStorageStreamInfoReader::read_history(int64_t end_timestamp, int64_t start_timestamp) {
    // The index is asked by the same kind of timestamp that orders the reader, so that its times
    // can be compared with timestamp_field_ below.
    const std::vector<types::InstanceDataLocator> locators =
        instance_history_index_.historical_samples(
            PUBLICATION_TABLE,
            sample_order_ == config::SampleOrder::RECEPTION_TIMESTAMP
                ? config::InstanceIndexingTimestamps::RECEPTION
                : config::InstanceIndexingTimestamps::SOURCE,
            end_timestamp, start_timestamp);
    apputils::SQLiteConnection &discovery = fileset_instance_.discovery_file().connection();
    for (const types::InstanceDataLocator &locator : locators) {
        // The row must match in both row id and timestamp; a locator that fits no row adds no
        // stream.
        auto row = discovery.begin(
            select_columns() + "RowId = " + std::to_string(locator.data_ref().row_id()) + " AND " +
                timestamp_field_ + " = " + std::to_string(locator.data_ref().timestamp()),
            true, true);
        if (!row.at_end()) {
            convert_row(row, false);
        }
    }
    current_timestamp_ = end_timestamp - 1;
}

void SQLiteStorageStreamInfoReader::release_loan() {
    // The type codes go first, as the only pointers to them are inside the StreamInfo objects that
    // clear destroys. Streams with no type representation are skipped.
    for (const auto &info : loaned_stream_infos_) {
        if (auto *type_code =
                static_cast<DDS_TypeCode *>(info->type_info().type_representation())) {
            DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type_code, nullptr);
        }
    }
    loaned_stream_infos_.clear();
}

void SQLiteStorageStreamInfoReader::return_loan(
    std::vector<qel::routing::StreamInfo *> &sample_seq) {
    release_loan();
    // The pointers in the caller's sequence dangle once the loan is released, so they are removed
    // with it.
    sample_seq.clear();
    if (publication_iter_ && publication_iter_->at_end()) {
        finished_ = true;
    }
}

int64_t SQLiteStorageStreamInfoReader::aggregate(apputils::SQLiteConnection &connection,
                                                 const std::string &query, const char *function,
                                                 const char *table) {
    auto row = connection.begin(query, true, true);
    // An aggregate over an empty table is NULL: no time is recorded there.
    if (row.at_end() || row.is_null(0)) {
        throw apputils::ServiceException(function, &RECORDER_LOG_SQLITE_EMPTY_TABLE_s, table);
    }
    int64_t value = 0;
    row.get(0, value);
    return value;
}

int64_t SQLiteStorageStreamInfoReader::service_start_time() {
    apputils::SQLiteConnection &discovery = fileset_instance_.discovery_file().connection();
    // The earliest publication gives the start if the discovery database has the table; otherwise
    // the smallest time in the metadata's file table does.
    if (discovery.table_exists(PUBLICATION_TABLE)) {
        return aggregate(discovery, "SELECT MIN(" + timestamp_field_ + ") FROM DCPSPublication",
                         "service_start_time", PUBLICATION_TABLE);
    }
    metadata::MetadataFile &metadata = fileset_instance_.metadata_file();
    const std::string column = sample_order_ == config::SampleOrder::RECEPTION_TIMESTAMP
                                   ? "min_reception_timestamp"
                                   : "min_source_timestamp";
    const char *files = metadata.files_table()->table_name();
    return aggregate(metadata.connection(),
                     "SELECT MIN(" + column + ") FROM " + apputils::sql_identifier(files),
                     "service_start_time", files);
}

int64_t SQLiteStorageStreamInfoReader::service_stop_time() {
    metadata::MetadataFile &metadata = fileset_instance_.metadata_file();
    const std::string column = sample_order_ == config::SampleOrder::RECEPTION_TIMESTAMP
                                   ? "max_reception_timestamp"
                                   : "max_source_timestamp";
    const char *files = metadata.files_table()->table_name();
    const int64_t stop = aggregate(
        metadata.connection(), "SELECT MAX(" + column + ") FROM " + apputils::sql_identifier(files),
        "service_stop_time", files);
    // A stored maximum of 0 is reported as the largest time, which leaves the recording without an
    // upper limit.
    return stop == 0 ? INT64_MAX : stop;
}

// Goes back to the begin time given at construction. An outstanding loan is not touched, and
// without a query finished_ keeps its value.
void SQLiteStorageStreamInfoReader::reset() {
    current_begin_timestamp_ = begin_timestamp_;
    if (!publication_iter_) {
        return;
    }
    if (reposition(begin_timestamp_)) {
        current_begin_timestamp_ = current_timestamp_ + 1;
        finished_ = false;
    } else {
        finished_ = true;
    }
}

} // namespace qel::recording::sqlite
