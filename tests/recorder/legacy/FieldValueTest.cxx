// Writing flattened fields into dynamic data and reading them back.
#include "DrtTypes.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qel::recording::legacy::testing;

// Owns what a read leaves in a record.
struct Value {
    // The braces zero the struct and the constructor gives it the kind DDS_TK_NULL, so a value
    // that no read has filled can still be finalized when it goes out of scope.
    DRT_DynamicDataFieldValue v{};
    Value() { DRT_DynamicDataFieldValue_initialize(&v, DDS_TK_NULL, nullptr); }
    ~Value() { DRT_DynamicDataFieldValue_finalize(&v); }
};

// Each test gets a new sample of the type Complex, whose members cover the kinds that Generated
// fills and expect_equal compares. A test first calls walk to collect field descriptors in a
// Recorder, then hands those descriptors to the set and get functions together with a value.
class FieldValues : public ::testing::Test {
protected:
    void SetUp() override {
        color_ = enumTc("Color", {"RED", "GREEN", "BLUE"});
        text_ = stringTc(16);
        points_ = seqTc(example_.point.get(), 2);
        octets_ = arrayTc(prim(DDS_TK_OCTET), {2, 2});
        chars_ = seqTc(prim(DDS_TK_CHAR), 8);
        wide_ = TypeCodeHandle(DDS_TypeCodeFactory_create_wstring_tc(factory(), 0, nullptr));
        // Ids as the type declares them by default, from 0.
        type_ = StructBuilder("Complex", DDS_FINAL_EXTENSIBILITY)
                    .member("id", prim(DDS_TK_LONG))
                    .member("pos", example_.point.get())
                    .member("v", example_.shorts.get())
                    .member("name", example_.chars.get())
                    .member("u", example_.choice.get())
                    .member("text", text_.get())
                    .member("points", points_.get())
                    .member("octets", octets_.get())
                    .member("chars", chars_.get())
                    .member("color", color_.get())
                    .member("w", wide_.get())
                    .member("big", prim(DDS_TK_LONGLONG))
                    .member("flag", prim(DDS_TK_BOOLEAN))
                    .member("f", prim(DDS_TK_FLOAT))
                    .member("o", prim(DDS_TK_OCTET))
                    .build();
        // The sample starts with no member written, and tests rely on it: a text that was not set
        // reads as an empty string, and an element of an empty sequence gives DDS_RETCODE_NO_DATA.
        sample_ = newSample(type_.get());
    }

    // The flags decide how fields are split: with 0 the tests look up single elements such as
    // v[1], with 15 they look up chars and name as whole fields. A failed ASSERT here leaves just
    // this method, not the calling test.
    void walk(DDS_Long flags, Recorder &fields) {
        ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(type_.get(), "*", Recorder::on_field,
                                                         flags, DDS_BOOLEAN_FALSE, &fields),
                  DDS_RETCODE_OK);
    }
    void walk(DDS_Long flags) { walk(flags, fields_); }

    // C++ destroys members in reverse order, so sample_ goes before type_, and type_ before the
    // member types it was built from. Keep that order when adding a member.
    ExampleType example_;
    TypeCodeHandle color_, text_, points_, octets_, chars_, wide_, type_;
    Sample sample_;
    Recorder fields_;
};

// A value for field number i of the given descriptor.
struct Generated {
    DRT_DynamicDataFieldValue value{};
    // The union in value holds plain pointers into text, wide, bytes and seq. They hold good while
    // this object stays in place; a copy's pointers would still lead into the first object.
    std::string text;
    std::vector<DDS_Wchar> wide;
    std::vector<DDS_Char> bytes;
    DDS_CharSeq seq = DDS_SEQUENCE_INITIALIZER;

    // Most values depend on i, so a write that lands in the wrong field shows up: for i = 3 a
    // short becomes 103, a long -3000 and a double 3.25.
    Generated(const DRT_DynamicTypeMemberInfo &info, int i) {
        value.kind = info.member_kind;
        DRT_DynamicDataFieldValueUnion &v = value.value;
        switch (info.member_kind) {
        case DDS_TK_SHORT:
            v.s = static_cast<DDS_Short>(100 + i);
            break;
        case DDS_TK_LONG:
            v.l = -1000 * i;
            break;
        case DDS_TK_ENUM:
            // Fixed rather than made from i, because a larger number could fall outside the three
            // constants of Color.
            v.l = 2;
            break;
        case DDS_TK_DOUBLE:
            // A quarter, like the half used for floats, is exact in binary, so expect_equal can
            // compare without a tolerance.
            v.d = i + 0.25;
            break;
        case DDS_TK_FLOAT:
            v.f = static_cast<DDS_Float>(i) + 0.5f;
            break;
        case DDS_TK_CHAR:
            v.c = static_cast<DDS_Char>('a' + i % 26);
            break;
        case DDS_TK_OCTET:
            v.o = static_cast<DDS_Octet>(200 + i);
            break;
        case DDS_TK_BOOLEAN:
            v.b = 1;
            break;
        case DDS_TK_LONGLONG:
            // From i = 1 on the product does not fit in 32 bits, so a value cut to a LONG on its
            // way would not read back equal.
            v.ll = -5000000000LL * i;
            break;
        case DDS_TK_STRING:
            text = "text" + std::to_string(i);
            v.pStr = text.data();
            break;
        case DDS_TK_WSTRING:
            // 0x263A needs more than one byte, so narrowing to 8-bit characters would be noticed.
            // The closing 0 is needed because just a pointer goes into the value.
            wide = {'w', static_cast<DDS_Wchar>(0x263A), 0};
            v.pWstr = wide.data();
            break;
        case DDS_TK_SEQUENCE:
            bytes = {'h', 'e', 'y'};
            DDS_CharSeq_loan_contiguous(&seq, bytes.data(), 3, 3);
            v.cSeq = &seq;
            break;
        case DDS_TK_ARRAY:
            bytes.clear();
            // An array of four elements gets the bytes 10, 11, 12 and 13, all different, so a
            // swapped element is noticed too.
            for (DDS_UnsignedLong k = 0; k < info.element_count; ++k)
                bytes.push_back(static_cast<DDS_Char>(10 + k));
            v.cArr = bytes.data();
            break;
        // A kind without a case keeps its zeroed value here and is reported as a failure by
        // expect_equal, so a new kind needs a case in both switches.
        default:
            break;
        }
    }
    // The destructor's body runs before the members are destroyed, so seq gives up the borrowed
    // buffer while bytes still exists.
    ~Generated() { DDS_CharSeq_unloan(&seq); }
};

void expect_equal(const Generated &written, const DRT_DynamicDataFieldValue &read,
                  const DRT_DynamicTypeMemberInfo &info) {
    const DRT_DynamicDataFieldValueUnion &w = written.value.value;
    const DRT_DynamicDataFieldValueUnion &r = read.value;
    // The kind tells which union member is valid, so a mismatch has to stop the comparison before
    // any of them is read.
    ASSERT_EQ(read.kind, info.member_kind);
    switch (info.member_kind) {
    case DDS_TK_SHORT:
        EXPECT_EQ(r.s, w.s);
        break;
    case DDS_TK_LONG:
    case DDS_TK_ENUM:
        EXPECT_EQ(r.l, w.l);
        break;
    case DDS_TK_DOUBLE:
        EXPECT_EQ(r.d, w.d);
        break;
    case DDS_TK_FLOAT:
        EXPECT_EQ(r.f, w.f);
        break;
    case DDS_TK_CHAR:
        EXPECT_EQ(r.c, w.c);
        break;
    case DDS_TK_OCTET:
        EXPECT_EQ(r.o, w.o);
        break;
    case DDS_TK_BOOLEAN:
        EXPECT_EQ(r.b, w.b);
        break;
    case DDS_TK_LONGLONG:
        EXPECT_EQ(r.ll, w.ll);
        break;
    case DDS_TK_STRING:
        EXPECT_STREQ(r.pStr, w.pStr);
        break;
    case DDS_TK_WSTRING:
        // Building a string from a null pointer is undefined, so this check must end the function
        // first.
        ASSERT_NE(r.pWstr, nullptr);
        EXPECT_EQ(std::basic_string<DDS_Wchar>(r.pWstr), std::basic_string<DDS_Wchar>(w.pWstr));
        break;
    case DDS_TK_SEQUENCE:
        ASSERT_EQ(DDS_CharSeq_get_length(r.cSeq), 3);
        EXPECT_EQ(std::string(DDS_CharSeq_get_contiguous_buffer(r.cSeq), 3), "hey");
        break;
    case DDS_TK_ARRAY:
        // The byte count equals the element count because the arrays compared here hold one-byte
        // elements, chars or octets.
        EXPECT_EQ(std::memcmp(r.cArr, w.cArr, info.element_count), 0);
        break;
    default:
        ADD_FAILURE() << "unexpected kind " << info.member_kind;
    }
}

// Matches on the last part of the name, so v.length and u._d both count. Writes to such fields
// succeed without changing the sample, so the generated value cannot be expected back.
bool is_implicit(const DRT_DynamicTypeMemberInfo &info) {
    return std::strcmp(info.member_name, "length") == 0 || std::strcmp(info.member_name, "_d") == 0;
}

TEST_F(FieldValues, EveryFieldWrittenReadsBackEqual) {
    for (DDS_Long flags : {0, 15}) {
        SCOPED_TRACE(flags);
        Recorder fields;
        // A new sample for each flag value, otherwise data left by the first pass could hide a
        // write that did nothing in the second.
        sample_ = newSample(type_.get());
        walk(flags, fields);
        // Runs parallel to fields.kept, index for index. The entries are pointers so that growth
        // of the vector does not move a Generated, whose value points into itself, and so that
        // null can mark a field that was not written.
        std::vector<std::unique_ptr<Generated>> written;
        for (size_t i = 0; i < fields.kept.size(); ++i) {
            const DRT_DynamicTypeMemberInfo &info = fields.kept[i];
            // Writing u.p selects that branch over u.a.
            if (std::strncmp(info.full_member_name, "u.a", 3) == 0) {
                written.emplace_back();
                continue;
            }
            written.push_back(std::make_unique<Generated>(info, static_cast<int>(i)));
            EXPECT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &written.back()->value, &info),
                      DDS_RETCODE_OK)
                << info.full_member_name;
        }
        // Reading starts after the last write, so a write that spoils an earlier field is caught
        // as well.
        for (size_t i = 0; i < fields.kept.size(); ++i) {
            const DRT_DynamicTypeMemberInfo &info = fields.kept[i];
            SCOPED_TRACE(info.full_member_name);
            Value read;
            DDS_ReturnCode_t rc = DRT_DynamicData_get_field_value(sample_.get(), &read.v, &info);
            if (written[i] == nullptr) {
                EXPECT_EQ(rc, DDS_RETCODE_NO_DATA);
                continue;
            }
            ASSERT_EQ(rc, DDS_RETCODE_OK);
            if (is_implicit(info))
                continue;
            expect_equal(*written[i], read.v, info);
        }
        // The first loop wrote a generated value to v.length too, yet it still reads as the number
        // of elements, v[0] and v[1].
        Value length;
        ASSERT_EQ(
            DRT_DynamicData_get_field_value(sample_.get(), &length.v, &fields.info("v.length")),
            DDS_RETCODE_OK);
        EXPECT_EQ(length.v.kind, DDS_TK_LONG);
        EXPECT_EQ(length.v.value.l, 2);
    }
}

TEST_F(FieldValues, ElementWritesGrowSequencesAndLengthWritesChangeNothing) {
    walk(0);
    // Number 4 makes the short 104. Writing index 1 of the empty sequence brings its length to 2,
    // and the skipped v[0] reads as 0.
    Generated value(fields_.info("v[1]"), 4);
    ASSERT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &value.value, &fields_.info("v[1]")),
              DDS_RETCODE_OK);
    Value length, first, beyond;
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &length.v, &fields_.info("v.length")),
              DDS_RETCODE_OK);
    EXPECT_EQ(length.v.value.l, 2);
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &first.v, &fields_.info("v[0]")),
              DDS_RETCODE_OK);
    EXPECT_EQ(first.v.value.s, 0);

    DRT_DynamicDataFieldValue five{};
    five.kind = DDS_TK_ULONG;
    five.value.ul = 5;
    EXPECT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &five, &fields_.info("v.length")),
              DDS_RETCODE_OK);
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &length.v, &fields_.info("v.length")),
              DDS_RETCODE_OK);
    EXPECT_EQ(length.v.value.l, 2);
    // Element 2 of a two-element sequence is absent, not an error.
    EXPECT_EQ(
        DRT_DynamicData_get_field_value(sample_.get(), &beyond.v, &fields_.info("points[1].x")),
        DDS_RETCODE_NO_DATA);
}

TEST_F(FieldValues, UnionMembersSelectTheirBranch) {
    walk(0);
    Generated a(fields_.info("u.a"), 1);
    ASSERT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &a.value, &fields_.info("u.a")),
              DDS_RETCODE_OK);
    Value d, x;
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &d.v, &fields_.info("u._d")),
              DDS_RETCODE_OK);
    DDS_ExceptionCode_t ex;
    // The expected discriminator is the id of the union's first member, taken from the type code
    // so that the test does not depend on how ids are numbered.
    EXPECT_EQ(d.v.value.l, DDS_TypeCode_member_id(example_.choice.get(), 0, &ex));
    EXPECT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &x.v, &fields_.info("u.p.x")),
              DDS_RETCODE_NO_DATA);

    // Writing a member nested in p is enough to switch the branch. Number 2 gives the double 2.25,
    // and u.a has no data afterwards.
    Generated px(fields_.info("u.p.x"), 2);
    ASSERT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &px.value, &fields_.info("u.p.x")),
              DDS_RETCODE_OK);
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &x.v, &fields_.info("u.p.x")),
              DDS_RETCODE_OK);
    EXPECT_EQ(x.v.value.d, 2.25);
    Value after;
    EXPECT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &after.v, &fields_.info("u.a")),
              DDS_RETCODE_NO_DATA);

    // The discriminator is never written: the branch stays.
    DRT_DynamicDataFieldValue disc{};
    disc.kind = DDS_TK_LONG;
    disc.value.l = 1;
    EXPECT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &disc, &fields_.info("u._d")),
              DDS_RETCODE_OK);
    EXPECT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &x.v, &fields_.info("u.p.x")),
              DDS_RETCODE_OK);
}

TEST_F(FieldValues, BlobsHoldExactlyTheValueWritten) {
    walk(15);
    const DRT_DynamicTypeMemberInfo &chars = fields_.info("chars");
    std::vector<DDS_Char> five = {'1', '2', '3', '4', '5'};
    std::vector<DDS_Char> two = {'x', 'y'};
    // The longer value has to come first: only then could elements 3 to 5 survive the write of the
    // two-character one.
    for (auto *bytes : {&five, &two}) {
        DDS_CharSeq seq = DDS_SEQUENCE_INITIALIZER;
        DDS_CharSeq_loan_contiguous(&seq, bytes->data(), static_cast<DDS_Long>(bytes->size()),
                                    static_cast<DDS_Long>(bytes->size()));
        DRT_DynamicDataFieldValue value{};
        value.kind = DDS_TK_SEQUENCE;
        value.value.cSeq = &seq;
        EXPECT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &value, &chars), DDS_RETCODE_OK);
        DDS_CharSeq_unloan(&seq);
    }
    // A later, shorter value leaves no element of the earlier one behind.
    Value read;
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &read.v, &chars), DDS_RETCODE_OK);
    // Must hold before the next line, which takes two characters from the buffer whatever its
    // length.
    ASSERT_EQ(DDS_CharSeq_get_length(read.v.value.cSeq), 2);
    EXPECT_EQ(std::string(DDS_CharSeq_get_contiguous_buffer(read.v.value.cSeq), 2), "xy");

    // An array value shorter than the array writes what it holds and reads nothing beyond.
    const DRT_DynamicTypeMemberInfo &name = fields_.info("name");
    // Fills the four elements first, with array_length still 0, which here means the whole array.
    // The second write sets it to 2, replaces a and b, and leaves c and d, hence XYcd.
    std::vector<DDS_Char> full = {'a', 'b', 'c', 'd'};
    DRT_DynamicDataFieldValue array{};
    array.kind = DDS_TK_ARRAY;
    array.value.cArr = full.data();
    ASSERT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &array, &name), DDS_RETCODE_OK);
    std::vector<DDS_Char> shorter = {'X', 'Y'};
    array.value.cArr = shorter.data();
    array.array_length = 2;
    ASSERT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &array, &name), DDS_RETCODE_OK);
    Value arr;
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &arr.v, &name), DDS_RETCODE_OK);
    EXPECT_EQ(std::string(arr.v.value.cArr, 4), "XYcd");
}

TEST_F(FieldValues, RefusedAndAbsentFields) {
    walk(0);
    DRT_DynamicTypeMemberInfo as_struct;
    DRT_DynamicTypeMemberInfo_initialize(&as_struct);
    // The kind is changed on a copy, because the descriptor of id in fields_ is used again below
    // with its real kind.
    DRT_DynamicTypeMemberInfo_copy(&as_struct, &fields_.info("id"));
    as_struct.member_kind = DDS_TK_STRUCT;
    DRT_DynamicDataFieldValue value{};
    value.kind = DDS_TK_STRUCT;
    qel::testing::LogCapture log;
    EXPECT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &value, &as_struct),
              DDS_RETCODE_UNSUPPORTED);
    EXPECT_TRUE(log.contains("ERROR")) << log.text();
    EXPECT_TRUE(log.contains("Kind is not supported.")) << log.text();
    DRT_DynamicTypeMemberInfo_finalize(&as_struct);

    // Nothing to write for a value without a kind.
    value.kind = DDS_TK_NULL;
    EXPECT_EQ(DRT_DynamicData_set_field_value(sample_.get(), &value, &fields_.info("id")),
              DDS_RETCODE_OK);

    Value text;
    ASSERT_EQ(DRT_DynamicData_get_field_value(sample_.get(), &text.v, &fields_.info("text")),
              DDS_RETCODE_OK);
    EXPECT_STREQ(text.v.value.pStr, "");
    // Value's destructor finalizes this value a second time, so the first call has to leave the
    // kind DDS_TK_NULL and no pointer behind, as the next two checks require.
    DRT_DynamicDataFieldValue_finalize(&text.v);
    EXPECT_EQ(text.v.kind, DDS_TK_NULL);
    EXPECT_EQ(text.v.value.pStr, nullptr);
}

} // namespace
