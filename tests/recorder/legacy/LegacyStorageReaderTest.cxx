// Generated older recordings read through the storage reader interface: the streams they
// announce and every sample of a stream, in timestamp order across tables and segments.
#include "LegacyShapes.hpp"

#include "LogCapture.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/legacy/LegacySQLiteStorageReader.hpp"
#include "recorder/storage/StorageProperties.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace qel::recording::legacy;
using namespace qel::recording::legacy::testing;
using qel::apputils::ServiceException;
using qel::recording::PropertySet;
using qel::recording::config::LegacyStorageProperty;
using qel::recording::config::SampleOrder;
using qel::recording::config::StorageProperty;
using qel::recording::storage::DataLosses;
using qel::recording::storage::SelectorState;
using qel::routing::StreamInfo;

// Property values are strings, so the bounds and the domain id are converted to text. The span
// runs from 0 to the largest signed 64-bit value, so no recorded timestamp falls outside it and
// any limit on a read comes from its selector alone. Callers that create a stream info reader
// leave the domain at 0, while those reading samples pass the domain id.
PropertySet range(int32_t domain_id = 0) {
    return {{qel::recording::start_timestamp_property_name(), "0"},
            {qel::recording::end_timestamp_property_name(), std::to_string(INT64_MAX)},
            {qel::recording::domain_id_property_name(), std::to_string(domain_id)}};
}

// Samples copied out of the loaned buffers, so they stay usable after the loan is returned. The
// vectors run in parallel: entry i of both belongs to the same sample.
struct Read {
    std::vector<int64_t> receptions;
    std::vector<Shape> shapes;
};

// Every sample of the stream in the domain, read in one call and given back.
Read read_all(LegacySQLiteStorageReader &reader, const StreamInfo &stream, int32_t domain_id,
              const SelectorState &selector = SelectorState()) {
    // The reader hands over a raw pointer that the caller owns; the unique_ptr deletes it when the
    // function returns, after the loan has been given back below.
    std::unique_ptr<qel::recording::storage::StorageStreamReader> streams(
        reader.create_stream_reader(stream, range(domain_id)));
    std::vector<void *> samples, infos;
    streams->read(samples, infos, selector);
    Read read;
    // samples and infos are filled in step, so one index serves both. The info must be cast back
    // from void * to DDS_SampleInfo before its fields can be read.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto &info = *static_cast<DDS_SampleInfo *>(infos[i]);
        // The seconds are widened to 64 bits before the multiplication, because three seconds in
        // nanoseconds would already overflow 32 bits. A sample stored at 5000000 ns comes back as
        // 0 s and 5000000 ns, which adds up to 5000000 again.
        read.receptions.push_back(int64_t{info.reception_timestamp.sec} * 1000000000 +
                                  info.reception_timestamp.nanosec);
        auto *sample = static_cast<DDS_DynamicData *>(samples[i]);
        // The getters' return codes are not checked. The zeroed shape and buffer make sure that a
        // getter that writes nothing leaves a defined value to compare instead of leftover stack
        // contents.
        Shape shape{};
        char color[64] = {};
        // Passing a non-null pointer with the buffer's size makes the getter copy the string into
        // the local array instead of allocating one, so nothing has to be freed here.
        char *text = color;
        DDS_UnsignedLong size = sizeof color;
        DDS_DynamicData_get_long(sample, &shape.id, "id", 0);
        DDS_DynamicData_get_string(sample, &text, &size, "color", 0);
        DDS_DynamicData_get_double(sample, &shape.x, "x", 0);
        // The std::string takes its own copy of the text, since the buffer ends with this pass of
        // the loop.
        shape.color = color;
        read.shapes.push_back(shape);
    }
    // From here the sample and info pointers must not be used any more. Returning the loan also
    // empties the vectors, which the next check confirms.
    streams->return_loan(samples, infos);
    EXPECT_TRUE(samples.empty());
    // The read had no limit on count or time, so one call has to exhaust the stream.
    EXPECT_TRUE(streams->finished());
    return read;
}

// The expected order: by reception time, ties to the table whose name sorts first.
Read expected(std::vector<RecordedShape> samples, const std::string &domain) {
    // The domain name is what follows the last '$': in "Shape$P1$A" that '$' is at index 8, and
    // the text from index 9 is "A". The vector was passed by value, so erasing and sorting leave
    // the caller's list alone.
    std::erase_if(samples, [&](const RecordedShape &s) {
        return s.table.substr(s.table.rfind('$') + 1) != domain;
    });
    // In SAMPLES the P2 row at 5000000 is listed before the P1 row of the same time, and the table
    // name puts P1 first. Two rows of one table with equal times would compare equal, and the
    // stable sort then keeps the order in which they were listed.
    std::stable_sort(samples.begin(), samples.end(), [](const auto &a, const auto &b) {
        return a.reception_ns != b.reception_ns ? a.reception_ns < b.reception_ns
                                                : a.table < b.table;
    });
    Read read;
    for (const RecordedShape &s : samples) {
        read.receptions.push_back(s.reception_ns);
        read.shapes.push_back(s.shape);
    }
    return read;
}

// Call this from a test body as a plain statement: the ASSERT inside returns from this helper
// alone, so the calling test goes on after a failure.
void expect_same(const Read &actual, const Read &wanted) {
    EXPECT_EQ(actual.receptions, wanted.receptions);
    // The loop below indexes both vectors up to the wanted size, so a difference in size must stop
    // the comparison before it reads past the end of the shorter one.
    ASSERT_EQ(actual.shapes.size(), wanted.shapes.size());
    for (std::size_t i = 0; i < wanted.shapes.size(); ++i) {
        EXPECT_EQ(actual.shapes[i].id, wanted.shapes[i].id) << i;
        EXPECT_EQ(actual.shapes[i].color, wanted.shapes[i].color) << i;
        // Exact comparison of doubles works because the recorded values, such as 1.5 and -2.25,
        // have an exact binary form and are stored without rounding. A new test value like 0.1 is
        // fine too, as long as it is not computed in two different ways.
        EXPECT_EQ(actual.shapes[i].x, wanted.shapes[i].x) << i;
    }
}

StorageProperty legacy(const std::string &path) {
    return StorageProperty().legacy_storage(LegacyStorageProperty().file_path(path));
}

// Samples of "Shape" in domains A and B over two segments; segment 1 was created first.
const std::vector<RecordedShape> SAMPLES = {
    {1, "Shape$P1$A", 1000000, {1, "RED", 1.5}}, {1, "Shape$P2$A", 2000000, {2, "BLUE", -2.25}},
    {1, "Shape$P1$B", 2500000, {9, "GREEN", 0}}, {0, "Shape$P2$A", 5000000, {2, "BLUE", 4}},
    {0, "Shape$P1$A", 5000000, {1, "RED", 3}},   {0, "Shape$P1$A", 7000000, {1, "ORANGE", 6.5}},
};

// The segment numbers run against their creation times, 200 for segment 0 and 100 for segment 1,
// and the samples of segment 1 are the older ones. Reading by segment number would return 5000000
// before 1000000, so the comparison with the sorted list also checks the segment order.
TEST(LegacyStorageReaderTest, A50RecordingGivesEveryStreamAndSample) {
    LegacyRecording recording;
    recording.add_segment(0, 200, {5, 0, 1});
    recording.add_segment(1, 100, {5, 0, 1});
    Recording500 writer(recording);
    writer.add_publication(1, "A", 7, 500000);
    writer.add_publication(1, "B", 8, 600000);
    writer.add_publication(1, "A", 7, 800000, 2); // a publication that went away
    // The form depends on the table name alone, so creating a table and adding its samples agree
    // on the layout. P2 is stored in columns, and P1 as raw serialized bytes in both domains.
    const auto form = [](const std::string &table) {
        return table.find("P2") != std::string::npos ? TableForm::DESERIALIZED
                                                     : TableForm::RAW_SERIALIZED;
    };
    // Both segments get all three tables, although SAMPLES has no row for "Shape$P1$B" in segment
    // 0. The reader therefore also has to pass over an empty table there.
    for (int segment : {0, 1})
        for (const char *table : {"Shape$P1$A", "Shape$P2$A", "Shape$P1$B"})
            writer.add_table(segment, table, form(table));
    for (const RecordedShape &sample : SAMPLES)
        writer.add_sample(sample, form(sample.table));

    DataLosses losses;

    // The path names segment 0, yet the publications and half of the samples are in segment 1. The
    // reader has to find the other segment of the recording from this one path.
    LegacySQLiteStorageReader reader(legacy(recording.segment(0)), SampleOrder::RECEPTION_TIMESTAMP,
                                     losses);
    std::unique_ptr<qel::recording::storage::StorageStreamInfoReader> infos(
        reader.create_stream_info_reader(range()));
    // The start is the time of the earliest publication, 500000, and not that of the first sample
    // at 1000000. The stop is the time of the last sample, 7000000.
    EXPECT_EQ(infos->service_start_time(), 500000);
    EXPECT_EQ(infos->service_stop_time(), 7000000);
    // Discovered up to a time, then the rest.
    std::vector<StreamInfo *> streams;
    // The first publication is at 500000, so a read that ends at 400000 finds nothing. It must not
    // use up the later ones, which the next read still has to deliver.
    infos->read(
        streams,
        SelectorState().sample_state(DDS_NOT_READ_SAMPLE_STATE).timestamp_range_end(400000));
    EXPECT_TRUE(streams.empty());
    infos->read(streams, SelectorState().sample_state(DDS_NOT_READ_SAMPLE_STATE));
    // Three publications were added but two streams are announced: the one at 800000 describes a
    // publication that went away and adds no stream. The count is asserted because streams[0] is
    // used next.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]->stream_name(), "Shape");
    EXPECT_EQ(streams[0]->type_info().type_name(), "Shape");
    // The type representation is handed out as an untyped pointer. It is checked for null before
    // DDS_TypeCode_equal follows it, and then compared by content with a freshly built type code.
    auto *type = static_cast<const DDS_TypeCode *>(streams[0]->type_info().type_representation());
    qel::xtypes::testing::TypeCodeHandle shape = shape_type();
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(DDS_TypeCode_equal(type, shape.get(), nullptr));
    EXPECT_TRUE(infos->finished());

    // This refers to an object on loan, so the reads below have to come before
    // return_loan(streams) at the end of the test. The same stream info serves both domains, as
    // the domain is chosen by the properties of each stream reader.
    const StreamInfo &stream = *streams[0];
    expect_same(read_all(reader, stream, 7), expected(SAMPLES, "A"));
    expect_same(read_all(reader, stream, 8), expected(SAMPLES, "B"));
    // The publications give domain ids 7 and 8 only. For a domain without tables, creating the
    // reader already throws, instead of giving a reader that finds no samples.
    EXPECT_THROW(reader.create_stream_reader(stream, range(9)), ServiceException);
    infos->return_loan(streams);
}

TEST(LegacyStorageReaderTest, A51PlusRecordingReadsEveryTableForm) {
    LegacyRecording recording;
    recording.add_segment(0, 100, {5, 3, 0});
    recording.add_segment(1, 200, {5, 3, 0});
    Recording51Plus writer(recording);
    writer.add_publication(0, "A", 7, 500000);
    const auto form = [](const std::string &table) {
        // P2 is checked first, then P3; any other name, here P1, falls through to the form with a
        // header. One stream is thus spread over three storage forms that must decode to the same
        // type.
        if (table.find("P2") != std::string::npos)
            return TableForm::DESERIALIZED;
        return table.find("P3") != std::string::npos ? TableForm::RAW_SERIALIZED
                                                     : TableForm::SERIALIZED_WITH_HEADER;
    };
    const std::vector<RecordedShape> samples = {
        {0, "Shape$P1$A", 1000, {1, "RED", 1.5}},   {0, "Shape$P2$A", 1500, {2, "BLUE", 2}},
        {0, "Shape$P3$A", 1500, {3, "CYAN", 3}},    {1, "Shape$P1$A", 900000, {1, "RED", 9}},
        {1, "Shape$P3$A", 800000, {3, "CYAN", -1}}, {1, "Shape$P2$A", 2000, {2, "TEAL", 0.5}},
    };
    // Creation and insertion both go through form(), so a row is never written in a layout its
    // table was not created for.
    for (int segment : {0, 1})
        for (const char *table : {"Shape$P1$A", "Shape$P2$A", "Shape$P3$A"})
            writer.add_table(segment, table, form(table));
    for (const RecordedShape &sample : samples)
        writer.add_sample(sample, form(sample.table), 7);

    DataLosses losses;

    // This time the path is that of the later segment, and the samples of segment 0 must still be
    // found and come first.
    LegacySQLiteStorageReader reader(legacy(recording.segment(1)), SampleOrder::RECEPTION_TIMESTAMP,
                                     losses);
    std::unique_ptr<qel::recording::storage::StorageStreamInfoReader> infos(
        reader.create_stream_info_reader(range()));
    std::vector<StreamInfo *> streams;
    infos->read(streams, SelectorState());
    // One publication gives one stream, even though its samples are spread over three tables in
    // each of two segments.
    ASSERT_EQ(streams.size(), 1u);

    // The tables are merged by timestamp; each reads its rows segment after segment.
    Read read = read_all(reader, *streams[0], 7);
    // The stream info was needed by read_all just above, so its loan can be returned only now. The
    // samples in read are copies and do not depend on it.
    infos->return_loan(streams);
    EXPECT_EQ(read.shapes.size(), samples.size());
    // The wanted times are 1000, 1500, 1500, 2000, 800000 and 900000. At 1500 the P2 row precedes
    // the P3 row by table name, and 2000 to 900000 come from segment 1 in an order unlike the one
    // in which they were listed.
    expect_same(read, expected(samples, "A"));
}

// A replay reads one sample ahead, then the samples due by its clock: reads bounded by a
// maximum or by a time take rows from the table with the earliest one and leave the rest unread.
TEST(LegacyStorageReaderTest, BoundedReadsAcrossTablesLoseNoSample) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 3, 0});
    recording.add_segment(1, 2, {5, 3, 0});
    Recording51Plus writer(recording);
    writer.add_publication(0, "A", 5, 10);
    for (int segment : {0, 1}) {
        writer.add_table(segment, "Shape$P1$A", TableForm::SERIALIZED_WITH_HEADER);
        writer.add_table(segment, "Shape$P2$A", TableForm::DESERIALIZED);
    }
    // P1 has rows at 1000 and 4000, one in each segment, and P2 has rows at 2000, 3000 and 4000.
    // The next row due therefore switches between the tables and also crosses the segment border,
    // with a tie at the end.
    const std::vector<RecordedShape> samples = {
        {0, "Shape$P1$A", 1000, {1, "RED", 1}},  {0, "Shape$P2$A", 2000, {2, "BLUE", 2}},
        {0, "Shape$P2$A", 3000, {2, "TEAL", 3}}, {1, "Shape$P1$A", 4000, {1, "GREEN", 4}},
        {1, "Shape$P2$A", 4000, {2, "CYAN", 5}},
    };
    for (const RecordedShape &sample : samples)
        writer.add_sample(sample,
                          sample.table == "Shape$P1$A" ? TableForm::SERIALIZED_WITH_HEADER
                                                       : TableForm::DESERIALIZED,
                          5);
    DataLosses losses;
    LegacySQLiteStorageReader reader(legacy(recording.segment(0)), SampleOrder::RECEPTION_TIMESTAMP,
                                     losses);
    // No stream info reader is used here, so the type is attached to the stream by hand. The
    // handle is declared before the stream reader and is therefore destroyed after it.
    qel::xtypes::testing::TypeCodeHandle type = shape_type();
    StreamInfo stream("Shape", "Shape");
    stream.type_info().type_representation(type.get());
    std::unique_ptr<qel::recording::storage::StorageStreamReader> streams(
        reader.create_stream_reader(stream, range(5)));

    std::vector<int64_t> receptions;
    // Each call reads with one selector, appends the reception times to the shared list and
    // returns the loan, so the next call starts without one outstanding.
    const auto read = [&](const SelectorState &selector) {
        std::vector<void *> samples, infos;
        streams->read(samples, infos, selector);
        for (void *info : infos) {
            const DDS_Time_t &time = static_cast<DDS_SampleInfo *>(info)->reception_timestamp;
            receptions.push_back(int64_t{time.sec} * 1000000000 + time.nanosec);
        }
        // The count is taken first because return_loan empties the vectors.
        const std::size_t count = samples.size();
        streams->return_loan(samples, infos);
        return count;
    };
    // The first read takes 1000 from P1. The one ending at 2500 takes 2000 from P2 and leaves 3000
    // unread. The next, limited to two, takes 3000 from P2 and 4000 from P1, and the last gets the
    // remaining 4000 from P2. A row fetched ahead but not delivered must be kept for the next
    // call, or the counts would fall short.
    EXPECT_EQ(read(SelectorState().max_samples(1)), 1u);
    EXPECT_EQ(read(SelectorState().timestamp_range_end(2500)), 1u);
    EXPECT_EQ(read(SelectorState().max_samples(2)), 2u);
    EXPECT_EQ(read(SelectorState()), 1u);
    EXPECT_TRUE(streams->finished());
    EXPECT_EQ(receptions, (std::vector<int64_t>{1000, 2000, 3000, 4000, 4000}));
}

// Reading goes forward only: a selector with a start time is refused, and the one way back shown
// here is reset(), which returns to the first sample.
TEST(LegacyStorageReaderTest, JumpsAreRefusedAndAResetReadsAgain) {
    LegacyRecording recording;
    // A recorder that stored the samples with their header.
    recording.add_segment(0, 1, {5, 3, 0});
    Recording51Plus writer(recording);
    writer.add_publication(0, "A", 3, 10);
    writer.add_table(0, "Shape$P1$A", TableForm::SERIALIZED_WITH_HEADER);
    for (int i = 0; i < 3; ++i)
        writer.add_sample({0, "Shape$P1$A", 1000 * (i + 1), {i, "RED", 1.0 * i}},
                          TableForm::SERIALIZED_WITH_HEADER, 3);
    DataLosses losses;
    LegacySQLiteStorageReader reader(legacy(recording.segment(0)), SampleOrder::RECEPTION_TIMESTAMP,
                                     losses);
    const StreamInfo stream("Shape", "Shape");
    qel::xtypes::testing::TypeCodeHandle type = shape_type();
    // The type is set on a copy, since the stream above is const.
    StreamInfo typed = stream;
    typed.type_info().type_representation(type.get());
    std::unique_ptr<qel::recording::storage::StorageStreamReader> streams(
        reader.create_stream_reader(typed, range(3)));
    std::vector<void *> samples, infos;
    // The start time of 1 lies before the first sample at 1000, so nothing would be skipped, and
    // the read is refused all the same. The reads that follow show that the refusal moved nothing:
    // they still find all three samples.
    EXPECT_THROW(streams->read(samples, infos, SelectorState().timestamp_range_start(1)),
                 ServiceException);
    streams->read(samples, infos, SelectorState().max_samples(2));
    EXPECT_EQ(samples.size(), 2u);
    streams->return_loan(samples, infos);
    streams->read(samples, infos, SelectorState());
    EXPECT_EQ(samples.size(), 1u);
    streams->return_loan(samples, infos);
    EXPECT_TRUE(streams->finished());
    // The loan was returned before the reset. Afterwards the reader is no longer finished, and one
    // read delivers all three samples again, including those already read.
    streams->reset();
    EXPECT_FALSE(streams->finished());
    streams->read(samples, infos, SelectorState());
    EXPECT_EQ(samples.size(), 3u);
    streams->return_loan(samples, infos);
}

// A stream reader of the typed stream "Shape" (or `topic`) in the domain.
std::unique_ptr<qel::recording::storage::StorageStreamReader>
shape_reader(LegacySQLiteStorageReader &reader, int32_t domain_id,
             const std::string &topic = "Shape") {
    // The type code is built on the first call and lives until the program ends, so the readers
    // returned from here cannot outlive it.
    static qel::xtypes::testing::TypeCodeHandle type = shape_type();
    StreamInfo stream(topic, "Shape");
    stream.type_info().type_representation(type.get());
    return std::unique_ptr<qel::recording::storage::StorageStreamReader>(
        reader.create_stream_reader(stream, range(domain_id)));
}

TEST(LegacyStorageReaderTest, ASecondReadBeforeTheLoanIsReturnedIsRefused) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 3, 0});
    Recording51Plus writer(recording);
    writer.add_publication(0, "A", 3, 10);
    writer.add_table(0, "Shape$P1$A", TableForm::SERIALIZED_WITH_HEADER);
    for (int i = 0; i < 3; ++i)
        writer.add_sample({0, "Shape$P1$A", 1000 * (i + 1), {i, "RED", 1.0 * i}},
                          TableForm::SERIALIZED_WITH_HEADER, 3);
    DataLosses losses;
    LegacySQLiteStorageReader reader(legacy(recording.segment(0)), SampleOrder::RECEPTION_TIMESTAMP,
                                     losses);
    auto streams = shape_reader(reader, 3);
    std::vector<void *> samples, infos, more, more_infos;
    // One of the three samples is now on loan, and the loan stays open across the next read on
    // purpose.
    streams->read(samples, infos, SelectorState().max_samples(1));
    ASSERT_EQ(samples.size(), 1u);
    // Separate vectors are passed so that the refused call cannot disturb the pointers still on
    // loan, which are needed to return them.
    EXPECT_THROW(streams->read(more, more_infos, SelectorState()),
                 dds::core::PreconditionNotMetError);
    EXPECT_TRUE(more.empty());
    streams->return_loan(samples, infos);
    // The refused read consumed nothing.
    streams->read(samples, infos, SelectorState());
    EXPECT_EQ(samples.size(), 2u);
    streams->return_loan(samples, infos);
    EXPECT_TRUE(streams->finished());
}

// A 5.2.3 recording: "BigSq" is stored raw, "Sq" with the header; the log entry of one table
// holds the other's name.
TEST(LegacyStorageReaderTest, EachTableKeepsItsOwnRawFlag) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 2, 3});
    Recording51Plus writer(recording);
    writer.add_publication(0, "A", 6, 10);
    writer.add_table(0, "BigSq$P1$A", TableForm::RAW_SERIALIZED);
    writer.add_table(0, "Sq$P1$A", TableForm::SERIALIZED_WITH_HEADER);
    // "BigSq$P1$A" ends in "Sq$P1$A", so a search for the bare name of the Sq table would also hit
    // an entry for BigSq. The flag has to come from the entry that names exactly this table, here
    // #Raw=0.
    recording.run(recording.segment_name(0),
                  "INSERT INTO QELLog VALUES ('TABLE_CREATE: Sq$P1$A #Raw=0', 1)");
    // The two shapes differ in id and x, so samples taken from the wrong table would show. A
    // mixed-up flag would show as well, because decoding would then start four bytes off, at the
    // wrong side of the header.
    const Shape big{1, "RED", 1.5}, small{2, "BLUE", -3};
    writer.add_sample({0, "BigSq$P1$A", 1000, big}, TableForm::RAW_SERIALIZED, 6);
    writer.add_sample({0, "Sq$P1$A", 2000, small}, TableForm::SERIALIZED_WITH_HEADER, 6);
    DataLosses losses;
    LegacySQLiteStorageReader reader(legacy(recording.segment(0)), SampleOrder::RECEPTION_TIMESTAMP,
                                     losses);
    for (const auto &[topic, shape] : {std::pair{"BigSq", big}, std::pair{"Sq", small}}) {
        SCOPED_TRACE(topic);
        auto streams = shape_reader(reader, 6, topic);
        std::vector<void *> samples, infos;
        streams->read(samples, infos, SelectorState());
        ASSERT_EQ(samples.size(), 1u);
        auto *sample = static_cast<DDS_DynamicData *>(samples[0]);
        DDS_Long id = 0;
        DDS_Double x = 0;
        DDS_DynamicData_get_long(sample, &id, "id", 0);
        DDS_DynamicData_get_double(sample, &x, "x", 0);
        EXPECT_EQ(id, shape.id);
        EXPECT_EQ(x, shape.x);
        streams->return_loan(samples, infos);
    }
}

// Rows whose stored sample is missing or does not decode are skipped, with one warning for the
// table; rows without valid data still come through.
TEST(LegacyStorageReaderTest, UndecodableSamplesAreSkipped) {
    // Both raw layouts run through the same damage: version 5.1.0 stores the bytes without a
    // header, and 5.3.0 with one.
    for (bool with_header : {false, true}) {
        SCOPED_TRACE(with_header);
        LegacyRecording recording;
        recording.add_segment(0, 1, {5, with_header ? 3 : 1, 0});
        Recording51Plus writer(recording);
        writer.add_publication(0, "A", 2, 10);
        writer.add_table(0, "Shape$P1$A",
                         with_header ? TableForm::SERIALIZED_WITH_HEADER
                                     : TableForm::RAW_SERIALIZED);
        const Shape red{1, "RED", 1.5};
        const std::vector<uint8_t> good = stored_cdr(red, with_header);
        // The string's length at 4 and its text at 8, after the header when there is one.
        const std::size_t at = with_header ? 4 : 0;
        // Each change is applied to a fresh copy of the good bytes, so a row has exactly one
        // defect.
        const auto damaged = [&](auto change) {
            std::vector<uint8_t> bytes = good;
            change(bytes);
            return bytes;
        };
        // The cut removes half of the 8-byte x at the end. Setting the second length byte to 0x10
        // turns the length 4 into 4100 or more, in either byte order. Byte 11 is the terminator
        // after "RED" at 8 to 10. The empty row stands for a missing sample. Four bad rows thus
        // lie between two good ones.
        const std::vector<std::vector<uint8_t>> rows = {
            good,
            damaged([](auto &b) { b.resize(b.size() - 4); }),
            damaged([&](auto &b) { b[at + 5] = 0x10; }), // length past the end
            damaged([&](auto &b) { b[at + 11] = 'X'; }), // no NUL
            {},
            good,
        };
        // Row i is stored at 1000 * (i + 1), so the two good rows, 0 and 5, are at 1000 and 6000.
        for (std::size_t i = 0; i < rows.size(); ++i)
            writer.add_stored({0, "Shape$P1$A", 1000 * int64_t(i + 1), red}, 2, rows[i]);
        // This row has no stored bytes either, but it is marked as having no valid data. That mark
        // is what separates it from the empty row above, which counts as lost.
        writer.add_stored({0, "Shape$P1$A", 9000, red}, 2, {}, false);

        DataLosses losses;

        LegacySQLiteStorageReader reader(legacy(recording.segment(0)),
                                         SampleOrder::RECEPTION_TIMESTAMP, losses);
        qel::testing::LogCapture log;
        std::vector<int64_t> receptions;
        {
            // The block destroys the stream reader before the log and the losses are checked, so
            // whatever it reports while closing is included.
            auto streams = shape_reader(reader, 2);
            std::vector<void *> samples, infos;
            streams->read(samples, infos, SelectorState());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const auto &info = *static_cast<DDS_SampleInfo *>(infos[i]);
                receptions.push_back(info.reception_timestamp.sec * 1000000000LL +
                                     info.reception_timestamp.nanosec);
                // The reception time has been noted by now, so a sample without valid data is
                // counted, but it has no x to compare.
                if (!info.valid_data)
                    continue;
                DDS_Double x = 0;
                DDS_DynamicData_get_double(static_cast<DDS_DynamicData *>(samples[i]), &x, "x", 0);
                EXPECT_EQ(x, red.x) << i;
            }
            streams->return_loan(samples, infos);
        }
        EXPECT_EQ(receptions, (std::vector<int64_t>{1000, 6000, 9000}));
        const std::vector<std::string> lines = log.lines();
        // Four rows are skipped but a single line may say so, which keeps a badly damaged table
        // from flooding the log.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) {
                                    return line.find("does not decode") != std::string::npos;
                                }),
                  1)
            << log.text();
        // The number of skipped rows is reported through the DataLosses object that was passed to
        // the reader. It covers the three damaged rows and the empty one, but not the row at 9000.
        EXPECT_EQ(losses.summary(), "data lost: 4 rows of table [Shape$P1$A] skipped: the "
                                    "stored sample does not decode as the stream's type");
    }
}

} // namespace
