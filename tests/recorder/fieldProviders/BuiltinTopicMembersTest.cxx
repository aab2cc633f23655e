// Discovery members as column values (their stored renderings) and back into the records.
#include "dds/Builtin.h"
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "LogCapture.hpp"
#include "TypeBuilder.hpp"
#include "TypeCodeHolder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qel::recording::storage;
using namespace qel::xtypes::testing;

namespace {

// Both separators are one-octet strings, not char constants, so "a" + US joins text instead of
// moving a pointer. Keeping them outside the literals also matters: in "\x1f1" the digit after the
// escape would be read as part of it.
const std::string US(1, '\x1f');
const std::string RS(1, '\x1e');

// Holds one initialized record of each discovery kind for a test to fill. The destructor finalizes
// all three, so strings put in with DDS_String_dup and sequences grown in place are left to the
// records and not freed by the tests.
class BuiltinTopicMembers : public ::testing::Test {
protected:
    // The records must be initialized before any getter or sequence call touches them. Several
    // tests also use the resulting defaults as expected values, such as the empty lists and the
    // infinite lifespan.
    BuiltinTopicMembers() {
        DDS_SampleInfo_initialize(&info_);
        DDS_ParticipantBuiltinTopicData_initialize(&participant_);
        DDS_PublicationBuiltinTopicData_initialize(&publication_);
        DDS_SubscriptionBuiltinTopicData_initialize(&subscription_);
    }
    ~BuiltinTopicMembers() override {
        DDS_ParticipantBuiltinTopicData_finalize(&participant_);
        DDS_PublicationBuiltinTopicData_finalize(&publication_);
        DDS_SubscriptionBuiltinTopicData_finalize(&subscription_);
    }

    // Appends one locator to seq and keeps those before it. Only the last four address octets are
    // set, so the rendered address starts with twelve zeros and ends in 192.168.1.2. A failed
    // ASSERT here leaves this helper only; the calling test runs on.
    static void addLocator(DDS_LocatorSeq &seq, DDS_Long kind, DDS_UnsignedLong port,
                           std::initializer_list<DDS_UnsignedShort> encapsulations) {
        const DDS_Long n = DDS_LocatorSeq_get_length(&seq);
        ASSERT_TRUE(DDS_LocatorSeq_ensure_length(&seq, n + 1, n + 1));
        // The reference is fetched after the sequence has grown, since growing may move the
        // elements to another buffer.
        DDS_Locator_t *l = DDS_LocatorSeq_get_reference(&seq, n);
        l->kind = kind;
        l->port = port;
        l->address[12] = 192;
        l->address[13] = 168;
        l->address[14] = 1;
        l->address[15] = 2;
        const auto count = static_cast<DDS_Long>(encapsulations.size());
        // The length has to be set before the copy, which writes through a raw pointer and does
        // not grow the sequence. With an empty list count is 0 and nothing is copied.
        ASSERT_TRUE(DDS_EncapsulationIdSeq_ensure_length(&l->encapsulations, count, count));
        std::copy(encapsulations.begin(), encapsulations.end(),
                  DDS_EncapsulationIdSeq_get_contiguous_buffer(&l->encapsulations));
    }

    // The tests here call only getters and setters of discovery members, so the null type code is
    // enough and no user type is described.
    FieldValueProvider values_{&DDS_g_tc_null, EStorageFormat::XCDR_AUTO()};
    DDS_SampleInfo info_;
    DDS_ParticipantBuiltinTopicData participant_;
    DDS_PublicationBuiltinTopicData publication_;
    DDS_SubscriptionBuiltinTopicData subscription_;
};

// Nothing is filled in, so this pins the rendering of a default record. An absent filter gives an
// empty text and not a frame of labels without values.
TEST_F(BuiltinTopicMembers, EmptyListsAndAbsentFiltersAreEmptyTexts) {
    EXPECT_EQ("", values_.get_participant_property(info_, &participant_));
    EXPECT_EQ("", values_.get_participant_partition(info_, &participant_));
    EXPECT_EQ("", values_.get_participant_default_unicast_locators(info_, &participant_));
    EXPECT_EQ("", values_.get_participant_transport_info(info_, &participant_));
    EXPECT_EQ("", values_.get_publication_locator_filter(info_, &publication_));
    EXPECT_EQ("", values_.get_subscription_content_filter_property(info_, &subscription_));
    EXPECT_TRUE(values_.get_publication_user_data(info_, &publication_).empty());
    // The record has neither a type object nor a type code, and that yields an empty blob instead
    // of an error.
    EXPECT_TRUE(values_.get_publication_type(info_, &publication_).empty());
    EXPECT_EQ(0, values_.get_participant_plugin_promiscuity_kind(info_, &participant_));
}

TEST_F(BuiltinTopicMembers, ListsAreRenderedWithUnitAndRecordSeparators) {
    // A property is written as name, value and its propagate flag as 1 or 0. The record separator
    // ends each property, the last one included, so the text for two properties holds two of them.
    DDS_PropertyQosPolicyHelper_add_property(&participant_.property, "a", "1", DDS_BOOLEAN_TRUE);
    DDS_PropertyQosPolicyHelper_add_property(&participant_.property, "b", "x", DDS_BOOLEAN_FALSE);
    EXPECT_EQ("a" + US + "1" + US + "1" + RS + "b" + US + "x" + US + "0" + RS,
              values_.get_participant_property(info_, &participant_));

    addLocator(participant_.default_unicast_locators, 1, 7410, {});
    // The second locator covers two details: the kind is printed as an unsigned 32-bit number, so
    // -1 becomes 4294967295, and encapsulation ids are joined by commas. With no ids the label
    // "encapsulations=" stays, as in the first locator.
    addLocator(participant_.default_unicast_locators, -1, 1, {1, 7});
    EXPECT_EQ("kind=1" + US + "port=7410" + US + "encapsulations=" + US +
                  "address=0.0.0.0.0.0.0.0.0.0.0.0.192.168.1.2" + RS + "kind=4294967295" + US +
                  "port=1" + US + "encapsulations=1,7" + US +
                  "address=0.0.0.0.0.0.0.0.0.0.0.0.192.168.1.2" + RS,
              values_.get_participant_default_unicast_locators(info_, &participant_));

    // Partition names are joined, not terminated: one name carries no separator and two names have
    // a single unit separator between them. The second from_array call replaces the first list, so
    // p1 is not repeated.
    const char *one[] = {"p1"};
    DDS_StringSeq_from_array(&participant_.partition.name, one, 1);
    EXPECT_EQ("p1", values_.get_participant_partition(info_, &participant_));
    const char *two[] = {"p1", "p2"};
    DDS_StringSeq_from_array(&participant_.partition.name, two, 2);
    EXPECT_EQ("p1" + US + "p2", values_.get_participant_partition(info_, &participant_));

    ASSERT_TRUE(DDS_TransportInfoSeq_ensure_length(&participant_.transport_info, 1, 1));
    *DDS_TransportInfoSeq_get_reference(&participant_.transport_info, 0) = {2, 65507};
    EXPECT_EQ("class_id=2" + US + "message_size_max=65507" + RS,
              values_.get_participant_transport_info(info_, &participant_));
}

TEST_F(BuiltinTopicMembers, VersionsKeysAndDurations) {
    participant_.rtps_protocol_version = {2, 5};
    // The four parts are printed as unsigned numbers, which turns the revision of -1 into
    // 4294967295.
    participant_.product_version = {7, 7, 0, -1};
    EXPECT_EQ("2.5", values_.get_participant_rtps_protocol_version(info_, &participant_));
    EXPECT_EQ("7.7.0.4294967295", values_.get_participant_product_version(info_, &participant_));

    // Each 32-bit word of the key is stored with its most significant octet first, whatever the
    // byte order of the host: 0x01020304 gives 1, 2, 3, 4, and the four words make 16 octets.
    participant_.key = {{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}};
    const OctetVector key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(key, values_.get_participant_key(info_, &participant_));
    participant_.rtps_vendor_id = {{1, 15}};
    EXPECT_EQ(OctetVector({1, 15}), values_.get_participant_rtps_vendor_id(info_, &participant_));

    // Durations become one count of nanoseconds, sec * 1000000000 + nanosec. Infinite has
    // 2147483647 in both parts, so 2147483647000000000 + 2147483647 = 2147483649147483647, which
    // still fits in 64 signed bits.
    publication_.deadline.period = DDS_Duration_t DDS_DURATION_INFINITE;
    EXPECT_EQ(2147483649147483647LL, values_.get_publication_deadline_period(info_, &publication_));
    publication_.lifespan.duration = {1, 500000000};
    EXPECT_EQ(1500000000, values_.get_publication_lifespan_duration(info_, &publication_));
    publication_.ownership_strength.value = -3;
    EXPECT_EQ(-3, values_.get_publication_ownership_strength(info_, &publication_));
    publication_.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    EXPECT_EQ(1, values_.get_publication_reliability_kind(info_, &publication_));
}

TEST_F(BuiltinTopicMembers, LocatorAndContentFilters) {
    // Once a filter name is present the text is no longer empty, even with no locator filters: the
    // list is then shown as an empty pair of double brackets.
    publication_.locator_filter.filter_name = DDS_String_dup("F");
    EXPECT_EQ("filter_name=F" + US + "locator_filters=[[]]",
              values_.get_publication_locator_filter(info_, &publication_));
    ASSERT_TRUE(
        DDS_LocatorFilterSeq_ensure_length(&publication_.locator_filter.locator_filters, 1, 1));
    DDS_LocatorFilter_t *f =
        DDS_LocatorFilterSeq_get_reference(&publication_.locator_filter.locator_filters, 0);
    f->filter_expression = DDS_String_dup("x > 1");
    addLocator(f->locators, 1, 9, {});
    // The lists are nested. The inner brackets hold the locators, each ended by a record
    // separator, and the outer ones hold the filters, each ended the same way. That is why a
    // separator stands before both closing pairs.
    EXPECT_EQ("filter_name=F" + US + "locator_filters=[[filter_expression=x > 1" + US +
                  "locators=[[kind=1" + US + "port=9" + US + "encapsulations=" + US +
                  "address=0.0.0.0.0.0.0.0.0.0.0.0.192.168.1.2" + RS + "]]" + RS + "]]",
              values_.get_publication_locator_filter(info_, &publication_));

    DDS_ContentFilterProperty_t &cf = subscription_.content_filter_property;
    cf.content_filter_topic_name = DDS_String_dup("cft");
    cf.related_topic_name = DDS_String_dup("T");
    cf.filter_class_name = DDS_String_dup("DDSSQL");
    const char *params[] = {"1", "'a'"};
    DDS_StringSeq_from_array(&cf.expression_parameters, params, 2);
    // The expression decides whether there is a filter at all: names, class and parameters are set
    // by now, yet the text stays empty until filter_expression is filled in.
    EXPECT_EQ("", values_.get_subscription_content_filter_property(info_, &subscription_));
    cf.filter_expression = DDS_String_dup("x > %0 AND y = %1");
    // Parameters are joined by the same unit separator that parts the labelled fields, so only the
    // double brackets show where the list begins and ends. Unlike locators, the last parameter has
    // no separator after it.
    EXPECT_EQ("name=cft" + US + "topic=T" + US + "filter_class=DDSSQL" + US +
                  "filter_expression=x > %0 AND y = %1" + US + "params=[[1" + US + "'a']]",
              values_.get_subscription_content_filter_property(info_, &subscription_));
}

TEST_F(BuiltinTopicMembers, TypeObjectOfAnEndpointRoundTripsThroughItsBlob) {
    TypeCodeHandle type =
        StructBuilder("Shape", DDS_EXTENSIBLE_EXTENSIBILITY).key("id", prim(DDS_TK_LONG)).build();
    // Only type_code is set here, with no type object, so the getter has to derive the blob from
    // the type code.
    publication_.type_code = type.release();
    const OctetVector blob = values_.get_publication_type(info_, &publication_);
    ASSERT_FALSE(blob.empty());

    DDS_PublicationBuiltinTopicData restored;
    DDS_PublicationBuiltinTopicData_initialize(&restored);
    values_.set_publication_type(info_, &restored, blob, nullptr);
    // The setter fills type and leaves type_code null. Code that needs a type code from a restored
    // record has to convert the type object, as the next step does.
    ASSERT_NE(nullptr, restored.type);
    EXPECT_EQ(nullptr, restored.type_code);
    const qel::testing::OwnedTypeCode back(DDS_TypeObject_convert_to_typecode(restored.type));
    EXPECT_TRUE(DDS_TypeCode_equivalent(back.get(), publication_.type_code, nullptr));
    // The blob of a record that has its type object is the same.
    EXPECT_EQ(blob, values_.get_publication_type(info_, &restored));

    // The capture starts after the calls that succeed, so the message found below belongs to the
    // malformed blob.
    qel::testing::LogCapture log;
    values_.set_publication_type(info_, &restored, OctetVector{1, 2, 3}, nullptr);
    // The type object restored earlier is gone as well: a blob that cannot be read clears the
    // member and does not keep the old type.
    EXPECT_EQ(nullptr, restored.type);
    EXPECT_TRUE(log.contains("type object from octet vector creation failure")) << log.text();
    values_.set_publication_type(info_, &restored, OctetVector(), nullptr);
    EXPECT_EQ(nullptr, restored.type);
    DDS_PublicationBuiltinTopicData_finalize(&restored);
}

// A recorded type code column holds a serialized type: it becomes the type object, and an empty
// blob or one that is no type leaves the record without a type.
TEST_F(BuiltinTopicMembers, TypeCodeColumnSetsTheTypeObject) {
    TypeCodeHandle type =
        StructBuilder("Shape", DDS_EXTENSIBLE_EXTENSIBILITY).key("id", prim(DDS_TK_LONG)).build();
    publication_.type_code = type.release();
    const OctetVector blob = values_.get_publication_type(info_, &publication_);

    DDS_PublicationBuiltinTopicData restored;
    DDS_PublicationBuiltinTopicData_initialize(&restored);
    // The record starts with a type code of its own so that the null check below proves that the
    // setter removed it. It is a clone because publication_ keeps the original and both records
    // are finalized.
    restored.type_code = DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(),
                                                      publication_.type_code, nullptr);
    values_.set_publication_typecode(info_, &restored, blob, nullptr);
    ASSERT_NE(nullptr, restored.type);
    EXPECT_EQ(nullptr, restored.type_code);
    const qel::testing::OwnedTypeCode back(DDS_TypeObject_convert_to_typecode(restored.type));
    EXPECT_TRUE(DDS_TypeCode_equivalent(back.get(), publication_.type_code, nullptr));

    qel::testing::LogCapture log;
    // One blob is junk from its first octet, the other is a good blob short of its last octet, so
    // truncation at the very end must be noticed too.
    for (const OctetVector &bad :
         {OctetVector{1, 2, 3}, OctetVector(blob.begin(), blob.end() - 1)}) {
        // A good type is put back in each round. Without it the second round would start from null
        // and could not show that the bad blob clears the member. The log is emptied afterwards
        // for the same reason.
        values_.set_publication_typecode(info_, &restored, blob, nullptr);
        ASSERT_NE(nullptr, restored.type);
        log.clear();
        values_.set_publication_typecode(info_, &restored, bad, nullptr);
        EXPECT_EQ(nullptr, restored.type);
        EXPECT_EQ(nullptr, restored.type_code);
        EXPECT_TRUE(log.contains("convert type-code into type-object failure")) << log.text();
    }
    // The loop ends with a null type, so the good blob goes in first; only then does the final
    // null come from the empty blob.
    values_.set_publication_typecode(info_, &restored, blob, nullptr);
    values_.set_publication_typecode(info_, &restored, OctetVector(), nullptr);
    EXPECT_EQ(nullptr, restored.type);
    DDS_PublicationBuiltinTopicData_finalize(&restored);
}

// A column value in nanoseconds and the two parts it must be split into.
struct DurationCase {
    int64_t column;
    DDS_Long sec;
    DDS_UnsignedLong nanosec;
};

TEST_F(BuiltinTopicMembers, DurationsComeBackAndInfiniteStaysInfinite) {
    // Plain division would turn the infinite value into 2147483649 s and 147483647 ns, so it has
    // to be recognized as a whole. The split rounds down because nanosec is unsigned: -1 is -1 s
    // plus 999999999 ns. INT64_MAX has 9223372036 whole seconds, which are limited to INT32_MAX
    // while the remainder 854775807 is kept, so it does not turn into infinite.
    const DurationCase cases[] = {
        {1500000000, 1, 500000000},
        {0, 0, 0},
        {2147483649147483647LL, DDS_DURATION_INFINITE_SEC, DDS_DURATION_INFINITE_NSEC},
        {-1, -1, 999999999},
        {INT64_MAX, INT32_MAX, 854775807},
    };
    for (const auto &c : cases) {
        values_.set_subscription_deadline_period(info_, &subscription_, c.column, nullptr);
        EXPECT_EQ(c.sec, subscription_.deadline.period.sec) << c.column;
        EXPECT_EQ(c.nanosec, subscription_.deadline.period.nanosec) << c.column;
    }
    // Copied discovery data keeps an infinite lifespan infinite.
    values_.set_publication_lifespan_duration(
        info_, &publication_, values_.get_publication_lifespan_duration(info_, &publication_),
        nullptr);
    // publication_ was not changed in this test, so the value copied through the column is the
    // default lifespan.
    EXPECT_TRUE(DDS_Duration_is_infinite(&publication_.lifespan.duration));
}

TEST_F(BuiltinTopicMembers, VersionTextsMustBeWhole) {
    values_.set_publication_rtps_protocol_version(info_, &publication_, "2.5", nullptr);
    EXPECT_EQ(2, publication_.rtps_protocol_version.major);
    EXPECT_EQ(5, publication_.rtps_protocol_version.minor);
    // Text after a line break is ignored, whereas a fifth number as in "1.2.3.4.5" below is
    // refused.
    values_.set_publication_product_version(info_, &publication_, "7.7.0.0\nmore", nullptr);
    EXPECT_EQ(7, publication_.product_version.major);
    EXPECT_EQ(7, publication_.product_version.minor);
    EXPECT_EQ(0, publication_.product_version.release);
    EXPECT_EQ(0, publication_.product_version.revision);

    qel::testing::LogCapture log;
    // Missing parts, a non-digit and a surplus part are all refused. The record still holds 2.5
    // from the first call, so the checks show that a bad text changes neither number.
    for (const char *bad : {"2", "2.", ".5", "x.5", "2.5.1"}) {
        log.clear();
        values_.set_publication_rtps_protocol_version(info_, &publication_, bad, nullptr);
        EXPECT_EQ(2, publication_.rtps_protocol_version.major) << bad;
        EXPECT_EQ(5, publication_.rtps_protocol_version.minor) << bad;
        EXPECT_TRUE(log.contains("bad string format for RTPS protocol version")) << bad;
    }
    // No product version has been stored in subscription_ in this test. A 7 or a 1 in major would
    // mean that leading numbers were written before the rest of the text was checked.
    for (const char *bad : {"7", "7.7", "7.7.0", "7.7.0.", "7.a.0.0", "1.2.3.4.5"}) {
        log.clear();
        values_.set_subscription_product_version(info_, &subscription_, bad, nullptr);
        EXPECT_EQ(0, subscription_.product_version.major) << bad;
        EXPECT_TRUE(log.contains("bad string format for product version")) << bad;
    }
    values_.set_participant_rtps_protocol_version(info_, &participant_, "", nullptr);
    EXPECT_EQ(0, participant_.rtps_protocol_version.major);
}

// The octets given to a setter, those the getter must return afterwards, and whether a size
// warning is expected.
struct OctetCase {
    OctetVector value;
    OctetVector stored;
    bool warned;
};

TEST_F(BuiltinTopicMembers, GuidAndVendorBlobsOfAnySizeStayInBounds) {
    qel::testing::LogCapture log;
    OctetVector seventeen(17);
    for (size_t i = 0; i < seventeen.size(); ++i)
        seventeen[i] = static_cast<uint8_t>(i + 1);
    // Seventeen octets lose the last one, three are filled up with zeros to sixteen, and exactly
    // sixteen pass without a warning.
    const OctetCase guids[] = {
        {seventeen, OctetVector(seventeen.begin(), seventeen.begin() + 16), true},
        {{9, 8, 7}, {9, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {OctetVector(16, 5), OctetVector(16, 5), false},
    };
    for (const auto &c : guids) {
        log.clear();
        // The old octets are made 0xEE so that a short value which leaves the tail untouched would
        // show up: 9, 8, 7 must be followed by zeros.
        std::memset(publication_.virtual_guid.value, 0xEE, 16);
        values_.set_publication_virtual_guid(info_, &publication_, c.value, nullptr);
        EXPECT_EQ(c.stored, values_.get_publication_virtual_guid(info_, &publication_));
        EXPECT_EQ(c.warned, log.contains("size of value vector for GUID")) << log.text();
    }
    log.clear();
    // An empty vector is not treated as a short one. The GUID keeps the sixteen fives of the last
    // case instead of becoming zeros, and a different message is logged.
    values_.set_publication_virtual_guid(info_, &publication_, OctetVector(), nullptr);
    EXPECT_EQ(OctetVector(16, 5), values_.get_publication_virtual_guid(info_, &publication_));
    EXPECT_TRUE(log.contains("invalid vector for GUID (empty)"));

    // The same rule with a size of two: {1, 2, 3} is cut to {1, 2} and {4} becomes {4, 0}.
    const OctetCase vendors[] = {
        {{1, 2, 3}, {1, 2}, true},
        {{4}, {4, 0}, true},
        {{5, 6}, {5, 6}, false},
    };
    for (const auto &c : vendors) {
        log.clear();
        subscription_.rtps_vendor_id = {{0xEE, 0xEE}};
        values_.set_subscription_rtps_vendor_id(info_, &subscription_, c.value, nullptr);
        EXPECT_EQ(c.stored, values_.get_subscription_rtps_vendor_id(info_, &subscription_));
        EXPECT_EQ(c.warned, log.contains("size of value vector for setting RTPS vendor ID"))
            << log.text();
    }
}

// The members get real values first, since an empty value that is skipped could not be told from
// one that is stored if they were still empty.
TEST_F(BuiltinTopicMembers, EmptyValuesLeaveTextsAndOctetsUnchanged) {
    values_.set_publication_topic_name(info_, &publication_, "Square", nullptr);
    values_.set_publication_publication_name(info_, &publication_, "writer", nullptr);
    values_.set_publication_user_data(info_, &publication_, OctetVector{1, 2}, nullptr);
    values_.set_publication_topic_name(info_, &publication_, "", nullptr);
    values_.set_publication_publication_name(info_, &publication_, "", nullptr);
    values_.set_publication_user_data(info_, &publication_, OctetVector(), nullptr);
    EXPECT_STREQ("Square", publication_.topic_name);
    EXPECT_STREQ("writer", publication_.publication_name.name);
    EXPECT_EQ(OctetVector({1, 2}), values_.get_publication_user_data(info_, &publication_));
    // A topic name longer than the wire allows is not kept.
    values_.set_publication_topic_name(info_, &publication_, std::string(300, 't'), nullptr);
    // The name is neither cut to fit nor ignored: the earlier "Square" is gone too and an empty
    // name remains.
    EXPECT_STREQ("", publication_.topic_name);
    // The column value is wider than the one-octet boolean. The low eight bits of 0x100 are zero,
    // so the member reads 0 although the value given is not zero.
    values_.set_subscription_durability_direct_communication(info_, &subscription_, 0x100, nullptr);
    EXPECT_EQ(0, subscription_.durability.direct_communication);
    values_.set_subscription_ownership_kind(info_, &subscription_, 1, nullptr);
    EXPECT_EQ(DDS_EXCLUSIVE_OWNERSHIP_QOS, subscription_.ownership.kind);
}

} // namespace
