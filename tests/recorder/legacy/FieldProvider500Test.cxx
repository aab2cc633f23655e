// The column maps of tables written by 4.x and 5.0 recorders and the setters behind them.
#include "DrtTypes.hpp"
#include "LegacyRecording.hpp"

#include "LogCapture.hpp"
#include "dds/Builtin.h"
#include "dds/Qos.h"
#include "dds/core/Exception.hpp"
#include "recorder/legacy/FieldProvider500.hpp"
#include "recorder/legacy/FieldValueProvider500.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using namespace qel::recording::legacy;
using namespace qel::recording::legacy::testing;
using qel::recording::config::LegacyStorageProperty;
using qel::recording::storage::EStorageFormat;
using qel::recording::storage::FieldModelPtr;
using qel::recording::storage::OctetVector;
using qel::routing::StreamInfo;

// Positions in the result equal positions in the provider's field list, so the tests can check a
// column by its index.
std::vector<std::string> names(const qel::recording::storage::FieldProvider &provider) {
    std::vector<std::string> out;
    for (const FieldModelPtr &field : provider.fields())
        out.push_back(field->name());
    return out;
}

// The file set can be built only after the segment exists, so it is an optional filled in SetUp.
// It is declared after the recording and is therefore destroyed before it.
class FieldProvider500Test : public ::testing::Test {
protected:
    void SetUp() override {
        recording_.add_segment(0, 1);
        files_.emplace(LegacyStorageProperty().file_path(recording_.segment(0)));
    }

    // The setter takes a non-const pointer, hence the cast. The type code still belongs to the
    // handle it came from, which must outlive the stream info.
    StreamInfo stream(const DDS_TypeCode *type) {
        StreamInfo info("Track", "Track");
        info.type_info().type_representation(const_cast<DDS_TypeCode *>(type));
        return info;
    }

    LegacyRecording recording_;
    std::optional<LegacyFileSet> files_;
    TypeCodeHandle track_ = StructBuilder("Track", DDS_FINAL_EXTENSIBILITY)
                                .key("id", prim(DDS_TK_LONG))
                                .member("speed", prim(DDS_TK_DOUBLE))
                                .build();
    // Starts empty for each test, since the fixture is built anew; a test that needs member
    // columns adds them itself.
    SchemaCache schema_;
};

TEST_F(FieldProvider500Test, DiscoveryMapsHaveTheirColumnsInOrder) {
    // The last column is valid_data in all three tables and would not tell them apart, so the
    // table also names the one before it.
    const struct {
        const char *table;
        std::size_t count;
        const char *first, *last_but_one;
    } cases[] = {{"DCPSParticipant", 33, "host_id", "subscription_seq_nr"},
                 {"DCPSPublication", 69, "host_id", "reception_seq_nr"},
                 {"DCPSSubscription", 61, "host_id", "subscription_seq_nr"}};
    for (const auto &c : cases) {
        FieldProvider500 provider(c.table, *files_);
        std::vector<std::string> columns = names(provider);
        ASSERT_EQ(columns.size(), c.count) << c.table;
        EXPECT_EQ(columns.front(), c.first);
        EXPECT_EQ(columns[c.count - 2], c.last_but_one);
        EXPECT_EQ(columns.back(), "valid_data");
        EXPECT_EQ(provider.storage_format(), EStorageFormat::DESERIALIZED());
    }
    FieldProvider500 publication("DCPSPublication", *files_);
    // Indexes count from 0. These two pin columns inside the list, where a missing entry balanced
    // by an extra one would escape the checks on size and ends.
    EXPECT_EQ(publication.index_of("typecode"), 10);
    EXPECT_EQ(publication.index_of("durability_service_max_samples_per_instance"), 46);
    // Table names are matched with their case, and a user-data table is not accepted by this
    // constructor.
    for (const char *refused : {"dcpsparticipant", "Track"})
        EXPECT_THROW(FieldProvider500(refused, *files_), dds::core::PreconditionNotMetError);
}

TEST_F(FieldProvider500Test, UserDataMapsEndInTheSampleOrInTheMembers) {
    // Positions 0 to 21 describe the sample and end in valid_data; the stored sample follows as
    // two columns. The byte order precedes the bytes because the setter for the bytes relies on
    // it.
    for (EStorageFormat format :
         {EStorageFormat::XCDR(), EStorageFormat::XCDR2(), EStorageFormat::JSON_SQLITE()}) {
        TypeDeserializer deserializer(format, track_.get(), "Track", schema_);
        FieldProvider500 provider(stream(track_.get()), format, *files_, deserializer);
        std::vector<std::string> columns = names(provider);
        ASSERT_EQ(columns.size(), 24u);
        EXPECT_EQ(columns[21], "valid_data");
        EXPECT_EQ(columns[22], "serialized_endian");
        EXPECT_EQ(columns[23], "serialized_sample");
        EXPECT_EQ(provider.index_of("reception_timestamp"), 18);
    }
    // The columns go into the cache before the deserializer is constructed from it. The loop above
    // gets by with an empty cache, since those formats keep the sample in one column.
    schema_.add_column("Track", "id");
    schema_.add_column("Track", "speed");
    TypeDeserializer deserializer(EStorageFormat::DESERIALIZED(), track_.get(), "Track", schema_);
    FieldProvider500 provider(stream(track_.get()), EStorageFormat::DESERIALIZED(), *files_,
                              deserializer);
    // The total is again 24, but made up differently: 22 sample information columns plus the
    // members id and speed, in place of the byte order and the serialized sample.
    ASSERT_EQ(provider.fields().size(), 24u);
    // The deserializer's own columns, shared.
    EXPECT_EQ(provider.fields()[22], deserializer.get_fields()[0]);
    EXPECT_EQ(provider.fields()[23]->name(), "speed");
}

TEST(FieldValueProvider500Test, SampleInformationSetters) {
    FieldValueProvider500 provider(&DDS_g_tc_null, EStorageFormat::DESERIALIZED());
    // Starting from zeros matters for the checks below: flags and words that no setter touches
    // must read as 0.
    DDS_SampleInfo info{};
    // Instance handle words in any order, most significant byte first.
    provider.set_instance_handle3(info, nullptr, 4, nullptr);
    provider.set_instance_handle2(info, nullptr, 3, nullptr);
    provider.set_instance_handle1(info, nullptr, 2, nullptr);
    provider.set_instance_handle0(info, nullptr, 1, nullptr);
    const uint8_t handle[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
    EXPECT_EQ(std::memcmp(info.instance_handle.keyHash.value, handle, 16), 0);
    EXPECT_EQ(info.instance_handle.keyHash.length, 16u);
    EXPECT_EQ(info.instance_handle.isValid, 1);
    // With one of its four words given, the handle stays invalid, unlike the instance handle above
    // that received all four.
    provider.set_publication_handle0(info, nullptr, 9, nullptr);
    EXPECT_EQ(info.publication_handle.isValid, 0);

    // The text counts microseconds: 1500000 is 1 second and 500000 microseconds, which is
    // 500000000 nanoseconds.
    provider.set_reception_timestamp(info, nullptr, "1500000", nullptr);
    EXPECT_EQ(info.reception_timestamp.sec, 1);
    EXPECT_EQ(info.reception_timestamp.nanosec, 500000000u);
    // The 64-bit number is split into two halves: 4294967297 is 2^32 + 1, so high 1 and low 1, and
    // 8589934594 is 2 * 2^32 + 2. The subscription number lands in the reception sequence number.
    provider.set_publication_seq_nr(info, nullptr, "4294967297", nullptr);
    provider.set_subscription_seq_nr(info, nullptr, "8589934594", nullptr);
    EXPECT_EQ(info.publication_sequence_number.high, 1);
    EXPECT_EQ(info.publication_sequence_number.low, 1u);
    EXPECT_EQ(info.reception_sequence_number.high, 2);
    EXPECT_EQ(info.reception_sequence_number.low, 2u);

    // Text that is no number warns and changes nothing.
    for (const char *bad : {"", "soon", "12x", "99999999999999999999"}) {
        // The four texts are empty, not numeric, numeric with a trailing letter, and too large for
        // 64 bits. A new capture per text keeps an earlier warning from satisfying the check, and
        // the values compared are those left by the valid calls above.
        qel::testing::LogCapture log;
        provider.set_reception_timestamp(info, nullptr, bad, nullptr);
        provider.set_publication_seq_nr(info, nullptr, bad, nullptr);
        EXPECT_TRUE(log.contains("int64 value from string; string value = ")) << bad;
        EXPECT_EQ(info.reception_timestamp.sec, 1) << bad;
        EXPECT_EQ(info.publication_sequence_number.low, 1u) << bad;
    }
}

TEST(FieldValueProvider500Test, DiscoveryTextSetters) {
    FieldValueProvider500 provider(&DDS_g_tc_null, EStorageFormat::DESERIALIZED());
    DDS_SampleInfo info{};
    // These C structs own the strings and sequences the setters fill in, so they are initialized
    // before the first setter and finalized after the last check.
    DDS_PublicationBuiltinTopicData publication;
    DDS_PublicationBuiltinTopicData_initialize(&publication);
    DDS_SubscriptionBuiltinTopicData subscription;
    DDS_SubscriptionBuiltinTopicData_initialize(&subscription);

    // The value is wider than the 32-bit key word and just its low half is kept: 0x100000007
    // becomes 7, in word 1 of the key.
    provider.set_publicationdata_participant_app_id(info, &publication, 0x100000007LL, nullptr);
    EXPECT_EQ(publication.participant_key.value[1], 7);
    provider.set_publicationdata_lifespan_duration_nanosec(info, &publication, 5, nullptr);
    EXPECT_EQ(publication.lifespan.duration.nanosec, 5u);

    provider.set_publicationdata_partition(info, &publication, "a;b;", nullptr);
    ASSERT_EQ(DDS_StringSeq_get_length(&publication.partition.name), 2);
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&publication.partition.name, 1), "b");
    // A semicolon ends a name and does not merely separate two: "x;y" gives x alone, because y is
    // not terminated, while "a;b;" above gives both.
    provider.set_subscriptiondata_partition(info, &subscription, "x;y", nullptr);
    EXPECT_EQ(DDS_StringSeq_get_length(&subscription.partition.name), 1);

    // A GUID stops at its 16 octets.
    std::string guid;
    // Builds "1.2." and so on up to "17.", one number more than fits; octet 15 must hold 16 and
    // the 17 must be dropped.
    for (int i = 1; i <= 17; ++i)
        guid += std::to_string(i) + ".";
    provider.set_publicationdata_virtual_guid(info, &publication, guid, nullptr);
    EXPECT_EQ(publication.virtual_guid.value[0], 1);
    EXPECT_EQ(publication.virtual_guid.value[15], 16);

    // An entry is name, value and propagate flag, ended by a semicolon. The last character of the
    // name and of the value is cut off: "name1,value1,1;" reads as name and value, "n2x" as n2.
    provider.set_publicationdata_property(info, &publication, "name1,value1,1;n2x,v2x,0;", nullptr);
    ASSERT_EQ(DDS_PropertySeq_get_length(&publication.property.value), 2);
    const DDS_Property_t &first = *DDS_PropertySeq_get_reference(&publication.property.value, 0);
    EXPECT_STREQ(first.name, "name");
    EXPECT_STREQ(first.value, "value");
    EXPECT_TRUE(first.propagate);
    EXPECT_STREQ(DDS_PropertySeq_get_reference(&publication.property.value, 1)->name, "n2");

    publication.product_version = {4, 3, 2, 1};
    // Empty text leaves the preset version alone. Other text gives major 5 even when it contains
    // no digits, so the number is not parsed from it.
    provider.set_publicationdata_product_version(info, &publication, "", nullptr);
    EXPECT_EQ(publication.product_version.major, 4);
    provider.set_publicationdata_product_version(info, &publication, "anything", nullptr);
    EXPECT_EQ(publication.product_version.major, 5);
    EXPECT_EQ(publication.product_version.minor, 3);

    // The fields a to d are topic, related topic, filter class and expression. In the bracketed
    // list a comma ends each parameter, so "[1,two,]" holds two, not three.
    provider.set_subscriptiondata_content_filter_property(
        info, &subscription, "a=CFT,b=Rel,c=SQL,d=x > %0,[1,two,]", nullptr);
    const DDS_ContentFilterProperty_t &filter = subscription.content_filter_property;
    EXPECT_STREQ(filter.content_filter_topic_name, "CFT");
    EXPECT_STREQ(filter.related_topic_name, "Rel");
    EXPECT_STREQ(filter.filter_class_name, "SQL");
    EXPECT_STREQ(filter.filter_expression, "x > %0");
    ASSERT_EQ(DDS_StringSeq_get_length(&filter.expression_parameters), 2);
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&filter.expression_parameters, 1), "two");

    DDS_PublicationBuiltinTopicData_finalize(&publication);
    DDS_SubscriptionBuiltinTopicData_finalize(&subscription);
}

TEST(FieldValueProvider500Test, SerializedSamplesGetTheHeaderOfTheirByteOrder) {
    TypeCodeHandle type = StructBuilder("Point", DDS_FINAL_EXTENSIBILITY)
                              .member("x", prim(DDS_TK_LONG))
                              .member("y", prim(DDS_TK_LONG))
                              .build();
    FieldValueProvider500 provider(type.get(), EStorageFormat::XCDR());
    Sample written = newSample(type.get());
    // The bytes of both values change when reversed, so a sample read in the wrong byte order
    // can't compare equal.
    DDS_DynamicData_set_long(written.get(), "x", 0, 0x01020304);
    DDS_DynamicData_set_long(written.get(), "y", 0, -2);
    char buffer[64];
    DDS_UnsignedLong length = sizeof buffer;
    ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(written.get(), buffer, &length), DDS_RETCODE_OK);
    // Stored without the (little-endian) header.
    OctetVector little(buffer + 4, buffer + length);
    // Reversing four bytes at a time gives the big-endian form only because both members are
    // 4-byte integers: 04 03 02 01 becomes 01 02 03 04. A member of another size would need its
    // own handling here.
    OctetVector big = little;
    for (std::size_t i = 0; i + 4 <= big.size(); i += 4)
        std::reverse(big.begin() + i, big.begin() + i + 4);

    DDS_SampleInfo info{};
    // Without this flag the sample setter ignores the bytes, as the end of the test shows.
    info.valid_data = 1;
    // Byte order 1 reads as little-endian; 0 and also 2 read as big-endian.
    for (auto [endian, bytes] : {std::pair{1, &little}, std::pair{0, &big}, std::pair{2, &big}}) {
        Sample read = newSample(type.get());
        // The byte order has to be set first, because the next call decodes the bytes at once with
        // the order it finds.
        provider.set_serialized_endian(info, read.get(), endian, nullptr);
        provider.set_serialized_sample(info, read.get(), *bytes, nullptr);
        EXPECT_TRUE(DDS_DynamicData_equal(read.get(), written.get())) << endian;
    }
    // No valid data, or no bytes: the sample is left alone.
    Sample untouched = newSample(type.get());
    Sample fresh = newSample(type.get());
    // Each reason to skip is tried alone: first no bytes while the flag is still 1, then good
    // bytes with the flag at 0. The sample named fresh is not passed to the provider and serves as
    // the baseline.
    provider.set_serialized_sample(info, untouched.get(), {}, nullptr);
    info.valid_data = 0;
    provider.set_serialized_sample(info, untouched.get(), little, nullptr);
    EXPECT_TRUE(DDS_DynamicData_equal(untouched.get(), fresh.get()));
}

} // namespace
