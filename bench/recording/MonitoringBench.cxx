// qel_recording_monitoring_bench [samples per run] [runs]
// Build: scripts/build-release.sh -DQEL_BUILD_BENCH=ON; the binary is
// bench/recording/qel_recording_monitoring_bench. Run it with CYCLONEDDS_URI from
// scripts/env.sh.
//
// What the recording service's own monitoring costs its recording throughput: a whole record
// service (one topic of 16-byte samples, the built-in SQLite storage) fed by a reliable,
// keep-all publisher in the same process on loopback, once with monitoring off and once with
// it on (sampling every 100 ms, publishing every 500 ms: ten and ten times more often than the
// defaults), runs alternating. Each run first records a warm-up of WARMUP samples, so that
// starting the route and its monitoring is not counted. A run's rate is the samples published
// after it divided by the time from their first write to the moment all of them are rows of the
// recording; its CPU cost is the process's CPU time (user and system, publisher included) per
// sample over the same span. The
// figures are the ratios of the medians, on against off, and the medians of each run's own
// ratios (its two halves saw nearly the same load). Rates vary with the machine's load much more
// than CPU times do.
#include "recorder/service/Service.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "recorder/sqlite/SQLiteStorageWriter.hpp"
// Its namespace qel::dds would hide ::dds from the headers above.
#include "DdsTestSupport.hpp"

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qel::recording::service::Service;

constexpr int DATA_DOMAIN = 201;
constexpr int MONITORING_DOMAIN = 202;
constexpr int WARMUP = 2000;

std::unique_ptr<Service> make_service(const std::string &dir, bool monitoring) {
    const std::string file = dir + "/bench.xml";
    std::ofstream(file)
        << "<dds><types><struct name=\"ShapeType\" extensibility=\"final\">"
           "<member name=\"color\" type=\"string\" stringMaxLength=\"32\" key=\"true\"/>"
           "<member name=\"x\" type=\"int32\"/><member name=\"y\" type=\"int32\"/>"
           "</struct></types><recording_service name=\"bench\"><monitoring><enabled>"
        << (monitoring ? "true" : "false") << "</enabled><domain_id>" << MONITORING_DOMAIN
        << "</domain_id><status_publication_period><sec>0</sec><nanosec>500000000</nanosec>"
           "</status_publication_period><statistics_sampling_period><sec>0</sec>"
           "<nanosec>100000000</nanosec></statistics_sampling_period></monitoring>"
           "<storage><sqlite><fileset><workspace_dir>"
        << dir
        << "</workspace_dir></fileset></sqlite></storage><domain_participant name=\"P\">"
           "<domain_id>"
        << DATA_DOMAIN
        << "</domain_id><register_type name=\"ShapeType\" type_ref=\"ShapeType\"/>"
           "</domain_participant><session name=\"S\" default_participant_ref=\"P\"><topic "
           "name=\"T\"><topic_name>Square</topic_name><registered_type_name>ShapeType"
           "</registered_type_name></topic></session></recording_service></dds>";
    const char *argv[] = {"qelrecordingservice", "record",   "-cfgFile",
                          file.c_str(),          "-cfgName", "bench"};
    qel::recording::ServiceProperty property =
        qel::recording::service::ApplicationProperty(6, argv).service_property();
    property.ignore_default_files(true);
    auto service = std::make_unique<Service>(property, nullptr);
    service->start();
    return service;
}

// The rows of the recording's user-data table, through one connection: its last rowid, as rows
// are only appended. Counting them all at each poll read the whole table and cost the process
// more CPU than monitoring does.
class RowCounter {
public:
    explicit RowCounter(std::string file) : file_(std::move(file)) {}
    ~RowCounter() {
        sqlite3_finalize(last_row_);
        sqlite3_close(db_);
    }
    RowCounter(const RowCounter &) = delete;
    RowCounter &operator=(const RowCounter &) = delete;

    // -1 while the table cannot be read.
    long long rows() {
        if (last_row_ == nullptr && !prepare()) {
            return -1;
        }
        const long long rows =
            sqlite3_step(last_row_) == SQLITE_ROW ? sqlite3_column_int64(last_row_, 0) : -1;
        sqlite3_reset(last_row_);
        return rows;
    }

private:
    bool prepare() {
        if (db_ == nullptr) {
            if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close(db_);
                db_ = nullptr;
                return false;
            }
            sqlite3_busy_timeout(db_, 1000);
        }
        sqlite3_stmt *tables = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "SELECT name FROM sqlite_master WHERE type='table' AND "
                               "name LIKE 'Square%'",
                               -1, &tables, nullptr) == SQLITE_OK &&
            sqlite3_step(tables) == SQLITE_ROW) {
            const std::string last =
                std::string("SELECT IFNULL(MAX(rowid), 0) FROM \"") +
                reinterpret_cast<const char *>(sqlite3_column_text(tables, 0)) + "\"";
            if (sqlite3_prepare_v2(db_, last.c_str(), -1, &last_row_, nullptr) != SQLITE_OK) {
                sqlite3_finalize(last_row_);
                last_row_ = nullptr;
            }
        }
        sqlite3_finalize(tables);
        return last_row_ != nullptr;
    }

    std::string file_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *last_row_ = nullptr;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double rate;           // samples per second
    double cpu_per_sample; // microseconds
};

// Writes `count` samples; a recording that falls behind makes the reliable writer wait, then
// time out, and the write is tried again.
void write_samples(DDS_DataWriter *writer, DDS_DynamicData *sample, int count) {
    for (int i = 0; i < count; ++i) {
        DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
        DDS_ReturnCode_t rc = DDS_RETCODE_TIMEOUT;
        while (rc == DDS_RETCODE_TIMEOUT) {
            rc = DDS_DataWriter_write_w_params_untyped_generalI(writer, sample, &params);
        }
        if (rc != DDS_RETCODE_OK) {
            std::fprintf(stderr, "write failed: %d\n", static_cast<int>(rc));
            std::exit(1);
        }
    }
}

// Waits until the recording holds `rows` rows.
void wait_for_rows(RowCounter &counter, long long rows) {
    const Clock::time_point start = Clock::now();
    while (counter.rows() < rows) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Clock::now() - start > std::chrono::minutes(2)) {
            std::fprintf(stderr, "the recording stopped at %lld rows\n", counter.rows());
            std::exit(1);
        }
    }
}

// From the first write after the warm-up until every sample is a row.
Figures run(int samples, bool monitoring) {
    char pattern[] = "/tmp/recmonbench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string dir = pattern;
    Figures figures{};
    {
        std::unique_ptr<Service> service = make_service(dir, monitoring);
        qel::dds::testing::Node node(DATA_DOMAIN, "Square");
        DDS_DataWriter *writer = node.writer();
        if (writer == nullptr ||
            !qel::dds::testing::waitFor([&] { return qel::dds::testing::matched(writer, 1); })) {
            std::fprintf(stderr, "the recording never matched the publisher\n");
            std::exit(1);
        }
        DDS_DynamicData *sample = node.sample("RED", 0, 0);
        const std::string file = service->storage_adapter()
                                     ->writer_factory()
                                     .default_storage_writer()
                                     ->current_user_data_file()
                                     .str();
        RowCounter counter(file);
        write_samples(writer, sample, WARMUP);
        wait_for_rows(counter, WARMUP);
        const Clock::time_point start = Clock::now();
        const double cpu_start = cpu_seconds();
        write_samples(writer, sample, samples);
        wait_for_rows(counter, WARMUP + static_cast<long long>(samples));
        figures.rate = samples / std::chrono::duration<double>(Clock::now() - start).count();
        figures.cpu_per_sample = (cpu_seconds() - cpu_start) * 1e6 / samples;
        DDS_DynamicData_delete(sample);
    }
    std::filesystem::remove_all(dir);
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> off_rate;
    std::vector<double> on_rate;
    std::vector<double> off_cpu;
    std::vector<double> on_cpu;
    std::vector<double> rate_ratios;
    std::vector<double> cpu_ratios;
    for (int i = 0; i < runs; ++i) {
        const Figures off = run(samples, false);
        const Figures on = run(samples, true);
        off_rate.push_back(off.rate);
        on_rate.push_back(on.rate);
        off_cpu.push_back(off.cpu_per_sample);
        on_cpu.push_back(on.cpu_per_sample);
        rate_ratios.push_back(on.rate / off.rate);
        cpu_ratios.push_back(on.cpu_per_sample / off.cpu_per_sample);
        std::printf("run %d: off %.0f samples/s %.2f us CPU/sample, on %.0f samples/s %.2f us "
                    "CPU/sample\n",
                    i + 1, off.rate, off.cpu_per_sample, on.rate, on.cpu_per_sample);
    }
    std::printf("median rate: off %.0f, on %.0f samples/s, on/off %.3f\n", median(off_rate),
                median(on_rate), median(on_rate) / median(off_rate));
    std::printf("median CPU per sample: off %.2f, on %.2f us, on/off %.3f\n", median(off_cpu),
                median(on_cpu), median(on_cpu) / median(off_cpu));
    std::printf("median of the runs' on/off ratios: rate %.3f, CPU per sample %.3f\n",
                median(rate_ratios), median(cpu_ratios));
    return 0;
}
