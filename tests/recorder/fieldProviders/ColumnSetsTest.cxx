// Column sets of user-data and discovery streams, and the factory's version check.
#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "TypeBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qel::recording::storage;
using namespace qel::xtypes::testing;
using qel::apputils::util::ComponentVersion;

namespace {

// The cast only suits the parameter type; callers also pass the constant DDS_g_tc_null.
qel::routing::StreamInfo streamInfo(const std::string &name, const DDS_TypeCode *type) {
    qel::routing::StreamInfo info(name, "");
    info.type_info().type_representation(const_cast<DDS_TypeCode *>(type));
    return info;
}

// The caller owns the provider that create() returns. The factory is a temporary that is gone when
// this function returns, so the provider must work without it.
std::unique_ptr<FieldProvider> provider(const std::string &name, const DDS_TypeCode *type,
                                        const EStorageFormat &format) {
    return std::unique_ptr<FieldProvider>(
        FieldProviderFactory().create(streamInfo(name, type), format));
}

// Keeps the order of fields(), because the tests compare positions as well as names.
std::vector<std::string> names(const FieldProvider &p) {
    std::vector<std::string> out;
    for (const auto &f : p.fields())
        out.push_back(f->name());
    return out;
}

// All 27 names in table order. The tests cut this list at two places: user-data tables put the
// sample column after the first six, and discovery tables put their members after the first three,
// leaving 24 behind them.
const std::vector<std::string> kSampleInfoColumns = {
    "SampleInfo_reception_timestamp",
    "SampleInfo_source_timestamp",
    "SampleInfo_valid_data",
    "SampleInfo_instance_state",
    "SampleInfo_instance_handle",
    "SampleInfo_instance_handle_valid",
    "SampleInfo_sample_state",
    "SampleInfo_view_state",
    "SampleInfo_publication_handle",
    "SampleInfo_disposed_generation_count",
    "SampleInfo_no_writers_generation_count",
    "SampleInfo_sample_rank",
    "SampleInfo_generation_rank",
    "SampleInfo_absolute_generation_rank",
    "SampleInfo_publication_sequence_number",
    "SampleInfo_reception_sequence_number",
    "SampleInfo_publication_virtual_guid",
    "SampleInfo_publication_virtual_sequence_number",
    "SampleInfo_original_publication_virtual_guid",
    "SampleInfo_original_publication_virtual_sequence_number",
    "SampleInfo_related_original_publication_virtual_guid",
    "SampleInfo_related_original_publication_virtual_sequence_number",
    "SampleInfo_flag",
    "SampleInfo_source_guid",
    "SampleInfo_related_source_guid",
    "SampleInfo_related_subscription_guid",
    "SampleInfo_topic_query_guid",
};
// The nine handle and GUID columns. Any other name in the list above is expected to be an INTEGER,
// including the flag and the handle's valid mark.
const std::vector<std::string> kBlobColumns = {
    "SampleInfo_instance_handle",
    "SampleInfo_publication_handle",
    "SampleInfo_publication_virtual_guid",
    "SampleInfo_original_publication_virtual_guid",
    "SampleInfo_related_original_publication_virtual_guid",
    "SampleInfo_source_guid",
    "SampleInfo_related_source_guid",
    "SampleInfo_related_subscription_guid",
    "SampleInfo_topic_query_guid"};

// One storage format with the name and type its sample column must have. The null name of
// DESERIALIZED means that the table has the 27 information columns alone.
struct UserDataCase {
    EStorageFormat format;
    const char *sample_column; // nullptr: none
    const char *sample_type;
};

TEST(ColumnSets, UserDataStreamsFrameTheSampleColumnWithTheSampleInformation) {
    TypeCodeHandle keyed =
        StructBuilder("Keyed", DDS_FINAL_EXTENSIBILITY).key("id", prim(DDS_TK_LONG)).build();
    TypeCodeHandle unkeyed =
        StructBuilder("Unkeyed", DDS_FINAL_EXTENSIBILITY).member("v", prim(DDS_TK_LONG)).build();
    // A type the keyed test has no answer for is recorded as unkeyed.
    TypeCodeHandle sequence = seqTc(prim(DDS_TK_LONG));
    // The three CDR formats share one column name and type, so the column alone does not tell them
    // apart; JSON changes both.
    const UserDataCase cases[] = {
        {EStorageFormat::XCDR(), "qel_cdr_sample", "BLOB"},
        {EStorageFormat::XCDR2(), "qel_cdr_sample", "BLOB"},
        {EStorageFormat::XCDR_AUTO(), "qel_cdr_sample", "BLOB"},
        {EStorageFormat::JSON_SQLITE(), "qel_json_sample", "STRING"},
        {EStorageFormat::DESERIALIZED(), nullptr, nullptr},
    };
    for (const auto &c : cases) {
        std::vector<std::string> expected = kSampleInfoColumns;
        // Index 6 lies between SampleInfo_instance_handle_valid and SampleInfo_sample_state. With
        // the sample column a table has 28 columns.
        if (c.sample_column != nullptr)
            expected.insert(expected.begin() + 6, c.sample_column);
        // Whether the type has a key must not change the table, so one expected list serves all
        // three types.
        for (const DDS_TypeCode *type : {keyed.get(), unkeyed.get(), sequence.get()}) {
            auto p = provider("Track", type, c.format);
            EXPECT_EQ(expected, names(*p)) << c.format.enum_value();
            for (const auto &f : p->fields()) {
                const bool sample = c.sample_column != nullptr && f->name() == c.sample_column;
                const bool blob = std::find(kBlobColumns.begin(), kBlobColumns.end(), f->name()) !=
                                  kBlobColumns.end();
                // The sample column is tested for first because it is not in kBlobColumns, so its
                // type has to come from the case.
                EXPECT_STREQ(sample ? c.sample_type
                             : blob ? "BLOB"
                                    : "INTEGER",
                             f->type_string())
                    << f->name();
                EXPECT_EQ(sample, f->is_user_data()) << f->name();
            }
        }
        auto p = provider("Track", keyed.get(), c.format);
        EXPECT_EQ(0, p->index_of("SampleInfo_reception_timestamp"));
        // Lookup is case-sensitive, and an unknown name gives -1 instead of an error.
        EXPECT_EQ(-1, p->index_of("sampleinfo_reception_timestamp"));
    }
}

// The column total is 27 plus the members: 8 + 3 + 10 = 21 members make 48 for participants, 46
// make 73 for publications and 40 make 67 for subscriptions. The first column after the members
// therefore sits at 3 + 21 = 24, 49 and 43. Adding a member shifts these numbers and the positions
// behind it.
struct DiscoveryCase {
    const char *stream;
    size_t columns;
    size_t integers, blobs, strings; // member columns by type
    std::map<std::string, int> positions;
};

TEST(ColumnSets, DiscoveryTablesPutTheirMembersAfterTheFirstThreeSampleInfoColumns) {
    const DiscoveryCase cases[] = {
        {"DCPSParticipant",
         48,
         8,
         3,
         10,
         {{"ParticipantData_key", 3},
          {"ParticipantData_partial_configuration", 23},
          {"SampleInfo_instance_state", 24},
          {"SampleInfo_topic_query_guid", 47}}},
        {"DCPSPublication",
         73,
         27,
         9,
         10,
         {{"PublicationData_topic_name", 3},
          {"PublicationData_type", 5},
          {"PublicationData_unicast_locators", 39},
          {"SampleInfo_instance_state", 49},
          {"SampleInfo_topic_query_guid", 72}}},
        {"DCPSSubscription",
         67,
         21,
         8,
         11,
         {{"SubscriptionData_topic_name", 3},
          {"SubscriptionData_multicast_locators", 33},
          {"SampleInfo_instance_state", 43},
          {"SampleInfo_topic_query_guid", 66}}},
    };
    for (const auto &c : cases) {
        for (const auto &format : {EStorageFormat::XCDR_AUTO(), EStorageFormat::JSON_SQLITE(),
                                   EStorageFormat::DESERIALIZED()}) {
            // The type is null in each case, so the stream name alone selects the discovery
            // members, and the storage format must make no difference.
            auto p = provider(c.stream, &DDS_g_tc_null, format);
            // This has to stop the test on failure, because the erase and the index loop below
            // rely on the size.
            ASSERT_EQ(c.columns, p->fields().size()) << c.stream;
            std::vector<std::string> info = names(*p);
            // Removing the members from the middle leaves 3 + 24 names, which must be the
            // sample-information list in its usual order.
            info.erase(info.begin() + 3, info.end() - 24);
            EXPECT_EQ(kSampleInfoColumns, info) << c.stream;
            size_t integers = 0, blobs = 0, strings = 0;
            // For participants this runs from 3 to 23, which is 21 members. Each comparison adds 1
            // or 0 to its counter.
            for (size_t i = 3; i < c.columns - 24; ++i) {
                const FieldModel &f = *p->fields()[i];
                integers += f.type() == INTEGER_FIELD;
                blobs += f.type() == BLOB_FIELD;
                strings += f.type() == STRING_FIELD;
                EXPECT_FALSE(f.is_user_data());
            }
            EXPECT_EQ(c.integers, integers) << c.stream;
            EXPECT_EQ(c.blobs, blobs) << c.stream;
            EXPECT_EQ(c.strings, strings) << c.stream;
            for (const auto &[name, position] : c.positions)
                EXPECT_EQ(position, p->index_of(name)) << c.stream << " " << name;
        }
    }
    // Publications have a type column at position 5; subscriptions have none.
    auto subscriptions = provider("DCPSSubscription", &DDS_g_tc_null, EStorageFormat::XCDR());
    EXPECT_EQ(-1, subscriptions->index_of("SubscriptionData_type"));
}

// Blob columns are bound from their octets, which the sample-information columns read in place:
// those must be what the getter gives, in every table.
TEST(ColumnSets, BlobOctetsAreTheGettersValue) {
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    // Overwrites the initialized structure with a pattern in which neighbouring octets differ. A
    // column that reads from a wrong offset then gives other octets, which equal zeros would hide.
    // The values mean nothing as sample information.
    auto *bytes = reinterpret_cast<unsigned char *>(&info);
    for (std::size_t i = 0; i < sizeof info; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    DDS_PublicationBuiltinTopicData publication;
    DDS_PublicationBuiltinTopicData_initialize(&publication);
    // "Square" is no built-in topic name and stands for the user-data tables; the second stream
    // adds the blob members of a discovery table.
    for (const char *stream : {"Square", "DCPSPublication"}) {
        auto p = provider(stream, &DDS_g_tc_null, EStorageFormat::XCDR_AUTO());
        std::size_t blobs = 0;
        for (const auto &f : p->fields()) {
            if (f->type() != BLOB_FIELD) {
                continue;
            }
            ++blobs;
            // The span is copied before the getter runs, so the comparison does not depend on how
            // long its octets stay valid.
            const OctetSpan octets = f->get_blob_octets(info, &publication);
            const OctetVector copy(octets.begin(), octets.end());
            EXPECT_EQ(f->get_blob_value(info, &publication), copy) << stream << " " << f->name();
        }
        // Keeps the loop from passing without having compared anything: both tables contain at
        // least the nine blobs of the sample information.
        EXPECT_GE(blobs, 9u) << stream;
    }
    DDS_PublicationBuiltinTopicData_finalize(&publication);
}

TEST(ColumnSets, MemberColumnsAreNeverReadBack) {
    auto p = provider("DCPSPublication", &DDS_g_tc_null, EStorageFormat::XCDR_AUTO());
    // Position 3 is the first member column, here the topic name.
    const FieldModel &topic = *p->fields()[3];
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    // The record pointer is null, so the refusal has to come before any write to the record.
    EXPECT_THROW(topic.set_string_value(info, nullptr, "t"), qel::apputils::ServiceException);
}

TEST(ColumnSets, StoredVersionsUpToTheCurrentOneAreRead) {
    TypeCodeHandle type =
        StructBuilder("T", DDS_FINAL_EXTENSIBILITY).member("v", prim(DDS_TK_LONG)).build();
    FieldProviderFactory factory;
    EXPECT_EQ("Field Provider component", factory.component_name());
    EXPECT_EQ("2.0", std::string(FieldProviderFactory::CURRENT_VERSION()));
    // Each older version yields the current table, 27 information columns plus the CDR sample.
    for (const char *stored : {"0.0", "1.0", "2.0"}) {
        std::unique_ptr<FieldProvider> p(factory.create(
            ComponentVersion(stored), streamInfo("T", type.get()), EStorageFormat::XCDR()));
        EXPECT_EQ(28u, p->fields().size()) << stored;
    }
    // A newer minor number is enough for refusal; 2.1 is treated like 3.0.
    for (const char *stored : {"2.1", "3.0"}) {
        try {
            // The result is not kept because no call here may return; reaching the next statement
            // is the failure.
            factory.create(ComponentVersion(stored), streamInfo("T", type.get()),
                           EStorageFormat::XCDR());
            ADD_FAILURE() << stored;
        } catch (const dds::core::IllegalOperationError &e) {
            EXPECT_EQ(std::string("VersionableComponent: Field Provider component: detected "
                                  "newer version. The current version of the component in this "
                                  "tool (2.0) is unable to read the newer Field Provider "
                                  "component version (") +
                          stored + ") found ",
                      e.what());
        }
    }
}

TEST(ComponentVersionText, ParsesMajorDotMinorOnly) {
    EXPECT_EQ(ComponentVersion(1, 0), ComponentVersion("1.0"));
    // Blanks around the numbers and text after the minor number are tolerated.
    EXPECT_EQ(ComponentVersion(2, 5), ComponentVersion(" 2 . 5 beta"));
    // Parts are compared as numbers, so 10 is above 9; as text "2.10" would sort before "2.9".
    EXPECT_TRUE(ComponentVersion("2.10") > ComponentVersion("2.9"));
    EXPECT_FALSE(ComponentVersion("2.9") > ComponentVersion("2.9"));
    // These fail for a wrong separator, a missing or non-numeric part, or a number out of range
    // such as 256 or -1. The message repeats the text as given, so for the empty one it ends after
    // the colon and blank.
    for (const char *bad : {"1x0", "a.0", "1.", "", ".5", "256.0", "1.-1"}) {
        try {
            ComponentVersion version(bad);
            ADD_FAILURE() << bad;
        } catch (const dds::core::InvalidArgumentError &e) {
            EXPECT_EQ(std::string("VersionableComponent: invalid version string: ") + bad,
                      e.what());
        }
    }
}

} // namespace
