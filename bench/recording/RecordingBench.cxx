// qel_recording_bench [seconds per measurement]
// Build: scripts/build-release.sh -DQEL_BUILD_BENCH=ON; the binary is
// bench/recording/qel_recording_bench.
//
// What storing recorded samples costs in SQLite, for samples of 16 B and 1 KiB: rows of a
// user-data table (27 sample-information columns and the sample) inserted in batches of 1,000,
// one transaction per batch, through one prepared INSERT, in a file of a temporary directory
// with the recording's settings (synchronous writes off, journal in memory).
//  - stream table: the recording's own path, a user-data file set storing the batch through the
//    stream's table, whose field provider serializes each sample (XCDR_AUTO) and renders its
//    sample information;
//  - bare: the same rows (the stream table's serialized size) bound and inserted by SQLite
//    calls alone: the physical limit of the recording layer.
// The ratio of the two is the cost of the layer. Serializing the samples alone (the sample
// column's getter over the same batches) is measured too: it is the share of the stream table's
// time that the dynamic-data encoding takes. Figures vary with the machine's load: compare the
// ratios of one run.
#include "recorder/config/StorageProperty.hpp"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "xtypes/DynamicData.h"
#include "xtypes/TypeCodeFactory.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BATCH = 1000;
constexpr int COLUMNS = 28;
constexpr int SAMPLE_COLUMN = 6;
// The sample-information columns that hold 16-octet handles and GUIDs (0-based).
constexpr int BLOB_COLUMNS[] = {4, 9, 17, 19, 21, 24, 25, 26, 27};

bool is_guid_column(int column) {
    for (int blob : BLOB_COLUMNS) {
        if (blob == column) {
            return true;
        }
    }
    return false;
}

void check(int rc, sqlite3 *db, const char *what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Rows per second of the bare inserts, measured for about `seconds`.
double bare_rate(const std::string &file, std::size_t sample_size, double seconds) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE, nullptr),
          db, "open");
    check(sqlite3_exec(db, "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = MEMORY;", nullptr,
                       nullptr, nullptr),
          db, "pragma");
    std::string create = "CREATE TABLE [Bench@0] (";
    std::string insert = "INSERT INTO [Bench@0] VALUES (";
    for (int column = 0; column < COLUMNS; ++column) {
        const bool blob = column == SAMPLE_COLUMN || is_guid_column(column);
        create += (column ? ",\"c" : "\"c") + std::to_string(column) + "\" " +
                  (blob ? "BLOB" : "INTEGER");
        insert += column ? ",?" : "?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr), db, "prepare");

    const std::vector<unsigned char> sample(sample_size, 0x5a);
    const unsigned char guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int64_t rows = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    do {
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (int row = 0; row < BATCH; ++row, ++rows) {
            for (int column = 0; column < COLUMNS; ++column) {
                if (column == SAMPLE_COLUMN) {
                    sqlite3_bind_blob(statement, column + 1, sample.data(),
                                      static_cast<int>(sample.size()), SQLITE_STATIC);
                } else if (is_guid_column(column)) {
                    sqlite3_bind_blob(statement, column + 1, guid, sizeof guid, SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int64(statement, column + 1, rows + column);
                }
            }
            check(sqlite3_step(statement), db, "step");
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    } while (Clock::now() < end);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return static_cast<double>(rows) / elapsed;
}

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
    double rate;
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
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    do {
        files.bind_samples(*table, bench.samples(), bench.infos(rows));
        rows += BATCH;
    } while (Clock::now() < end);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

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
    return {static_cast<double>(rows) / elapsed, static_cast<std::size_t>(size),
            static_cast<double>(serialized) / serialize_elapsed};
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
        const double bare = bare_rate(dir + "/bare_" + std::to_string(size) + ".db",
                                      table.serialized_size, seconds);
        std::printf("%5zu B samples: stream table %8.0f rows/s, bare SQLite %8.0f rows/s, "
                    "ratio %.2f; serializing the samples alone %8.0f samples/s\n",
                    table.serialized_size, table.rate, bare, table.rate / bare,
                    table.serialize_rate);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
