// The user-data tables of an older recording, found per stream and domain.
#include "LegacyRecording.hpp"

#include "LogCapture.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/legacy/LegacyTableCache.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy;
using namespace qel::recording::legacy::testing;
using qel::apputils::ServiceException;
using qel::recording::config::DomainMapProperty;
using qel::recording::config::LegacyStorageProperty;
using qel::recording::config::StorageProperty;
using qel::recording::storage::EStorageFormat;
using qel::routing::StreamInfo;

// The three vectors run in parallel: entry i of each describes the same table.
struct Tables {
    std::vector<std::string> names;
    std::vector<EStorageFormat> formats;
    std::vector<bool> raw;
};

// The type name "T" is the same for every lookup, so the tests tell streams apart by topic name
// and domain id alone. Each call starts from empty vectors, and results of an earlier lookup
// cannot mix in.
Tables tables_of(const LegacyTableCache &cache, const std::string &stream, int32_t domain) {
    Tables t;
    cache.get_tables_for_stream(StreamInfo(stream, "T"), domain, t.names, t.formats, t.raw);
    return t;
}

// The path is that of segment 0 even for recordings with two segments; the file set has to find
// the other one. With the default empty mapping, the domain ids must come from the recording
// itself.
StorageProperty storage(const LegacyRecording &recording,
                        std::vector<DomainMapProperty> mapping = {}) {
    return StorageProperty().legacy_storage(
        LegacyStorageProperty().file_path(recording.segment(0)).domain_mapping(mapping));
}

// One entry of a domain mapping, from the domain name used in table names to the id that lookups
// use.
DomainMapProperty map(const std::string &name, uint32_t id) {
    return DomainMapProperty().legacy_domain_name(name).participant_domain_id(id);
}

// A 5.0 recording: "Square" serialized (raw) in domains A and B, "Sq" deserialized in A, in two
// segments that both carry the Square tables.
class LegacyTableCache500Test : public ::testing::Test {
protected:
    // The facts about the tables are spread over the segments on purpose. The log entries of
    // Square in A and of Sq are in segment 0, while that of Square in B is in segment 1. Domain B
    // has the id 8 in both segments, and such a repeated, equal row is no conflict.
    void SetUp() override {
        recording_.add_segment(0, 1);
        recording_.add_segment(1, 2);
        const std::string square_a = recording_.table_name("Square", "A");
        const std::string square_b = recording_.table_name("Square", "B");
        const std::string sq_a = recording_.table_name("Sq", "A");
        for (int segment : {0, 1})
            recording_.run(recording_.segment_name(segment),
                           "CREATE TABLE [" + square_a + "] (serialized_sample BLOB);"
                           "CREATE TABLE [" + square_b + "] (serialized_sample BLOB);");
        // Sq has an ordinary column instead of serialized_sample, which is what marks it as
        // deserialized.
        recording_.run(recording_.segment_name(0),
                       "CREATE TABLE [" + sq_a + "] (x INTEGER);"
                       "INSERT INTO QELLog VALUES ('TABLE_CREATE: " + square_a + " #Raw=1', 2);"
                       "INSERT INTO QELLog VALUES ('TABLE_CREATE: " + sq_a + " #Raw=0', 2);"
                       "CREATE TABLE DCPSPublication (topic_name TEXT, domain TEXT, "
                       "domain_id INTEGER);"
                       "INSERT INTO DCPSPublication VALUES ('Square', 'A', 7);"
                       "INSERT INTO DCPSPublication VALUES ('Square', 'B', 8);"
                       "INSERT INTO DCPSPublication VALUES ('Sq', 'A', 7);");
        // The log entry has "x" where a number belongs, to exercise a flag that cannot be read as
        // a number.
        recording_.run(recording_.segment_name(1),
                       "INSERT INTO QELLog VALUES ('TABLE_CREATE: " + square_b + " #Raw=x', 2);"
                       "CREATE TABLE DCPSPublication (topic_name TEXT, domain TEXT, "
                       "domain_id INTEGER);"
                       "INSERT INTO DCPSPublication VALUES ('Square', 'B', 8);");
    }

    // GoogleTest builds a new fixture for each test, so rows that one test adds do not reach the
    // others.
    LegacyRecording recording_;
};

TEST_F(LegacyTableCache500Test, StreamsFindExactlyTheirTablesInTheirDomain) {
    // The cache is built on the file set, which is declared first and so outlives it. Lookups come
    // after cache_tables(), which gathers the tables they search.
    LegacyFileSet files(storage(recording_).legacy_storage());
    LegacyTableCache500 cache(storage(recording_), files);
    cache.cache_tables();

    Tables square = tables_of(cache, "Square", 7);
    // The table exists in both segments but must be listed once, with its raw flag taken from the
    // log entry in segment 0.
    EXPECT_EQ(square.names, std::vector<std::string>{recording_.table_name("Square", "A")});
    EXPECT_EQ(square.formats, std::vector<EStorageFormat>{EStorageFormat::XCDR()});
    EXPECT_EQ(square.raw, std::vector<bool>{true});

    // "Sq" is another topic than "Square", whatever the names share.
    Tables sq = tables_of(cache, "Sq", 7);
    EXPECT_EQ(sq.names, std::vector<std::string>{recording_.table_name("Sq", "A")});
    EXPECT_EQ(sq.formats, std::vector<EStorageFormat>{EStorageFormat::DESERIALIZED()});
    EXPECT_EQ(sq.raw, std::vector<bool>{false});

    // The table of domain B is discarded for domain 7, and found for 8 (no number after #Raw=:
    // not raw).
    qel::testing::LogCapture log;
    // The capture is opened after caching, so the message about the discarded table has to come
    // from this lookup. For domain 8, the candidate left out is the table of domain A, which has
    // id 7.
    Tables square_b = tables_of(cache, "Square", 8);
    EXPECT_EQ(square_b.names, std::vector<std::string>{recording_.table_name("Square", "B")});
    EXPECT_EQ(square_b.raw, std::vector<bool>{false});
    EXPECT_TRUE(log.contains("discarded for stream (Square)")) << log.text();
    // An unknown topic gives empty vectors and no exception.
    EXPECT_TRUE(tables_of(cache, "Circle", 7).names.empty());
}

TEST_F(LegacyTableCache500Test, ADomainMappingIsTheOnlySourceOfDomainIds) {
    LegacyFileSet files(storage(recording_).legacy_storage());
    LegacyTableCache500 cache(storage(recording_, {map("A", 3), map("A", 4)}), files);
    // The capture has to start before cache_tables(), because the missing mapping for B is
    // reported while caching.
    qel::testing::LogCapture log;
    cache.cache_tables();
    // The first entry for a name wins; domain B has none and its table is left out.
    EXPECT_EQ(tables_of(cache, "Square", 3).names.size(), 1u);
    // The second entry for A, with id 4, has no effect, and no table is filed under it.
    EXPECT_TRUE(tables_of(cache, "Square", 4).names.empty());
    // The recording's own publication rows give B the id 8, but with a mapping present they are
    // not used to fill the gap.
    EXPECT_TRUE(tables_of(cache, "Square", 8).names.empty());
    EXPECT_TRUE(log.contains("No domain ID mapping defined for domain name: [B]")) << log.text();
}

TEST_F(LegacyTableCache500Test, RowsThatDisagreeOnTheDomainAreRefused) {
    // Segment 0 already maps topic Sq in domain A to 7, so the new row in segment 1 contradicts
    // it. The conflict can be seen only by comparing rows across segments, and it is added before
    // the file set and the cache are built.
    recording_.run(recording_.segment_name(1),
                   "INSERT INTO DCPSPublication VALUES ('Sq', 'A', 9);");
    LegacyFileSet files(storage(recording_).legacy_storage());
    LegacyTableCache500 cache(storage(recording_), files);
    // A try block is used instead of EXPECT_THROW because the message is checked too. FAIL()
    // catches the case where nothing is thrown, and an exception of another type passes this
    // handler and fails the test.
    try {
        cache.cache_tables();
        FAIL() << "no exception";
    } catch (const ServiceException &e) {
        EXPECT_NE(std::string(e.what()).find("unable to detect a valid domain ID"),
                  std::string::npos)
            << e.what();
    }
}

TEST(LegacyTableCache51PlusTest, DomainIdsComeFromTheFirstSourceTheSchemaHas) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 1, 0});
    // Quotes in names go into the statements as data.
    const std::string own = recording.table_name("Own'Topic", "X");
    const std::string by_publication = recording.table_name("Pub", "Y");
    // The first table carries its own Metadata_domain_id column, whose row says 12. The second has
    // no such column, so its id must come from the DCPSPublication row for domain name Y and topic
    // Pub, which says 13. The first name is put in double quotes because the apostrophe in it
    // would end a single-quoted one.
    recording.run(recording.segment_name(0),
                  "CREATE TABLE \"" + own + "\" (qel_serialized_sample BLOB, "
                  "Metadata_domain_id INTEGER);"
                  "INSERT INTO \"" + own + "\" VALUES (NULL, 12);"
                  "CREATE TABLE [" + by_publication + "] (a INTEGER);"
                  "CREATE TABLE DCPSPublication (Metadata_domain_id INTEGER, "
                  "Metadata_domain_name TEXT, PublicationData_topic_name TEXT);"
                  "INSERT INTO DCPSPublication VALUES (13, 'Y', 'Pub');");
    LegacyFileSet files(storage(recording).legacy_storage());
    LegacyTableCache51Plus cache(storage(recording), files);
    cache.cache_tables();
    // The column qel_serialized_sample makes this table serialized, although its only row holds
    // NULL there: the format follows from the columns and not from the data.
    Tables t = tables_of(cache, "Own'Topic", 12);
    EXPECT_EQ(t.names, std::vector<std::string>{own});
    EXPECT_EQ(t.formats, std::vector<EStorageFormat>{EStorageFormat::XCDR()});
    // Comparing with a vector of one element also checks that exactly one table was found for the
    // topic.
    t = tables_of(cache, "Pub", 13);
    EXPECT_EQ(t.formats, std::vector<EStorageFormat>{EStorageFormat::DESERIALIZED()});

    // Without any source of domain ids and without a mapping, caching fails.
    LegacyRecording bare;
    bare.add_segment(0, 1, {5, 1, 0});
    // The table has neither a domain id column nor a DCPSPublication table beside it, which leaves
    // nothing to derive an id from.
    bare.run(bare.segment_name(0), "CREATE TABLE [" + bare.table_name("T", "Z") + "] (a);");
    LegacyFileSet bare_files(storage(bare).legacy_storage());
    LegacyTableCache51Plus bare_cache(storage(bare), bare_files);
    // The constructor is outside the check, so the failure must come from cache_tables() itself.
    EXPECT_THROW(bare_cache.cache_tables(), ServiceException);
}

} // namespace
