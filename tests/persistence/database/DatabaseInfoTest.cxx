// Persisted-topic and durable-subscription rows through the manager's prepared statements.
#include "DatabaseTestSupport.hpp"
#include "LogCapture.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using qel::testing::guidOf;
using qel::testing::StorageFixture;

// Writes persisted-topic and durable-subscription rows through a manager on a real database and
// reads them back, either through the manager's iterations or with plain SQL. The row builders
// fill a record with known values, an assert call inserts or updates it by its key, and an
// iteration runs begin, next until 100, then end. The manager's calls answer 0 for success, 100
// for no row and -1 for refusal, while the record functions answer 1 or 0. SQL is used where
// stored NULLs, raw bytes or row counts matter.
class DatabaseRows : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        PERSISTENCECfgFileDatabaseCx *cfg = storage(true);
        // Set before the manager is created from this configuration. The default type object below
        // is exactly 100 bytes, so it just fits, and one byte more is refused.
        cfg->typeObjectMaxSerializedLength = 100;
        manager_ = PERSISTENCEDatabaseManager_new(cfg);
        ASSERT_NE(manager_, nullptr);
    }
    // Runs even when SetUp stopped at a failed assertion, hence the null check. The manager goes
    // before the base fixture cleans up the storage it works on.
    void TearDown() override {
        if (manager_ != nullptr) {
            PERSISTENCEDatabaseManager_delete(manager_);
        }
        StorageFixture::TearDown();
    }

    // A row of the topic `topic` with type code and type object bytes and durability-service
    // QoS.
    PERSISTENCEDatabaseTsInfo topicRow(const char *topic, DDS_UnsignedLongLong typeId) {
        // The type bytes come from the fixture's vectors, so a test that wants other bytes assigns
        // typeCode_ and typeObject_ before calling this. The GUIDs and the QoS are locals, needed
        // only while the record is being initialized.
        PERSISTENCEDatabaseTsInfo row;
        const DDS_GUID_t dwGuid = guidOf(1);
        const DDS_GUID_t drGuid = guidOf(2);
        // A cleanup delay of 5 s and 7 ns, keep-all history, depth 3 and limits 100, 10 and 20.
        // The values differ from one another and from the defaults, so a swapped or dropped column
        // shows up in a comparison.
        const DDS_DurabilityServiceQosPolicy qos = {{5, 7}, DDS_KEEP_ALL_HISTORY_QOS, 3, 100, 10,
                                                    20};
        const PERSISTENCEDatabaseTsInfoValues values = {
            .participantName = "app::participant",
            .topicSetName = "app::participant::group",
            .topicName = topic,
            .typeName = "ShapeType",
            .dwVirtualGuid = &dwGuid,
            .drVirtualGuid = &drGuid,
            .maxSampleSerializedSize = 1234,
            .keyedTopic = DDS_BOOLEAN_TRUE,
            .typeId = typeId,
            .typeCode = typeCode_.data(),
            .typeCodeLength = static_cast<SQLLEN>(typeCode_.size()),
            .typeObject = typeObject_.data(),
            .typeObjectLength = static_cast<SQLLEN>(typeObject_.size()),
            .durabilityService = &qos};
        EXPECT_EQ(PERSISTENCEDatabaseTsInfo_initialize(&row, &values), 1);
        return row;
    }
    // Collects the rows of one participant and group. Begin must succeed even when nothing
    // matches; the first fetch then gives 100 and the result is empty.
    std::vector<PERSISTENCEDatabaseTsInfo> topicsOf(const char *participant, const char *group) {
        std::vector<PERSISTENCEDatabaseTsInfo> rows;
        EXPECT_EQ(PERSISTENCEDatabaseManager_beginTsInfoIteration(manager_, participant, group), 0);
        PERSISTENCEDatabaseTsInfo *row = nullptr;
        SQLRETURN rc;
        while ((rc = PERSISTENCEDatabaseManager_getNextTsInfo(manager_, &row)) == 0) {
            // Copies the record but not the bytes its type pointers refer to. Lengths and plain
            // fields belong to each copy, while the bytes are those the manager's buffers hold
            // after the last fetch, so byte comparisons on these copies suit only rows with equal
            // type bytes.
            rows.push_back(*row);
        }
        EXPECT_EQ(rc, 100);
        // The end of the rows also clears the caller's pointer, so a stale row cannot be mistaken
        // for a new one.
        EXPECT_EQ(row, nullptr);
        EXPECT_EQ(PERSISTENCEDatabaseManager_endTsInfoIteration(manager_), 0);
        return rows;
    }

    PERSISTENCEDatabaseManager *manager_ = nullptr;
    std::vector<unsigned char> typeCode_ = std::vector<unsigned char>(3000, 0xAB);
    std::vector<unsigned char> typeObject_ = std::vector<unsigned char>(100, 0xCD);
};

TEST_F(DatabaseRows, PersistedTopicsRoundTripAndUpsert) {
    // Type ids 11 and 12 differ only in the last column of the primary key. The index checks below
    // count on id 11 being returned before id 12.
    PERSISTENCEDatabaseTsInfo square = topicRow("Square", 11);
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, &square), 0);
    // The same topic with another type id is a row of its own.
    const PERSISTENCEDatabaseTsInfo otherType = topicRow("Square", 12);
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, &otherType), 0);

    std::vector<PERSISTENCEDatabaseTsInfo> rows =
        topicsOf("app::participant", "app::participant::group");
    ASSERT_EQ(rows.size(), 2u);
    // A fetched row carries the key names of the iteration and the manager's buffers.
    EXPECT_EQ(PERSISTENCEDatabaseTsInfo_equals(&rows[0], &square), 1);
    EXPECT_EQ(rows[0].durabilityServiceQos.service_cleanup_delay.sec, 5);
    EXPECT_EQ(rows[0].durabilityServiceQos.service_cleanup_delay.nanosec, 7u);
    EXPECT_EQ(PERSISTENCEDatabaseTsInfo_equals(&rows[1], &otherType), 1);
    EXPECT_TRUE(topicsOf("app::participant", "another group").empty());

    // An existing key is updated in place.
    square.maxSampleSerializedSize = 99;
    // The length doubles as the NULL indicator: with SQL_NULL_DATA the column becomes NULL
    // although the pointer still refers to 100 bytes. The key is unchanged, so the count stays at
    // two and the size goes from 1234 to 99.
    square.typeObjectLength = SQL_NULL_DATA;
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, &square), 0);
    rows = topicsOf("app::participant", "app::participant::group");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].maxSampleSerializedSize, 99);
    EXPECT_EQ(rows[0].typeObjectLength, SQL_NULL_DATA);
    EXPECT_EQ(PERSISTENCEDatabaseTsInfo_equals(&rows[0], &square), 1);
}

// Each row keeps its own type bytes, whatever the length of the rows written before it.
TEST_F(DatabaseRows, RowsOfTypesOfDifferentLengthsKeepTheirOwnBytes) {
    // Code lengths run 40, 900, 500 and object lengths 30, 100, 60, so the reused statement sees
    // both a longer and a shorter value than before. A length or tail left from the previous row
    // would change the stored bytes.
    struct Type {
        const char *topic;
        std::vector<unsigned char> code, object;
    } types[] = {{"Short", std::vector<unsigned char>(40, 1), std::vector<unsigned char>(30, 2)},
                 {"Long", std::vector<unsigned char>(900, 3), std::vector<unsigned char>(100, 4)},
                 {"Middle", std::vector<unsigned char>(500, 5), std::vector<unsigned char>(60, 6)}};
    for (Type &type : types) {
        typeCode_ = type.code;
        typeObject_ = type.object;
        const PERSISTENCEDatabaseTsInfo row = topicRow(type.topic, 1);
        ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, &row), 0);
    }
    // An update with shorter bytes than the last insert.
    typeCode_ = std::vector<unsigned char>(10, 7);
    typeObject_ = std::vector<unsigned char>(8, 8);
    // The key of "Long" exists already, so this takes the update path with 10 and 8 bytes, after
    // that row was inserted with 900 and 100.
    const PERSISTENCEDatabaseTsInfo updated = topicRow("Long", 1);
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, &updated), 0);
    types[1].code = typeCode_;
    types[1].object = typeObject_;
    // Two upper-case digits per byte, as SQLite's hex() prints them; the third character of the
    // buffer is for the terminator. Bytes are compared in SQL form because fetched records share
    // the manager's buffers.
    auto hex = [](const std::vector<unsigned char> &bytes) {
        std::string text;
        char digits[3];
        for (unsigned char b : bytes) {
            std::snprintf(digits, sizeof(digits), "%02X", b);
            text += digits;
        }
        return text;
    };
    std::vector<std::string> expected;
    // Long, Middle, Short: the order that ORDER BY topic_name gives. The query helper returns each
    // row as one string with its columns joined by "|".
    for (const Type &type : {types[1], types[2], types[0]}) {
        expected.push_back(std::string(type.topic) + "|" + hex(type.code) + "|" + hex(type.object));
    }
    EXPECT_EQ(query("SELECT topic_name, hex(type_code), hex(type_object) FROM "
                    "PERSISTENCE_GROUP_INFO ORDER BY topic_name"),
              expected);
}

TEST_F(DatabaseRows, ARowWithoutDurabilityServiceQosReadsBackTheDefaults) {
    PERSISTENCEDatabaseTsInfo row = topicRow("Circle", 1);
    // Marks every durability-service column as NULL but leaves the real values, such as depth 3,
    // in the record. The defaults read back later therefore cannot be an echo of what was passed
    // in.
    for (SQLLEN &indicator : row.durabilityServiceQosNullValues) {
        indicator = SQL_NULL_DATA;
    }
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, &row), 0);
    EXPECT_EQ(query("SELECT qos_history_kind IS NULL, qos_service_cleanup_delay IS NULL FROM "
                    "PERSISTENCE_GROUP_INFO"),
              std::vector<std::string>{"1|1"});
    const std::vector<PERSISTENCEDatabaseTsInfo> rows =
        topicsOf("app::participant", "app::participant::group");
    ASSERT_EQ(rows.size(), 1u);
    // The fetch must fill in values for NULL columns: keep-last with depth 1, -1 for the three
    // limits, and no cleanup delay.
    const DDS_DurabilityServiceQosPolicy &qos = rows[0].durabilityServiceQos;
    EXPECT_EQ(qos.history_kind, DDS_KEEP_LAST_HISTORY_QOS);
    EXPECT_EQ(qos.history_depth, 1);
    EXPECT_EQ(qos.max_samples, -1);
    EXPECT_EQ(qos.max_instances, -1);
    EXPECT_EQ(qos.max_samples_per_instance, -1);
    EXPECT_EQ(qos.service_cleanup_delay.sec, 0);
}

TEST_F(DatabaseRows, TypeBytesBeyondTheRowBufferAreRefusedAndNothingIsWritten) {
    // Each array is one byte over its limit: the type code against the fixed maximum, the type
    // object with 101 bytes against the 100 configured in SetUp.
    std::vector<unsigned char> hugeTypeCode(PERSISTENCE_DATABASE_TYPE_CODE_MAX + 1, 1);
    std::vector<unsigned char> hugeTypeObject(101, 2);
    PERSISTENCEDatabaseTsInfo tooLongCode = topicRow("Square", 1);
    tooLongCode.typeCode = hugeTypeCode.data();
    tooLongCode.typeCodeLength = static_cast<SQLLEN>(hugeTypeCode.size());
    PERSISTENCEDatabaseTsInfo tooLongObject = topicRow("Square", 2);
    tooLongObject.typeObject = hugeTypeObject.data();
    tooLongObject.typeObjectLength = static_cast<SQLLEN>(hugeTypeObject.size());
    // Each record has one part too long and the other within bounds, so both checks are exercised
    // separately. Refusal must come before the write, as the empty table afterwards shows.
    for (const PERSISTENCEDatabaseTsInfo *row : {&tooLongCode, &tooLongObject}) {
        qel::testing::LogCapture capture;
        EXPECT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager_, row), -1);
    }
    EXPECT_TRUE(query("SELECT topic_name FROM PERSISTENCE_GROUP_INFO").empty());

    // A record copies into a record whose buffers hold the bytes, not into a smaller one.
    std::vector<unsigned char> small(10);
    // Zeroing leaves the topic name empty. The source has 3000 bytes of type code against a
    // capacity of 10, and the name must still be empty after the refused copy, so the sizes are
    // checked before the name is written.
    PERSISTENCEDatabaseTsInfo target = {};
    target.typeCode = small.data();
    target.typeCodeCapacity = 10;
    const PERSISTENCEDatabaseTsInfo source = topicRow("Square", 3);
    qel::testing::LogCapture capture;
    EXPECT_EQ(PERSISTENCEDatabaseTsInfo_copy(&target, &source), 0);
    EXPECT_EQ(target.topicName[0], '\0');
}

// The limit equals the VARCHAR(230) width of the name columns. Each successful begin is paired
// with an end before the next one; a refused begin opens nothing and is not followed by an end.
TEST_F(DatabaseRows, NamesOf230CharactersAreTheLimitOfAnIteration) {
    const std::string longest(230, 'p');
    const std::string tooLong(231, 'p');
    qel::testing::LogCapture capture;
    EXPECT_EQ(
        PERSISTENCEDatabaseManager_beginTsInfoIteration(manager_, longest.c_str(), longest.c_str()),
        0);
    EXPECT_EQ(PERSISTENCEDatabaseManager_endTsInfoIteration(manager_), 0);
    EXPECT_EQ(PERSISTENCEDatabaseManager_beginTsInfoIteration(manager_, tooLong.c_str(), "g"), -1);
    EXPECT_EQ(PERSISTENCEDatabaseManager_beginTsInfoIteration(manager_, "p", tooLong.c_str()), -1);
    EXPECT_EQ(PERSISTENCEDatabaseManager_beginDurSubInfoIteration(manager_, longest.c_str()), 0);
    EXPECT_EQ(PERSISTENCEDatabaseManager_endDurSubInfoIteration(manager_), 0);
    EXPECT_EQ(PERSISTENCEDatabaseManager_beginDurSubInfoIteration(manager_, tooLong.c_str()), -1);
    EXPECT_TRUE(capture.contains("strlen")) << capture.text();
}

// The handle selects the instance GUID and with it the row's key, as the participant is fixed.
// Quorum 2 and writer GUID 77 are the same in every row.
PERSISTENCEDatabaseDurSubInfo durSubRow(unsigned char handle, const char *name,
                                        DDS_Time_t timestamp) {
    PERSISTENCEDatabaseDurSubInfo row;
    const DDS_GUID_t instance = guidOf(handle);
    const DDS_GUID_t writer = guidOf(77);
    // High word -2 and low word 4294967280 make -4294967312 as one 64-bit number. A negative high
    // word together with a low word whose top bit is set exposes sign extension or swapped halves.
    const DDS_SequenceNumber_t sequenceNumber = {-2, 0xFFFFFFF0u};
    const PERSISTENCEDatabaseDurSubInfoValues values = {.participantName = "app::participant",
                                                        .instanceHandle = &instance,
                                                        .name = name,
                                                        .topicName = "Square",
                                                        .quorum = 2,
                                                        .sourceTimestamp = &timestamp,
                                                        .writerGuid = &writer,
                                                        .sequenceNumber = &sequenceNumber,
                                                        .isDeleted = DDS_BOOLEAN_FALSE};
    EXPECT_EQ(PERSISTENCEDatabaseDurSubInfo_initialize(&row, &values), 1);
    return row;
}

TEST_F(DatabaseRows, DurableSubscriptionsRoundTripWithTheirTimestampsAndSequenceNumbers) {
    // For 1 s and 999999999 ns the fraction is 0.999999999 * 2^32, about 4294967291.7, stored as
    // 4294967292. Rounding up matters on the way back: 4294967291 would give about 999999998.8 ns
    // and lose a nanosecond if cut off. The last entry has the largest seconds value that fits a
    // signed 32-bit field.
    const DDS_Time_t times[] = {
        {0, 0}, {1, 999999999}, {1700000000, 123456789}, {2147483647, 500000000}};
    for (unsigned char i = 0; i < 4; ++i) {
        const std::string name = "ds" + std::to_string(i);
        const PERSISTENCEDatabaseDurSubInfo row = durSubRow(i, name.c_str(), times[i]);
        ASSERT_EQ(PERSISTENCEDatabaseManager_assertDurSubInfo(manager_, &row), 0);
    }
    // The timestamp column holds NTP seconds high and the fraction low.
    EXPECT_EQ(query("SELECT timestamp >> 32, timestamp & 4294967295 FROM PERSISTENCE_DUR_SUB_INFO "
                    "WHERE quorum = 2 ORDER BY timestamp LIMIT 2"),
              (std::vector<std::string>{"0|0", "1|4294967292"}));

    ASSERT_EQ(PERSISTENCEDatabaseManager_beginDurSubInfoIteration(manager_, "app::participant"), 0);
    PERSISTENCEDatabaseDurSubInfo *fetched = nullptr;
    for (unsigned char i = 0; i < 4; ++i) {
        ASSERT_EQ(PERSISTENCEDatabaseManager_getNextDurSubInfo(manager_, &fetched), 0);
        const PERSISTENCEDatabaseDurSubInfo &got = *fetched;
        // The digit in the name, "ds2" giving 2, finds the time the row was written with, so the
        // comparison does not depend on the order of the fetched rows.
        const int index = got.name[2] - '0';
        const PERSISTENCEDatabaseDurSubInfo expected =
            durSubRow(static_cast<unsigned char>(index), got.name, times[index]);
        EXPECT_EQ(PERSISTENCEDatabaseDurSubInfo_equals(&got, &expected), 1)
            << got.name << ": " << got.sourceTimestamp.sec << "." << got.sourceTimestamp.nanosec;
    }
    EXPECT_EQ(PERSISTENCEDatabaseManager_getNextDurSubInfo(manager_, &fetched), 100);
    EXPECT_EQ(fetched, nullptr);
    EXPECT_EQ(PERSISTENCEDatabaseManager_endDurSubInfoIteration(manager_), 0);
}

TEST_F(DatabaseRows, ADurableSubscriptionIsFoundUpdatedAndRecordedAsDeleted) {
    PERSISTENCEDatabaseDurSubInfo row = durSubRow(1, "first", {10, 0});
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertDurSubInfo(manager_, &row), 0);
    // Changes only the name. Participant and instance handle form the key, so the second assert
    // updates the row instead of adding one.
    std::snprintf(row.name, sizeof(row.name), "renamed");
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertDurSubInfo(manager_, &row), 0);
    EXPECT_EQ(query("SELECT name FROM PERSISTENCE_DUR_SUB_INFO"),
              std::vector<std::string>{"renamed"});

    // Room for the longest name, 230 characters, and its terminator.
    char name[231];
    char topic[231];
    // Only the participant and the handle matter for the lookup; the empty name is overwritten
    // with the stored one, in the record as well as in the output buffer.
    PERSISTENCEDatabaseDurSubInfo lookup = durSubRow(1, "", {0, 0});
    EXPECT_EQ(PERSISTENCEDatabaseManager_getDurSubTopic(manager_, &lookup, name, topic), 0);
    EXPECT_STREQ(name, "renamed");
    EXPECT_STREQ(topic, "Square");
    EXPECT_STREQ(lookup.name, "renamed");
    EXPECT_EQ(lookup.isDeleted, 0);

    // Deletion is a flag on a row that stays in the table. The lookup still answers 0, so a caller
    // must read isDeleted to tell a deleted subscription from a live one; the names come back
    // empty.
    row.isDeleted = 1;
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertDurSubInfo(manager_, &row), 0);
    EXPECT_EQ(PERSISTENCEDatabaseManager_getDurSubTopic(manager_, &lookup, name, topic), 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(topic, "");
    EXPECT_STREQ(lookup.topicName, "");
    EXPECT_EQ(lookup.isDeleted, 1);
    EXPECT_EQ(query("SELECT is_deleted FROM PERSISTENCE_DUR_SUB_INFO"),
              std::vector<std::string>{"1"});

    PERSISTENCEDatabaseDurSubInfo unknown = durSubRow(2, "x", {0, 0});
    // Gives the buffer known content, to show that a lookup answering 100 leaves both the outputs
    // and the record as they were.
    std::snprintf(name, sizeof(name), "untouched");
    EXPECT_EQ(PERSISTENCEDatabaseManager_getDurSubTopic(manager_, &unknown, name, topic), 100);
    EXPECT_STREQ(name, "untouched");
    EXPECT_STREQ(unknown.name, "x");
}

} // namespace
