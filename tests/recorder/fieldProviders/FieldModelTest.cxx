// Columns: declared types and the dispatch of typed getters and setters.
#include "recorder/fieldProviders/FieldModel.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

using namespace qel::recording::storage;
using qel::apputils::ServiceException;

namespace {

// The provider is a function-local static, built on the first call and then shared by the tests of
// this file, which must not depend on state left in it. The null type is enough because the
// getters called here read only the sample information; get_cdr_sample is named for a column but
// not called.
FieldValueProvider &nullTypeProvider() {
    static FieldValueProvider provider(&DDS_g_tc_null, EStorageFormat::XCDR_AUTO());
    return provider;
}

// Turns the expected exception into its text so that the whole message can be compared. A call
// that does not throw gives "no exception", which matches none of the expected messages, so a
// missing refusal fails the comparison. An exception of another class passes through and fails the
// test.
std::string failure(const std::function<void()> &call) {
    try {
        call();
    } catch (const ServiceException &e) {
        return e.what();
    }
    return "no exception";
}

TEST(FieldModel, DeclaredTypeOfEachColumnKind) {
    FieldValueProvider &p = nullTypeProvider();
    EXPECT_STREQ(
        "INTEGER",
        FieldModel("i", &FieldValueProvider::get_sampleinfo_flag, nullptr, p).type_string());
    EXPECT_STREQ(
        "BLOB",
        FieldModel("b", &FieldValueProvider::get_sampleinfo_source_guid, nullptr, p).type_string());
    // A locked blob has a field type of its own, so that callers choose the matching getter, yet
    // it declares the same "BLOB" as a plain blob column.
    FieldModel locked("l", &FieldValueProvider::get_cdr_sample, nullptr, p, true);
    EXPECT_EQ(LOCKED_BLOB_FIELD, locked.type());
    EXPECT_STREQ("BLOB", locked.type_string());
    EXPECT_TRUE(locked.is_user_data());
    // An empty method is enough here: its static type alone selects the constructor, and asking
    // for the type string calls no getter.
    EXPECT_STREQ("DOUBLE", FieldModel("d", GetDoubleValueMethod(), nullptr, p).type_string());
    EXPECT_STREQ("STRING", FieldModel("s", GetStringValueMethod(), nullptr, p).type_string());
    EXPECT_STREQ("WSTRING", FieldModel("w", GetWStringValueMethod(), nullptr, p).type_string());
}

TEST(FieldModel, OnlyTheColumnsOwnTypeAndMethodsAnswer) {
    FieldModel flag("SampleInfo_flag", &FieldValueProvider::get_sampleinfo_flag, nullptr,
                    nullTypeProvider());
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.flag = 5;
    // The sample may be null because this getter reads only the sample information.
    EXPECT_EQ(5, flag.get_int64_value(info, nullptr));
    EXPECT_EQ(
        "get_double_value:invalid call to get_double_value; can't get field value as DOUBLE\n",
        failure([&] { flag.get_double_value(info, nullptr); }));
    EXPECT_EQ("get_wstring_value:invalid call to get_wstring_value; can't get field value as "
              "WSTRING\n",
              failure([&] { flag.get_wstring_value(info, nullptr); }));
    EXPECT_EQ("get_locked_blob_value:invalid call to get_locked_blob_value; can't get field value "
              "as BLOB\n",
              failure([&] { flag.get_locked_blob_value(info, nullptr); }));
    // No setter: the column is written but never read back.
    EXPECT_EQ("set_int64_value:invalid call to set_int64_value; can't set field value as INTEGER\n",
              failure([&] { flag.set_int64_value(info, nullptr, 9); }));
    EXPECT_EQ(
        "set_string_value:invalid call to set_string_value; can't set field value as STRING\n",
        failure([&] { flag.set_string_value(info, nullptr, "x"); }));
    // Still 5, not 9: the refused setter threw before it changed the sample information.
    EXPECT_EQ(5, info.flag);
}

// A blob column of the sample information is read where it lies; any other blob column gives the
// getter's copy.
TEST(FieldModel, BlobOctetsOfTheSampleInformationAreReadInPlace) {
    FieldValueProvider &p = nullTypeProvider();
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    // The octets run from 1 to 16, all different and none zero, so a shifted or shortened copy
    // cannot pass the comparison below.
    for (int i = 0; i < 16; ++i) {
        info.source_guid.value[i] = static_cast<DDS_Octet>(i + 1);
    }
    // The extra argument gives the place of the octets as an offset into DDS_SampleInfo and a
    // length. Both must describe the member that the getter returns, since the column can then be
    // read without calling it.
    const FieldModel in_place("g", &FieldValueProvider::get_sampleinfo_source_guid, nullptr,
                              SampleInfoOctets{offsetof(DDS_SampleInfo, source_guid.value), 16}, p);
    const FieldModel copied("g", &FieldValueProvider::get_sampleinfo_source_guid, nullptr, p);
    EXPECT_EQ(BLOB_FIELD, in_place.type());
    // The span points into info itself, as the address check shows, so it can be used only while
    // info exists.
    const OctetSpan octets = in_place.get_blob_octets(info, nullptr);
    EXPECT_EQ(info.source_guid.value, octets.data());
    EXPECT_EQ(16u, octets.size());
    const OctetSpan copy = copied.get_blob_octets(info, nullptr);
    EXPECT_NE(info.source_guid.value, copy.data());
    // The size is asserted, not just expected, because the memcmp after it reads 16 octets from
    // the copy.
    ASSERT_EQ(16u, copy.size());
    EXPECT_EQ(0, std::memcmp(info.source_guid.value, copy.data(), 16));
    FieldModel flag("f", &FieldValueProvider::get_sampleinfo_flag, nullptr, p);
    EXPECT_THROW(flag.get_blob_octets(info, nullptr), ServiceException);
}

} // namespace
