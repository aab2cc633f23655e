/*
 * Checks how recorded samples become rows of SQLite tables and come back out of them. The stream
 * tests share one fixture: a table is created from a field provider, a batch of samples and their
 * informations is bound to it, and plain SQL or a replaying provider reads the rows back. Long or
 * repetitive batches are also compared with the same rows stored one per batch, so the single-row
 * path serves as the reference. Further tests cover refused batches, rollovers, awkward names and
 * the two discovery tables, which take their rows through an insert iterator inside a transaction.
 */
#include "RecordingDirectory.hpp"
#include "ShapeBatch.hpp"

#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "osapi/Heap.h"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/sqlite/RowValues.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"

#include "ErrorText.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using qel::apputils::SQLiteConnection;
using qel::recording::config::OverwritePolicyKind;
using qel::recording::config::SqliteOutputFileSetProperty;
using qel::recording::sqlite::OutputSQLiteUserDataFileSet;
using qel::recording::sqlite::SQLiteTable;
using qel::recording::testing::RecordingDirectory;
using namespace qel::recording::testing;
using namespace qel::recording::storage;
using namespace qel::xtypes::testing;
using qel::testing::error_of;

namespace {

// Gives each test a directory and a file set of its own, so a table name such as Square@0 can be
// used again in the next test without meeting old rows.
class StreamTables : public ::testing::Test {
protected:
    // The file set learns its directory here, before a test creates its first table in it.
    void SetUp() override { files_.database_path(dir_.path()); }

    // Asks for the file name at each call, so the query goes to the file that is current at that
    // moment. The rows are read through the directory helper and not through the table under test.
    std::vector<std::string> column(const std::string &query) {
        return dir_.column(files_.current_filename(), query);
    }

    // Every column of every row of a table, as SQL literals, in the order of insertion.
    std::vector<std::string> rows(const FieldProvider &provider, const std::string &table) {
        // For fields a and b this builds quote("a") || ',' || quote("b"), give or take the
        // identifier quoting. quote() turns NULL into the text NULL and a blob into X'..'; without
        // it one NULL column would make the whole concatenation NULL and hide the other values of
        // the row.
        std::string values;
        for (const FieldModelPtr &field : provider.fields()) {
            values += (values.empty() ? "quote(" : " || ',' || quote(") +
                      qel::apputils::sql_identifier(field->name()) + ")";
        }
        return column("SELECT " + values + " FROM " + qel::apputils::sql_identifier(table) +
                      " ORDER BY rowid");
    }

    // Members are destroyed in reverse order, so files_ goes before the directory it writes to.
    // Keep dir_ declared first.
    RecordingDirectory dir_;
    ShapeType type_;
    OutputSQLiteUserDataFileSet files_{SqliteOutputFileSetProperty{},
                                       OverwritePolicyKind::OVERWRITE};
};

// The exact text SQLite keeps for a CDR stream table: 28 columns, whose order is part of the
// expectation. The sample column is the seventh, which is why other tests reach it as fields()[6].
const char *const GOLDEN_CREATE =
    "CREATE TABLE [Square@0] (\"SampleInfo_reception_timestamp\" INTEGER,"
    "\"SampleInfo_source_timestamp\" INTEGER,\"SampleInfo_valid_data\" INTEGER,"
    "\"SampleInfo_instance_state\" INTEGER,\"SampleInfo_instance_handle\" BLOB,"
    "\"SampleInfo_instance_handle_valid\" INTEGER,\"qel_cdr_sample\" BLOB,"
    "\"SampleInfo_sample_state\" INTEGER,\"SampleInfo_view_state\" INTEGER,"
    "\"SampleInfo_publication_handle\" BLOB,\"SampleInfo_disposed_generation_count\" INTEGER,"
    "\"SampleInfo_no_writers_generation_count\" INTEGER,\"SampleInfo_sample_rank\" INTEGER,"
    "\"SampleInfo_generation_rank\" INTEGER,\"SampleInfo_absolute_generation_rank\" INTEGER,"
    "\"SampleInfo_publication_sequence_number\" INTEGER,"
    "\"SampleInfo_reception_sequence_number\" INTEGER,"
    "\"SampleInfo_publication_virtual_guid\" BLOB,"
    "\"SampleInfo_publication_virtual_sequence_number\" INTEGER,"
    "\"SampleInfo_original_publication_virtual_guid\" BLOB,"
    "\"SampleInfo_original_publication_virtual_sequence_number\" INTEGER,"
    "\"SampleInfo_related_original_publication_virtual_guid\" BLOB,"
    "\"SampleInfo_related_original_publication_virtual_sequence_number\" INTEGER,"
    "\"SampleInfo_flag\" INTEGER,\"SampleInfo_source_guid\" BLOB,"
    "\"SampleInfo_related_source_guid\" BLOB,\"SampleInfo_related_subscription_guid\" BLOB,"
    "\"SampleInfo_topic_query_guid\" BLOB)";

// The sample column of each stored row, read back through a replaying provider.
std::vector<Sample> read_back(SQLiteConnection &connection, const std::string &table,
                              const FieldProvider &provider, const DDS_TypeCode *type,
                              std::vector<DDS_SampleInfo> &infos) {
    // Samples and informations are appended side by side. infos is not cleared here, so the caller
    // must pass it empty for infos[i] to belong to the returned samples[i].
    std::vector<Sample> samples;
    for (auto row = connection.begin("SELECT * FROM " + qel::apputils::sql_identifier(table) +
                                         " ORDER BY RowID",
                                     true, true);
         !row.at_end(); ++row) {
        // A dispose gets a sample object too, though its sample column is NULL. The result
        // therefore has one entry per row, and indexes match the row order.
        samples.push_back(newSample(type));
        infos.emplace_back();
        DDS_SampleInfo_initialize(&infos.back());
        // The provider's fields drive the conversion: values of the row go either into the
        // information or into the sample just added. Both must exist and be initialized before
        // this call.
        qel::recording::sqlite::set_row_values(provider.fields(), row, infos.back(),
                                               samples.back().get(),
                                               qel::recording::sqlite::CellTypes::CHECKED);
    }
    return samples;
}

} // namespace

// Compares the schema as a whole, but the INSERT texts only at their start and end, where the
// column order and the number of placeholders show.
TEST_F(StreamTables, NewTableHasTheGoldenCreateStatementAndInsertTexts) {
    auto table = files_.create_table("Square@0", type_.provider(EStorageFormat::XCDR_AUTO()));
    EXPECT_EQ(column("SELECT sql FROM sqlite_master WHERE name = 'Square@0'"),
              std::vector<std::string>{GOLDEN_CREATE});
    // sqlite3_sql gives the text the statement was prepared from, with its placeholders and not
    // the bound values.
    const std::string insert = sqlite3_sql(table->insert_statement().get());
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(insert.rfind("INSERT INTO [Square@0] (\"SampleInfo_reception_timestamp\","
                           "\"SampleInfo_source_timestamp\",",
                           0),
              0u)
        << insert;
    EXPECT_NE(insert.find(",\"SampleInfo_topic_query_guid\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                          "?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              std::string::npos)
        << insert;
    // In the JSON format the seventh placeholder, that of the sample column, is wrapped as
    // json(?). The other 27 are bound plainly, as in the CDR format.
    auto json = files_.create_table("Json@0", type_.provider(EStorageFormat::JSON_SQLITE()));
    const std::string json_insert = sqlite3_sql(json->insert_statement().get());
    EXPECT_NE(json_insert.find(") VALUES (?,?,?,?,?,?,json(?),?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                               "?,?,?)"),
              std::string::npos)
        << json_insert;
}

// Goes through the cases of a table that is already there: same columns, one more, another order,
// and too few.
TEST_F(StreamTables, ExistingTableIsReusedOnlyWhenItHasEveryColumn) {
    const FieldProviderPtr provider = type_.provider(EStorageFormat::XCDR_AUTO());
    Batch batch(type_, {{10, true}});
    // The batch entry {10, true} is a valid sample received at second 10, which the table stores
    // in nanoseconds as 10000000000.
    files_.bind_samples(*files_.create_table("Square@0", provider), batch.samples,
                        batch.info_pointers);
    // The same columns, and an extra one, are fine; the rows already there stay, and new rows
    // go into the columns of their names.
    files_.create_table("Square@0", provider);
    // The provider has no field named extra. The INSERT lists its columns by name, so the new
    // column is simply left NULL.
    files_.connection().exec("ALTER TABLE [Square@0] ADD COLUMN extra INTEGER");
    Batch more(type_, {{20, true}});
    files_.bind_samples(*files_.create_table("Square@0", provider), more.samples,
                        more.info_pointers);
    EXPECT_EQ(column("SELECT SampleInfo_reception_timestamp FROM [Square@0] ORDER BY RowID"),
              (std::vector<std::string>{"10000000000", "20000000000"}));
    // Columns in another order still get their own values.
    files_.connection().exec(std::string("CREATE TABLE [Reordered@0] AS SELECT extra, "
                                         "SampleInfo_source_timestamp, * FROM [Square@0] "
                                         "WHERE 0"));
    // The table was made with WHERE 0, which copies columns and no rows. It starts with extra and
    // the source timestamp, so an insert by position would put the reception timestamp of 20 s
    // into extra; by name it lands in its own column.
    files_.bind_samples(*files_.create_table("Reordered@0", provider), more.samples,
                        more.info_pointers);
    EXPECT_EQ(column("SELECT SampleInfo_reception_timestamp FROM [Reordered@0]"),
              std::vector<std::string>{"20000000000"});

    // One matching column is not enough: the rest of the provider's columns are absent, so
    // creation has to fail instead of adding them or dropping the table.
    files_.connection().exec("CREATE TABLE [Other@0] (SampleInfo_reception_timestamp INTEGER)");
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { files_.create_table("Other@0", provider); }),
              "SQLiteTable:Existing table columns do not match expected columns");
}

// Stores two valid samples and a dispose in each format, then checks the round trip through a
// provider and the raw columns through SQL.
TEST_F(StreamTables, SamplesComeBackEqualInEveryStorageFormat) {
    for (const auto &format : {EStorageFormat::XCDR(), EStorageFormat::XCDR2(),
                               EStorageFormat::XCDR_AUTO(), EStorageFormat::JSON_SQLITE()}) {
        // The format is part of the table name, as in Square_JSON_SQLITE@0, because all four
        // tables live in the same file.
        const std::string name = "Square_" + format.enum_value() + "@0";
        const FieldProviderPtr provider = type_.provider(format);
        auto table = files_.create_table(name, provider);
        Batch batch(type_, {{10, true}, {11, true}, {12, false}});
        files_.bind_samples(*table, batch.samples, batch.info_pointers);

        std::vector<DDS_SampleInfo> infos;
        // Reading uses a second provider, so nothing the writing provider may still hold from
        // binding can stand in for a value missing in the table.
        const FieldProviderPtr reader = type_.provider(format);
        std::vector<Sample> back =
            read_back(files_.connection(), name, *reader, type_.shape.get(), infos);
        // An assertion and not an expectation, since the lines below index back and infos up to 2.
        ASSERT_EQ(back.size(), 3u) << name;
        // Stops before the third row: it is the dispose, which has no stored sample to compare
        // with.
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(DDS_DynamicData_equal(batch.samples[i], back[i].get())) << name;
            EXPECT_EQ(infos[i].reception_timestamp.sec, batch.infos[i].reception_timestamp.sec);
        }
        // The dispose keeps its sample information and has no sample.
        const std::string sample_column = provider->fields()[6]->name();
        // Two columns are selected but one string is expected, the result of IS NULL. The instance
        // state therefore gets a query of its own below.
        EXPECT_EQ(column("SELECT " + sample_column + " IS NULL, SampleInfo_instance_state FROM [" +
                         name + "] WHERE SampleInfo_valid_data = 0"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(column("SELECT SampleInfo_instance_state FROM [" + name +
                         "] WHERE SampleInfo_valid_data = 0"),
                  std::vector<std::string>{std::to_string(DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE)});
        EXPECT_EQ(infos[2].valid_data, 0);
    }
    // JSON is stored as SQLite's json() gives it: minified.
    const std::vector<std::string> json =
        column("SELECT qel_json_sample FROM [Square_JSON_SQLITE@0]"
               " WHERE SampleInfo_valid_data = 1");
    // The dispose is left out by the WHERE clause, which leaves two texts. Its sample column is
    // NULL and would give no JSON to look at.
    ASSERT_EQ(json.size(), 2u);
    for (const std::string &text : json) {
        // This looks through the whole text, string values included. It holds as long as the
        // filled samples have no space or line break in their own strings.
        EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
        EXPECT_EQ(text.front(), '{') << text;
    }
}

// The handle and GUID columns of a row are bound together before it is inserted: each must
// keep its own bytes, row after row.
TEST_F(StreamTables, EveryBlobColumnKeepsItsOwnBytes) {
    auto table = files_.create_table("Square@0", type_.provider(EStorageFormat::XCDR_AUTO()));
    Batch batch(type_, {{10, true}, {11, true}, {12, false}});
    // The third row is a dispose, and its handles and GUIDs are checked as well: they belong to
    // the information, not to the sample.
    for (std::size_t row = 0; row < batch.infos.size(); ++row) {
        DDS_SampleInfo &info = batch.infos[row];
        const auto fill = [row](DDS_Octet *bytes, int column) {
            for (int i = 0; i < 16; ++i) {
                // The high hex digit is the row and the low one the column: row 2, column 5 gives
                // 2 * 16 + 5 = 37, or 25 in hex. A blob found in the wrong row or column can thus
                // be traced to where it came from.
                bytes[i] = static_cast<DDS_Octet>(row * 16 + static_cast<std::size_t>(column));
            }
        };
        // The numbers 1 to 5 must follow the order in which the query at the end selects these
        // columns, since the expected lines are built by counting.
        fill(info.instance_handle.keyHash.value, 1);
        fill(info.publication_handle.keyHash.value, 2);
        fill(info.source_guid.value, 3);
        fill(info.related_subscription_guid.value, 4);
        fill(info.topic_query_guid.value, 5);
    }
    files_.bind_samples(*table, batch.samples, batch.info_pointers);
    std::vector<std::string> expected;
    for (std::size_t row = 0; row < batch.infos.size(); ++row) {
        std::string line;
        for (int column = 1; column <= 5; ++column) {
            char octet[3];
            // Two digits and the terminator fill the three characters, which is enough while the
            // value stays below 256. Upper case is needed because SQLite's hex() gives upper case.
            std::snprintf(octet, sizeof octet, "%02X", static_cast<unsigned>(row * 16 + column));
            for (int i = 0; i < 16; ++i) {
                line += octet;
            }
            // Builds the same layout as the query: five runs of 32 digits with a blank between
            // them and none after the last. For row 1 the second run is 12 repeated sixteen times.
            line += column < 5 ? " " : "";
        }
        expected.push_back(line);
    }
    EXPECT_EQ(column("SELECT hex(SampleInfo_instance_handle) || ' ' || "
                     "hex(SampleInfo_publication_handle) || ' ' || hex(SampleInfo_source_guid) || "
                     "' ' || hex(SampleInfo_related_subscription_guid) || ' ' || "
                     "hex(SampleInfo_topic_query_guid) FROM [Square@0] ORDER BY rowid"),
              expected);
}

// Checks that a batch is stored as a unit, and that the same table object can be used again after
// a failure.
TEST_F(StreamTables, FailingBatchLeavesNoRowAndTheNextOneGoesIn) {
    auto table = files_.create_table("Square@0", type_.provider(EStorageFormat::XCDR_AUTO()));
    // The third row of the batch is refused by the file.
    files_.connection().exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON [Square@0] WHEN "
        "NEW.SampleInfo_reception_timestamp = 13000000000 BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");
    // Rows 11 and 12 are accepted before 13 is refused. RAISE(ABORT) undoes just the statement it
    // stops, so the count of 0 below shows that the earlier rows went with a rollback of the
    // batch.
    Batch failing(type_, {{11, true}, {12, true}, {13, true}});
    const std::string text = error_of<qel::apputils::ServiceException>(
        [&] { files_.bind_samples(*table, failing.samples, failing.info_pointers); });
    // Tests the beginning of the message alone; what follows the SQLite text is left open.
    EXPECT_EQ(text.rfind("bind_samples:SQLite error: refused", 0), 0u) << text;
    EXPECT_EQ(column("SELECT COUNT(*) FROM [Square@0]"), std::vector<std::string>{"0"});

    // The trigger is still in place, but it fires for second 13 only. These rows go through the
    // same table and statement that have just failed.
    Batch next(type_, {{20, true}, {21, false}});
    files_.bind_samples(*table, next.samples, next.info_pointers);
    EXPECT_EQ(column("SELECT COUNT(*) FROM [Square@0]"), std::vector<std::string>{"2"});

    // Every sample needs its information.
    next.info_pointers.pop_back();
    // Two samples now face one information. The call has to report this by its own message, before
    // pairing them up row by row.
    EXPECT_NE(error_of<qel::apputils::ServiceException>([&] {
                  files_.bind_samples(*table, next.samples, next.info_pointers);
              }).find("sample and sample-information counts differ"),
              std::string::npos);
}

// A parameter keeps its binding while rows repeat its value. Each row must still hold all of its
// own values, as the same rows stored one per batch do, also in a batch after one the file
// refused half-way.
TEST_F(StreamTables, RowsThatRepeatValuesAreStoredWhole) {
    const FieldProviderPtr provider = type_.provider(EStorageFormat::XCDR_AUTO());
    auto batched = files_.create_table("Batched@0", provider);
    auto single = files_.create_table("Single@0", provider);
    // Repeated rows, an instance and a writer that change and come back, a dispose between.
    Batch batch(type_, {{10, true}, {10, true}, {11, true}, {11, false}, {12, true}, {12, true}});
    // One entry for each row of the batch. Rows 0 and 1 are alike; row 2 changes the instance and
    // the sequence but not the writer; row 3 is the dispose of that instance; row 4 returns to
    // instance 1 with another writer. So different columns keep and change their values at each
    // step.
    const struct {
        DDS_Octet instance;
        DDS_Octet writer;
        DDS_UnsignedLong sequence;
    } identities[] = {{1, 7, 1}, {1, 7, 1}, {2, 7, 2}, {2, 7, 2}, {1, 8, 1}, {1, 8, 1}};
    for (std::size_t row = 0; row < batch.infos.size(); ++row) {
        DDS_SampleInfo &info = batch.infos[row];
        std::memset(info.instance_handle.keyHash.value, identities[row].instance, 16);
        std::memset(info.source_guid.value, identities[row].writer, 16);
        // The high part stays 0, so the column holds the low part as it is: {0, 2} is stored as 2.
        info.publication_sequence_number = {0, identities[row].sequence};
    }
    files_.bind_samples(*batched, batch.samples, batch.info_pointers);
    // Refuses the fifth row, the first one at 12 s, after four rows have passed. The table keeps
    // the six rows of the batch before.
    files_.connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON [Batched@0] WHEN "
                             "NEW.SampleInfo_reception_timestamp = 12000000000 BEGIN "
                             "SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(files_.bind_samples(*batched, batch.samples, batch.info_pointers),
                 qel::apputils::ServiceException);
    files_.connection().exec("DROP TRIGGER refuse");
    // Starts again from the row at 10 s, while the last row handled was one at 12 s. Values
    // remembered from the refused batch must not be taken for those of this one.
    files_.bind_samples(*batched, batch.samples, batch.info_pointers);
    // Two passes, as the batched table holds two complete batches; the refused one in between left
    // nothing.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t row = 0; row < batch.infos.size(); ++row) {
            files_.bind_samples(*single, std::vector<DDS_DynamicData *>{batch.samples[row]},
                                std::vector<DDS_SampleInfo *>{batch.info_pointers[row]});
        }
    }

    const std::vector<std::string> stored = rows(*provider, "Batched@0");
    EXPECT_EQ(stored, rows(*provider, "Single@0"));
    // Six rows from the first batch, none from the refused one and six from the last.
    ASSERT_EQ(stored.size(), 12u);
    // The first byte stands for the whole blob, since each was filled with a single value. "0207 2
    // 1" reads as instance 2, writer 7, sequence 2 and a NULL sample: the dispose in row 3. The
    // limit of 6 keeps to the first batch.
    EXPECT_EQ(column("SELECT hex(substr(SampleInfo_instance_handle, 1, 1)) || "
                     "hex(substr(SampleInfo_source_guid, 1, 1)) || ' ' || "
                     "SampleInfo_publication_sequence_number || ' ' || "
                     "(qel_cdr_sample IS NULL) FROM [Batched@0] WHERE rowid <= 6 ORDER BY rowid"),
              (std::vector<std::string>{"0107 1 0", "0107 1 0", "0207 2 0", "0207 2 1", "0108 1 0",
                                        "0108 1 0"}));
}

// Rows go in groups, one statement each, when their values stay where they are while the next
// rows are bound: samples passed through as they arrived (their bytes bound where they lie),
// disposes, and any sample of the JSON format (its text is copied). A converted sample's bytes lie
// in a buffer the next sample reuses: the group around it is inserted row by row. Whatever the
// batch's length and mix, each row holds its own values, in batch order, as the same rows stored
// one per batch do.
TEST_F(StreamTables, LongBatchesStoreEveryRowAsOneRowBatchesDo) {
    // With groups of 16 rows, 41 rows make two full groups and nine rows over.
    constexpr int ROWS = 41;
    std::vector<Sample> decoded;
    std::vector<DDS_SampleInfo> infos;
    // These buffers own the serialized bytes that wire points to. They must stay unchanged until
    // the last batch is stored, because such bytes are bound where they lie.
    std::vector<std::vector<char>> bytes(ROWS);
    std::vector<ROUTERDdsSerializedSample> wire(ROWS);
    for (int row = 0; row < ROWS; ++row) {
        decoded.push_back(newSample(type_.shape.get()));
        fillSample(decoded.back().get(), static_cast<uint32_t>(row));
        // Rows 5 and 30 are disposes, so one falls in each of the first two runs of 16.
        infos.push_back(info(100 + row, row != 5 && row != 30));
        // The instance changes from row to row and returns after three, while the writer changes
        // just at rows 16 and 32. Both quickly changing and long repeated values pass through each
        // batch.
        std::memset(infos.back().instance_handle.keyHash.value, row % 3, 16);
        std::memset(infos.back().source_guid.value, row / 16, 16);
        // The first call, with no buffer, gives the size; the second fills the buffer sized from
        // it.
        DDS_UnsignedLong length = 0;
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(decoded.back().get(), nullptr, &length),
                  DDS_RETCODE_OK);
        bytes[row].resize(length);
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(decoded.back().get(), bytes[row].data(), &length),
                  DDS_RETCODE_OK);
        wire[row]._tag = ROUTERDdsSerializedSample_TAG;
        wire[row].sample.buffer = reinterpret_cast<const DDS_Octet *>(bytes[row].data());
        wire[row].sample.length = length;
    }
    // The pointers are taken once infos is complete. While it still grows, push_back may move its
    // elements and leave earlier pointers dangling.
    std::vector<DDS_SampleInfo *> info_pointers;
    for (DDS_SampleInfo &row_info : infos) {
        info_pointers.push_back(&row_info);
    }
    for (const auto &format : {EStorageFormat::XCDR_AUTO(), EStorageFormat::JSON_SQLITE()}) {
        const bool json = format == EStorageFormat::JSON_SQLITE();
        const std::string batched_name = "Batched_" + format.enum_value() + "@0";
        const std::string single_name = "Single_" + format.enum_value() + "@0";
        const FieldProviderPtr provider = type_.provider(format);
        auto batched = files_.create_table(batched_name, provider);
        auto single = files_.create_table(single_name, provider);
        // As the service hands them over, untyped: in a CDR format most passed through and
        // three converted, in JSON every one decoded.
        std::vector<void *> samples;
        // Rows 20 and 21 are neighbours, so the second converted sample reuses the buffer that
        // held the first one's bytes. Row 37 falls among the rows left over after two groups of
        // the full batch.
        for (int row = 0; row < ROWS; ++row) {
            samples.push_back(json || row == 20 || row == 21 || row == 37
                                  ? static_cast<void *>(decoded[row].get())
                                  : static_cast<void *>(&wire[row]));
        }
        // Stores the rows from from up to, but not including, to. The vectors copied here hold
        // pointers; samples and informations stay where they are.
        const auto store = [&](SQLiteTable &table, int from, int to) {
            files_.bind_samples(table,
                                std::vector<void *>(samples.begin() + from, samples.begin() + to),
                                std::vector<DDS_SampleInfo *>(info_pointers.begin() + from,
                                                              info_pointers.begin() + to));
        };
        // The whole batch; then one of exactly a group, one of a group and a row, and the rest.
        store(*batched, 0, ROWS);
        // The three parts are 16, 17 and 8 rows long, together 41. With the full batch before them
        // the table holds the same sequence twice.
        store(*batched, 0, 16);
        store(*batched, 16, 33);
        store(*batched, 33, ROWS);
        // Repeats the 41 rows in the same order as the batched table has them, so that the two
        // lists can be compared entry by entry.
        for (int pass = 0; pass < 2; ++pass) {
            for (int row = 0; row < ROWS; ++row) {
                store(*single, row, row + 1);
            }
        }

        const std::vector<std::string> stored = rows(*provider, batched_name);
        ASSERT_EQ(stored.size(), 2u * ROWS) << batched_name;
        EXPECT_EQ(stored, rows(*provider, single_name)) << batched_name;
        std::vector<std::string> expected;
        for (int pass = 0; pass < 2; ++pass) {
            for (int row = 0; row < ROWS; ++row) {
                // Row 0 gives "100 1" and row 5 gives "105 0": the reception second, then whether
                // a sample is stored. This ties the rows to the input, which a comparison of the
                // two tables alone would not do.
                expected.push_back(std::to_string(100 + row) +
                                   (row == 5 || row == 30 ? " 0" : " 1"));
            }
        }
        EXPECT_EQ(column("SELECT (SampleInfo_reception_timestamp / 1000000000) || ' ' || (" +
                         provider->fields()[6]->name() + " IS NOT NULL) FROM [" + batched_name +
                         "] ORDER BY rowid"),
                  expected)
            << batched_name;
        // The group INSERT exists unless the tests run with every row inserted on its own.
        const char *groups = std::getenv("QEL_RECORD_GROUP_INSERTS");
        bool group_insert = false;
        // The connection is found through the table's own statement. The walk then visits the
        // statements still prepared on it, so the table must be alive and keep its group INSERT
        // for it to be found.
        sqlite3 *handle = sqlite3_db_handle(batched->insert_statement().get());
        for (sqlite3_stmt *statement = sqlite3_next_stmt(handle, nullptr); statement != nullptr;
             statement = sqlite3_next_stmt(handle, statement)) {
            const std::string sql = sqlite3_sql(statement);
            // "),(" occurs between two lists of values. The single-row JSON statement does not
            // match by accident, since its json(?) is followed by ",?" and not by a bracket.
            group_insert = group_insert || (sql.find("INSERT INTO [" + batched_name + "]") == 0 &&
                                            sql.find("),(") != std::string::npos);
        }
        // Unset, or set to something other than "0", the variable calls for a group INSERT; with
        // "0" there must be none.
        EXPECT_EQ(group_insert, groups == nullptr || std::string(groups) != "0") << batched_name;
    }
}

// Checks that tables registered as listeners are created anew in each file and that inserts move
// on to the current one.
TEST_F(StreamTables, TablesFollowRollovers) {
    SqliteOutputFileSetProperty property;
    // The fixture's file set has default properties, so this test sets up its own with a numbered
    // name, giving part_0.db, part_1.db and part_2.db.
    property.filename_expression("part_%auto:0%.db");
    RecordingDirectory dir;
    OutputSQLiteUserDataFileSet files(property, OverwritePolicyKind::OVERWRITE);
    files.database_path(dir.path());
    auto written = files.create_table("Square@0", type_.provider(EStorageFormat::XCDR_AUTO()));
    auto quiet = files.create_table("Quiet@0", type_.provider(EStorageFormat::XCDR_AUTO()));
    // Both tables have to be registered before the first rollover, since it is through this that
    // they learn of a new file.
    files.add_rollover_listener(*written);
    files.add_rollover_listener(*quiet);
    Batch first(type_, {{10, true}});
    files.bind_samples(*written, first.samples, first.info_pointers);
    // Two rollovers with nothing stored between them leave part_1.db with both tables and no row.
    files.rollover();
    files.rollover();
    Batch last(type_, {{30, true}, {31, true}});
    // The same table object as before the rollovers: its insert must now go to part_2.db.
    files.bind_samples(*written, last.samples, last.info_pointers);
    // Every file has both tables, rows or not; the rows are where they were stored.
    const struct {
        const char *file;
        const char *rows;
    } cases[] = {{"part_0.db", "1"}, {"part_1.db", "0"}, {"part_2.db", "2"}};
    for (const auto &c : cases) {
        EXPECT_EQ(dir.column(c.file, "SELECT COUNT(*) FROM [Square@0]"),
                  std::vector<std::string>{c.rows})
            << c.file;
        EXPECT_EQ(dir.column(c.file, "SELECT COUNT(*) FROM [Quiet@0]"),
                  std::vector<std::string>{"0"})
            << c.file;
    }
    // The tables are declared after files and so are destroyed before it. Removing them first
    // keeps the file set from holding listeners that no longer exist.
    files.remove_rollover_listener(*quiet);
    files.remove_rollover_listener(*written);
}

// Stream names come from the network: quotes and brackets in them must neither break the
// statements nor change the stored name.
TEST_F(StreamTables, NamesWithQuotesAndBracketsAreRecordedIntact) {
    // A ] would end a bracketed identifier early, a single quote a string literal, and a double
    // quote a quoted identifier. The last name has all three, so no one style of quoting suits it
    // without care.
    for (const std::string name : {"a]b@0", "it's@0", "say \"hi\"@0", "[x]@0", "x]\"'@0"}) {
        auto table = files_.create_table(name, type_.provider(EStorageFormat::JSON_SQLITE()));
        Batch batch(type_, {{10, true}, {11, true}});
        files_.bind_samples(*table, batch.samples, batch.info_pointers);
        EXPECT_TRUE(table->table_exists());
        EXPECT_TRUE(table->verify_columns());
        // The names share one file and each batch starts at 10 s, so the minimum is the same in
        // each round.
        EXPECT_EQ(files_.current_timestamp_ranges().reception.min, 10000000000);

        // Creating the table again must find the existing one under the same name. The two rows
        // read back below show that it was neither replaced nor emptied.
        auto again = files_.create_table(name, type_.provider(EStorageFormat::JSON_SQLITE()));
        std::vector<DDS_SampleInfo> infos;
        const FieldProviderPtr reader = type_.provider(EStorageFormat::JSON_SQLITE());
        EXPECT_EQ(read_back(files_.connection(), name, *reader, type_.shape.get(), infos).size(),
                  2u)
            << name;
        // Here the name is a value and not an identifier, so it needs the quoting of a string
        // literal.
        EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name = " +
                         qel::apputils::sql_string_literal(name)),
                  std::vector<std::string>{name});
        files_.connection().exec("DROP TABLE " + qel::apputils::sql_identifier(name));
    }
}

// A column type no table can write.
class DoubleColumnProvider : public FieldProvider {
public:
    explicit DoubleColumnProvider(const DDS_TypeCode *type)
        : FieldProvider(EStorageFormat::XCDR_AUTO(), false,
                        new FieldValueProvider(type, EStorageFormat::XCDR_AUTO())) {
        // Both accessors are built from null pointers. The column can be declared, but the refusal
        // has to come before either of them is called.
        fields_.push_back(std::make_shared<FieldModel>("d", GetDoubleValueMethod(nullptr),
                                                       SetDoubleValueMethod(nullptr),
                                                       *field_value_provider_));
    }
};

TEST_F(StreamTables, DoubleColumnsAreRefusedOnTheFirstSample) {
    // Creating the table succeeds, because the type matters there just as the word DOUBLE in the
    // schema. The error appears when a row is bound.
    auto table =
        files_.create_table("D@0", std::make_shared<DoubleColumnProvider>(type_.shape.get()));
    EXPECT_EQ(column("SELECT sql FROM sqlite_master WHERE name = 'D@0'"),
              std::vector<std::string>{"CREATE TABLE [D@0] (\"d\" DOUBLE)"});
    Batch batch(type_, {{10, true}});
    // The full text is compared, line breaks included, so the table name has to stay in the
    // message.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { files_.bind_samples(*table, batch.samples, batch.info_pointers); }),
              "bind_samples:SQLite table error: Unsupported field type\n"
              "  [table name = D@0]\n failure");
}

// Member blobs change size from row to row, and come back: each row keeps its own bytes.
TEST(DiscoveryTables, ParticipantUserDataOfEachRowIsStored) {
    RecordingDirectory dir;
    qel::recording::sqlite::SQLiteDiscoveryFile discovery(
        qel::recording::storage::filesets::FileAccessMode::OUTPUT, OverwritePolicyKind::OVERWRITE);
    discovery.database_path(dir.path());
    qel::routing::StreamInfo stream("DCPSParticipant", "");
    // The stream brings no type description of its own, just the null type code. The cast is
    // needed because the setter takes a non-const pointer.
    stream.type_info().type_representation(const_cast<DDS_TypeCode *>(&DDS_g_tc_null));
    SQLiteTable table(
        "DCPSParticipant", discovery,
        FieldProviderPtr(FieldProviderFactory().create(stream, EStorageFormat::XCDR_AUTO())));

    // The cases run from equal bytes through empty, shorter and longer to {5, 2, 3, 4}, which has
    // the length of the row before and differs in its first byte. Comparing lengths alone would
    // store the old bytes there.
    const std::vector<std::vector<DDS_Octet>> user_data = {
        {1, 2, 3}, {1, 2, 3}, {}, {1, 2}, {1, 2, 3, 4}, {1, 2, 3, 4}, {5, 2, 3, 4}};
    // Sized at once, so the addresses put into records stay valid.
    std::vector<DDS_ParticipantBuiltinTopicData> participants(user_data.size());
    std::vector<DDS_ParticipantBuiltinTopicData *> records;
    // The informations are all alike, which leaves the user data as what differs between the rows.
    std::vector<DDS_SampleInfo> infos(user_data.size(), info(10, true));
    std::vector<DDS_SampleInfo *> info_pointers;
    for (std::size_t i = 0; i < user_data.size(); ++i) {
        DDS_ParticipantBuiltinTopicData_initialize(&participants[i]);
        const auto length = static_cast<DDS_Long>(user_data[i].size());
        // Sets the length as well as the capacity, so the references taken in the loop below are
        // within the sequence. It needs the initialized structure.
        DDS_OctetSeq_ensure_length(&participants[i].user_data.value, length, length);
        for (DDS_Long j = 0; j < length; ++j) {
            *DDS_OctetSeq_get_reference(&participants[i].user_data.value, j) =
                user_data[i][static_cast<std::size_t>(j)];
        }
        records.push_back(&participants[i]);
        info_pointers.push_back(&infos[i]);
    }
    {
        // The block limits both objects: insert is destroyed first, then the transaction token,
        // and the file is queried after that.
        SQLiteConnection::TransactionToken token(discovery.connection());
        auto insert = discovery.connection().begin(table.insert_statement(), true, true);
        table.bind_samples(records, info_pointers, insert);
    }
    // The records own the bytes being bound, so they are released once the inserts are over.
    for (DDS_ParticipantBuiltinTopicData &participant : participants) {
        DDS_ParticipantBuiltinTopicData_finalize(&participant);
    }
    // The empty sequence is stored as NULL and not as a blob of length zero; the row after it has
    // its two bytes again.
    EXPECT_EQ(
        dir.column("discovery.db",
                   "SELECT quote(ParticipantData_user_data) FROM DCPSParticipant ORDER BY rowid"),
        (std::vector<std::string>{"X'010203'", "X'010203'", "NULL", "X'0102'", "X'01020304'",
                                  "X'01020304'", "X'05020304'"}));
}

// The discovery file's tables are stream tables over the discovery records.
TEST(DiscoveryTables, PublicationRowsAreStoredWithTheirMembers) {
    RecordingDirectory dir;
    qel::recording::sqlite::SQLiteDiscoveryFile discovery(
        qel::recording::storage::filesets::FileAccessMode::OUTPUT, OverwritePolicyKind::OVERWRITE);
    discovery.database_path(dir.path());
    qel::routing::StreamInfo stream("DCPSPublication", "");
    stream.type_info().type_representation(const_cast<DDS_TypeCode *>(&DDS_g_tc_null));
    SQLiteTable table(
        "DCPSPublication", discovery,
        FieldProviderPtr(FieldProviderFactory().create(stream, EStorageFormat::XCDR_AUTO())));

    struct DDS_PublicationBuiltinTopicData publication;
    DDS_PublicationBuiltinTopicData_initialize(&publication);
    // The strings set by the initialization are released before the pointers are replaced, or they
    // would leak. The new ones are made with DDS_String_dup because the finalize call below frees
    // them.
    DDS_String_free(publication.topic_name);
    DDS_String_free(publication.type_name);
    publication.topic_name = DDS_String_dup("it's [odd]");
    publication.type_name = DDS_String_dup("Shape");
    DDS_SampleInfo sample_info = info(10, true);
    {
        // As for the participants, the transaction is over before the table is read.
        SQLiteConnection::TransactionToken token(discovery.connection());
        auto insert = discovery.connection().begin(table.insert_statement(), true, true);
        table.bind_samples(std::vector<struct DDS_PublicationBuiltinTopicData *>{&publication},
                           std::vector<DDS_SampleInfo *>{&sample_info}, insert);
    }
    DDS_PublicationBuiltinTopicData_finalize(&publication);
    // The quote and brackets are in a bound value here, not in a table name, and have to arrive
    // unchanged.
    EXPECT_EQ(dir.column("discovery.db", "SELECT PublicationData_topic_name || '/' || "
                                         "PublicationData_type_name FROM DCPSPublication"),
              std::vector<std::string>{"it's [odd]/Shape"});
    EXPECT_EQ(
        dir.column("discovery.db", "SELECT COUNT(*) FROM pragma_table_info('DCPSPublication')"),
        std::vector<std::string>{"73"});
}
