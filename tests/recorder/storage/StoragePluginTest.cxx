// Storages reached through the plug-in interface: a C plug-in loaded from a shared library, and
// C++ storages through the forwarders, which keep every exception on their side.
#include "LogCapture.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "qel/recording/storage/StorageForwarders.hpp"
#include "recorder/storage/StorageFactories.hpp"
#include "recorder/storage/StorageFormat.hpp"
#include "recorder/storage/StorageProperties.hpp"

#include "ErrorText.hpp"
#include "FailingAllocation.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace qel::recording;
using namespace qel::recording::storage;
using qel::recording::config::PluginStorageProperty;
using qel::recording::config::StorageProperty;
using qel::router::testing::failEachAllocationInTurn;
using qel::testing::error_of;

namespace {

// Native property and stream records as the engine hands them over.
struct NativeRecords {
    // The default name stands for user data; a test that needs a discovery stream passes its own,
    // such as "DCPSPublication". Both records are passed on by address, so the object must outlive
    // the calls that use them.
    NativeRecords(const char *stream_name = "Square") {
        QEL_RoutingServiceProperties_initialize(&properties);
        QEL_RoutingServiceStreamInfo_initialize(&stream, DDS_BOOLEAN_FALSE, stream_name, "Shape", 0,
                                                nullptr);
    }
    // Finalizes in the reverse order of initialization, also when an ASSERT leaves the test early.
    ~NativeRecords() {
        QEL_RoutingServiceStreamInfo_finalize(&stream);
        QEL_RoutingServiceProperties_finalize(&properties);
    }
    QEL_RoutingServiceProperties properties{};
    QEL_RoutingServiceStreamInfo stream{};
};

// Only describes the plug-in. The library is opened later, in the factory's create call, which is
// why the tests build factories outside the lambda whose error they check.
StorageProperty plugin(const std::string &library, const std::string &function) {
    return StorageProperty().plugin_storage(
        PluginStorageProperty().dynamic_library(library).create_function(function));
}

// Gives null when the library is not loaded or lacks the symbol. The tests call the result at
// once, so they must ask while a factory or writer still keeps the library loaded. T must match
// the symbol's real signature, as nothing checks the cast.
template <typename T> T plugin_symbol(const char *name) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the counters
    // read are those of the copy the factory loaded and not of a fresh one.
    void *library = dlopen(QEL_TEST_STORAGE_PATH, RTLD_NOW | RTLD_NOLOAD);
    void *symbol = library != nullptr ? dlsym(library, name) : nullptr;
    if (library != nullptr) {
        // Gives back the reference that dlopen added even with RTLD_NOLOAD. The address found
        // stays valid only as long as another handle keeps the library mapped.
        dlclose(library);
    }
    return reinterpret_cast<T>(symbol);
}

} // namespace

// Follows a plug-in from load to delete: the factory resolves the create function, the writer
// makes a stream, two batches go through its C function pointer, and the library's own counters
// tell what arrived.
TEST(CStoragePlugin, LoadedByItsExactNameStoresBatches) {
    StorageWriterFactory factory(plugin(QEL_TEST_STORAGE_PATH, "TestStorage_create_writer"));
    NativeRecords records;
    StorageWriterSharedPtr writer = factory.create_storage_writer(records.properties);
    // ASSERT, not EXPECT: the lines below dereference the writer.
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(factory.default_storage_writer(), nullptr);
    // The typed discovery creates are not set: only user data is stored.
    EXPECT_EQ(writer->create_participant_writer, nullptr);
    {
        // The inner scope ends the stream's life before the checks on the library's counters, so
        // its delete has already run by then. The deleter holds a plain pointer to the writer,
        // which therefore has to outlive the stream.
        std::shared_ptr<QEL_RecordingServiceStorageStreamWriter> stream(
            writer->create_stream_writer(writer->storage_writer_data, &records.stream,
                                         &records.properties),
            NativeStorageStreamWriterDeleter(writer.get()));
        ASSERT_NE(stream, nullptr);
        int sample = 0;
        // All three handles point to the same int; the test counts samples and never looks at
        // their content.
        std::vector<QEL_RoutingServiceSample> samples(3, &sample);
        std::vector<QEL_RoutingServiceSampleInfo> infos(3, &sample);
        stream->store(stream->stream_writer_data, samples.data(), infos.data(), 3);
        // Passes two of the three handles: the count argument decides, not the size of the vector.
        // With the first call this makes 3 + 2 = 5 samples in 2 calls.
        stream->store(stream->stream_writer_data, samples.data(), infos.data(), 2);
    }
    EXPECT_EQ(plugin_symbol<int (*)()>("TestStorage_stored_samples")(), 5);
    EXPECT_EQ(plugin_symbol<int (*)()>("TestStorage_store_calls")(), 2);
    // Deletes receive the parent structure, creates its data member.
    EXPECT_EQ(plugin_symbol<void *(*)()>("TestStorage_deleted_with")(), writer.get());
}

// Each way a load can fail has its own message. The factories are built without error, and the
// exception comes from the create call, so a wrong configuration shows only on first use.
TEST(CStoragePlugin, LoadFailuresNameWhatIsMissing) {
    NativeRecords records;
    StorageWriterFactory no_library(plugin("libqel_no_such_storage.so", "create"));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { no_library.create_storage_writer(records.properties); }),
              "load_storage_library:cannot open library: libqel_no_such_storage.so");
    // The name is used as written: no platform prefix or suffix is tried.
    StorageWriterFactory bare_name(plugin("qelteststorage", "TestStorage_create_writer"));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { bare_name.create_storage_writer(records.properties); }),
              "load_storage_library:cannot open library: qelteststorage");
    StorageWriterFactory no_symbol(plugin(QEL_TEST_STORAGE_PATH, "no_such_function"));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { no_symbol.create_storage_writer(records.properties); }),
              std::string("load_storage_library_function:symbol \"no_such_function\" not found "
                          "in library ") +
                  QEL_TEST_STORAGE_PATH);
    // Here the library opens and the function is found and runs, but it returns null. The factory
    // turns that into an exception, so its caller gets no null writer.
    StorageWriterFactory null_instance(plugin(QEL_TEST_STORAGE_PATH, "TestStorage_create_nothing"));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { null_instance.create_storage_writer(records.properties); }),
              "create_storage_writer:!create QEL_RecordingServiceStorageWriter instance from "
              "dynamic library");
    StorageWriterFactory empty_name(plugin("", "TestStorage_create_writer"));
    // This case raises another type, PreconditionNotMetError, and the check looks for the failed
    // condition inside the text instead of comparing the whole of it.
    EXPECT_NE(error_of<dds::core::PreconditionNotMetError>([&] {
                  empty_name.create_storage_writer(records.properties);
              }).find("lib_handle_.get() != nullptr"),
              std::string::npos);
    StorageWriterFactory reader_missing(plugin("libqel_no_such_storage.so", "create"));
    config::TimeRangeProperty time_range;
    DataLosses losses;
    // Declared after the time range and the losses it is given, so it is destroyed before them.
    StorageReaderFactory readers(plugin("libqel_no_such_storage.so", "create"), time_range,
                                 config::PlaybackProperty(), losses);
    // The reader side words a missing library differently from the writer side: its message does
    // not name the file.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { readers.create_storage_reader(records.properties); }),
              "load_library:Failed to load dynamic library with discovery stream reader "
              "implementation");
}

// Needs no recording on disk: the path does not exist, and the "LegacyFileSet" prefix of the error
// proves that the factory took the legacy branch and that the path is checked at creation.
TEST(StorageReaderFactory, LegacyRecordingsGoToTheLegacyReader) {
    NativeRecords records;
    config::TimeRangeProperty time_range;
    DataLosses losses;
    StorageReaderFactory readers(
        StorageProperty().legacy_storage(
            config::LegacyStorageProperty().file_path("/nonexistent/rec_1_0")),
        time_range, config::PlaybackProperty(), losses);
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { readers.create_storage_reader(records.properties); }),
              "LegacyFileSet:file exists: /nonexistent/rec_1_0 failure");
}

namespace {

// User-data writer that counts what reaches it and can be told to fail once.
class CountingWriter : public StorageStreamWriter {
public:
    void store(const std::vector<void *> &samples, const std::vector<void *> &infos) override {
        if (fail_next) {
            // Cleared before the throw, so exactly one store fails and the next one works without
            // any reset by the test.
            fail_next = false;
            throw std::runtime_error("disk on fire");
        }
        // Reached only without a failure: a batch that threw is not part of the count.
        stored += static_cast<int>(samples.size());
        // Kept apart from the sample count because the two lists may differ in length, as when the
        // C caller gives no information array.
        last_infos = infos.size();
    }
    bool fail_next = false;
    int stored = 0;
    std::size_t last_infos = 0;
};

// Counts creates and deletes, so that a test can tell whether each stream writer came back to the
// storage that made it. The two counters are equal when nothing is outstanding.
class CppStorage : public StorageWriter {
public:
    CppStorage() : StorageWriter({}) {}
    StorageStreamWriter *create_stream_writer(const qel::routing::StreamInfo &,
                                              const PropertySet &) override {
        writer = new CountingWriter();
        ++made;
        return writer;
    }
    void delete_stream_writer(StorageStreamWriter *deleted) override {
        ++deletes;
        delete deleted;
    }
    // The writer made last, for the tests to steer and inspect. It dangles once that writer is
    // deleted, so read it before.
    CountingWriter *writer = nullptr;
    int made = 0;
    int deletes = 0;
};

// Reader with no data: read leaves both lists as they came, and only the returned loans are
// counted.
class EmptyReader : public StorageStreamReader {
public:
    void read(std::vector<void *> &, std::vector<void *> &, const SelectorState &) override {}
    void return_loan(std::vector<void *> &, std::vector<void *> &) override { ++returned; }
    bool finished() override { return true; }
    void reset() override {}
    int returned = 0;
};

// Its stream-information reader cannot be made: it returns null instead of throwing.
class CppReader : public StorageReader {
public:
    CppReader() : StorageReader({}) {}
    StorageStreamInfoReader *create_stream_info_reader(const PropertySet &) override {
        return nullptr;
    }
    void delete_stream_info_reader(StorageStreamInfoReader *) override {}
    StorageStreamReader *create_stream_reader(const qel::routing::StreamInfo &,
                                              const PropertySet &) override {
        reader = new EmptyReader();
        ++made;
        return reader;
    }
    void delete_stream_reader(StorageStreamReader *deleted) override {
        ++deletes;
        delete deleted;
    }
    // Points to the reader made last and dangles after its delete, as in CppStorage.
    EmptyReader *reader = nullptr;
    int made = 0;
    int deletes = 0;
};

// Lends two stream descriptions at each read.
class TwoStreams : public StorageStreamInfoReader {
public:
    void read(std::vector<qel::routing::StreamInfo *> &sample_seq, const SelectorState &) override {
        sample_seq.assign({&streams_[0], &streams_[1]});
        // Counted after the assignment, which can itself run out of memory. If it throws, nothing
        // was lent and no return is due, so `lent` and `returned` still agree.
        ++lent;
    }
    void return_loan(std::vector<qel::routing::StreamInfo *> &) override { ++returned; }
    int64_t service_start_time() override { return 0; }
    int64_t service_stop_time() override { return 0; }
    bool finished() override { return false; }
    void reset() override {}
    int lent = 0;
    int returned = 0;

private:
    // The loans are pointers to these members, valid as long as this object lives; returning one
    // frees nothing.
    qel::routing::StreamInfo streams_[2] = {{"Square", "Shape"}, {"Circle", "Shape"}};
};

// Replaces the null stream-information reader of CppReader with a real one and keeps the rest of
// it.
class TwoStreamsReader : public CppReader {
public:
    StorageStreamInfoReader *create_stream_info_reader(const PropertySet &) override {
        return info_reader = new TwoStreams();
    }
    // Must be overridden together with the create: the inherited version does nothing and would
    // leak the reader.
    void delete_stream_info_reader(StorageStreamInfoReader *deleted) override { delete deleted; }
    TwoStreams *info_reader = nullptr;
};

} // namespace

// The test deletes neither `storage` nor the forwarder itself: delete_instance at the end is the
// only release, so `storage` is not read after it.
TEST(StorageForwarders, StoreSurvivesAnExceptionAndNoneCrossesTheCBoundary) {
    auto *storage = new CppStorage();
    auto *forwarder = new detail::StorageWriterForwarder(storage);
    QEL_RecordingServiceStorageWriter *writer = forwarder;
    NativeRecords records;
    QEL_RecordingServiceStorageStreamWriter *stream = writer->create_stream_writer(
        writer->storage_writer_data, &records.stream, &records.properties);
    ASSERT_NE(stream, nullptr);
    int sample = 0;
    std::vector<QEL_RoutingServiceSample> samples(2, &sample);
    std::vector<QEL_RoutingServiceSampleInfo> infos(2, &sample);
    {
        qel::testing::LogCapture log;
        // Reaches past the forwarder to the very object it wraps, so the next store through the C
        // pointer throws in C++ code.
        storage->writer->fail_next = true;
        stream->store(stream->stream_writer_data, samples.data(), infos.data(), 2);
        // The exception ends as a single log line with its text, and the C caller sees an ordinary
        // return.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("disk on fire"));
    }
    stream->store(stream->stream_writer_data, samples.data(), infos.data(), 2);
    // 2 and not 4: the first batch threw before it was counted, and the forwarder did not try it
    // again.
    EXPECT_EQ(storage->writer->stored, 2);
    EXPECT_EQ(storage->writer->last_infos, 2u);
    // A null information array gives an empty information list.
    stream->store(stream->stream_writer_data, samples.data(), nullptr, 2);
    EXPECT_EQ(storage->writer->last_infos, 0u);
    // A storage without discovery writers gives none: nothing is built around a missing object.
    EXPECT_EQ(writer->create_participant_writer(writer->storage_writer_data), nullptr);
    EXPECT_EQ(writer->create_subscription_writer(writer->storage_writer_data), nullptr);
    // std::shared_ptr runs its deleter even on a null pointer, so the deleter has to accept one.
    // The cast gives it the participant writer type.
    NativeStorageStreamWriterDeleter{writer}(
        static_cast<QEL_RecordingServiceStorageParticipantWriter *>(nullptr));
    writer->delete_stream_writer(writer, stream);
    EXPECT_EQ(storage->deletes, 1);
    // A discovery stream never reaches a user-data writer.
    NativeRecords discovery("DCPSPublication");
    // Unlike a failing store, which is only logged, this failed precondition reaches the caller as
    // an exception.
    EXPECT_NE(error_of<dds::core::PreconditionNotMetError>([&] {
                  writer->create_stream_writer(writer->storage_writer_data, &discovery.stream,
                                               &discovery.properties);
              }).find("is_discovery_stream"),
              std::string::npos);
    writer->delete_instance(writer);
}

TEST(StorageForwarders, ReadersLoanAndReturnTheirOwnLists) {
    auto *storage = new CppReader();
    QEL_RecordingServiceStorageReader *reader = new detail::StorageReaderForwarder(storage);
    NativeRecords records;
    // Captures up to the end of the test, where the log must be empty: neither the null
    // stream-information reader nor the empty read may log anything.
    qel::testing::LogCapture log;
    EXPECT_EQ(reader->create_stream_info_reader(reader->storage_reader_data, &records.properties),
              nullptr);
    QEL_RecordingServiceStorageStreamReader *stream = reader->create_stream_reader(
        reader->storage_reader_data, &records.stream, &records.properties);
    ASSERT_NE(stream, nullptr);
    const SelectorState selector;
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    stream->read(stream->stream_reader_data, &samples, &infos, &count, &selector.native());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(infos, nullptr);
    // The arguments do not match what read gave (null arrays but a count of 7), and still the C++
    // reader gets its one return_loan: the call does not depend on them.
    stream->return_loan(stream->stream_reader_data, nullptr, nullptr, 7);
    EXPECT_EQ(storage->reader->returned, 1);
    EXPECT_EQ(stream->finished(stream->stream_reader_data), 1);
    // The deleter does the work of delete_stream_reader on the parent it was built with, so it has
    // to run before the parent's delete_instance.
    NativeStorageStreamReaderDeleter{reader}(stream);
    reader->delete_instance(reader);
    EXPECT_EQ(log.lines().size(), 0u) << log.text();
}

namespace {

// Runs `create` with each allocation failing in turn: it gives nothing and says why, and what
// the C++ storage made (`made`) always went back to it (`deletes`). What it made once memory is
// back.
template <typename Create>
auto *createWhileMemoryRunsOut(Create create, const int &made, const int &deletes) {
    qel::testing::LogCapture log;
    decltype(create()) created = nullptr;
    // The three callbacks prepare an attempt, make it and report success, and check what a failed
    // attempt left behind. Clearing the log first makes the text found afterwards belong to that
    // attempt alone.
    failEachAllocationInTurn([&] { log.clear(); },
                             [&] {
                                 created = create();
                                 return created != nullptr;
                             },
                             [&](int nth) {
                                 // Both are references to the storage's live counters, read anew
                                 // at each failure. An early failure may have made nothing (0 and
                                 // 0), a later one must have given its object back (1 and 1);
                                 // copies would hide the difference.
                                 EXPECT_EQ(made, deletes) << nth;
                                 EXPECT_FALSE(log.text().empty()) << nth;
                             });
    return created;
}

} // namespace

// Out of memory at each allocation of a create in turn: the create gives nothing and says why,
// what the C++ storage made goes back to it, and the create works once memory is back.
TEST(StorageForwarders, WhatACreateMadeGoesBackToItsParentWhenMemoryRunsOut) {
    auto *writers = new CppStorage();
    QEL_RecordingServiceStorageWriter *writer = new detail::StorageWriterForwarder(writers);
    auto *readers = new CppReader();
    QEL_RecordingServiceStorageReader *reader = new detail::StorageReaderForwarder(readers);
    NativeRecords records;
    // The last attempt succeeds, which leaves `made` one ahead of `deletes` until the stream is
    // deleted below.
    QEL_RecordingServiceStorageStreamWriter *stream_writer = createWhileMemoryRunsOut(
        [&] {
            return writer->create_stream_writer(writer->storage_writer_data, &records.stream,
                                                &records.properties);
        },
        writers->made, writers->deletes);
    ASSERT_NE(stream_writer, nullptr);
    QEL_RecordingServiceStorageStreamReader *stream_reader = createWhileMemoryRunsOut(
        [&] {
            return reader->create_stream_reader(reader->storage_reader_data, &records.stream,
                                                &records.properties);
        },
        readers->made, readers->deletes);
    ASSERT_NE(stream_reader, nullptr);
    writer->delete_stream_writer(writer, stream_writer);
    reader->delete_stream_reader(reader, stream_reader);
    // Read before delete_instance, after which the counters may no longer exist.
    EXPECT_EQ(writers->made, writers->deletes);
    EXPECT_EQ(readers->made, readers->deletes);
    writer->delete_instance(writer);
    reader->delete_instance(reader);
}

// A stream-information read whose records cannot be lent gives nothing at all (the count as
// the caller set it), and the C++ loan goes back at once.
TEST(StorageForwarders, AStreamInfoReadThatCannotLendItsRecordsGivesNothing) {
    auto *storage = new TwoStreamsReader();
    QEL_RecordingServiceStorageReader *reader = new detail::StorageReaderForwarder(storage);
    NativeRecords records;
    QEL_RecordingServiceStorageStreamInfoReader *infos =
        reader->create_stream_info_reader(reader->storage_reader_data, &records.properties);
    ASSERT_NE(infos, nullptr);
    qel::testing::LogCapture log;
    const SelectorState selector;
    QEL_RoutingServiceStreamInfo **array = nullptr;
    int count = 0;
    const int attempts = failEachAllocationInTurn(
        [&] {
            // Reset before each attempt, so a null array and a count of 0 after a failure cannot
            // be hidden by values from an earlier attempt.
            array = nullptr;
            count = 0;
        },
        [&] {
            infos->read(infos->stream_reader_data, &array, &count, &selector.native());
            // Success means that both descriptions arrived; any other count is treated as a failed
            // attempt and must then be 0.
            return count == 2;
        },
        [&](int nth) {
            EXPECT_EQ(count, 0) << nth;
            EXPECT_EQ(array, nullptr) << nth;
            // Holds wherever the failure falls: before the C++ read lent anything neither counter
            // moves, after it both do.
            EXPECT_EQ(storage->info_reader->lent, storage->info_reader->returned) << nth;
        });
    // More than one attempt means that at least one allocation did fail; otherwise the checks
    // above would never have run.
    EXPECT_GT(attempts, 1);
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(array[0]->stream_name, "Square");
    EXPECT_STREQ(array[1]->stream_name, "Circle");
    infos->return_loan(infos->stream_reader_data, array, count);
    // The successful read was the one loan still out; its return makes the counters equal again.
    // They live in the information reader, so this comes before its delete.
    EXPECT_EQ(storage->info_reader->lent, storage->info_reader->returned);
    reader->delete_stream_info_reader(reader, infos);
    reader->delete_instance(reader);
}

// Covers the helpers the storages share: property text and its parsing, discovery names, format
// names, and the limits of the selector's time range.
TEST(StorageVocabulary, PropertiesFormatsAndSelectors) {
    PropertySet properties;
    add_to_properties(properties, domain_id_property_name(), 12);
    // A name already present keeps its first value: 12 stays and 99 is dropped.
    add_to_properties(properties, domain_id_property_name(), 99);
    // Parsing takes the leading number and ignores the rest, so "12abc" reads as 12, while "abc"
    // has no number to take and is an error.
    add_to_properties(properties, "text", std::string("12abc"));
    add_to_properties(properties, "word", std::string("abc"));
    // Above 2147483647, so the value survives only if it is written and parsed with 64 bits.
    add_to_properties(properties, start_timestamp_property_name(), 5000000000L);
    EXPECT_EQ(properties.at("qel.recording_service.domain_id"), "12");
    EXPECT_EQ(get_from_properties<int>(properties, "text"), 12);
    EXPECT_EQ(get_from_properties<long>(properties, "qel.recording_service.start_timestamp"),
              5000000000L);
    EXPECT_EQ(error_of<dds::core::Error>([&] { get_from_properties<int>(properties, "word"); }),
              "!parse value from property with name=word");
    // An absent name and a value that cannot be parsed give different messages, both as
    // dds::core::Error.
    EXPECT_EQ(error_of<dds::core::Error>([&] { get_from_properties<int>(properties, "none"); }),
              "!found property with name=none");
    EXPECT_TRUE(is_discovery_stream("DCPSSubscription"));
    // Not every name with the DCPS prefix counts as a discovery stream.
    EXPECT_FALSE(is_discovery_stream("DCPSTopic"));

    EXPECT_EQ(EStorageFormat::from_string_ignore_case("xcdr_auto"), EStorageFormat::XCDR_AUTO());
    EXPECT_EQ(error_of<dds::core::UnsupportedError>(
                  [] { EStorageFormat::from_string_ignore_case("DESERIALIZED"); }),
              "Unrecognized DB Format value, must be one of {XCDR,XCDR2,XCDR_AUTO,JSON_SQLITE}");

    // A default selector spans from 0 to the largest time, 2147483647 s and 999999999 ns, written
    // as one count of nanoseconds.
    const SelectorState selector;
    EXPECT_EQ(selector.max_samples(), 1024);
    EXPECT_EQ(selector.timestamp_range_start(), 0);
    EXPECT_EQ(selector.timestamp_range_end(), 2147483647999999999LL);
    // Minus 1.5 s has to come back unchanged. With a nanosecond part that is not negative it is -2
    // s plus 500000000 ns, so cutting the seconds toward zero would break it. The setter works on
    // a copy, as `selector` is const.
    EXPECT_EQ(SelectorState(selector).timestamp_range_end(-1500000000).timestamp_range_end(),
              -1500000000);
    // The end of an infinite time range (2^31 - 1 s and as many ns) lies beyond the largest
    // time: it saturates instead of wrapping to a time before 0.
    EXPECT_EQ(SelectorState().timestamp_range_end(2147483649147483646LL).timestamp_range_end(),
              2147483647999999999LL);
    // INT64_MIN nanoseconds is about -9223372037 s, far below what 32-bit seconds can hold, so the
    // start stops at INT32_MIN instead of wrapping.
    EXPECT_EQ(SelectorState().timestamp_range_start(INT64_MIN).time_range_start().sec, INT32_MIN);
    // A selector rebuilt from the C record of another compares equal to it, here for the default
    // values.
    EXPECT_TRUE(SelectorState(selector.native()) == selector);
}
