// The storage adapter's stream writers seen from the storage: what each stream kind creates and
// stores, and the streams they refuse.
#include "ErrorText.hpp"
#include "FakeStorageWriter.hpp"
#include "LogCapture.hpp"
#include "ShapeBatch.hpp"

#include "RecordingDirectory.hpp"
#include "apputils/SQLiteConnection.hpp"
#include "apputils/ServiceException.hpp"
#include "osapi/Heap.h"
#include "recorder/adapters/StorageAdapterWriter.hpp"
#include "recorder/sqlite/SQLiteStorageWriter.hpp"
#include "recorder/storage/StorageFactories.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCode.h"
#include "xtypes/TypeObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace qel::recording;
using namespace qel::recording::adapters;
using qel::recording::testing::Batch;
using qel::recording::testing::FakeStorageWriter;
using qel::recording::testing::info;
using qel::recording::testing::RecordingDirectory;
using qel::recording::testing::ShapeType;
using qel::xtypes::testing::fillSample;
using qel::xtypes::testing::newSample;
using qel::xtypes::testing::Sample;

namespace {

// A stream and route properties as the engine hands them to create_stream_writer.
struct Stream {
    Stream(const char *name, const DDS_TypeCode *type, int representation_kind = 0) {
        QEL_RoutingServiceProperties_initialize(&properties);
        // The type is only const_cast to fit the C signature; the tests keep ownership of it
        // through their ShapeType or the builtin type code.
        QEL_RoutingServiceStreamInfo_initialize(&info, DDS_BOOLEAN_FALSE, name, "Shape",
                                                representation_kind,
                                                const_cast<DDS_TypeCode *>(type));
    }
    ~Stream() {
        QEL_RoutingServiceStreamInfo_finalize(&info);
        QEL_RoutingServiceProperties_finalize(&properties);
    }
    // Returns the stream so that calls can be chained. Properties have to be added before the
    // writer is constructed, as the tests read their effect right after construction.
    Stream &property(const char *name, const char *value) {
        QEL_RoutingServiceProperties_add(&properties, name, value);
        return *this;
    }
    QEL_RoutingServiceProperties properties{};
    QEL_RoutingServiceStreamInfo info{};
};

// Calls the writer through its C function table, as a caller without knowledge of the C++ class
// would. The vectors are taken by value because the call needs mutable arrays. The result is the
// count the writer reports, which can be lower than the number of samples passed. Without an env,
// a local one takes the error and is dropped with it.
int write(StorageAdapterWriter &writer, std::vector<QEL_RoutingServiceSample> samples,
          std::vector<QEL_RoutingServiceSampleInfo> infos,
          QEL_RoutingServiceEnvironment *env = nullptr) {
    QEL_RoutingServiceEnvironment own{};
    return writer.base()->write(writer.base()->stream_writer_data, samples.data(), infos.data(),
                                static_cast<int>(samples.size()), env != nullptr ? env : &own);
}

class StorageAdapterWriterTest : public ::testing::Test {
protected:
    ShapeType shape;
    FakeStorageWriter storage;
    // The two properties differ only in their role. The role decides where a user stream's domain
    // comes from: the tests below see a recorded stream without properties stored under 0, while a
    // converter stream without a domain property is refused.
    StorageAdapterProperty record{ApplicationRoleKind::RECORD_APPLICATION, nullptr, "Svc"};
    StorageAdapterProperty converter{ApplicationRoleKind::CONVERTER_APPLICATION, nullptr, "Svc"};
    qel::testing::LogCapture log_{0xFF};
};

TEST_F(StorageAdapterWriterTest, UserDataIsStoredAsItCameUnderItsDomain) {
    Batch batch(shape, {{1, true}, {2, false}});
    Stream stream("Square", shape.shape.get());
    {
        // The inner scope destroys the writer before the checks, which is what lets
        // deleted_writers be 1 at the end.
        StorageAdapterWriter writer(storage.native(), stream.info, stream.properties, record);
        EXPECT_EQ(writer.writer_type(), WriterTopic::USER_DATA);
        EXPECT_EQ(write(writer, {batch.samples.begin(), batch.samples.end()},
                        {batch.info_pointers.begin(), batch.info_pointers.end()}),
                  2);
    }
    const FakeStorageWriter::Stream &stored = storage.streams["Square"];
    ASSERT_EQ(stored.batches.size(), 1u);
    // Samples are untyped pointers, so this compares addresses: the storage is handed the very
    // samples of the batch, in order, and not copies of them.
    EXPECT_EQ(stored.batches[0],
              (std::vector<QEL_RoutingServiceSample>{batch.samples[0], batch.samples[1]}));
    EXPECT_EQ(stored.infos[0][1], batch.info_pointers[1]);
    // A user topic whose route names no configured topic is stored under domain 0.
    EXPECT_EQ(stored.properties.at(domain_id_property_name()), "0");
    EXPECT_EQ(storage.deleted_writers, 1);
}

// Discovery samples travel as dynamic data; the storage gets the records back, the endpoint's
// type included, which a replay needs to publish the stream again.
TEST_F(StorageAdapterWriterTest, DiscoverySamplesReachTheStorageAsRecords) {
    DDS_PublicationBuiltinTopicData publication;
    DDS_PublicationBuiltinTopicData_initialize(&publication);
    // The initialized string is released before its replacement is assigned, since finalize frees
    // only the string the field holds at the end.
    DDS_String_free(publication.topic_name);
    publication.topic_name = DDS_String_dup("Square");
    publication.key.value[0] = 7;
    // The type goes in as a type object but is checked below as type_code, so the test also covers
    // the conversion between the two forms.
    publication.type = DDS_TypeObject_create_from_typecode(shape.shape.get());
    ASSERT_NE(publication.type, nullptr);
    DDS_DynamicData *sample = DDS_DynamicData_new(DDS_PublicationBuiltinTopicData_get_typecode(),
                                                  &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ASSERT_EQ(DDS_PublicationBuiltinTopicData_to_dynamic_data(&publication, sample),
              DDS_RETCODE_OK);
    // The dynamic data sample holds the values by now, so the record it was made from is no longer
    // needed.
    DDS_PublicationBuiltinTopicData_finalize(&publication);
    DDS_SampleInfo info = qel::recording::testing::info(1, true);

    Stream stream("DCPSPublication", DDS_PublicationBuiltinTopicData_get_typecode());
    StorageAdapterWriter writer(storage.native(), stream.info, stream.properties, record);
    EXPECT_EQ(writer.writer_type(), WriterTopic::PUBLICATION_WRITER);
    ASSERT_EQ(write(writer, {sample}, {&info}), 1);
    // Deleted before the stored record is examined, so the record must not depend on the memory of
    // the sample it was made from.
    DDS_DynamicData_delete(sample);

    ASSERT_EQ(storage.streams["DCPSPublication"].batches.size(), 1u);
    const auto *stored = static_cast<const DDS_PublicationBuiltinTopicData *>(
        storage.streams["DCPSPublication"].batches[0][0]);
    EXPECT_STREQ(stored->topic_name, "Square");
    EXPECT_EQ(stored->key.value[0], 7);
    ASSERT_NE(stored->type_code, nullptr);
    EXPECT_TRUE(DDS_TypeCode_equivalent(stored->type_code, shape.shape.get(), nullptr));
    // The sample is converted but its info is not: the storage gets the same info pointer that was
    // passed to write.
    EXPECT_EQ(storage.streams["DCPSPublication"].infos[0][0], &info);
}

TEST_F(StorageAdapterWriterTest, AStorageWithoutADiscoveryWriterStoresNothingOfThatStream) {
    // The false argument gives a fake storage without the function that creates publication
    // writers. Constructing the adapter writer still succeeds and only logs the absence.
    FakeStorageWriter without_publications(false);
    Stream stream("DCPSPublication", shape.shape.get());
    StorageAdapterWriter writer(without_publications.native(), stream.info, stream.properties,
                                record);
    EXPECT_TRUE(log_.contains("create_publication_writer() function not defined"));
    Batch batch(shape, {{1, true}});
    // The sample counts as written although no storage stream exists, so a storage without
    // discovery support does not make the route report losses.
    EXPECT_EQ(write(writer, {batch.samples[0]}, {batch.info_pointers[0]}), 1);
    EXPECT_TRUE(without_publications.streams.empty());
}

// A writer that could store nothing must not exist: it would report every sample as stored.
TEST_F(StorageAdapterWriterTest, AStreamWithoutADdsTypeIsRefused) {
    // The last argument is the representation kind. The other tests leave it at 0, and 1 alone
    // makes the constructor throw, before any stream is created in the storage.
    Stream stream("Square", shape.shape.get(), 1);
    EXPECT_THROW(StorageAdapterWriter(storage.native(), stream.info, stream.properties, record),
                 qel::apputils::ServiceException);
    EXPECT_TRUE(log_.contains("unsupported representation kind"));
    EXPECT_TRUE(storage.streams.empty());
}

TEST_F(StorageAdapterWriterTest, TheBuiltinStreamSinkAcceptsEverythingAndStoresNothing) {
    Stream builtin(StorageAdapterProperty::builtin_stream_name.c_str(), nullptr);
    // This constructor takes no storage writer and is meant for the builtin stream name alone; the
    // same call with "Square" throws below, even though that stream has a valid type.
    StorageAdapterWriter sink(builtin.info, builtin.properties, record);
    // Seven null samples with seven null infos: the sink reports the count it was given and must
    // not look into the elements.
    EXPECT_EQ(write(sink, std::vector<QEL_RoutingServiceSample>(7),
                    std::vector<QEL_RoutingServiceSampleInfo>(7)),
              7);
    Stream other("Square", shape.shape.get());
    EXPECT_THROW(StorageAdapterWriter(other.info, other.properties, record),
                 qel::apputils::ServiceException);
}

TEST_F(StorageAdapterWriterTest, ConverterStreamsTakeTheirDomainFromTheRouteAndReportProgress) {
    Stream bad("Square", shape.shape.get());
    // Starts with a digit on purpose: a parser that stopped at the first bad character would read
    // 3 and record under the wrong domain, so the whole string has to be a number.
    bad.property("qel.replay.topic.domain_id", "3x");
    try {
        StorageAdapterWriter writer(storage.native(), bad.info, bad.properties, converter);
        FAIL() << "a domain id that is no number was accepted";
    } catch (const qel::apputils::ServiceException &error) {
        EXPECT_NE(std::string(error.what()).find("Failed to parse domain ID from string: 3x"),
                  std::string::npos);
    }
    // With no domain property at all the converter role throws as well, where the record role
    // falls back to 0.
    Stream missing("Square", shape.shape.get());
    EXPECT_THROW(
        StorageAdapterWriter(storage.native(), missing.info, missing.properties, converter),
        qel::apputils::ServiceException);

    Stream stream("Square", shape.shape.get());
    stream.property("qel.replay.topic.domain_id", "42");
    StorageAdapterWriter writer(storage.native(), stream.info, stream.properties, converter);
    EXPECT_EQ(storage.streams["Square"].properties[domain_id_property_name()], "42");
    Batch one(shape, {{1, true}});
    // One sample repeated by pointer is enough, since only the count matters here. The infos
    // passed with it are null.
    std::vector<QEL_RoutingServiceSample> hundred(100, one.samples[0]);
    write(writer, hundred, std::vector<QEL_RoutingServiceSampleInfo>(100));
    write(writer, {hundred.begin(), hundred.begin() + 50},
          std::vector<QEL_RoutingServiceSampleInfo>(50));
    // The total runs across calls: the first batch brings it to 100, and the second adds 50 for
    // 150. Both lines must appear, so progress is logged for each of these two calls.
    EXPECT_TRUE(log_.contains("Stream [Square]: total samples written = 100"));
    EXPECT_TRUE(log_.contains("Stream [Square]: total samples written = 150"));
    EXPECT_FALSE(log_.contains("ERROR")) << "progress reads as a failure:\n" << log_.text();
}

// Pass-through routes hand over the bytes that came from the wire; a storage receives dynamic
// data of the stream's type with the same values, and a malformed sample costs only itself.
TEST_F(StorageAdapterWriterTest, SerializedSamplesReachTheStorageDecoded) {
    Batch batch(shape, {{1, true}, {2, true}});
    std::vector<std::vector<char>> bytes;
    for (DDS_DynamicData *sample : batch.samples) {
        // The first call has no buffer and only yields the size needed; the second fills a buffer
        // of exactly that size.
        DDS_UnsignedLong length = 0;
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(sample, nullptr, &length), DDS_RETCODE_OK);
        bytes.emplace_back(length);
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(sample, bytes.back().data(), &length),
                  DDS_RETCODE_OK);
    }
    // Five bytes that cannot be decoded as a shape. They are placed between two good samples, so
    // the test shows that decoding goes on after a failure.
    const char garbage[] = {0, 1, 0, 0, 0x7f};
    // The wrapper borrows its bytes, so the vectors in bytes and the garbage array have to outlive
    // the write.
    auto serialized = [](const char *data, size_t length) {
        ROUTERDdsSerializedSample sample{};
        // Samples reach the writer as untyped pointers and this stream is declared just like one
        // carrying dynamic data, so the tag is what marks these as serialized.
        sample._tag = ROUTERDdsSerializedSample_TAG;
        sample.sample.buffer = reinterpret_cast<const DDS_Octet *>(data);
        sample.sample.length = static_cast<DDS_UnsignedLong>(length);
        return sample;
    };
    ROUTERDdsSerializedSample wire[] = {serialized(bytes[0].data(), bytes[0].size()),
                                        serialized(garbage, sizeof(garbage)),
                                        serialized(bytes[1].data(), bytes[1].size())};
    Stream stream("Square", shape.shape.get());
    StorageAdapterWriter writer(storage.native(), stream.info, stream.properties, record);
    // Each wire sample gets an info at an address of its own, so the checks can tell which info
    // ended up beside which stored sample.
    DDS_SampleInfo infos[3] = {batch.infos[0], batch.infos[0], batch.infos[1]};
    // The sample that could not be decoded is not stored, and not reported as written.
    EXPECT_EQ(write(writer, {&wire[0], &wire[1], &wire[2]}, {&infos[0], &infos[1], &infos[2]}), 2);

    ASSERT_EQ(storage.streams["Square"].batches.size(), 1u);
    const auto &stored = storage.streams["Square"].batches[0];
    ASSERT_EQ(stored.size(), 2u);
    // Samples and infos are closed up together: wire samples 0 and 2 become stored samples 0 and
    // 1, so stored info 1 must be the one of wire sample 2. Dropping only the sample would pair it
    // with the info of the bad one.
    EXPECT_EQ(storage.streams["Square"].infos[0][1], &infos[2]);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(
            DDS_DynamicData_equal(static_cast<DDS_DynamicData *>(stored[i]), batch.samples[i]));
    }
    EXPECT_EQ(writer.num_samples_written(), 2u);
    EXPECT_TRUE(log_.contains("decode serialized sample of stream: Square"));
}

// `count` square samples written through `writer` as the engine writes them; returns the count
// the writer reports written.
int write_squares(StorageAdapterWriter &writer, const ShapeType &shape, int count,
                  QEL_RoutingServiceEnvironment *env) {
    std::vector<Sample> owned;
    // Sized up front because the loop takes addresses of its elements; growing it later would
    // leave those pointers dangling.
    std::vector<DDS_SampleInfo> infos(static_cast<std::size_t>(count), info(1, true));
    std::vector<QEL_RoutingServiceSample> samples;
    std::vector<QEL_RoutingServiceSampleInfo> info_pointers;
    for (int i = 0; i < count; ++i) {
        // owned keeps every sample alive until write has returned, while samples holds only the
        // raw pointers. The index i seeds the content, so the samples of a batch are filled from
        // different numbers.
        owned.push_back(newSample(shape.shape.get()));
        fillSample(owned.back().get(), static_cast<uint32_t>(i));
        samples.push_back(owned.back().get());
        info_pointers.push_back(&infos[static_cast<std::size_t>(i)]);
    }
    return write(writer, samples, info_pointers, env);
}

// Counts rows through a connection of its own, so while the recording is still open it sees only
// what has been committed. The table is named by stream and domain, here 0, the domain a recorded
// stream gets without a configured topic; the @ makes the quotes necessary.
int64_t stored_squares(const std::string &file) {
    qel::apputils::SQLiteConnection connection;
    connection.connect(file, false, true);
    int64_t rows = 0;
    connection.begin("SELECT COUNT(*) FROM \"Square@0\"", true, true).get(0, rows);
    return rows;
}

// The built-in storage recording into a directory of its own, with its factory.
struct BuiltInStorage {
    // dir is declared before factory, so its path exists when the file set is configured. Members
    // are destroyed in reverse order, so the directory outlasts the writer and the factory that
    // use it.
    explicit BuiltInStorage(config::SqliteOutputFileSetProperty fileset)
        : factory(
              config::StorageProperty().sqlite_fileset_storage(fileset.workspace_dir(dir.path()))) {
        QEL_RoutingServiceProperties none;
        QEL_RoutingServiceProperties_initialize(&none);
        writer = factory.create_storage_writer(none);
        QEL_RoutingServiceProperties_finalize(&none);
    }
    // Gives the tests the concrete SQLite writer for its file paths and rollover; the adapter is
    // given the writer member instead.
    sqlite::SQLiteStorageWriter &built_in() { return *factory.default_storage_writer(); }

    RecordingDirectory dir;
    storage::StorageWriterFactory factory;
    StorageWriterSharedPtr writer;
};

// A batch the storage fails to store, here because its file may not grow past its first data
// page, is reported as not written, with the error; the batches after it are stored.
TEST_F(StorageAdapterWriterTest, ABatchTheStorageFailsToStoreIsReportedAsNotWritten) {
    config::SqliteOutputFileSetProperty fileset;
    // The limit is appended to the default string, so the other default settings stay in force.
    // Two pages leave room for the first small batch, but not for 200 more rows.
    fileset.sqlite_init_string(config::SqliteOutputFileSetProperty::DEFAULT_SQLITE_INIT_STRING() +
                               " PRAGMA max_page_count = 2;");
    BuiltInStorage storage(fileset);
    const std::string file = storage.built_in().current_user_data_file().str();
    Stream stream("Square", shape.shape.get());
    StorageAdapterWriter writer(storage.writer, stream.info, stream.properties, record);

    QEL_RoutingServiceEnvironment env{};
    EXPECT_EQ(write_squares(writer, shape, 1, &env), 1);
    EXPECT_FALSE(QEL_RoutingServiceEnvironment_error_occurred(&env));
    // The whole batch counts as lost, not just the rows that found no room: 0 is reported, and the
    // row count at the end shows that none of the 200 stayed in the file.
    EXPECT_EQ(write_squares(writer, shape, 200, &env), 0);
    ASSERT_TRUE(QEL_RoutingServiceEnvironment_error_occurred(&env));
    EXPECT_NE(std::string(QEL_RoutingServiceEnvironment_get_error_message(&env))
                  .find("store samples of stream: Square"),
              std::string::npos);
    // env still holds the error of the failed batch, so this write uses a fresh environment.
    EXPECT_EQ(write_squares(writer, shape, 1, nullptr), 1);
    // 1 + 0 + 1 = 2, and the file must agree: the reported total and the rows stored may not drift
    // apart.
    EXPECT_EQ(writer.num_samples_written(), 2u);
    EXPECT_EQ(stored_squares(file), 2);
}

// The files a recording creates get large pages, unless its initialization string sets a page
// size of its own.
TEST_F(StorageAdapterWriterTest, NewFilesTakeLargePagesUnlessTheInitializationStringSetsThem) {
    const struct {
        std::string init;
        int page_size;
    } cases[] = {
        {config::SqliteOutputFileSetProperty::DEFAULT_SQLITE_INIT_STRING(), 16384},
        {"PRAGMA page_size = 4096; PRAGMA JOURNAL_MODE = DELETE;", 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.init);
        config::SqliteOutputFileSetProperty fileset;
        fileset.sqlite_init_string(c.init);
        BuiltInStorage storage(fileset);
        Stream stream("Square", shape.shape.get());
        StorageAdapterWriter writer(storage.writer, stream.info, stream.properties, record);
        // SQLite fixes the page size when a database is first written, so a sample is stored
        // before the size is read back from the file.
        ASSERT_EQ(write_squares(writer, shape, 1, nullptr), 1);
        qel::apputils::SQLiteConnection connection;
        connection.connect(storage.built_in().current_user_data_file().str(), false, true);
        int64_t page_size = 0;
        connection.begin("PRAGMA page_size", true, true).get(0, page_size);
        EXPECT_EQ(page_size, c.page_size);
    }
}

// A failed rollover stops the recording for good. Every later batch is reported as not written,
// so monitoring counts only what is in a file; the storage says why once, and no batch adds an
// error of its own.
TEST_F(StorageAdapterWriterTest, BatchesAfterAFailedRolloverAreReportedAsNotWritten) {
    struct Case {
        const char *name;
        const char *expression;
        bool next_name_taken;
        const char *failure;
    };
    // Two ways for a rollover to fail. The range 0-0 allows a single number, which the first file
    // uses up. The open range goes on to f_1.db, which the test has occupied.
    const Case cases[] = {
        {"file names exhausted", "f_%auto:0-0%.db", false, "Auto-numeric limit reached"},
        {"next file name taken", "f_%auto:0%.db", true, "unable to open database file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuiltInStorage storage(
            config::SqliteOutputFileSetProperty().filename_expression(c.expression));
        const std::filesystem::path recording = storage.built_in().current_db_directory().str();
        if (c.next_name_taken) {
            // A directory under the next file's name cannot be opened as a database, and the entry
            // inside keeps it from being removed as an empty one.
            std::filesystem::create_directories(recording / "f_1.db" / "kept");
        }
        Stream stream("Square", shape.shape.get());
        StorageAdapterWriter writer(storage.writer, stream.info, stream.properties, record);
        QEL_RoutingServiceEnvironment env{};
        EXPECT_EQ(write_squares(writer, shape, 3, &env), 3);

        // Rolls over directly on the storage, so the failure arrives as an exception whose text
        // can be checked, and not through a write.
        const std::string error =
            qel::testing::error_of<std::exception>([&] { storage.built_in().rollover(); });
        EXPECT_NE(error.find(c.failure), std::string::npos) << error;
        // Drops what the first batch and the rollover logged, so the count below covers only the
        // three batches that follow.
        log_.clear();
        for (int batch = 0; batch < 3; ++batch) {
            // Reported as 0 of 2 each time, yet env stays without an error: a stopped recording is
            // told by the count alone.
            EXPECT_EQ(write_squares(writer, shape, 2, &env), 0);
        }
        EXPECT_FALSE(QEL_RoutingServiceEnvironment_error_occurred(&env));
        // Only the 3 samples from before the rollover count, and f_0.db holds the same 3; the 6
        // later ones appear in neither.
        EXPECT_EQ(writer.num_samples_written(), 3u);
        EXPECT_EQ(stored_squares((recording / "f_0.db").string()), 3);
        const std::vector<std::string> lines = log_.lines();
        // Exactly one line for three batches: none would hide why samples are missing, and one per
        // batch would flood the log.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) {
                                    return line.find("Recording user data is disabled") !=
                                           std::string::npos;
                                }),
                  1)
            << log_.text();
        EXPECT_FALSE(log_.contains("store samples of stream")) << log_.text();
    }
}

} // namespace
