// The built-in storage recording into real SQLite files and reading them back: the layout of a
// new recording, rollovers by size, time and command, batches stored from several threads, and
// streams read forward, in reverse and after jumps across the user-data files.
#include "RecordingSession.hpp"

#include "LogCapture.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "qel/recording/storage/StorageForwarders.hpp"
#include "recorder/sqlite/LargeSampleColumn.hpp"
#include "recorder/storage/StorageFactories.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicData.h"
#include "xtypes/DynamicDataCdr.h"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using qel::recording::StorageWriterSharedPtr;
using qel::recording::config::OverwritePolicyKind;
using qel::recording::config::SizeProperty;
using qel::recording::config::SizeUnit;
using qel::recording::config::SqliteOutputFileSetProperty;
using qel::recording::config::SqliteRolloverProperty;
using qel::recording::config::StorageProperty;
using qel::recording::config::TimePeriodProperty;
using qel::recording::sqlite::SQLiteStorageWriter;
using qel::recording::storage::StorageWriterFactory;
using qel::recording::testing::RecordingDirectory;
using namespace qel::recording::testing;
using qel::testing::error_of;

TEST_F(Recording, NewRecordingHasItsFilesAndVersions) {
    StorageWriterSharedPtr writer = start(fileset(dir_));
    {
        ShapeStream stream(*writer, "Square");
        ASSERT_NE(stream.get(), nullptr);
        stream.store(10, 3);
        QEL_RecordingServiceStoragePublicationWriter *publications =
            writer->create_publication_writer(writer->storage_writer_data);
        ASSERT_NE(publications, nullptr);
        writer->delete_publication_writer(writer.get(), publications);
    }
    const std::string directory = file("");
    // Named by the time in seconds, the default expression.
    EXPECT_NE(directory.find_first_not_of("0123456789/"), 0u);
    EXPECT_TRUE(dir_.exists(file("metadata.db")));
    EXPECT_TRUE(dir_.exists(file("discovery.db")));
    EXPECT_EQ(dir_.column(file("metadata.db"),
                          "SELECT versioned_module || '=' || version_string FROM Versions "
                          "ORDER BY RowID"),
              (std::vector<std::string>{
                  "Field Provider component=2.0", "Table Name Builder component=1.0",
                  "File Set component=1.0", "Metadata Files Table component=2.0"}));
    EXPECT_EQ(dir_.column(file("qel_recorder_default_0.db"), "SELECT COUNT(*) FROM [Square@3]"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(dir_.column(file("discovery.db"), "SELECT COUNT(*) FROM DCPSPublication"),
              std::vector<std::string>{"0"});
    const std::string metadata = file("metadata.db");
    factory_->notify_connection_deleted();
    EXPECT_EQ(factory_->default_storage_writer(), nullptr);
    writer.reset();
    // The last file's range is written when the recording closes.
    EXPECT_EQ(
        dir_.column(metadata,
                    "SELECT file_name || ' ' || min_reception_timestamp || ' ' || "
                    "max_reception_timestamp || ' ' || min_source_timestamp FROM Files_2_0"),
        std::vector<std::string>{"qel_recorder_default_0.db 10000000000 10000000000 9000000000"});
}

TEST_F(Recording, StreamWriterCreationErrors) {
    StorageWriterSharedPtr writer = start(fileset(dir_));
    qel::routing::StreamInfo untyped("Square", "Shape");
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { built_in_->create_stream_writer(untyped, {}); }),
              "create_stream_writer:no type representation found for type: Shape");
    ShapeType type;
    qel::routing::StreamInfo typed("Square", "Shape");
    typed.type_info().type_representation(type.shape.get());
    EXPECT_EQ(error_of<dds::core::Error>([&] { built_in_->create_stream_writer(typed, {}); }),
              "!found property with name=qel.recording_service.domain_id");
    EXPECT_EQ(
        error_of<dds::core::Error>([&] {
            built_in_->create_stream_writer(typed, {{"qel.recording_service.domain_id", "x"}});
        }),
        "!parse value from property with name=qel.recording_service.domain_id");
    built_in_->delete_stream_writer(nullptr);
}

TEST_F(Recording, RolloverByTimeAndCommandKeepsEveryStreamInEveryFile) {
    SqliteOutputFileSetProperty property = fileset(dir_);
    SqliteRolloverProperty rollover;
    rollover.time_limit(TimePeriodProperty().is_present(true).seconds(1));
    property.rollover_property(rollover);
    StorageWriterSharedPtr writer = start(property);
    auto circle = std::make_unique<ShapeStream>(*writer, "Circle");
    ShapeStream square(*writer, "Square");
    ASSERT_TRUE(eventually([&] { return built_in_->rollover_count() >= 1; }));
    // A stream no longer recorded leaves the others rolling over.
    circle.reset();
    const uint32_t before = built_in_->rollover_count();
    built_in_->rollover();
    EXPECT_GT(built_in_->rollover_count(), before);
    ASSERT_TRUE(eventually([&] { return built_in_->rollover_count() >= before + 2; }));
    square.store(20, 2);
    EXPECT_EQ(dir_.column(file(current_file()), "SELECT COUNT(*) FROM [Square@3]"),
              std::vector<std::string>{"2"});
}

TEST_F(Recording, SizeLimitIsDecimal) {
    SqliteOutputFileSetProperty property = fileset(dir_);
    SqliteRolloverProperty rollover;
    rollover.file_size_limit(SizeProperty().size_unit(SizeUnit::MEGABYTES).size(1));
    property.rollover_property(rollover);
    StorageWriterSharedPtr writer = start(property);
    const std::string first = built_in_->current_user_data_file().str();
    // The timer sees the file's size, whatever made it grow.
    std::filesystem::resize_file(first, 999999);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(built_in_->rollover_count(), 0u);
    std::filesystem::resize_file(first, 1000000);
    EXPECT_TRUE(eventually([&] { return built_in_->rollover_count() == 1; }));
}

TEST_F(Recording, ExhaustedCounterStopsRecordingWithOneWarning) {
    qel::testing::LogCapture log;
    SqliteOutputFileSetProperty property = fileset(dir_);
    property.filename_expression("f_%auto:0-1%.db");
    SqliteRolloverProperty rollover;
    rollover.time_limit(TimePeriodProperty().is_present(true));
    property.rollover_property(rollover);
    StorageWriterSharedPtr writer = start(property);
    ShapeStream stream(*writer, "Square");
    ASSERT_TRUE(eventually([&] {
        return log.contains("Rollover operation failed: transform:Auto-numeric limit reached and "
                            "rollover disabled");
    }));
    stream.store(1, 1);
    stream.store(2, 1);
    EXPECT_EQ(dir_.column(file("f_1.db"), "SELECT COUNT(*) FROM [Square@3]"),
              std::vector<std::string>{"0"});
    int warnings = 0;
    for (const std::string &line : log.lines()) {
        warnings += line.find("Recording user data is disabled") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
}

// A batch is committed before the file's time range is noted in the metadata: when noting it
// fails, the batch is still reported stored and the failure logged.
TEST_F(Recording, ABatchStoredIsReportedStoredWhenItsTimeRangeIsNotWritten) {
    using Forwarder = qel::recording::storage::detail::StorageGenericStreamWriterForwarder<
        QEL_RecordingServiceStorageStreamWriter>;
    StorageWriterSharedPtr writer = start(fileset(dir_));
    ShapeStream square(*writer, "Square");
    square.store(1, 1);
    dir_.run(file("metadata.db"), "DROP TABLE Files_2_0");
    qel::testing::LogCapture log;
    square.store(2, 2);
    EXPECT_EQ(Forwarder::last_store_result(*square.get()),
              qel::recording::storage::detail::StoreResult::STORED);
    EXPECT_TRUE(log.contains("batch stored, but the file's time range is not written yet"))
        << log.text();
    EXPECT_EQ(dir_.column(file(current_file()), "SELECT COUNT(*) FROM [Square@3]"),
              std::vector<std::string>{"3"});
}

// Stores from two threads and rollovers on command: every batch lands whole in one file, and
// tags stored meanwhile share the metadata connection without clashing.
TEST_F(Recording, ConcurrentStoresNeverSplitABatch) {
    StorageWriterSharedPtr writer = start(fileset(dir_));
    constexpr int BATCHES = 40;
    constexpr int ROWS = 25;
    ShapeStream square(*writer, "Square");
    ShapeStream circle(*writer, "Circle");
    std::thread first([&] {
        for (int batch = 0; batch < BATCHES; ++batch) {
            square.store(batch + 1, ROWS);
        }
    });
    std::thread second([&] {
        for (int batch = 0; batch < BATCHES; ++batch) {
            circle.store(batch + 1, ROWS);
        }
    });
    for (int i = 0; i < 10; ++i) {
        built_in_->rollover();
        built_in_->store_symbolic_timestamp("tag" + std::to_string(i), i, "");
    }
    first.join();
    second.join();
    std::map<std::string, int> rows_per_batch;
    int total = 0;
    for (uint32_t i = 0; i <= built_in_->rollover_count(); ++i) {
        const std::string name = file("qel_recorder_default_" + std::to_string(i) + ".db");
        for (const char *table : {"Square@3", "Circle@3"}) {
            for (const std::string &count :
                 dir_.column(name, std::string("SELECT COUNT(*) FROM [") + table +
                                       "] GROUP BY SampleInfo_reception_timestamp")) {
                EXPECT_EQ(count, std::to_string(ROWS)) << name << " " << table;
                total += std::stoi(count);
            }
        }
    }
    EXPECT_EQ(total, 2 * BATCHES * ROWS);
    EXPECT_EQ(dir_.column(file("metadata.db"), "SELECT COUNT(*) FROM SymbolicTimestamps"),
              std::vector<std::string>{"10"});
}

namespace {

using Seconds = std::vector<int>;

// Reads of a recording of the Square stream that the test makes; its writer stays open so that
// rows can be added later.
class ReplayReads : public Recording {
protected:
    qel::recording::StorageReaderSharedPtr
    open(qel::recording::config::TimeRangeProperty &range, bool reverse = false,
         qel::recording::config::SampleOrder order =
             qel::recording::config::SampleOrder::RECEPTION_TIMESTAMP) {
        qel::recording::config::PlaybackProperty playback;
        playback.reverse_mode(reverse).sample_order(order);
        readers_ = std::make_unique<qel::recording::storage::StorageReaderFactory>(
            StorageProperty().sqlite_input_storage(
                qel::recording::config::SqliteInputFileSetProperty().database_dir(directory_)),
            range, playback, losses_);
        return readers_->create_storage_reader(none_);
    }

    qel::recording::storage::StorageStreamReader *
    stream_reader(bool reverse = false, bool read_ahead = false, bool instance_keys = false) {
        qel::routing::StreamInfo info("Square", "Shape");
        info.type_info().type_representation(type_.shape.get());
        return readers_->default_storage_reader()->create_stream_reader(
            info, {{"qel.recording_service.domain_id", "3"},
                   {"qel.recording_service.start_timestamp", "0"},
                   {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)},
                   {"qel.recording_service.jump_timestamp", "0"},
                   {"qel.recording_service.playback_settings.reverse_mode", reverse ? "1" : "0"},
                   {"qel.recording_service.read_ahead", read_ahead ? "1" : "0"},
                   {"qel.recording_service.instance_keys", instance_keys ? "1" : "0"}});
    }

    // The reception seconds of what a read with that end, maximum and start returns.
    static std::vector<int> read(qel::recording::storage::StorageStreamReader &reader,
                                 int64_t end_seconds, int max_samples = -1,
                                 int64_t start_seconds = 0) {
        qel::recording::storage::SelectorState selector;
        selector.timestamp_range_end(end_seconds * 1000000000)
            .timestamp_range_start(start_seconds * 1000000000)
            .max_samples(max_samples);
        std::vector<void *> samples;
        std::vector<void *> infos;
        reader.read(samples, infos, selector);
        std::vector<int> seconds;
        for (void *info : infos) {
            seconds.push_back(static_cast<DDS_SampleInfo *>(info)->reception_timestamp.sec);
        }
        reader.return_loan(samples, infos);
        return seconds;
    }

    // Reads forward across the files, new rows included, jumps and resets.
    void expect_forward_reads(bool read_ahead) {
        qel::recording::config::TimeRangeProperty range;
        auto reader = open(range);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
            stream_reader(false, read_ahead));
        EXPECT_EQ(read(*square, 0), Seconds{});
        EXPECT_EQ(read(*square, 2), (Seconds{1, 2}));
        EXPECT_EQ(read(*square, 2), Seconds{});
        // The dispose at 4 s is read too.
        EXPECT_EQ(read(*square, 5), (Seconds{3, 4, 5}));
        EXPECT_FALSE(square->finished());
        EXPECT_EQ(read(*square, 100), Seconds{6});
        EXPECT_TRUE(square->finished());
        stream_->store(7, 2);
        EXPECT_EQ(read(*square, 100), (Seconds{7, 7}));
        // A jump without reading, then a read from there.
        EXPECT_EQ(read(*square, 100, 0, 3), Seconds{});
        EXPECT_EQ(read(*square, 4), (Seconds{3, 4}));
        // The one-sample look-ahead.
        EXPECT_EQ(read(*square, INT64_MAX / 1000000000, 1), Seconds{5});
        square->reset();
        EXPECT_EQ(read(*square, 100, 2), (Seconds{1, 2}));
    }

    // The second file loses its content under a reader that read the first, and jumps back into
    // it.
    void expect_a_failing_file_to_end_the_reading(bool read_ahead) {
        qel::recording::config::TimeRangeProperty range;
        auto reader = open(range);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
            stream_reader(false, read_ahead));
        EXPECT_EQ(read(*square, 2), (Seconds{1, 2}));
        EXPECT_TRUE(losses_.empty());
        std::filesystem::resize_file(dir_.file(file("qel_recorder_default_1.db")), 0);
        EXPECT_EQ(read(*square, 100, -1, 3), Seconds{});
        EXPECT_TRUE(square->finished());
        square->reset();
        EXPECT_EQ(read(*square, 100), Seconds{});
        const std::string summary = losses_.summary();
        EXPECT_EQ(summary.rfind("data lost: rows of table [Square@3] not all read: ", 0), 0u)
            << summary;
        EXPECT_EQ(summary.find(';'), std::string::npos) << summary;
    }

    ShapeType type_;
    StorageWriterSharedPtr writer_;
    std::unique_ptr<ShapeStream> stream_;
    std::string directory_;
    qel::recording::storage::DataLosses losses_;
    std::unique_ptr<qel::recording::storage::StorageReaderFactory> readers_;
};

// Rows at 1 and 2 s, then 3 and 4 s (4 a dispose), then 5 and 6 s, in three files.
class Replay : public ReplayReads {
protected:
    void SetUp() override {
        writer_ = start(fileset(dir_));
        stream_ = std::make_unique<ShapeStream>(*writer_, "Square");
        stream_->store(1, 1);
        stream_->store(2, 1);
        built_in_->rollover();
        stream_->store(3, 1);
        stream_->store(4, 1, false);
        built_in_->rollover();
        stream_->store(5, 1);
        stream_->store(6, 1);
        directory_ = built_in_->current_db_directory().str();
    }
};

// One file of rows at every second from 1 s to ROWS s, of four instances, every hundredth a
// dispose: read ahead, it is made in chunks on several threads.
class OneFileReplay : public ReplayReads {
protected:
    static constexpr int ROWS = 1000;

    void SetUp() override {
        writer_ = start(fileset(dir_));
        stream_ = std::make_unique<ShapeStream>(*writer_, "Square");
        std::vector<ShapeRow> rows;
        for (int second = 1; second <= ROWS; ++second) {
            rows.push_back(
                ShapeRow{static_cast<uint8_t>(second % 4), second, second - 1, second % 100 != 0});
        }
        stream_->store(rows);
        directory_ = built_in_->current_db_directory().str();
    }

    // The reception seconds of reads up to `end_seconds` until one returns none: read ahead, a
    // read returns the rows made so far.
    static Seconds read_all(qel::recording::storage::StorageStreamReader &reader,
                            int64_t end_seconds) {
        Seconds all;
        for (Seconds some = read(reader, end_seconds); !some.empty();
             some = read(reader, end_seconds)) {
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    // The seconds from `first` to `last` but `skipped`.
    static Seconds seconds(int first, int last, int skipped) {
        Seconds all;
        for (int second = first; second <= last; ++second) {
            if (second != skipped) {
                all.push_back(second);
            }
        }
        return all;
    }
};

} // namespace

TEST_F(Replay, ForwardReadsAcrossFilesAndPicksUpNewRows) {
    expect_forward_reads(false);
}

// Read ahead through connections of the stream's own, the rows are the same and new ones show.
TEST_F(Replay, ForwardReadAheadReadsAcrossFilesAndPicksUpNewRows) {
    expect_forward_reads(true);
}

// A stream read ahead that cannot open connections of its own (here its first file was removed
// once the recording was opened, as a recorder's rollover removes its oldest file) reads the same
// rows through the recording's, and says so.
TEST_F(Replay, ReadAheadWithoutConnectionsOfItsOwnReadsThroughTheRecordings) {
    qel::recording::config::TimeRangeProperty range;
    auto reader = open(range);
    std::filesystem::remove(dir_.file(file("qel_recorder_default_0.db")));
    qel::testing::LogCapture log;
    std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
        stream_reader(false, true));
    EXPECT_TRUE(log.contains("reading table [Square@3] through the recording's shared connections"))
        << log.text();
    EXPECT_EQ(read(*square, 100), (Seconds{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(square->finished());
    EXPECT_TRUE(losses_.empty()) << losses_.summary();
}

// A file that fails while its rows are read ends the table's reading: what came before goes out,
// the rest is counted lost once, and the reader reads no more; read ahead or not.
TEST_F(Replay, AFileThatFailsWhileReadEndsTheTablesReadingAndCountsTheRest) {
    expect_a_failing_file_to_end_the_reading(false);
}

TEST_F(Replay, AFileThatFailsWhileReadAheadEndsTheTablesReadingAndCountsTheRest) {
    expect_a_failing_file_to_end_the_reading(true);
}

// A row that cannot be read is counted each time the reader passes it, read ahead or not: not
// when it is only made ahead, nor when a jump, a reset or the reader's end drops it made.
TEST_F(Replay, UnreadableRowsAreCountedWhenPassedWhetherReadAheadOrNot) {
    for (const char *name : {"qel_recorder_default_0.db", "qel_recorder_default_2.db"}) {
        dir_.run(file(name), "UPDATE [Square@3] SET SampleInfo_valid_data = 'yes' WHERE "
                             "SampleInfo_reception_timestamp IN (2000000000, 5000000000)");
    }
    const auto lost = [](int rows) {
        return "data lost: " + std::to_string(rows) +
               " rows of table [Square@3] skipped: column SampleInfo_valid_data holds text, not "
               "INTEGER";
    };
    // The losses add up over both passes.
    int passed = 0;
    for (const bool read_ahead : {false, true}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read on the reader's thread");
        qel::recording::config::TimeRangeProperty range;
        auto reader = open(range);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
            stream_reader(false, read_ahead));
        EXPECT_EQ(read(*square, 1), Seconds{1});
        EXPECT_EQ(losses_.summary(), passed == 0 ? "" : lost(passed));
        EXPECT_EQ(read(*square, 3), Seconds{3});
        EXPECT_EQ(losses_.summary(), lost(passed + 1));
        // Back before the row at 2 s, which is passed again.
        EXPECT_EQ(read(*square, 100, 0, 1), Seconds{});
        EXPECT_EQ(read(*square, 2), Seconds{1});
        EXPECT_EQ(losses_.summary(), lost(passed + 2));
        square->reset();
        EXPECT_EQ(read(*square, 100), (Seconds{1, 3, 4, 6}));
        EXPECT_TRUE(square->finished());
        EXPECT_EQ(losses_.summary(), lost(passed + 4));
        // A reader that goes before it reaches the row at 2 s.
        square.reset(stream_reader(false, read_ahead));
        EXPECT_EQ(read(*square, 1), Seconds{1});
        square.reset();
        EXPECT_EQ(losses_.summary(), lost(passed + 4));
        passed += 4;
    }
}

// Read ahead in chunks on several threads, every row comes once and in order, across the chunks and
// whatever happens between reads (rows added, a jump, the one-sample look-ahead, a reset); each
// dispose carries its instance's key, and a row that cannot be read is counted when passed.
TEST_F(OneFileReplay, ReadAheadInChunksGivesTheRowsOfReadingOnOneThread) {
    const std::string name = file("qel_recorder_default_0.db");
    dir_.run(name, "UPDATE [Square@3] SET SampleInfo_valid_data = 'yes' WHERE "
                   "SampleInfo_reception_timestamp = 700000000000");
    qel::testing::LogCapture log;
    int last = ROWS;
    for (const bool read_ahead : {false, true}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read on the reader's thread");
        qel::recording::config::TimeRangeProperty range;
        auto reader = open(range);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
            stream_reader(false, read_ahead, true));
        EXPECT_EQ(read_all(*square, 300), seconds(1, 300, 0));
        EXPECT_EQ(read_all(*square, 100000), seconds(301, last, 700));
        EXPECT_TRUE(square->finished());
        stream_->store(++last, 1);
        EXPECT_EQ(read_all(*square, 100000), Seconds{last});
        EXPECT_EQ(read(*square, 100000, 0, 500), Seconds{});
        EXPECT_EQ(read_all(*square, 900), seconds(500, 900, 700));
        EXPECT_EQ(read(*square, INT64_MAX / 1000000000, 1), Seconds{901});
        square->reset();
        EXPECT_EQ(read_all(*square, 2), (Seconds{1, 2}));
        EXPECT_EQ(read_all(*square, 100000), seconds(3, last, 700));
        EXPECT_TRUE(square->finished());
    }
    EXPECT_FALSE(log.contains("left out a dispose")) << log.text();
    EXPECT_EQ(losses_.summary(), "data lost: 6 rows of table [Square@3] skipped: column "
                                 "SampleInfo_valid_data holds text, not INTEGER");
}

// Rows too large for a thread reading ahead to keep what SQLite held of them (it reads the rest of
// its chunk again from the next row) come once and in order, next to each other and at a chunk's
// edges.
TEST_F(OneFileReplay, ReadAheadReadsOnPastLargeRows) {
    dir_.run(
        file("qel_recorder_default_0.db"),
        "UPDATE [Square@3] SET qel_cdr_sample = CAST(qel_cdr_sample || zeroblob(1100000) AS BLOB) "
        "WHERE SampleInfo_reception_timestamp IN (5000000000, 6000000000, 256000000000, "
        "257000000000, 1000000000000)");
    for (const bool read_ahead : {false, true}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read on the reader's thread");
        qel::recording::config::TimeRangeProperty range;
        auto reader = open(range);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
            stream_reader(false, read_ahead, true));
        EXPECT_EQ(read_all(*square, 100000), seconds(1, ROWS, 0));
        EXPECT_TRUE(square->finished());
    }
    EXPECT_EQ(losses_.summary(), "");
}

TEST_F(Replay, ReverseReadsValidRowsDescending) {
    qel::recording::config::TimeRangeProperty range;
    auto reader = open(range, true);
    std::unique_ptr<qel::recording::storage::StorageStreamReader> square(stream_reader(true));
    EXPECT_EQ(read(*square, 5), (Seconds{6, 5}));
    EXPECT_EQ(read(*square, 0), (Seconds{3, 2, 1}));
    EXPECT_TRUE(square->finished());
}

// Files overlap in source time: a late joiner's history, several writers, clocks apart. Their
// rows come merged in the order asked for, each once, and a read past the end repeats none.
TEST_F(Replay, OverlappingFilesComeMergedAndOnce) {
    // Reception seconds 11 and 12 at source times 10 and 50 s, then 13 and 14 at 30 and 40 s.
    stream_->store({{0, 11, 10, true}, {0, 12, 50, true}});
    built_in_->rollover();
    stream_->store({{0, 13, 30, true}, {0, 14, 40, true}});
    const auto only_new = [](const Seconds &seconds) {
        Seconds overlap;
        for (const int second : seconds) {
            if (second > 10) {
                overlap.push_back(second);
            }
        }
        return overlap;
    };
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        qel::recording::config::TimeRangeProperty range;
        auto reader = open(range, reverse, qel::recording::config::SampleOrder::SOURCE_TIMESTAMP);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(
            stream_reader(reverse));
        EXPECT_EQ(only_new(read(*square, reverse ? 0 : 100)),
                  reverse ? (Seconds{12, 14, 13, 11}) : (Seconds{11, 13, 14, 12}));
        EXPECT_EQ(read(*square, reverse ? 0 : 100), Seconds{});
        EXPECT_EQ(read(*square, reverse ? 0 : 100), Seconds{});
    }
}

// The rows of a file are read in timestamp order whether they were stored in it, the way the
// recorder stores them (read in their stored order), or not (sorted): from the start, after
// jumps into the middle of a file whose rowids have gaps, and in reverse.
class StoredOrder : public Replay {
protected:
    // Rows at 10 to 109 s in a file of their own, stored in order or not; those whose second
    // is a multiple of 3 deleted afterwards.
    void store_rows(bool in_order) {
        built_in_->rollover();
        std::vector<ShapeRow> rows;
        for (int32_t second = 10; second < 110; ++second) {
            rows.push_back({0, second, second - 1, true});
        }
        if (!in_order) {
            std::swap(rows[3], rows[70]);
        }
        stream_->store(rows);
        dir_.run(file(current_file()),
                 "DELETE FROM [Square@3] WHERE SampleInfo_reception_timestamp / 1000000000 >= 10 "
                 "AND SampleInfo_reception_timestamp / 1000000000 % 3 = 0");
    }

    // The seconds from `from` to `to` (descending when `from` is the larger) left in the file.
    static Seconds kept(int from, int to) {
        Seconds seconds;
        for (int second = from; from <= to ? second <= to : second >= to;
             second += from <= to ? 1 : -1) {
            if (second % 3 != 0) {
                seconds.push_back(second);
            }
        }
        return seconds;
    }

    void expect_timestamp_order() {
        qel::recording::config::TimeRangeProperty range;
        {
            auto reader = open(range);
            std::unique_ptr<qel::recording::storage::StorageStreamReader> square(stream_reader());
            Seconds first = read(*square, 20);
            EXPECT_EQ(first, (Seconds{1, 2, 3, 4, 5, 6, 7, 7, 10, 11, 13, 14, 16, 17, 19, 20}));
            EXPECT_EQ(read(*square, 100, 0, 37), Seconds{});
            EXPECT_EQ(read(*square, 45), kept(37, 45));
            EXPECT_EQ(read(*square, 200), kept(46, 109));
            EXPECT_EQ(read(*square, 200, -1, 108), kept(108, 109));
            EXPECT_EQ(read(*square, 200, -1, 110), Seconds{});
        }
        auto reader = open(range, true);
        std::unique_ptr<qel::recording::storage::StorageStreamReader> square(stream_reader(true));
        EXPECT_EQ(read(*square, 100), kept(109, 100));
        EXPECT_EQ(read(*square, 50, -1, 60), kept(60, 50));
        EXPECT_EQ(read(*square, 0, -1, 12), (Seconds{11, 10, 7, 7, 6, 5, 3, 2, 1}));
    }
};

TEST_F(StoredOrder, RowsStoredInTimestampOrderAreReadInIt) {
    stream_->store(7, 2);
    store_rows(true);
    expect_timestamp_order();
}

TEST_F(StoredOrder, RowsStoredOutOfTimestampOrderAreReadSorted) {
    stream_->store(7, 2);
    store_rows(false);
    expect_timestamp_order();
}

TEST_F(Replay, FileSetOpensOnlyFilesInTheTimeRange) {
    qel::recording::config::TimeRangeProperty range;
    range.begin_time(dds::core::Duration(5, 0));
    // The recording is closed: its last file's range is known.
    stream_.reset();
    factory_->notify_connection_deleted();
    writer_.reset();
    auto reader = open(range);
    auto fileset = readers_->default_storage_reader()->fileset_instance();
    EXPECT_EQ(fileset->user_data_fileset().connection_set().files(),
              std::vector<std::string>{"qel_recorder_default_2.db"});
    std::unique_ptr<qel::recording::storage::StorageStreamReader> square(stream_reader());
    EXPECT_EQ(read(*square, 100), (Seconds{5, 6}));
}

TEST_F(Replay, UnreadableRecordingsAreRefused) {
    qel::recording::config::TimeRangeProperty range;
    const std::string recording = directory_;
    directory_ = dir_.path();
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] { open(range); }),
              "set_properties:No valid metadata file found in directory: " + dir_.path() +
                  " failure");
    directory_ = recording;
    dir_.run(file("metadata.db"),
             "UPDATE Versions SET version_string = '1.1' WHERE versioned_module = 'File Set "
             "component'");
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] { open(range); }),
              "instantiate:File Set component: detected newer version. The current version of "
              "the component in this tool (1.0) is unable to read the newer File Set component "
              "version (1.1) found in the DB and that was used for recording.");
}

TEST_F(Replay, StreamInfoReaderAnnouncesLivePublicationsWithTheirTypes) {
    qel::recording::config::TimeRangeProperty range;
    {
        auto reader = open(range);
        std::unique_ptr<qel::recording::storage::StorageStreamInfoReader> empty(
            readers_->default_storage_reader()->create_stream_info_reader(
                {{"qel.recording_service.start_timestamp", "0"},
                 {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)}}));
        EXPECT_TRUE(empty->finished());
        // Without publications the recording's first file time is the start.
        EXPECT_EQ(empty->service_start_time(), 1000000000);
        EXPECT_EQ(empty->service_stop_time(), 6000000000);
    }
    // A stream recorded from a publisher that announced no type.
    ShapeStream untyped(*writer_, "Untyped");
    publish(*writer_, "Square", 2, type_.shape.get(), true);
    publish(*writer_, "Gone", 3, type_.shape.get(), false);
    // Seen by the recorder but not recorded (filtered out): there is nothing to replay.
    publish(*writer_, "qel/service/admin/command_request", 3, type_.shape.get(), true);
    publish(*writer_, "Untyped", 4, nullptr, true);
    auto reader = open(range);
    std::unique_ptr<qel::recording::storage::StorageStreamInfoReader> streams(
        readers_->default_storage_reader()->create_stream_info_reader(
            {{"qel.recording_service.start_timestamp", "0"},
             {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)}}));
    qel::recording::storage::SelectorState not_read;
    not_read.sample_state(DDS_NOT_READ_SAMPLE_STATE);
    std::vector<qel::routing::StreamInfo *> infos;
    streams->read(infos, not_read.timestamp_range_end(3000000000));
    ASSERT_EQ(names(infos), std::vector<std::string>{"Square:typed"});
    // The rebuilt type is the recorded one.
    EXPECT_TRUE(
        DDS_TypeCode_equal(static_cast<DDS_TypeCode *>(infos[0]->type_info().type_representation()),
                           type_.shape.get(), nullptr));
    streams->return_loan(infos);
    EXPECT_FALSE(streams->finished());
    streams->read(infos, not_read.timestamp_range_end(3000000000));
    EXPECT_TRUE(infos.empty());
    streams->return_loan(infos);
    qel::testing::LogCapture log;
    streams->read(infos, not_read.timestamp_range_end(INT64_MAX));
    EXPECT_EQ(names(infos), std::vector<std::string>{"Untyped"});
    EXPECT_TRUE(log.contains("Topic name: [Untyped], type name = [Shape]"));
    streams->return_loan(infos);
    EXPECT_TRUE(streams->finished());
    EXPECT_EQ(streams->service_start_time(), 2000000000);
    streams->reset();
    qel::recording::storage::SelectorState any;
    streams->read(infos, any);
    EXPECT_EQ(names(infos), (std::vector<std::string>{"Square:typed", "Untyped"}));
    streams->return_loan(infos);
    EXPECT_TRUE(streams->finished());
}

// An empty publication table holds no start time: reading it as 0 would start the replay at
// the epoch.
TEST_F(Replay, EmptyPublicationTableHasNoStartTime) {
    QEL_RecordingServiceStoragePublicationWriter *publications =
        writer_->create_publication_writer(writer_->storage_writer_data);
    writer_->delete_publication_writer(writer_.get(), publications);
    qel::recording::config::TimeRangeProperty range;
    auto reader = open(range);
    std::unique_ptr<qel::recording::storage::StorageStreamInfoReader> streams(
        readers_->default_storage_reader()->create_stream_info_reader(
            {{"qel.recording_service.start_timestamp", "0"},
             {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)}}));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] { streams->service_start_time(); }),
              "service_start_time:table='DCPSPublication' is empty and service start time is "
              "not present\n");
}

namespace {

// A sample of `type` with the key of `full` and defaults elsewhere.
qel::xtypes::testing::Sample key_only_sample(const DDS_TypeCode *type,
                                             const DDS_DynamicData *full) {
    std::vector<char> key(4096);
    auto length = static_cast<DDS_UnsignedLong>(key.size());
    EXPECT_EQ(DDS_DynamicData_to_key_cdr_buffer(full, key.data(), &length,
                                                DDS_AUTO_DATA_REPRESENTATION, DDS_BOOLEAN_FALSE),
              DDS_RETCODE_OK);
    qel::xtypes::testing::Sample keys = qel::xtypes::testing::newSample(type);
    EXPECT_EQ(DDS_DynamicData_from_key_cdr_buffer(keys.get(), key.data(), length), DDS_RETCODE_OK);
    return keys;
}

// The Square stream its writer stores, read with the storage readers of the current directory of
// the file set.
class SquareReads : public Recording {
protected:
    // After what the stream stored.
    void open_readers() {
        readers_ = std::make_unique<qel::recording::storage::StorageReaderFactory>(
            StorageProperty().sqlite_input_storage(
                qel::recording::config::SqliteInputFileSetProperty().database_dir(
                    built_in_->current_db_directory().str())),
            range_, qel::recording::config::PlaybackProperty(), losses_);
        reader_ = readers_->create_storage_reader(none_);
    }

    StorageWriterSharedPtr writer_;
    std::unique_ptr<ShapeStream> stream_;
    qel::recording::storage::DataLosses losses_;
    // The factory keeps it, and resolves times into it.
    qel::recording::config::TimeRangeProperty range_;
    std::unique_ptr<qel::recording::storage::StorageReaderFactory> readers_;
    qel::recording::StorageReaderSharedPtr reader_;
};

// A keyed stream over three files whose instances 1, 2 and 3 have one sample each (at 1, 2 and
// 3 s, the sample filled from that second) and are disposed in later files: instance 1 at 4 and
// 8 s, 2 at 5 s, 3 at 6 s; instance 9 has only a dispose, at 7 s.
class InstanceKeys : public SquareReads {
protected:
    void SetUp() override {
        writer_ = start(fileset(dir_));
        stream_ = std::make_unique<ShapeStream>(*writer_, "Square");
        stream_->store({{1, 1, 0, true}, {2, 2, 1, true}});
        built_in_->rollover();
        stream_->store({{3, 3, 2, true}, {1, 4, 3, false}});
        built_in_->rollover();
        stream_->store({{2, 5, 4, false}, {3, 6, 5, false}, {9, 7, 6, false}, {1, 8, 7, false}});
        open_readers();
    }

    std::unique_ptr<qel::recording::storage::StorageStreamReader> stream_reader(int64_t jump) {
        qel::routing::StreamInfo info("Square", "Shape");
        info.type_info().type_representation(stream_->type_.shape.get());
        return std::unique_ptr<qel::recording::storage::StorageStreamReader>(
            readers_->default_storage_reader()->create_stream_reader(
                info, {{"qel.recording_service.domain_id", "3"},
                       {"qel.recording_service.start_timestamp", "0"},
                       {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)},
                       {"qel.recording_service.jump_timestamp", std::to_string(jump)},
                       {"qel.recording_service.playback_settings.reverse_mode", "0"},
                       {"qel.recording_service.instance_keys", "1"}}));
    }

    // Reads up to 100 s from `jump` seconds on: for every row read, its reception second and,
    // for a dispose, the second whose sample's key it carries, and nothing but that key (0 when
    // none matches): the rest of a sample, however large, is not read into the dispose.
    std::vector<std::pair<int, int>> read_disposes(int64_t jump) {
        std::unique_ptr<qel::recording::storage::StorageStreamReader> reader =
            stream_reader(jump * 1000000000);
        qel::recording::storage::SelectorState selector;
        selector.timestamp_range_end(100 * 1000000000LL);
        std::vector<void *> samples;
        std::vector<void *> infos;
        reader->read(samples, infos, selector);
        std::vector<std::pair<int, int>> rows;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const auto *info = static_cast<DDS_SampleInfo *>(infos[i]);
            int carried = 0;
            for (int second = 1; !info->valid_data && second <= 3 && carried == 0; ++second) {
                qel::xtypes::testing::Sample expected =
                    qel::xtypes::testing::newSample(stream_->type_.shape.get());
                qel::xtypes::testing::fillSample(expected.get(), static_cast<uint32_t>(second));
                expected = key_only(expected.get());
                if (DDS_DynamicData_equal(static_cast<DDS_DynamicData *>(samples[i]),
                                          expected.get())) {
                    carried = second;
                }
            }
            rows.emplace_back(info->reception_timestamp.sec, carried);
        }
        reader->return_loan(samples, infos);
        return rows;
    }

    qel::xtypes::testing::Sample key_only(const DDS_DynamicData *full) {
        return key_only_sample(stream_->type_.shape.get(), full);
    }
};

using Carried = std::vector<std::pair<int, int>>;

} // namespace

// Whether the instance's sample was read in this replay or lies before where it started, each
// dispose carries its instance's key, found in another file; the dispose of an instance no
// sample names is left out with a warning.
TEST_F(InstanceKeys, DisposesCarryTheirInstancesKeyFromAnyFile) {
    qel::testing::LogCapture log;
    EXPECT_EQ(read_disposes(0), (Carried{{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 3}, {8, 1}}));
    EXPECT_EQ(read_disposes(4), (Carried{{4, 1}, {5, 2}, {6, 3}, {8, 1}}));
    EXPECT_EQ(read_disposes(7), (Carried{{8, 1}}));
    EXPECT_TRUE(log.contains("left out a dispose or unregister of table [Square@3]"));
}

// A dispose whose instance's only sample cannot be read back is left out like one whose key no
// sample gives, and the read goes on; that sample counted as lost once.
TEST_F(InstanceKeys, ADisposeWhoseInstancesSampleCannotBeReadIsLeftOut) {
    dir_.run(file("qel_recorder_default_0.db"),
             "UPDATE [Square@3] SET qel_cdr_sample = 'abc' WHERE SampleInfo_reception_timestamp = "
             "2000000000");
    qel::testing::LogCapture log;
    EXPECT_EQ(read_disposes(4), (Carried{{4, 1}, {6, 3}, {8, 1}}));
    EXPECT_TRUE(log.contains("left out a dispose or unregister of table [Square@3]"));
    EXPECT_EQ(read_disposes(0), (Carried{{1, 0}, {3, 0}, {4, 1}, {6, 3}, {8, 1}}));
    EXPECT_NE(losses_.summary().find("data lost: 1 rows of table [Square@3] skipped"),
              std::string::npos)
        << losses_.summary();
}

namespace {

constexpr std::size_t LARGE = qel::recording::sqlite::LargeSampleColumn::LARGE_BYTES;

// One file whose stored samples are sized around what a replay reads apart from the row: at 1 s
// instance 1's of exactly that size, at 2 s instance 2's of an octet more, at 3 s instance 3's as
// stored, then the disposes of instances 2 (4 s) and 1 (5 s), at 6 s instance 3's of 3 MiB (its
// added octets "AB" over and over) and its dispose at 7 s, and at 8 s an empty one, which no
// sample can be. Each sample is filled from its second, its key too.
class LargeSamples : public SquareReads {
protected:
    void SetUp() override {
        writer_ = start(fileset(dir_));
        stream_ = std::make_unique<ShapeStream>(*writer_, "Square");
        stream_->store({{1, 1, 0, true},
                        {2, 2, 1, true},
                        {3, 3, 2, true},
                        {2, 4, 3, false},
                        {1, 5, 4, false},
                        {3, 6, 5, true},
                        {3, 7, 6, false},
                        {1, 8, 7, true}});
        const auto at = [](int second) {
            return " WHERE SampleInfo_reception_timestamp = " + std::to_string(second) +
                   "000000000";
        };
        const auto grown_to = [](std::size_t size) {
            return "CAST(qel_cdr_sample || zeroblob(" + std::to_string(size) +
                   " - length(qel_cdr_sample)) AS BLOB)";
        };
        dir_.run(file(current_file()),
                 "UPDATE [Square@3] SET qel_cdr_sample = " + grown_to(LARGE) + at(1) +
                     "; UPDATE [Square@3] SET qel_cdr_sample = " + grown_to(LARGE + 1) + at(2) +
                     "; UPDATE [Square@3] SET qel_cdr_sample = CAST(qel_cdr_sample || "
                     "CAST(replace(hex(zeroblob(1572864)), '00', 'AB') AS BLOB) AS BLOB)" +
                     at(6) + "; UPDATE [Square@3] SET qel_cdr_sample = X''" + at(8));
        open_readers();
    }

    // For every row read up to 100 s from `jump` seconds on, as a replay reads them (samples as
    // their stored bytes, disposes with their instance's key): its second and, for a sample, 1
    // when its bytes are those stored, for a dispose the second whose sample's key it carries.
    std::vector<std::pair<int, int>> read_rows(bool read_ahead, int64_t jump) {
        qel::routing::StreamInfo info("Square", "Shape");
        info.type_info().type_representation(stream_->type_.shape.get());
        std::unique_ptr<qel::recording::storage::StorageStreamReader> reader(
            readers_->default_storage_reader()->create_stream_reader(
                info, {{"qel.recording_service.domain_id", "3"},
                       {"qel.recording_service.start_timestamp", "0"},
                       {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)},
                       {"qel.recording_service.jump_timestamp", std::to_string(jump * 1000000000)},
                       {"qel.recording_service.playback_settings.reverse_mode", "0"},
                       {"qel.recording_service.serialized_samples", "1"},
                       {"qel.recording_service.read_ahead", read_ahead ? "1" : "0"},
                       {"qel.recording_service.instance_keys", "1"}}));
        qel::recording::storage::SelectorState selector;
        selector.timestamp_range_end(100 * 1000000000LL);
        std::vector<std::pair<int, int>> rows;
        // Read ahead, a read returns the rows made so far.
        for (bool more = true; more;) {
            std::vector<void *> samples;
            std::vector<void *> infos;
            reader->read(samples, infos, selector);
            more = !infos.empty();
            for (std::size_t i = 0; i < infos.size(); ++i) {
                const auto *row_info = static_cast<DDS_SampleInfo *>(infos[i]);
                const int second = row_info->reception_timestamp.sec;
                rows.emplace_back(second, row_info->valid_data ? stored_bytes_of(second, samples[i])
                                                               : carried_key(samples[i]));
            }
            reader->return_loan(samples, infos);
        }
        return rows;
    }

    // 1 when the sample is the bytes stored at that second.
    int stored_bytes_of(int second, void *sample) {
        if (!ROUTERDdsSerializedSample_is(sample)) {
            return 0;
        }
        const DDS_SerializedSample &bytes =
            static_cast<ROUTERDdsSerializedSample *>(sample)->sample;
        qel::apputils::SQLiteConnection connection;
        connection.connect(dir_.file(file(current_file())), false, true);
        std::vector<uint8_t> stored;
        connection
            .begin("SELECT qel_cdr_sample FROM [Square@3] WHERE SampleInfo_reception_timestamp = " +
                       std::to_string(second) + "000000000",
                   true, true)
            .get(0, stored);
        return std::vector<uint8_t>(bytes.buffer, bytes.buffer + bytes.length) == stored ? 1 : 0;
    }

    // The second of the valid rows whose sample's key the dispose's sample carries; 0 for none.
    int carried_key(void *sample) {
        for (const int second : {1, 2, 3, 6}) {
            qel::xtypes::testing::Sample full =
                qel::xtypes::testing::newSample(stream_->type_.shape.get());
            qel::xtypes::testing::fillSample(full.get(), static_cast<uint32_t>(second));
            if (DDS_DynamicData_equal(
                    static_cast<DDS_DynamicData *>(sample),
                    key_only_sample(stream_->type_.shape.get(), full.get()).get())) {
                return second;
            }
        }
        return 0;
    }
};

} // namespace

// Stored samples of every size come out as the bytes stored, either side of the size past which
// they are read apart from their row, read ahead or not and from any start; each dispose carries
// its instance's key, whether that instance's large sample was read before it or lies before the
// start. The empty one is counted lost once per pass, saying why.
TEST_F(LargeSamples, EverySizeComesAsStoredAndDisposesCarryTheirKeys) {
    for (const bool read_ahead : {false, true}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read on the reader's thread");
        EXPECT_EQ(read_rows(read_ahead, 0),
                  (Carried{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 1}, {6, 1}, {7, 6}}));
        EXPECT_EQ(read_rows(read_ahead, 4), (Carried{{4, 2}, {5, 1}, {6, 1}, {7, 6}}));
        EXPECT_EQ(read_rows(read_ahead, 7), (Carried{{7, 6}}));
    }
    EXPECT_EQ(losses_.summary(), "data lost: 6 rows of table [Square@3] skipped: the stored sample "
                                 "is shorter than an encapsulation header");
}

// A stored sample that is an integer, however large (its value may read as a large sample's
// size), is counted lost saying so, without room made for that many octets; the rows around it
// come as stored, and the disposes of its instance take their key from another sample.
TEST_F(LargeSamples, AnIntegerStoredAsASampleIsSkipped) {
    const struct {
        std::string value;
        std::string reason;
    } cases[] = {
        {"7", "column qel_cdr_sample holds an integer, not BLOB"},
        {std::to_string(LARGE + 1), "the stored sample cannot be read: cannot open value of type "
                                    "integer"},
        {"9000000000000000000", "the stored sample cannot be read: cannot open value of type "
                                "integer"},
    };
    for (const auto &integer : cases) {
        SCOPED_TRACE(integer.value);
        dir_.run(file(current_file()), "UPDATE [Square@3] SET qel_cdr_sample = " + integer.value +
                                           " WHERE SampleInfo_reception_timestamp = 3000000000");
        for (const bool read_ahead : {false, true}) {
            EXPECT_EQ(read_rows(read_ahead, 0),
                      (Carried{{1, 1}, {2, 1}, {4, 2}, {5, 1}, {6, 1}, {7, 6}}));
        }
        EXPECT_NE(losses_.summary().find("skipped: " + integer.reason), std::string::npos)
            << losses_.summary();
    }
}

// A large sample whose file's chain of pages is broken (which the query meets on its way to the
// row's later columns) ends the table's reading as any damaged page does: the rows before it come,
// the rest is counted lost once, saying why, read ahead or not.
TEST_F(LargeSamples, ABrokenLargeSampleEndsTheReadingAfterTheRowsBeforeIt) {
    const std::string name = dir_.file(file(current_file()));
    const int page_size = std::stoi(dir_.column(file(current_file()), "PRAGMA page_size").front());
    {
        // An overflow page starts with the number of the next one, then holds the value's
        // octets: the first page holding only "AB"s is one of the sample at 6 s, and not its last.
        std::fstream damaged(name, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> page(static_cast<std::size_t>(page_size));
        const auto holds_only_ab = [&] {
            for (std::size_t i = 4; i < page.size(); ++i) {
                if ((page[i] != 'A' && page[i] != 'B') || (i > 4 && page[i] == page[i - 1])) {
                    return false;
                }
            }
            return true;
        };
        std::streamoff at = 0;
        while (damaged.read(page.data(), page_size) && !holds_only_ab()) {
            at += page_size;
        }
        ASSERT_TRUE(damaged.good());
        damaged.seekp(at);
        damaged.write("\xff\xff\xff\xff", 4);
    }
    for (const bool read_ahead : {false, true}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read on the reader's thread");
        EXPECT_EQ(read_rows(read_ahead, 0), (Carried{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 1}}));
    }
    EXPECT_EQ(losses_.summary(),
              "data lost: rows of table [Square@3] not all read: database disk image is malformed");
}
