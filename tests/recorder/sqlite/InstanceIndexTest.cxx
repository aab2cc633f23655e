// The instance history index: built while recording and offline, written into the metadata
// database, and read by a history replay, which must find every instance's last sample before a
// time exactly as a scan of the recording would.
#include "RecordingSession.hpp"

#include "ErrorText.hpp"
#include "LogCapture.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/sqlite/InstanceHistoryIndexInputView.hpp"
#include "recorder/sqlite/InstanceHistoryIndexOutputView.hpp"
#include "recorder/sqlite/metadata/MetadataFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace qel::recording::testing;
using qel::recording::StorageReaderSharedPtr;
using qel::recording::StorageWriterSharedPtr;
using qel::recording::config::InstanceIndexingProperty;
using qel::recording::config::InstanceIndexingTimestamps;
using qel::recording::config::SampleOrder;
using qel::recording::sqlite::IndexedRow;
using qel::recording::sqlite::InstanceHistoryIndexInputView;
using qel::recording::sqlite::InstanceHistoryIndexOutputView;
using qel::recording::sqlite::metadata::MetadataFile;
using qel::recording::storage::StorageStreamReader;

namespace {

// Nanoseconds in a second: rows are written in whole seconds, while selectors take nanoseconds.
constexpr int64_t SEC = 1000000000;

// (instance, reception second) of a row.
typedef std::set<std::pair<int, int>> History;

// Per instance, its row with the greatest timestamp of the kind strictly before `second`.
History last_rows_before(const std::vector<ShapeRow> &rows, int second, bool source) {
    // Points into rows, which stays unchanged for the whole call, so the pointers remain valid.
    std::map<int, const ShapeRow *> last;
    for (const ShapeRow &row : rows) {
        const int time = source ? row.source_sec : row.reception_sec;
        // The lookup adds a null entry even for a row that is too late, hence the null check when
        // the result is built. On equal times >= lets the later row win. The row's last flag is
        // not looked at, so an instance whose last row is a dispose still counts.
        const ShapeRow *&found = last[row.instance];
        if (time < second &&
            (found == nullptr || time >= (source ? found->source_sec : found->reception_sec))) {
            found = &row;
        }
    }
    History history;
    for (const auto &[instance, row] : last) {
        if (row != nullptr) {
            history.emplace(instance, row->reception_sec);
        }
    }
    return history;
}

// Fixture that records, closes and replays a recording. A test calls start(), store() and close()
// in that order, then open(), which must find the files complete. The rows stored are remembered
// so that last_rows_before() can scan them and give the answer the index has to match.
class HistoryReplay : public Recording {
protected:
    // The recorded rows of each stream, as stored.
    void store(ShapeStream &stream, std::vector<ShapeRow> rows) {
        stream.store(rows);
        std::vector<ShapeRow> &all = rows_[stream.get()];
        all.insert(all.end(), rows.begin(), rows.end());
    }

    void close(std::vector<std::unique_ptr<ShapeStream>> &streams, StorageWriterSharedPtr &writer) {
        // Asked for while the recording is still running, because open() needs the path once the
        // writer is gone.
        directory_ = built_in_->current_db_directory().str();
        // The streams were created from the writer, so they are destroyed before it.
        streams.clear();
        factory_->notify_connection_deleted();
        writer.reset();
    }

    // The sample order decides which timestamp the history goes by. When the recording has no
    // index of that kind, opening it with history replay builds one.
    void open(SampleOrder order = SampleOrder::RECEPTION_TIMESTAMP) {
        qel::recording::config::PlaybackProperty playback;
        playback.instance_history_replay(true).sample_order(order);
        readers_ = std::make_unique<qel::recording::storage::StorageReaderFactory>(
            qel::recording::config::StorageProperty().sqlite_input_storage(
                qel::recording::config::SqliteInputFileSetProperty().database_dir(directory_)),
            range_, playback, losses_);
        // Kept in a member so that it lives as long as the stream readers the tests create.
        reader_ = readers_->create_storage_reader(none_);
    }

    std::unique_ptr<StorageStreamReader> stream_reader(const char *name) {
        qel::routing::StreamInfo info(name, "Shape");
        // The type belongs to the fixture and so outlives every reader created from it.
        info.type_info().type_representation(type_.shape.get());
        // Domain 3 leads to tables such as Square@3. The time limits span the whole range, so what
        // a read returns is bounded by its selector alone.
        return std::unique_ptr<StorageStreamReader>(
            readers_->default_storage_reader()->create_stream_reader(
                info, {{"qel.recording_service.domain_id", "3"},
                       {"qel.recording_service.start_timestamp", "0"},
                       {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)},
                       {"qel.recording_service.jump_timestamp", "0"},
                       {"qel.recording_service.playback_settings.reverse_mode", "0"}}));
    }

    static History history(StorageStreamReader &reader, int second) {
        qel::recording::storage::SelectorState selector;
        // A depth of 1 asks for the last row of each instance before the end time. The end itself
        // is excluded, as in last_rows_before().
        selector.instance_history_depth(1).timestamp_range_end(second * SEC);
        std::vector<void *> samples;
        std::vector<void *> infos;
        reader.read(samples, infos, selector);
        History result;
        for (void *info : infos) {
            // The instance number comes back from the first byte of the key hash, so tests must
            // keep instance numbers within 0 to 255.
            const auto *sample_info = static_cast<DDS_SampleInfo *>(info);
            const bool added = result
                                   .emplace(sample_info->instance_handle.keyHash.value[0],
                                            sample_info->reception_timestamp.sec)
                                   .second;
            EXPECT_TRUE(added) << "an instance came back twice";
        }
        // The infos belong to the reader, so they go back only after their values have been copied
        // into the result.
        reader.return_loan(samples, infos);
        return result;
    }

    // Every history read of the stream between the first and the last second equals the scan.
    void expect_history_of(const char *name, const std::vector<ShapeRow> &rows, int last_second,
                           bool source = false) {
        // One reader serves all the seconds, which also checks that a history read does not
        // disturb the ones after it.
        std::unique_ptr<StorageStreamReader> reader = stream_reader(name);
        for (int second = 1; second <= last_second; ++second) {
            EXPECT_EQ(history(*reader, second), last_rows_before(rows, second, source))
                << name << " at " << second << " s";
        }
    }

    ShapeType type_;
    // Keyed by the stream's writer pointer, which is valid only while the stream lives. Tests copy
    // the rows they need before close() destroys the streams.
    std::map<QEL_RecordingServiceStorageStreamWriter *, std::vector<ShapeRow>> rows_;
    std::string directory_;
    qel::recording::config::TimeRangeProperty range_;
    // Declared before readers_ because the factory is given these objects. Members are destroyed
    // in reverse order, so the reader and its factory go first.
    qel::recording::storage::DataLosses losses_;
    std::unique_ptr<qel::recording::storage::StorageReaderFactory> readers_;
    StorageReaderSharedPtr reader_;
};

} // namespace

// Square over four files, its instance 2 missing from the second; Circle recorded from the
// second file on; instance 1 of Square disposed at 10 s.
TEST_F(HistoryReplay, RecordedIndexFindsEachInstancesLastRowBeforeTheTime) {
    StorageWriterSharedPtr writer = start(fileset(dir_), InstanceIndexingProperty().enabled(true));
    std::vector<std::unique_ptr<ShapeStream>> streams;
    streams.push_back(std::make_unique<ShapeStream>(*writer, "Square"));
    // Refers to the stream itself and not to the vector's slot, so it stays valid when adding
    // Circle makes the vector grow.
    ShapeStream &square = *streams.back();
    store(square, {{1, 1, 0, true}, {1, 2, 1, true}, {2, 3, 2, true}});
    built_in_->rollover();
    store(square, {{1, 5, 4, true}});
    streams.push_back(std::make_unique<ShapeStream>(*writer, "Circle"));
    ShapeStream &circle = *streams.back();
    store(circle, {{7, 6, 5, true}});
    built_in_->rollover();
    // The false flag disposes instance 1 at 10 s. From 11 s on, that row is the one its history
    // must return.
    store(square, {{2, 8, 7, true}, {3, 9, 8, true}, {1, 10, 9, false}});
    store(circle, {{7, 11, 10, true}});
    built_in_->rollover();
    store(square, {{3, 13, 12, true}});
    // Copied now, because close() destroys the streams whose pointers are the keys.
    const std::vector<ShapeRow> square_rows = rows_[square.get()];
    const std::vector<ShapeRow> circle_rows = rows_[circle.get()];
    close(streams, writer);

    qel::testing::LogCapture log;
    open();
    // The message would mean that an index had been built on opening. It must be absent, so that
    // the checks below test the index written while recording.
    EXPECT_FALSE(log.contains("indexed the instances")) << log.text();
    // At 9 s, for example, the answer is instance 1 at 5 s from the second file and instance 2 at
    // 8 s from the third. Instance 3 is left out, since its row at 9 s is not before 9 s.
    expect_history_of("Square", square_rows, 15);
    expect_history_of("Circle", circle_rows, 15);
    // The history read leaves the replay position where it was.
    std::unique_ptr<StorageStreamReader> reader = stream_reader("Square");
    // Reads well ahead of the position. Had this moved the reader to 9 s, the plain read up to 2 s
    // would come back empty.
    history(*reader, 9);
    qel::recording::storage::SelectorState selector;
    std::vector<void *> samples;
    std::vector<void *> infos;
    reader->read(samples, infos, selector.timestamp_range_end(2 * SEC));
    // The rows at 1 and 2 s: a plain read includes its end time, unlike a history read.
    EXPECT_EQ(infos.size(), 2u);
    reader->return_loan(samples, infos);
}

// A history that cannot be read whole, its index naming a file the recording does not have,
// ends the stream's reading: what was read goes out, the rest counts as not read, and later
// reads find nothing instead of failing.
TEST_F(HistoryReplay, AHistoryThatCannotBeReadEndsTheStreamsReading) {
    StorageWriterSharedPtr writer = start(fileset(dir_), InstanceIndexingProperty().enabled(true));
    std::vector<std::unique_ptr<ShapeStream>> streams;
    streams.push_back(std::make_unique<ShapeStream>(*writer, "Square"));
    store(*streams.back(), {{1, 1, 0, true}, {2, 2, 1, true}, {3, 3, 2, true}});
    close(streams, writer);
    qel::apputils::SQLiteConnection metadata;
    metadata.connect(directory_ + "/metadata.db", false, false);
    // There is a single data file, so index 7 cannot exist. Changing just the newest row leaves
    // the others readable, which makes a partly read history possible.
    metadata.exec("UPDATE InstanceHistoryIndex SET file_index = 7 WHERE rowid = (SELECT "
                  "MAX(rowid) FROM InstanceHistoryIndex)");

    open();
    std::unique_ptr<StorageStreamReader> reader = stream_reader("Square");
    History read;
    // The damage is met inside the read and must not leave it as an exception.
    EXPECT_NO_THROW(read = history(*reader, 5));
    // How many of the three come out depends on the order in which they are read, so the check
    // only asks that the unreachable one is not there.
    EXPECT_LT(read.size(), 3u);
    // A finished reader lets a replay move on and not wait for rows that cannot come.
    EXPECT_TRUE(reader->finished());
    std::vector<void *> samples;
    std::vector<void *> infos;
    EXPECT_NO_THROW(reader->read(samples, infos, qel::recording::storage::SelectorState()));
    EXPECT_TRUE(infos.empty());
    reader->return_loan(samples, infos);
    // The loss report has to name the table and the reason, since the read itself gave the caller
    // no error.
    EXPECT_NE(losses_.summary().find("data lost: rows of table [Square@3] not all read: "
                                     "read:damaged instance history index: file index 7"),
              std::string::npos)
        << losses_.summary();
}

// A recording made without an index gets one when it is first replayed with history, read
// from its tables whatever their names.
TEST_F(HistoryReplay, IndexIsBuiltFromARecordingMadeWithoutIt) {
    StorageWriterSharedPtr writer = start(fileset(dir_));
    std::vector<std::unique_ptr<ShapeStream>> streams;
    // The quote, the closing bracket and the double quote each end one form of SQL quoting, so
    // building the index fails on this name unless it is escaped.
    streams.push_back(std::make_unique<ShapeStream>(*writer, "it's]odd\""));
    ShapeStream &odd = *streams.back();
    // Source times deliberately disagree with reception times. Before 8 s, instance 4's last row
    // by source time is the one received at 4 s (source 6), but by reception time it is the one
    // received at 7 s (source 5). An index of the wrong kind is thus noticed.
    store(odd, {{4, 1, 3, true}, {5, 2, 1, true}});
    built_in_->rollover();
    store(odd, {{4, 4, 6, true}});
    built_in_->rollover();
    store(odd, {{5, 6, 2, false}, {4, 7, 5, true}});
    const std::vector<ShapeRow> rows = rows_[odd.get()];
    close(streams, writer);

    qel::testing::LogCapture log;
    // Opening builds the index for source time, the order asked for.
    open(SampleOrder::SOURCE_TIMESTAMP);
    EXPECT_TRUE(log.contains("Indexing table: it's]odd\"@3")) << log.text();
    EXPECT_FALSE(log.contains("ERROR")) << "progress reads as a failure:\n" << log.text();
    expect_history_of("it's]odd\"", rows, 8, true);
    // The reader goes before the factory that made it, and both let go of the recording before the
    // index functions work on it.
    reader_.reset();
    readers_.reset();
    // The index of that kind is there now; the reception one is not yet.
    EXPECT_FALSE(qel::recording::storage::filesets::build_recording_instance_index(
        directory_, InstanceIndexingTimestamps::SOURCE));
    // Without a kind the function indexes reception time. It returns true when it built an index
    // and false when one of that kind was already there.
    EXPECT_TRUE(qel::recording::storage::filesets::build_recording_instance_index(directory_));
    // Drops the messages of the earlier build, so that the check below sees only what this second
    // open() logs.
    log.clear();
    open();
    EXPECT_FALSE(log.contains("indexed the instances")) << log.text();
    expect_history_of("it's]odd\"", rows, 8);
}

// Every data file's tables are indexed by both timestamps, once however often it is asked.
TEST_F(HistoryReplay, TablesAreIndexedByTheirTimestamps) {
    StorageWriterSharedPtr writer = start(fileset(dir_));
    std::vector<std::unique_ptr<ShapeStream>> streams;
    streams.push_back(std::make_unique<ShapeStream>(*writer, "it's]odd\""));
    store(*streams.back(), {{4, 1, 3, true}});
    built_in_->rollover();
    store(*streams.back(), {{4, 2, 1, true}});
    close(streams, writer);

    for (int run = 0; run < 2; ++run)
        qel::recording::storage::filesets::add_recording_timestamp_indexes(directory_);
    // A multiset keeps duplicates: with two data files each index must appear twice, and a second
    // run that added more would show.
    std::multiset<std::string> indexes;
    for (const auto &entry : std::filesystem::directory_iterator(directory_)) {
        qel::apputils::SQLiteConnection file;
        // Opens each file in the directory, the metadata database included, so an index created in
        // the wrong file would turn up as well.
        file.connect(entry.path().string(), false, true);
        // Builds one text per index: its name, table and column. Indexes that SQLite makes itself
        // for UNIQUE and PRIMARY KEY constraints have no SQL text, so the last condition leaves
        // them out.
        for (auto row = file.begin("SELECT name || ' ON ' || tbl_name || ' (' || (SELECT name "
                                   "FROM pragma_index_info(sqlite_master.name)) || ')' FROM "
                                   "sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                                   true, true);
             !row.at_end(); ++row) {
            std::string index;
            row.get(0, index);
            indexes.insert(index);
        }
    }
    const std::string rt = "it's]odd\"@3_rt_idx ON it's]odd\"@3 (SampleInfo_reception_timestamp)";
    const std::string st = "it's]odd\"@3_st_idx ON it's]odd\"@3 (SampleInfo_source_timestamp)";
    EXPECT_EQ(indexes, (std::multiset<std::string>{rt, rt, st, st}));
}

// The publications alive at a time, each by its last row before it.
TEST_F(HistoryReplay, StreamInfoReaderAnnouncesThePublicationsAliveAtATime) {
    StorageWriterSharedPtr writer = start(fileset(dir_), InstanceIndexingProperty().enabled(true));
    std::vector<std::unique_ptr<ShapeStream>> recorded;
    // A recording without user data has nothing to replay; a stream is announced only when the
    // recording has its table (one recorded from a publisher that announced no type as well).
    for (const char *stream : {"Square", "Circle", "Triangle"}) {
        recorded.push_back(std::make_unique<ShapeStream>(*writer, stream));
    }
    recorded.front()->store(1, 1);
    // The final number identifies the publication. It differs between topics, while both Circle
    // rows share 2, so the second one ends the publication the first one started.
    publish(*writer, "NotRecorded", 2, type_.shape.get(), true, 4);
    publish(*writer, "Square", 2, type_.shape.get(), true, 1);
    publish(*writer, "Circle", 3, type_.shape.get(), true, 2);
    publish(*writer, "Circle", 5, type_.shape.get(), false, 2);
    publish(*writer, "Triangle", 6, nullptr, true, 3);
    close(recorded, writer);
    open();
    std::unique_ptr<qel::recording::storage::StorageStreamInfoReader> streams(
        readers_->default_storage_reader()->create_stream_info_reader(
            {{"qel.recording_service.start_timestamp", "0"},
             {"qel.recording_service.end_timestamp", std::to_string(INT64_MAX)}}));
    // Times are exclusive, so Square, published at 2 s, is not seen at 2 s. At 4 s Square and
    // Circle are alive, while NotRecorded has no table and is left out. At 6 s Circle has ended at
    // 5 s. At 7 s Triangle has joined, without the typed mark because no type was announced.
    const std::pair<int64_t, std::vector<std::string>> cases[] = {
        {2, {}},
        {4, {"Circle:typed", "Square:typed"}},
        {6, {"Square:typed"}},
        {7, {"Square:typed", "Triangle"}},
    };
    for (const auto &[second, expected] : cases) {
        qel::recording::storage::SelectorState selector;
        selector.instance_history_depth(1).timestamp_range_end(second * SEC);
        std::vector<qel::routing::StreamInfo *> infos;
        streams->read(infos, selector);
        // names() copies what is needed, so the infos can be returned at the end of the round.
        // Sorting makes the comparison independent of the order in which publications are read.
        std::vector<std::string> announced = names(infos);
        std::sort(announced.begin(), announced.end());
        EXPECT_EQ(announced, expected) << second << " s";
        streams->return_loan(infos);
    }
}

// Publications indexed from their own thread while rollovers store the user data's blocks: every
// use of the metadata connection is serialized, so no index write starts inside another's
// transaction and no block is lost.
TEST_F(HistoryReplay, IndexWritesFromSeveralThreadsShareTheMetadataConnection) {
    StorageWriterSharedPtr writer = start(fileset(dir_), InstanceIndexingProperty().enabled(true));
    // As many instances as one byte can tell apart, so that each rollover has a large number of
    // blocks to write while the other thread writes its own.
    constexpr int INSTANCES = 256;
    constexpr int ROLLOVERS = 12;
    constexpr int PUBLICATION_BATCHES = 12;
    std::vector<std::unique_ptr<ShapeStream>> streams;
    streams.push_back(std::make_unique<ShapeStream>(*writer, "Square"));
    ShapeStream &square = *streams.back();
    // Uses the writer by reference, so it must be joined before close() resets the writer.
    std::thread discovery([&] {
        QEL_RecordingServiceStoragePublicationWriter *publications =
            writer->create_publication_writer(writer->storage_writer_data);
        DDS_PublicationBuiltinTopicData publication;
        DDS_PublicationBuiltinTopicData_initialize(&publication);
        for (int batch = 0; batch < PUBLICATION_BATCHES; ++batch) {
            // A batch fills one block of the publication's instance.
            std::vector<DDS_SampleInfo> infos(2048, row_info({9, batch + 1, batch, true}));
            // The infos all belong to one publication, so every pointer can refer to the same
            // sample.
            std::vector<DDS_PublicationBuiltinTopicData *> samples(infos.size(), &publication);
            // The store call takes an array of pointers, which stay valid because infos is not
            // resized after this.
            std::vector<QEL_RoutingServiceSampleInfo> info_pointers;
            for (DDS_SampleInfo &sample_info : infos) {
                info_pointers.push_back(&sample_info);
            }
            publications->store(publications->stream_writer_data, samples.data(),
                                info_pointers.data(), static_cast<int>(infos.size()));
        }
        writer->delete_publication_writer(writer.get(), publications);
        DDS_PublicationBuiltinTopicData_finalize(&publication);
    });
    // Each file's rows of every instance become one block when the file is left.
    for (int file = 0; file <= ROLLOVERS; ++file) {
        std::vector<ShapeRow> rows;
        for (int instance = 0; instance < INSTANCES; ++instance) {
            // File n holds one row per instance, received at n + 1 seconds, so the last file's
            // rows are at 13 s.
            rows.push_back({static_cast<uint8_t>(instance), file + 1, file, true});
        }
        square.store(rows);
        // The last file is not rolled over. Its blocks are written when the recording is closed,
        // which is why the count below is taken after close().
        if (file < ROLLOVERS) {
            built_in_->rollover();
        }
    }
    discovery.join();
    const std::string metadata = file("metadata.db");
    close(streams, writer);
    // 256 instances in 13 files give 3328 blocks, and the 12 publication batches add one each,
    // 3340 in total. A write lost between the two threads shows up as a smaller number.
    EXPECT_EQ(dir_.column(metadata, "SELECT COUNT(*) FROM InstanceDataBlocks"),
              std::vector<std::string>{
                  std::to_string(INSTANCES * (ROLLOVERS + 1) + PUBLICATION_BATCHES)});
    open();
    std::unique_ptr<StorageStreamReader> reader = stream_reader("Square");
    // At 14 s the rows received at 13 s are in range, so each instance must be found once.
    EXPECT_EQ(history(*reader, ROLLOVERS + 2).size(), std::size_t{INSTANCES});
}

namespace {

// An index written straight into a metadata database, without user-data files.
class IndexViews : public ::testing::Test {
protected:
    // Indexing is enabled so that the metadata file provides the two tables that output() hands to
    // the view. They can be used once database_path() has opened the file.
    IndexViews()
        : metadata_(qel::recording::storage::filesets::FileAccessMode::OUTPUT,
                    qel::recording::config::OverwritePolicyKind::OVERWRITE,
                    InstanceIndexingProperty().enabled(true)) {
        metadata_.database_path(dir_.path());
    }

    // A file's position in the list is its file index: f0 is 0, and rolling over to a new name
    // gives 1. Views for different tables write to the same two metadata tables and are told apart
    // by the table name.
    std::unique_ptr<InstanceHistoryIndexOutputView>
    output(InstanceIndexingTimestamps kinds, const std::string &table,
           const std::vector<std::string> &files = {"f0"}) {
        return std::make_unique<InstanceHistoryIndexOutputView>(
            kinds, metadata_.instance_history_table(), metadata_.instance_data_blocks_table(),
            table, files, 0);
    }

    static IndexedRow row(uint8_t instance, int64_t reception, int64_t source, int64_t row_id) {
        // Clears the whole handle first, so instances differ in the first byte alone and print as
        // 01000000 and so on.
        IndexedRow indexed{};
        indexed.instance_handle[0] = instance;
        indexed.reception_timestamp = reception;
        indexed.source_timestamp = source;
        indexed.row_id = row_id;
        return indexed;
    }

    std::vector<std::string> query(const std::string &statement) {
        // Reads the database by file name and not through metadata_, so it sees what has been
        // committed.
        return dir_.column("metadata.db", statement);
    }
    std::string blocks() { return query("SELECT COUNT(*) FROM InstanceDataBlocks").front(); }

    RecordingDirectory dir_;
    MetadataFile metadata_;
};

} // namespace

TEST_F(IndexViews, BlocksAreWrittenWhenFullAndRowsAtTheEnd) {
    auto index = output(InstanceIndexingTimestamps::RECEPTION, "T");
    // One row short of a full block of 2048, so nothing may be written yet. The next row completes
    // the block.
    for (int64_t i = 1; i <= 2047; ++i) {
        index->instance_update(row(1, i, 0, i));
    }
    EXPECT_EQ(blocks(), "0");
    index->instance_update(row(1, 2048, 0, 2048));
    EXPECT_EQ(blocks(), "1");
    index->instance_update(row(2, 100, 0, 2049));
    // Leaving a file writes what is still in memory for it: instance 2's single row becomes a
    // block of its own, since a block never spans two files.
    index->on_rollover("f1");
    // The second file's first sample of instance 2 ends its range in the first file.
    index->instance_update(row(2, 200, 0, 1));
    index->instance_update(row(3, 300, 0, 2));
    index->store();
    // A range reaches up to just before the instance's next sample: instance 2 has its last row in
    // file 0 at 100 and the next at 200, so the range is 100-199. Instance 1 has no later sample
    // and ends at its own last one, 2048. Source columns stay 0 and their block NULL, as only
    // reception is indexed.
    EXPECT_EQ(query("SELECT hex(instance_handle) || ' ' || file_index || ' ' || "
                    "min_reception_timestamp || '-' || max_reception_timestamp || ' ' || "
                    "min_source_timestamp || '-' || max_source_timestamp || ' ' || "
                    "(source_block_index IS NULL) FROM InstanceHistoryIndex ORDER BY RowID"),
              (std::vector<std::string>{
                  "01000000000000000000000000000000 0 1-2048 0-0 1",
                  "02000000000000000000000000000000 0 100-199 0-0 1",
                  "02000000000000000000000000000000 1 200-200 0-0 1",
                  "03000000000000000000000000000000 1 300-300 0-0 1",
              }));
    // Instance 1 and instance 2 in the first file, instance 2 and instance 3 in the second.
    EXPECT_EQ(blocks(), "4");

    // Both kinds in one row.
    auto both = output(InstanceIndexingTimestamps::BOTH, "U");
    both->instance_update(row(1, 50, 40, 1));
    both->store();
    // Filters by table because the rows of T are still in the same index.
    EXPECT_EQ(query("SELECT min_reception_timestamp || ' ' || min_source_timestamp || ' ' || "
                    "(reception_block_index IS NOT NULL AND source_block_index IS NOT NULL) FROM "
                    "InstanceHistoryIndex WHERE topic_user_data_table = 'U'"),
              std::vector<std::string>{"50 40 1"});
}

TEST_F(IndexViews, AReusedFileLeavesTheIndexWithItsSamples) {
    auto index = output(InstanceIndexingTimestamps::RECEPTION, "T", {"a"});
    // Fills exactly one block, so that file a has something in the database and not just in memory
    // when it is reused.
    for (int64_t i = 1; i <= 2048; ++i) {
        index->instance_update(row(1, i, 0, i));
    }
    index->on_rollover("b");
    index->instance_update(row(1, 3000, 0, 1));
    // The file set writes into "a" again: its blocks go.
    index->on_rollover("a");
    // The block that remains belongs to b, written on leaving it. The full block of the old a is
    // gone.
    EXPECT_EQ(blocks(), "1");
    // A known name gets its old index back, 0, and not a new one, 2. File indexes therefore do not
    // follow the order of time: file 0 now holds later samples than file 1.
    EXPECT_EQ(index->current_file_index(), 0u);
    index->instance_update(row(1, 4000, 0, 1));
    index->store();
    EXPECT_EQ(query("SELECT file_index || ' ' || min_reception_timestamp FROM "
                    "InstanceHistoryIndex ORDER BY file_index"),
              (std::vector<std::string>{"0 4000", "1 3000"}));
    InstanceHistoryIndexInputView input(metadata_.instance_history_table(),
                                        metadata_.instance_data_blocks_table());
    // The sample at 4000 lies after 3500, so the search has to go past the reused file 0 and find
    // 3000 in file 1.
    const auto found =
        input.historical_samples("T", InstanceIndexingTimestamps::RECEPTION, 3500, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data_ref().timestamp(), 3000);
    EXPECT_EQ(found[0].file_ref(), 1u);
}

TEST_F(IndexViews, SearchFindsTheLastSampleBeforeTheTime) {
    // Instance 1 in order; instance 2's source times out of order, its last one before all the
    // others, in a block of its own.
    auto index = output(InstanceIndexingTimestamps::SOURCE, "it's");
    // Row ids 1 and 2 belong to instance 1 and higher ones to instance 2, which is how the loop
    // below tells the instances apart.
    index->instance_update(row(1, 0, 100, 1));
    index->instance_update(row(1, 0, 200, 2));
    int64_t row_id = 3;
    // Source times 1000 to 3047 fill one block. The two rows that follow, at 10 and 500, land in a
    // second block, so the block written last holds the earlier times.
    for (int64_t i = 0; i < 2048; ++i) {
        index->instance_update(row(2, 0, 1000 + i, row_id++));
    }
    index->instance_update(row(2, 0, 10, row_id));
    index->instance_update(row(2, 0, 500, row_id + 1));
    index->store();
    InstanceHistoryIndexInputView input(metadata_.instance_history_table(),
                                        metadata_.instance_data_blocks_table());
    // Only source time was indexed, so a request for both kinds must be refused.
    EXPECT_TRUE(input.historical_samples_available(InstanceIndexingTimestamps::SOURCE));
    EXPECT_FALSE(input.historical_samples_available(InstanceIndexingTimestamps::BOTH));
    // A sample is found when its timestamp is above min and below start, both exclusive. With
    // start 201, instance 1's sample at 200 is found for min 100 but not for min 200, and instance
    // 2's sample at 10 drops out in both cases.
    struct Case {
        int64_t start;
        int64_t min;
        std::map<int, int64_t> found; // instance -> timestamp
    };
    const Case cases[] = {
        {100, 0, {{2, 10}}},
        {101, 0, {{1, 100}, {2, 10}}},
        {201, 100, {{1, 200}}},
        {201, 200, {}},
        {600, 0, {{1, 200}, {2, 500}}},
        {1001, 0, {{1, 200}, {2, 1000}}},
        {5000, 0, {{1, 200}, {2, 3047}}},
    };
    for (const Case &c : cases) {
        std::map<int, int64_t> found;
        for (const auto &locator :
             input.historical_samples("it's", InstanceIndexingTimestamps::SOURCE, c.start, c.min)) {
            // The emplace fails when an instance comes back twice, for example once from each of
            // instance 2's blocks.
            EXPECT_TRUE(found
                            .emplace(locator.data_ref().row_id() <= 2 ? 1 : 2,
                                     locator.data_ref().timestamp())
                            .second);
        }
        EXPECT_EQ(found, c.found) << c.start << " after " << c.min;
    }
    // A table without index rows is an ordinary empty answer and not damage.
    EXPECT_TRUE(
        input.historical_samples("other", InstanceIndexingTimestamps::SOURCE, 5000, 0).empty());
    // A block the index refers to is gone: the index is damaged, and says so.
    metadata_.connection().exec("DELETE FROM InstanceDataBlocks");
    EXPECT_NE(qel::testing::error_of<qel::apputils::ServiceException>([&] {
                  input.historical_samples("it's", InstanceIndexingTimestamps::SOURCE, 5000, 0);
              }).find("damaged instance history index"),
              std::string::npos);
}
