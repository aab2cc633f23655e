// Sample-information columns and the CDR sample column of the field value provider.
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/storage/UnreadableRow.hpp"

#include "LogCapture.hpp"
#include "TypeBuilder.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qel::recording::storage;
using namespace qel::xtypes::testing;

namespace {

// The column holds high * 4294967296 + low, with high signed and low unsigned.
struct SequenceNumberCase {
    DDS_SequenceNumber_t sn;
    int64_t column;
};

TEST(SampleInfoColumns, SequenceNumbersCombineAndSplit) {
    FieldValueProvider p(&DDS_g_tc_null, EStorageFormat::XCDR_AUTO());
    // For {1, 2} the column is 4294967296 + 2 = 4294967298. The unknown number becomes -1, and the
    // last case reaches the largest int64_t, so neither end may overflow when the halves are
    // combined.
    const SequenceNumberCase cases[] = {
        {DDS_SEQUENCE_NUMBER_UNKNOWN, -1},
        {{1, 2}, 4294967298LL},
        {{0, 0xFFFFFFFFu}, 4294967295LL},
        {{0x7FFFFFFF, 0xFFFFFFFFu}, INT64_MAX},
    };
    for (const auto &c : cases) {
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        info.reception_sequence_number = c.sn;
        EXPECT_EQ(c.column, p.get_sampleinfo_reception_sequence_number(info, nullptr));
        DDS_SampleInfo back;
        DDS_SampleInfo_initialize(&back);
        // Cleared first, so that both halves have to come from the setter.
        back.reception_sequence_number = DDS_SEQUENCE_NUMBER_ZERO;
        p.set_sampleinfo_reception_sequence_number(back, nullptr, c.column, nullptr);
        EXPECT_EQ(c.sn.high, back.reception_sequence_number.high) << c.column;
        EXPECT_EQ(c.sn.low, back.reception_sequence_number.low) << c.column;
    }
}

// The expected split of a nanosecond column: column = sec * 1000000000 + nanosec, with nanosec
// between 0 and 999999999 even when the column is negative.
struct TimeCase {
    int64_t column;
    DDS_Long sec;
    DDS_UnsignedLong nanosec;
};

TEST(SampleInfoColumns, TimestampsKeepNanosecondsInRangeBefore1970) {
    FieldValueProvider p(&DDS_g_tc_null, EStorageFormat::XCDR_AUTO());
    // Seconds are rounded down, not towards zero. -1500000000 gives -2 s and 500000000 ns; plain
    // division would give -1 and a remainder of -500000000, which the unsigned member cannot hold.
    // -2000000000 divides evenly, so no extra second may be taken off.
    const TimeCase cases[] = {
        {1500000000, 1, 500000000}, {0, 0, 0}, {-1, -1, 999999999}, {-1500000000, -2, 500000000},
        {-2000000000, -2, 0},
    };
    for (const auto &c : cases) {
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        p.set_sampleinfo_source_timestamp(info, nullptr, c.column, nullptr);
        EXPECT_EQ(c.sec, info.source_timestamp.sec) << c.column;
        EXPECT_EQ(c.nanosec, info.source_timestamp.nanosec) << c.column;
        // The getter must give the very column that the setter was given, which closes the round
        // trip for negative times too.
        EXPECT_EQ(c.column, p.get_sampleinfo_source_timestamp(info, nullptr));
    }
}

TEST(SampleInfoColumns, HandleAndGuidBlobsOfAnotherSizeStayInBounds) {
    FieldValueProvider p(&DDS_g_tc_null, EStorageFormat::XCDR_AUTO());
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    // Filled with a pattern beforehand, so that octets the setter leaves unwritten are seen.
    std::memset(info.instance_handle.keyHash.value, 0xAA, 16);
    std::memset(info.source_guid.value, 0xAA, 16);
    // Created before the setters run, because their warnings are part of what is checked.
    qel::testing::LogCapture log;

    p.set_sampleinfo_instance_handle(info, nullptr, OctetVector{1, 2, 3}, nullptr);
    // The initializer sets the other 13 octets to zero, so the comparison requires a short blob to
    // be padded with zeros and not to leave the old 0xAA behind.
    const DDS_Octet shortHandle[16] = {1, 2, 3};
    EXPECT_EQ(0, std::memcmp(shortHandle, info.instance_handle.keyHash.value, 16));
    EXPECT_TRUE(log.contains("instance_handle (3 octets instead of 16)")) << log.text();

    // Four octets too many: the first 16 are taken and the rest is dropped, with a warning that
    // gives both sizes.
    OctetVector longGuid(20, 7);
    p.set_sampleinfo_source_guid(info, nullptr, longGuid, nullptr);
    EXPECT_EQ(0, std::memcmp(longGuid.data(), info.source_guid.value, 16));
    EXPECT_TRUE(log.contains("source_guid (20 octets instead of 16)")) << log.text();

    // Without this the warnings of the two earlier blobs would make the check for silence below
    // fail.
    log.clear();
    OctetVector exact(16, 9);
    p.set_sampleinfo_publication_handle(info, nullptr, exact, nullptr);
    EXPECT_EQ(exact, p.get_sampleinfo_publication_handle(info, nullptr));
    EXPECT_FALSE(log.contains("octets instead of")) << log.text();
}

struct PointType {
    PointType()
        : type(StructBuilder("Point", DDS_EXTENSIBLE_EXTENSIBILITY)
                   .key("id", prim(DDS_TK_LONG))
                   .member("x", prim(DDS_TK_DOUBLE))
                   .build()) {}
    TypeCodeHandle type;
};

TEST(SampleColumns, CdrSampleRoundTripsAndInvalidDataGivesAnEmptyView) {
    PointType t;
    Sample in = newSample(t.type.get());
    // Values other than zero, so that a sample nobody filled does not compare equal to this one.
    DDS_DynamicData_set_long(in.get(), "id", 0, 42);
    DDS_DynamicData_set_double(in.get(), "x", 0, 2.5);
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.valid_data = DDS_BOOLEAN_TRUE;
    for (const auto &format :
         {EStorageFormat::XCDR(), EStorageFormat::XCDR2(), EStorageFormat::XCDR_AUTO()}) {
        FieldValueProvider p(t.type.get(), format);
        const OctetLockedBuffer &cdr = p.get_cdr_sample(info, in.get());
        // The encapsulation header of CDR data takes 4 octets, so more than 4 means that a body
        // follows it. It is asserted because the decoding below needs that body.
        ASSERT_GT(cdr.size(), 4u) << format.enum_value();
        Sample out = newSample(t.type.get());
        p.set_cdr_sample(info, out.get(), cdr, nullptr);
        EXPECT_TRUE(DDS_DynamicData_equal(in.get(), out.get())) << format.enum_value();

        // Only the flag differs from info. The same sample is passed again, so the empty view must
        // follow from valid_data and not from a missing sample.
        DDS_SampleInfo dispose = info;
        dispose.valid_data = DDS_BOOLEAN_FALSE;
        const OctetLockedBuffer &none = p.get_cdr_sample(dispose, in.get());
        EXPECT_EQ(nullptr, none.buffer());
        EXPECT_EQ(0u, none.size());
        Sample untouched = newSample(t.type.get());
        p.set_cdr_sample(dispose, untouched.get(), cdr, nullptr);
        EXPECT_FALSE(DDS_DynamicData_equal(in.get(), untouched.get()));

        // Bytes that do not decode leave the row unread: the sample would hold made-up values.
        const uint8_t garbage[] = {0x00, 0x09, 0x00, 0x00, 0x01, 0x02};
        // This uses info, whose data is valid, because with the dispose information the setter
        // would return without decoding and nothing would be thrown.
        EXPECT_THROW(
            p.set_cdr_sample(info, untouched.get(), OctetLockedBuffer(garbage, 6), nullptr),
            qel::recording::storage::UnreadableRow);
    }
}

TEST(SampleColumns, JsonSamplesAreEachTheirOwnText) {
    TypeCodeHandle str = stringTc();
    TypeCodeHandle type = StructBuilder("Note", DDS_FINAL_EXTENSIBILITY)
                              .key("id", prim(DDS_TK_LONG))
                              .member("text", str.get())
                              .build();
    FieldValueProvider p(type.get(), EStorageFormat::JSON_SQLITE());
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.valid_data = DDS_BOOLEAN_TRUE;
    Sample s = newSample(type.get());
    DDS_DynamicData_set_long(s.get(), "id", 0, 1);
    // The long text comes first on purpose. If the provider reuses a buffer, the short text that
    // follows must not carry a tail of these 5000 characters.
    DDS_DynamicData_set_string(s.get(), "text", 0, std::string(5000, 'x').c_str());
    EXPECT_EQ("{\"id\":1,\"text\":\"" + std::string(5000, 'x') + "\"}",
              p.get_json_sample(info, s.get()));
    DDS_DynamicData_set_string(s.get(), "text", 0, "short");
    const std::string text = p.get_json_sample(info, s.get());
    EXPECT_EQ("{\"id\":1,\"text\":\"short\"}", text);

    Sample back = newSample(type.get());
    p.set_json_sample(info, back.get(), text, nullptr);
    EXPECT_TRUE(DDS_DynamicData_equal(s.get(), back.get()));
    // A text that does not parse leaves the row unread, and changes nothing.
    EXPECT_THROW(p.set_json_sample(info, back.get(), "{\"id\":", nullptr),
                 qel::recording::storage::UnreadableRow);
    // Still equal to the sample parsed before, so a failed parse does not leave the target cleared
    // or half filled.
    EXPECT_TRUE(DDS_DynamicData_equal(s.get(), back.get()));

    info.valid_data = DDS_BOOLEAN_FALSE;
    EXPECT_EQ("", p.get_json_sample(info, s.get()));
}

TEST(SampleColumns, CdrSampleOfATypeWithoutConverterIsAClearError) {
    // The constructor accepts a type that has no converter; the error appears only when a valid
    // sample is to be converted.
    FieldValueProvider p(&DDS_g_tc_long, EStorageFormat::XCDR());
    Sample s = newSample(&DDS_g_tc_long);
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.valid_data = DDS_BOOLEAN_TRUE;
    // Caught by hand because EXPECT_THROW would check only the class, and here the message must
    // name the cause.
    try {
        p.get_cdr_sample(info, s.get());
        FAIL() << "no exception";
    } catch (const qel::apputils::ServiceException &e) {
        EXPECT_NE(nullptr, std::strstr(e.what(), "no CDR converter")) << e.what();
    }
    FieldValueProvider json(&DDS_g_tc_null, EStorageFormat::JSON_SQLITE());
    // A JSON provider refuses CDR with another exception class than the missing converter above,
    // since here the storage format rules the call out.
    EXPECT_THROW(json.get_cdr_sample(info, s.get()), dds::core::PreconditionNotMetError);
    // Without valid data the same call gives an empty view and no exception, so valid_data is
    // looked at before the format is.
    info.valid_data = DDS_BOOLEAN_FALSE;
    EXPECT_EQ(0u, json.get_cdr_sample(info, s.get()).size());
}

TEST(SampleColumns, ConstructionRefusesANullType) {
    // A null pointer is refused, while DDS_g_tc_null, a real type code of the null kind, is
    // accepted in every listed format. The other tests build their providers from it when they
    // need no sample type.
    EXPECT_THROW(FieldValueProvider(nullptr, EStorageFormat::XCDR()),
                 dds::core::PreconditionNotMetError);
    for (const auto &format :
         {EStorageFormat::XCDR(), EStorageFormat::XCDR2(), EStorageFormat::XCDR_AUTO(),
          EStorageFormat::JSON_SQLITE(), EStorageFormat::DESERIALIZED()}) {
        EXPECT_NO_THROW(FieldValueProvider(&DDS_g_tc_null, format)) << format.enum_value();
    }
}

} // namespace
