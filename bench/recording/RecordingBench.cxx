// qel_recording_bench [seconds per measurement]
// Build: scripts/build-release.sh -DQEL_BUILD_BENCH=ON; the binary is
// bench/recording/qel_recording_bench.
//
// What storing recorded samples costs in SQLite, for samples of 16 B and 1 KiB: rows of a
// user-data table (27 sample-information columns and the sample) inserted in batches of 1,000,
// one transaction per batch, through one prepared INSERT, in a file of a temporary directory
// with the recording's settings (synchronous writes off, rollback journal on disk).
//  - stream table: the recording's own path, a user-data file set storing the batch through the
//    stream's table, whose field provider serializes each sample (XCDR_AUTO) and renders its
//    sample information;
//  - bare: the rows the stream table stored, read back and inserted again by SQLite calls
//    alone: the physical limit of the recording layer.
//  - storage writer: the built-in storage writer as the record processor reaches it, through
//    the plug-in interface's C structures, one store call per batch, with its rollover timer,
//    storage guard and the metadata's file time ranges; once without and once with instance
//    indexing (the samples belong to 100 instances);
//  - read back: the rows the storage writer stored, read in reception-time order by the built-in
//    storage reader 1,000 at a time into samples and sample informations, against a bare SELECT
//    of the same rows in the same order, every column read.
// The ratio of the two is the cost of the layer. Serializing the samples alone (the sample
// column's getter over the same batches) is measured too: it is the share of the stream table's
// time that the dynamic-data encoding takes. Figures vary with the machine's load: compare the
// ratios of one run.
#include "recorder/config/StorageProperty.hpp"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "recorder/storage/StorageFactories.hpp"
#include "xtypes/DynamicData.h"
#include "xtypes/TypeCodeFactory.h"

#include "BareInserts.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qel::recording::bench::bare_insert_rate;
using qel::recording::bench::BATCH;
using qel::recording::bench::check;
using qel::recording::bench::InsertRate;
using qel::recording::bench::STORED_ROWS;
using qel::recording::bench::stored_rows;
using qel::recording::bench::thread_cpu_seconds;

// struct BenchSample { @key long id; sequence<octet> payload; }, serialized to about `size`.
class BenchType {
public:
    explicit BenchType(std::size_t size) {
        DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
        payload_ = DDS_TypeCodeFactory_create_sequence_tc(
            factory, 0, DDS_TypeCodeFactory_get_primitive_tc(factory, DDS_TK_OCTET), nullptr);
        type_ = DDS_TypeCodeFactory_create_struct_tc(
            factory, "BenchSample", DDS_EXTENSIBLE_EXTENSIBILITY, nullptr, nullptr);
        DDS_ExceptionCode_t ex;
        DDS_TypeCode_add_member(type_, "id", DDS_TYPECODE_MEMBER_ID_INVALID,
                                DDS_TypeCodeFactory_get_primitive_tc(factory, DDS_TK_LONG),
                                DDS_TYPECODE_KEY_MEMBER, &ex);
        DDS_TypeCode_add_member(type_, "payload", DDS_TYPECODE_MEMBER_ID_INVALID, payload_,
                                DDS_TYPECODE_NONKEY_MEMBER, &ex);
        // Encapsulation header, id and sequence length.
        const std::vector<DDS_Octet> bytes(size > 12 ? size - 12 : 0, 0x5a);
        for (int i = 0; i < BATCH; ++i) {
            samples_.push_back(DDS_DynamicData_new(type_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
            DDS_DynamicData_set_long(samples_.back(), "id", DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED,
                                     i);
            DDS_DynamicData_set_octet_array(
                samples_.back(), "payload", DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED,
                static_cast<DDS_UnsignedLong>(bytes.size()), bytes.data());
            DDS_SampleInfo_initialize(&infos_[i]);
            infos_[i].valid_data = DDS_BOOLEAN_TRUE;
            infos_[i].instance_handle.isValid = DDS_BOOLEAN_TRUE;
            infos_[i].instance_handle.keyHash.value[0] = static_cast<DDS_Octet>(i % 100);
        }
        for (int i = 0; i < BATCH; ++i) {
            info_pointers_.push_back(&infos_[i]);
        }
    }
    ~BenchType() {
        for (DDS_DynamicData *sample : samples_) {
            DDS_DynamicData_delete(sample);
        }
        DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
        DDS_TypeCodeFactory_delete_tc(factory, type_, nullptr);
        DDS_TypeCodeFactory_delete_tc(factory, payload_, nullptr);
    }

    const DDS_TypeCode *type() const { return type_; }
    const std::vector<DDS_DynamicData *> &samples() const { return samples_; }
    // Each batch gets its own timestamps, as received samples do.
    const std::vector<DDS_SampleInfo *> &infos(int64_t first_row) {
        for (int i = 0; i < BATCH; ++i) {
            infos_[i].reception_timestamp = DDS_Time_from_nanosecs(first_row + i + 1);
            infos_[i].source_timestamp = infos_[i].reception_timestamp;
        }
        return info_pointers_;
    }

private:
    DDS_TypeCode *payload_ = nullptr;
    DDS_TypeCode *type_ = nullptr;
    std::vector<DDS_DynamicData *> samples_;
    DDS_SampleInfo infos_[BATCH];
    std::vector<DDS_SampleInfo *> info_pointers_;
};

struct StreamTableRun {
    InsertRate rate;
    std::size_t serialized_size;
    // Of the stream table's work, what serializing the samples alone takes.
    double serialize_rate;
};

// Rows per second through the recording's stream table, measured for about `seconds`.
StreamTableRun stream_table_rate(const std::string &dir, std::size_t sample_size, double seconds) {
    using namespace qel::recording;
    BenchType bench(sample_size);
    qel::routing::StreamInfo stream("Bench", "BenchSample");
    stream.type_info().type_representation(const_cast<DDS_TypeCode *>(bench.type()));
    const storage::FieldProviderPtr provider(
        storage::FieldProviderFactory().create(stream, storage::EStorageFormat::XCDR_AUTO()));
    config::SqliteOutputFileSetProperty property;
    property.filename_expression("table_" + std::to_string(sample_size) + ".db");
    sqlite::OutputSQLiteUserDataFileSet files(property, config::OverwritePolicyKind::OVERWRITE);
    files.database_path(dir);
    auto table = files.create_table("Bench@0", provider);

    int64_t rows = 0;
    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    do {
        files.bind_samples(*table, bench.samples(), bench.infos(rows));
        rows += BATCH;
    } while (Clock::now() < end);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = thread_cpu_seconds() - cpu_start;

    const storage::FieldModel &sample_column =
        *provider->fields()[provider->index_of(storage::FieldProvider::CDR_SAMPLE_FIELD_NAME_STR)];
    int64_t serialized = 0;
    const auto serialize_start = Clock::now();
    const auto serialize_end = serialize_start + std::chrono::duration<double>(seconds);
    do {
        const std::vector<DDS_SampleInfo *> &infos = bench.infos(serialized);
        for (int i = 0; i < BATCH; ++i, ++serialized) {
            sample_column.get_locked_blob_value(*infos[i], bench.samples()[i]);
        }
    } while (Clock::now() < serialize_end);
    const double serialize_elapsed =
        std::chrono::duration<double>(Clock::now() - serialize_start).count();

    int64_t size = 0;
    files.connection()
        .begin("SELECT length(qel_cdr_sample) FROM [Bench@0] LIMIT 1", true, true)
        .get(0, size);
    return {{static_cast<double>(rows) / elapsed, static_cast<double>(rows) / cpu},
            static_cast<std::size_t>(size),
            static_cast<double>(serialized) / serialize_elapsed};
}

struct StorageRun {
    int64_t rows;
    InsertRate write_rate;
    // Closing the recording, which reads the last file's time ranges from its tables (a
    // rollover does the same under the storage guard, holding every store back).
    double close_seconds;
    double read_rate;
    double bare_read_rate;
};

// Rows per second stored by the built-in storage writer, then read back by the storage reader
// and by a bare SELECT.
StorageRun storage_rates(const std::string &dir, std::size_t sample_size, double seconds,
                         bool indexing) {
    using namespace qel::recording;
    BenchType bench(sample_size);
    const std::string name = (indexing ? "indexed_" : "storage_") + std::to_string(sample_size);
    config::SqliteOutputFileSetProperty property;
    property.workspace_dir(dir).exec_dir_expression(name);
    storage::StorageWriterFactory writers(
        config::StorageProperty().sqlite_fileset_storage(property).instance_indexing(
            config::InstanceIndexingProperty().enabled(indexing)));
    QEL_RoutingServiceProperties properties;
    QEL_RoutingServiceProperties_initialize(&properties);
    QEL_RoutingServiceProperties_add(&properties, "qel.recording_service.domain_id", "0");
    QEL_RoutingServiceStreamInfo stream;
    QEL_RoutingServiceStreamInfo_initialize(&stream, DDS_BOOLEAN_FALSE, "Bench", "BenchSample", 0,
                                            const_cast<DDS_TypeCode *>(bench.type()));
    std::vector<void *> samples(bench.samples().begin(), bench.samples().end());
    std::vector<void *> infos(BATCH);
    int64_t rows = 0;
    double write_elapsed = 0;
    double write_cpu = 0;
    Clock::time_point close_start;
    {
        StorageWriterSharedPtr writer = writers.create_storage_writer(properties);
        QEL_RecordingServiceStorageStreamWriter *stream_writer =
            writer->create_stream_writer(writer->storage_writer_data, &stream, &properties);
        const double cpu_start = thread_cpu_seconds();
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        do {
            const std::vector<DDS_SampleInfo *> &batch_infos = bench.infos(rows);
            infos.assign(batch_infos.begin(), batch_infos.end());
            stream_writer->store(stream_writer->stream_writer_data, samples.data(), infos.data(),
                                 BATCH);
            rows += BATCH;
        } while (Clock::now() < end);
        write_elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        write_cpu = thread_cpu_seconds() - cpu_start;
        writers.notify_connection_deleted();
        writer->delete_stream_writer(writer.get(), stream_writer);
        close_start = Clock::now();
    }
    const double close_seconds = std::chrono::duration<double>(Clock::now() - close_start).count();

    const std::string recording = dir + "/" + name;
    config::TimeRangeProperty range;
    storage::DataLosses losses;
    storage::StorageReaderFactory readers(
        config::StorageProperty().sqlite_input_storage(
            config::SqliteInputFileSetProperty().database_dir(recording)),
        range, config::PlaybackProperty(), losses);
    StorageReaderSharedPtr reader = readers.create_storage_reader(properties);
    qel::routing::StreamInfo info("Bench", "BenchSample");
    info.type_info().type_representation(const_cast<DDS_TypeCode *>(bench.type()));
    std::unique_ptr<storage::StorageStreamReader> stream_reader(
        readers.default_storage_reader()->create_stream_reader(
            info, {{"qel.recording_service.domain_id", "0"},
                   {"qel.recording_service.start_timestamp", "0"},
                   {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)},
                   {"qel.recording_service.jump_timestamp", "0"},
                   {"qel.recording_service.playback_settings.reverse_mode", "0"}}));
    storage::SelectorState selector;
    selector.max_samples(BATCH).timestamp_range_end(INT64_MAX);
    int64_t read = 0;
    const auto read_start = Clock::now();
    while (!stream_reader->finished()) {
        std::vector<void *> read_samples;
        std::vector<void *> read_infos;
        stream_reader->read(read_samples, read_infos, selector);
        read += static_cast<int64_t>(read_samples.size());
        stream_reader->return_loan(read_samples, read_infos);
    }
    const double read_elapsed = std::chrono::duration<double>(Clock::now() - read_start).count();
    stream_reader.reset();
    readers.notify_connection_deleted();
    reader.reset();

    sqlite3 *db = nullptr;
    check(sqlite3_open_v2((recording + "/qel_recorder_default_0.db").c_str(), &db,
                          SQLITE_OPEN_READONLY, nullptr),
          db, "open");
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT * FROM [Bench@0] WHERE SampleInfo_reception_timestamp >= 0 "
                             "ORDER BY SampleInfo_reception_timestamp",
                             -1, &statement, nullptr),
          db, "prepare");
    int64_t bare = 0;
    int64_t sum = 0;
    const auto bare_start = Clock::now();
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_BLOB) {
                sum += sqlite3_column_bytes(statement, column);
                sum += static_cast<const unsigned char *>(sqlite3_column_blob(statement, column)) !=
                       nullptr;
            } else {
                sum += sqlite3_column_int64(statement, column);
            }
        }
        ++bare;
    }
    const double bare_elapsed = std::chrono::duration<double>(Clock::now() - bare_start).count();
    sqlite3_finalize(statement);
    sqlite3_close(db);
    QEL_RoutingServiceStreamInfo_finalize(&stream);
    QEL_RoutingServiceProperties_finalize(&properties);
    if (read != rows || bare != rows || sum == 0) {
        std::fprintf(stderr, "read %lld rows and %lld bare of %lld stored\n",
                     static_cast<long long>(read), static_cast<long long>(bare),
                     static_cast<long long>(rows));
    }
    return {rows,
            {static_cast<double>(rows) / write_elapsed, static_cast<double>(rows) / write_cpu},
            close_seconds,
            static_cast<double>(read) / read_elapsed, static_cast<double>(bare) / bare_elapsed};
}

} // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    char pattern[] = "/tmp/qel_recording_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    for (const std::size_t size : {std::size_t{16}, std::size_t{1024}}) {
        const StreamTableRun table = stream_table_rate(dir, size, seconds);
        const InsertRate bare = bare_insert_rate(
            dir + "/bare_" + std::to_string(size) + ".db",
            stored_rows(dir + "/table_" + std::to_string(size) + ".db", "Bench@0", STORED_ROWS),
            seconds);
        std::printf("%5zu B samples: stream table %8.0f rows/s, bare SQLite %8.0f rows/s, "
                    "ratio %.2f (per CPU second %.2f); serializing the samples alone %8.0f "
                    "samples/s\n",
                    table.serialized_size, table.rate.per_second, bare.per_second,
                    table.rate.per_second / bare.per_second,
                    table.rate.per_cpu_second / bare.per_cpu_second, table.serialize_rate);
        const StorageRun storage = storage_rates(dir, size, seconds, false);
        std::printf("%5zu B samples: storage writer %8.0f rows/s, ratio to bare %.2f (per CPU "
                    "second %.2f); read back %8.0f rows/s, bare SELECT %8.0f rows/s, ratio "
                    "%.2f; closing %.0f ms for %lld rows\n",
                    table.serialized_size, storage.write_rate.per_second,
                    storage.write_rate.per_second / bare.per_second,
                    storage.write_rate.per_cpu_second / bare.per_cpu_second, storage.read_rate,
                    storage.bare_read_rate, storage.read_rate / storage.bare_read_rate,
                    storage.close_seconds * 1000, static_cast<long long>(storage.rows));
        const StorageRun indexed = storage_rates(dir, size, seconds, true);
        std::printf("%5zu B samples: storage writer with instance indexing %8.0f rows/s, ratio "
                    "to bare %.2f (per CPU second %.2f)\n",
                    table.serialized_size, indexed.write_rate.per_second,
                    indexed.write_rate.per_second / bare.per_second,
                    indexed.write_rate.per_cpu_second / bare.per_cpu_second);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
