// Encodings we cannot compare with Cyclone, and malformed input.

#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

#include "xtypes/DynamicDataCdr.h"
#include "xtypes/SqlFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qel::xtypes::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Asks twice: a null buffer yields only the length, then the same call fills a buffer of exactly
// that size. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
Bytes serialize(const DDS_DynamicData *dd, DDS_DataRepresentationId_t rep, bool bigEndian) {
    DDS_UnsignedLong length = 0;
    EXPECT_EQ(DDS_DynamicData_to_cdr_buffer_ex(dd, nullptr, &length, rep, bigEndian),
              DDS_RETCODE_OK);
    Bytes out(length);
    EXPECT_EQ(DDS_DynamicData_to_cdr_buffer_ex(dd, reinterpret_cast<char *>(out.data()), &length,
                                               rep, bigEndian),
              DDS_RETCODE_OK);
    return out;
}

// Returns the code unjudged, so a test can expect success or refusal. An empty vector is passed on
// as length 0, which the truncation test relies on for its first prefix.
DDS_ReturnCode_t load(DDS_DynamicData *dd, const Bytes &b) {
    return DDS_DynamicData_from_cdr_buffer(dd, reinterpret_cast<const char *>(b.data()),
                                           static_cast<DDS_UnsignedLong>(b.size()));
}

// Types that exercise every encoding path.
class CdrTest : public ::testing::Test {
protected:
    // Built from the leaves up, since each builder takes the type codes of its members: color_ and
    // str_ must exist before union_, and inner_ before innerSeq_.
    CdrTest() {
        color_ = enumTc("Color", {"RED", "GREEN", "BLUE"});
        str_ = stringTc();
        wstr_ = TypeCodeHandle(DDS_TypeCodeFactory_create_wstring_tc(factory(), 0, nullptr));
        // Extensible with an optional string, so wherever it is nested, XCDR2 writes a length
        // header for it and a presence flag for b.
        inner_ = StructBuilder("Inner", DDS_EXTENSIBLE_EXTENSIBILITY)
                     .member("a", prim(DDS_TK_LONGLONG))
                     .optional("b", str_.get())
                     .build();
        // Labels 0 and 2 have a branch and there is no default, so a discriminator of 1 selects no
        // member.
        union_ = UnionBuilder("EU", DDS_MUTABLE_EXTENSIBILITY, color_.get())
                     .branch("l", prim(DDS_TK_LONG), {0})
                     .branch("s", str_.get(), {2})
                     .build();
        innerSeq_ = seqTc(inner_.get());
        // The only key is a 4-byte long, short enough to stand unhashed in a key hash;
        // KeyOnlyBuffersAndKeyHashes depends on that.
        mutable_ = StructBuilder("M", DDS_MUTABLE_EXTENSIBILITY)
                       .key("id", prim(DDS_TK_LONG))
                       .member("c", prim(DDS_TK_CHAR))
                       .member("ld", prim(DDS_TK_LONGDOUBLE))
                       .member("wc", prim(DDS_TK_WCHAR))
                       .member("ws", wstr_.get())
                       .member("inner", inner_.get())
                       .member("u", union_.get())
                       .member("many", innerSeq_.get())
                       .optional("opt", prim(DDS_TK_DOUBLE))
                       .member("color", color_.get())
                       .build();
        // Final itself, but holds a mutable union and a sequence of extensible structs, so one
        // buffer mixes members without headers and members with them.
        final_ = StructBuilder("F", DDS_FINAL_EXTENSIBILITY)
                     .key("id", prim(DDS_TK_LONG))
                     .member("flag", prim(DDS_TK_BOOLEAN))
                     .member("text", str_.get())
                     .member("u", union_.get())
                     .optional("opt", prim(DDS_TK_SHORT))
                     .member("many", innerSeq_.get())
                     .build();
    }

    // Sets by hand the long double and wide members after the general filling, which must come
    // first so that it cannot replace them. The seed is fixed at 3, so each call gives the same
    // sample.
    void fillMutable(DDS_DynamicData *s) {
        ASSERT_TRUE(fillSample(s, 3));
        // 1.25 is exact in binary, so the round trip can be compared for equality without
        // rounding.
        DDS_DynamicData_set_longdouble(s, "ld", 0, 1.25L);
        // Wider than one byte: a wide character cut down to 8 bits would come back different.
        DDS_DynamicData_set_wchar(s, "wc", 0, 0x20AC);
        // The closing 0 is needed, as set_wstring is given no length.
        const DDS_Wchar text[] = {'h', 0x00E9, 'l', 0};
        DDS_DynamicData_set_wstring(s, "ws", 0, text);
    }

    // The handles keep the type codes for the whole test, while samples and cases work with the
    // plain pointers from get().
    TypeCodeHandle color_, str_, wstr_, inner_, union_, innerSeq_, mutable_, final_;
};

TEST_F(CdrTest, RoundTripsInEveryRepresentationAndByteOrder) {
    for (const DDS_TypeCode *tc : {mutable_.get(), final_.get()}) {
        for (DDS_DataRepresentationId_t rep :
             {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            for (bool be : {false, true}) {
                for (uint32_t seed = 1; seed <= 6; ++seed) {
                    Sample s(DDS_DynamicData_new(tc, nullptr));
                    if (tc == mutable_.get())
                        fillMutable(s.get());
                    else
                        ASSERT_TRUE(fillSample(s.get(), seed));
                    Bytes b = serialize(s.get(), rep, be);
                    // The second header byte is odd for little-endian kinds and even for
                    // big-endian ones, such as 0x0007 against 0x0006. The header itself has the
                    // same byte order either way.
                    EXPECT_EQ(b[1] & 1, be ? 0 : 1);
                    Sample back(DDS_DynamicData_new(tc, nullptr));
                    // ASSERT, because comparing a sample that failed to load would only hide the
                    // decoder's message.
                    ASSERT_EQ(load(back.get(), b), DDS_RETCODE_OK)
                        << DDS_DynamicData_get_last_error(back.get());
                    EXPECT_TRUE(DDS_DynamicData_equal(s.get(), back.get()))
                        << "rep " << rep << (be ? " BE" : " LE") << " seed " << seed;
                    // The size computed without encoding must equal the real one, with the 4-byte
                    // header and the final padding included.
                    EXPECT_EQ(DDS_DynamicData_get_serialized_size_ex(s.get(), 0, rep),
                              static_cast<DDS_Long>(b.size()));
                    // An upper limit, so a smaller sample is fine; a caller who allocates by it
                    // must never get too small a buffer.
                    EXPECT_LE(b.size(),
                              DDS_TypeCode_get_cdr_serialized_sample_max_size(tc, rep, nullptr));
                }
            }
        }
    }
    // XCDR1 carries mutable types as a parameter list.
    Sample s(DDS_DynamicData_new(mutable_.get(), nullptr));
    // The sample is left unfilled, since only the two header bytes that name the encapsulation are
    // looked at.
    Bytes b = serialize(s.get(), DDS_XCDR_DATA_REPRESENTATION, false);
    EXPECT_EQ(b[0] << 8 | b[1], DDS_ENCAPSULATION_ID_PL_CDR_LE);
    // With the automatic choice a mutable type goes out as XCDR2, here big-endian.
    b = serialize(s.get(), DDS_AUTO_DATA_REPRESENTATION, true);
    EXPECT_EQ(b[0] << 8 | b[1], DDS_ENCAPSULATION_ID_PL_CDR2_BE);
}

TEST_F(CdrTest, TruncatedBuffersFailAndLeaveTheSampleAlone) {
    for (const DDS_TypeCode *tc : {mutable_.get(), final_.get()}) {
        for (DDS_DataRepresentationId_t rep :
             {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            Sample s(DDS_DynamicData_new(tc, nullptr));
            ASSERT_TRUE(fillSample(s.get(), 5));
            Bytes full = serialize(s.get(), rep, false);
            // The low two bits of the fourth header byte count the padding at the end. With 9
            // payload bytes the buffer is 4 + 9 + 3 = 16 long and end is 13, so prefixes of 0 to
            // 12 bytes are tried. Cuts that lose padding alone are left out, as they take no data
            // away.
            size_t end = full.size() - (full[3] & 3);
            Sample target(DDS_DynamicData_new(tc, nullptr));
            // Another seed than the source's 5, so that members written before the decoder meets
            // the cut would show up as a change.
            ASSERT_TRUE(fillSample(target.get(), 9));
            Sample before(DDS_DynamicData_new(tc, nullptr));
            // The snapshot is taken once. The same target then goes through every prefix, and each
            // refusal must leave it equal to this copy.
            DDS_DynamicData_copy(before.get(), target.get());
            for (size_t n = 0; n < end; ++n) {
                // Prefixes below 4 bytes end inside the encapsulation header, the longer ones
                // somewhere in the members.
                Bytes cut(full.begin(), full.begin() + n);
                EXPECT_NE(load(target.get(), cut), DDS_RETCODE_OK) << "prefix " << n;
                EXPECT_TRUE(DDS_DynamicData_equal(target.get(), before.get()));
            }
        }
    }
}

TEST_F(CdrTest, MalformedBuffersAreRefusedWithAReason) {
    // The boolean is followed by 3 padding bytes, so the string length sits at offset 4 of the
    // payload, which is byte 8 of the buffers below.
    auto simple = StructBuilder("S", DDS_FINAL_EXTENSIBILITY)
                      .member("b", prim(DDS_TK_BOOLEAN))
                      .member("s", str_.get())
                      .build();
    auto withSeq = StructBuilder("Q", DDS_FINAL_EXTENSIBILITY).member("q", innerSeq_.get()).build();
    auto bounded = stringTc(2);
    auto withBounded =
        StructBuilder("B", DDS_FINAL_EXTENSIBILITY).member("s", bounded.get()).build();
    // The struct is final but its union is mutable, so the bytes after the encapsulation header
    // are the union's DHEADER and then a member header for the discriminator.
    auto byEnum = StructBuilder("E", DDS_FINAL_EXTENSIBILITY).member("u", union_.get()).build();
    auto app =
        StructBuilder("A", DDS_EXTENSIBLE_EXTENSIBILITY).optional("o", prim(DDS_TK_LONG)).build();
    struct Case {
        const char *what;
        // Borrowed from the handles above, which therefore have to outlive the table.
        const DDS_TypeCode *type;
        Bytes bytes;
        // Only a part of the expected message, searched for in the last error, so the wording
        // around it may change.
        const char *reason;
    };
    // Each entry is valid up to the one spot its name gives. In "string over its bound" the length
    // 4 means three characters and the NUL against a bound of 2. In "sequence count past the end"
    // the DHEADER of 8 is right, but the count 0x0FFFFFFF has just 4 bytes behind it. In the
    // discriminator case 0xA0000000 is a member header with the must-understand bit, a 4-byte
    // length code and id 0, and the value 9 names no enumerator.
    const Case cases[] = {
        {"header cut short", simple.get(), {0, 1}, "shorter than the encapsulation header"},
        {"unknown kind", simple.get(), {0x00, 0x05, 0, 0, 1}, "unknown encapsulation"},
        {"kind of another extensibility",
         simple.get(),
         {0x00, 0x09, 0, 0, 0, 0, 0, 0},
         "does not suit"},
        {"boolean 2", simple.get(), {0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}, "neither 0 nor 1"},
        {"string longer than the buffer",
         simple.get(),
         {0, 1, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 0},
         "exceeds the buffer"},
        {"string without NUL",
         simple.get(),
         {0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'},
         "terminating NUL"},
        {"string of length 0", simple.get(), {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "NUL"},
        {"string over its bound",
         withBounded.get(),
         {0, 1, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0},
         "bound"},
        {"DHEADER past the end",
         withSeq.get(),
         {0, 7, 0, 0, 0xFF, 0, 0, 0, 1, 0, 0, 0},
         "exceeds the buffer"},
        {"sequence count past the end",
         withSeq.get(),
         {0, 7, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0},
         "exceeds the buffer"},
        {"enum discriminator out of range",
         byEnum.get(),
         {0, 7, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0xA0, 9, 0, 0, 0},
         "no enumerator"},
        {"optional flag 3", app.get(), {0, 9, 0, 0, 5, 0, 0, 0, 3, 1, 0, 0, 0}, "optional flag"},
    };
    for (const Case &c : cases) {
        Sample s(DDS_DynamicData_new(c.type, nullptr));
        // The exact code matters: bad data gives ERROR, while a misuse of the call gives
        // BAD_PARAMETER, as checked after the loop.
        EXPECT_EQ(load(s.get(), c.bytes), DDS_RETCODE_ERROR) << c.what;
        EXPECT_NE(std::string(DDS_DynamicData_get_last_error(s.get())).find(c.reason),
                  std::string::npos)
            << c.what << ": " << DDS_DynamicData_get_last_error(s.get());
    }
    Sample s(DDS_DynamicData_new(simple.get(), nullptr));
    // A null buffer with a non-zero length is the caller's mistake and is told apart from
    // malformed data.
    EXPECT_EQ(DDS_DynamicData_from_cdr_buffer(s.get(), nullptr, 8), DDS_RETCODE_BAD_PARAMETER);
}

// Resident memory of the process in bytes, from /proc/self/status.
long residentBytes() {
    // The line reads like "VmRSS: 2048 kB": the text after the first 6 characters parses as 2048,
    // stol skipping the blanks and stopping before the unit, and times 1024 that is 2097152 bytes.
    // Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return -1;
}

TEST_F(CdrTest, CollectionsOfPrimitivesKeepTheirElementsTogether) {
    // Every primitive kind in a sequence and an array, each byte order and representation.
    const DDS_TCKind kinds[] = {DDS_TK_BOOLEAN,   DDS_TK_CHAR,   DDS_TK_OCTET,     DDS_TK_INT8,
                                DDS_TK_UINT8,     DDS_TK_SHORT,  DDS_TK_USHORT,    DDS_TK_LONG,
                                DDS_TK_ULONG,     DDS_TK_FLOAT,  DDS_TK_WCHAR,     DDS_TK_LONGLONG,
                                DDS_TK_ULONGLONG, DDS_TK_DOUBLE, DDS_TK_LONGDOUBLE};
    // A new type is built for each kind, so a failure concerns one element kind, which the
    // messages print.
    for (DDS_TCKind kind : kinds) {
        auto seq = seqTc(prim(kind));
        auto array = arrayTc(prim(kind), {3});
        // The single octet in front moves the sequence off its alignment: its length has to skip
        // from offset 1 to 4, and the elements start at 8. The array then begins wherever the five
        // elements end, which differs with their size.
        auto type = StructBuilder("P", DDS_FINAL_EXTENSIBILITY)
                        .member("before", prim(DDS_TK_OCTET))
                        .member("seq", seq.get())
                        .member("array", array.get())
                        .build();
        Sample s(DDS_DynamicData_new(type.get(), nullptr));
        DDS_DynamicData_set_octet(s.get(), "before", 0, 7);
        // Created without a type, since binding makes it stand for the member seq. It is declared
        // after s and so is destroyed before it.
        Sample holder(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
        DDS_DynamicData *seqHolder = holder.get();
        ASSERT_EQ(DDS_DynamicData_bind_complex_member(s.get(), seqHolder, "seq", 0),
                  DDS_RETCODE_OK);
        // Written element by element: the sequence grows to the element named.
        for (DDS_DynamicDataMemberId id : {1, 2, 5}) {
            // The ids are 1, 2 and 5, counted from 1. Elements 3 and 4 are never set and have to
            // be filled in when the sequence grows to 5.
            DDS_TCKind k = kind;
            // Picks the setter by kind; the name is null, so the id alone selects the element.
            // Unsigned kinds get values beyond the signed range, such as 205 for octet element 5
            // or 60005 for ushort, so a mix-up of signs would show. The last branch takes whatever
            // is left, which is DDS_TK_ULONGLONG, so a kind added to the list needs its own branch
            // here.
            DDS_ReturnCode_t rc =
                k == DDS_TK_BOOLEAN ? DDS_DynamicData_set_boolean(seqHolder, nullptr, id, 1)
                : k == DDS_TK_CHAR  ? DDS_DynamicData_set_char(seqHolder, nullptr, id, 'a' + id)
                : k == DDS_TK_FLOAT ? DDS_DynamicData_set_float(seqHolder, nullptr, id, -0.5f * id)
                : k == DDS_TK_DOUBLE
                    ? DDS_DynamicData_set_double(seqHolder, nullptr, id, 1e300 / id)
                : k == DDS_TK_LONGDOUBLE
                    ? DDS_DynamicData_set_longdouble(seqHolder, nullptr, id, 2.5L * id)
                : k == DDS_TK_OCTET ? DDS_DynamicData_set_octet(seqHolder, nullptr, id, 200 + id)
                : k == DDS_TK_INT8  ? DDS_DynamicData_set_int8(seqHolder, nullptr, id, -id)
                : k == DDS_TK_UINT8 ? DDS_DynamicData_set_uint8(seqHolder, nullptr, id, 250 + id)
                : k == DDS_TK_SHORT ? DDS_DynamicData_set_short(seqHolder, nullptr, id, -300 * id)
                : k == DDS_TK_USHORT
                    ? DDS_DynamicData_set_ushort(seqHolder, nullptr, id, 60000 + id)
                : k == DDS_TK_LONG ? DDS_DynamicData_set_long(seqHolder, nullptr, id, -70000 * id)
                : k == DDS_TK_ULONG
                    ? DDS_DynamicData_set_ulong(seqHolder, nullptr, id, 4000000000u + id)
                : k == DDS_TK_WCHAR ? DDS_DynamicData_set_wchar(seqHolder, nullptr, id, 0x20AC + id)
                : k == DDS_TK_LONGLONG
                    ? DDS_DynamicData_set_longlong(seqHolder, nullptr, id, -(1LL << 40) * id)
                    : DDS_DynamicData_set_ulonglong(seqHolder, nullptr, id, (1ULL << 63) + id);
            ASSERT_EQ(rc, DDS_RETCODE_OK) << kind << " " << id;
        }
        // Three writes but five elements, as the count follows the highest id written.
        EXPECT_EQ(DDS_DynamicData_get_member_count(seqHolder), 5u) << kind;
        DDS_DynamicDataMemberInfo info;
        // The index counts from 0, so 4 is the element with id 5.
        ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(seqHolder, &info, 4), DDS_RETCODE_OK);
        EXPECT_EQ(info.member_kind, kind);
        // The binding ends before s is encoded, compared and destroyed as a whole.
        DDS_DynamicData_unbind_complex_member(s.get(), seqHolder);
        for (DDS_DataRepresentationId_t rep :
             {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            for (bool be : {false, true}) {
                // The array was never written, so its three elements are encoded with their
                // defaults, next to a sequence with real values.
                Bytes b = serialize(s.get(), rep, be);
                Sample back(DDS_DynamicData_new(type.get(), nullptr));
                ASSERT_EQ(load(back.get(), b), DDS_RETCODE_OK)
                    << kind << ": " << DDS_DynamicData_get_last_error(back.get());
                EXPECT_TRUE(DDS_DynamicData_equal(s.get(), back.get()))
                    << kind << " rep " << rep << (be ? " BE" : " LE");
                // The same bytes again from the decoded sample.
                EXPECT_EQ(serialize(back.get(), rep, be), b) << kind;
            }
        }
    }
    // A boolean element other than 0 or 1 is refused as a boolean member is.
    auto booleans = seqTc(prim(DDS_TK_BOOLEAN));
    auto withBooleans =
        StructBuilder("BS", DDS_FINAL_EXTENSIBILITY).member("b", booleans.get()).build();
    Sample s(DDS_DynamicData_new(withBooleans.get(), nullptr));
    // Little-endian XCDR1 with a count of 3 and the elements 1, 0 and 2. The first two are valid,
    // so the check has to reach the last element and not just the first.
    EXPECT_EQ(load(s.get(), {0, 1, 0, 0, 3, 0, 0, 0, 1, 0, 2}), DDS_RETCODE_ERROR);
    EXPECT_NE(std::string(DDS_DynamicData_get_last_error(s.get())).find("neither 0 nor 1"),
              std::string::npos);
}

TEST_F(CdrTest, ALargeOctetSequenceCostsItsBytes) {
    auto octets = seqTc(prim(DDS_TK_OCTET));
    auto type = StructBuilder("Blob", DDS_FINAL_EXTENSIBILITY)
                    .member("id", prim(DDS_TK_LONG))
                    .member("data", octets.get())
                    .build();
    // 4 << 20 is 4194304 elements, large enough to stand out from the other memory use of the
    // process.
    constexpr size_t kSize = 4 << 20;
    // Header of little-endian plain CDR, then id = 9. The id takes 4 bytes, so the sequence length
    // follows without padding.
    Bytes b = {0, 1, 0, 0, 9, 0, 0, 0};
    const uint32_t length = kSize;
    // Copies the length in the host's byte order, which agrees with the header on a little-endian
    // host.
    b.insert(b.end(), reinterpret_cast<const uint8_t *>(&length),
             reinterpret_cast<const uint8_t *>(&length) + 4);
    // Each element is 0x5A, which is 90 in the filter expressions below.
    b.resize(b.size() + kSize, 0x5A);
    Sample s(DDS_DynamicData_new(type.get(), nullptr));
    // Measured after the input buffer and the empty sample exist, so the difference covers the
    // decoding alone.
    const long before = residentBytes();
    ASSERT_EQ(load(s.get(), b), DDS_RETCODE_OK) << DDS_DynamicData_get_last_error(s.get());
    // Taken before the vector for reading back is allocated, which would add another 4 MiB. The
    // limit of 8 MiB leaves room for one copy of the elements and some allocator overhead.
    const long grown = residentBytes() - before;
    // The elements once, and not a node each.
    EXPECT_LT(grown, static_cast<long>(2 * kSize)) << grown;
    std::vector<DDS_Octet> back(kSize);
    // Goes in as the capacity of the output array and comes back as the number of elements copied.
    DDS_UnsignedLong count = kSize;
    ASSERT_EQ(DDS_DynamicData_get_octet_array(s.get(), back.data(), &count, "data", 0),
              DDS_RETCODE_OK);
    EXPECT_EQ(count, kSize);
    EXPECT_EQ(back[kSize - 1], 0x5A);
    // Filters on the decoded sample and on its bytes, where only the members named are decoded:
    // another member, an element.
    const struct {
        // Indexes in filters count from 0, unlike member ids: 4194303 is the last element and
        // 4194304 lies one past the end, where the comparison does not pass although every element
        // is 90.
        const char *expression;
        bool passes;
    } filters[] = {{"id = 9", true},
                   {"id = 8", false},
                   {"data[4194303] = 90", true},
                   {"data[4194304] = 90", false}};
    for (const auto &f : filters) {
        DDS_SqlFilter *filter = DDS_SqlFilter_new(type.get(), f.expression, nullptr, 0, nullptr, 0);
        ASSERT_NE(filter, nullptr) << f.expression;
        EXPECT_EQ(DDS_SqlFilter_evaluate(filter, s.get()) != 0, f.passes) << f.expression;
        // The filter must give the same answer from the undecoded bytes as from the sample.
        EXPECT_EQ(DDS_SqlFilter_evaluate_cdr(filter, reinterpret_cast<const char *>(b.data()),
                                             static_cast<DDS_UnsignedLong>(b.size())) != 0,
                  f.passes)
            << f.expression;
        // Members it does not read are still checked: a cut buffer passes no filter.
        EXPECT_FALSE(DDS_SqlFilter_evaluate_cdr(filter, reinterpret_cast<const char *>(b.data()),
                                                static_cast<DDS_UnsignedLong>(b.size() - 1)))
            << f.expression;
        // One filter serves all three evaluations and is released before the next expression is
        // compiled.
        DDS_SqlFilter_delete(filter);
    }
}

TEST_F(CdrTest, UnknownMutableMembersAreSkippedUnlessMustUnderstand) {
    auto m = StructBuilder("M", DDS_MUTABLE_EXTENSIBILITY).member("a", prim(DDS_TK_LONG)).build();
    // DHEADER 16: member 7 (unknown, 4 bytes), member 0 = 5.
    Bytes known{0, 0x0b, 0, 0, 16, 0, 0, 0, 7, 0, 0, 0x20, 1, 1, 1, 1, 0, 0, 0, 0x20, 5, 0, 0, 0};
    Sample s(DDS_DynamicData_new(m.get(), nullptr));
    // The bytes 7, 0, 0, 0x20 are the member header 0x20000007: length code 2, meaning 4 bytes,
    // and id 7. The decoder has to step over the four 1s to reach the next header. Both members
    // take 4 + 4 bytes, which makes the DHEADER 16.
    ASSERT_EQ(load(s.get(), known), DDS_RETCODE_OK) << DDS_DynamicData_get_last_error(s.get());
    DDS_Long a = 0;
    DDS_DynamicData_get_long(s.get(), &a, "a", 0);
    EXPECT_EQ(a, 5);
    Bytes mustUnderstand = known;
    // Byte 11 is the top byte of the first member header, after 4 bytes of encapsulation and 3
    // more past the DHEADER. 0xA0 is the former 0x20 with the must-understand bit 0x80 added; id
    // and length stay the same.
    mustUnderstand[11] = 0xA0;
    EXPECT_EQ(load(s.get(), mustUnderstand), DDS_RETCODE_ERROR);
    EXPECT_NE(std::string(DDS_DynamicData_get_last_error(s.get())).find("unknown member id 7"),
              std::string::npos);
    // A member whose length runs past the DHEADER.
    Bytes overlong = known;
    overlong[8 + 3] = 0x40; // LC 4: NEXTINT follows
    // The four bytes after the member header are now its length, read little-endian as 0x010101FF,
    // far more than the 16 bytes the DHEADER allows.
    overlong[12] = 0xFF;
    EXPECT_EQ(load(s.get(), overlong), DDS_RETCODE_ERROR);
}

TEST_F(CdrTest, AppendableTypesReadOlderAndNewerSamples) {
    auto v1 = StructBuilder("V", DDS_EXTENSIBLE_EXTENSIBILITY)
                  .member("a", prim(DDS_TK_LONG))
                  .member("s", str_.get())
                  .build();
    // Same name and same leading members as v1, with the new one at the end; an appendable type
    // can only grow there.
    auto v2 = StructBuilder("V", DDS_EXTENSIBLE_EXTENSIBILITY)
                  .member("a", prim(DDS_TK_LONG))
                  .member("s", str_.get())
                  .member("extra", prim(DDS_TK_DOUBLE))
                  .build();
    // The member after stands behind the nested struct, so it is read correctly only if the reader
    // moves on by the DHEADER of V and not by the members it knows.
    auto holder = StructBuilder("H", DDS_FINAL_EXTENSIBILITY)
                      .member("v", v2.get())
                      .member("after", prim(DDS_TK_LONG))
                      .build();
    auto oldHolder = StructBuilder("H", DDS_FINAL_EXTENSIBILITY)
                         .member("v", v1.get())
                         .member("after", prim(DDS_TK_LONG))
                         .build();
    Sample newer(DDS_DynamicData_new(holder.get(), nullptr));
    ASSERT_TRUE(fillSample(newer.get(), 4));
    // XCDR2, because there an appendable struct is preceded by its length, which lets an older
    // reader skip the tail.
    Bytes b = serialize(newer.get(), DDS_XCDR2_DATA_REPRESENTATION, false);
    // The older reader skips the member it does not know and finds what follows.
    Sample older(DDS_DynamicData_new(oldHolder.get(), nullptr));
    ASSERT_EQ(load(older.get(), b), DDS_RETCODE_OK) << DDS_DynamicData_get_last_error(older.get());
    // Different starting values, so that two getters that wrote nothing could not pass as equal.
    DDS_Long x = 0, y = 1;
    DDS_DynamicData_get_long(newer.get(), &x, "after", 0);
    DDS_DynamicData_get_long(older.get(), &y, "after", 0);
    EXPECT_EQ(x, y);
    // And the newer reader takes the older sample, the new member at its default.
    Bytes old = serialize(older.get(), DDS_XCDR2_DATA_REPRESENTATION, true);
    Sample again(DDS_DynamicData_new(holder.get(), nullptr));
    ASSERT_EQ(load(again.get(), old), DDS_RETCODE_OK)
        << DDS_DynamicData_get_last_error(again.get());
    // A bare pointer instead of a Sample, so it has to be unbound and then deleted by hand below.
    DDS_DynamicData *v = DDS_DynamicData_new(nullptr, nullptr);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(again.get(), v, "v", 0), DDS_RETCODE_OK);
    // Starts at -1, so the 0.0 expected must come from the decoded sample.
    DDS_Double extra = -1;
    DDS_DynamicData_get_double(v, &extra, "extra", 0);
    EXPECT_EQ(extra, 0.0);
    DDS_DynamicData_unbind_complex_member(again.get(), v);
    DDS_DynamicData_delete(v);
    // Even with extra missing, the newer reader must stop at the end of V and find the member
    // behind it.
    DDS_DynamicData_get_long(again.get(), &y, "after", 0);
    EXPECT_EQ(x, y);
}

TEST_F(CdrTest, MutatedBuffersNeverCrash) {
    // A cheap stand-in for the fuzz target, run on every build under the sanitizers.
    uint32_t rng = 12345;
    // A xorshift generator with a fixed start, so each run makes the same buffers and a failure
    // can be repeated. The state must not be 0, as shifts and XORs would keep it there.
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };
    for (const DDS_TypeCode *tc : {mutable_.get(), final_.get()}) {
        for (DDS_DataRepresentationId_t rep :
             {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            Sample s(DDS_DynamicData_new(tc, nullptr));
            ASSERT_TRUE(fillSample(s.get(), 7));
            // Byte order is drawn at random, once for each pair of type and representation.
            Bytes full = serialize(s.get(), rep, next() & 1);
            for (int i = 0; i < 3000; ++i) {
                Bytes b = full;
                // Overwrites one to four bytes; the count is drawn once, and the same position may
                // be hit twice. Offsets start at 4, so the encapsulation header stays intact and
                // the damage reaches the member decoding instead of being refused at the first
                // check.
                for (int k = 0, n = 1 + next() % 4; k < n; ++k)
                    b[4 + next() % (b.size() - 4)] = static_cast<uint8_t>(next());
                // A new target each time, so nothing from an earlier buffer influences the result.
                Sample target(DDS_DynamicData_new(tc, nullptr));
                if (load(target.get(), b) == DDS_RETCODE_OK) {
                    // Whatever was accepted must encode again.
                    EXPECT_GT(DDS_DynamicData_get_serialized_size(target.get(), 0), 0);
                }
                DDS_KeyHash_t hash;
                // The key extraction reads the same damaged bytes without a sample. Its result is
                // ignored, since either outcome is allowed here.
                DDS_TypeCode_get_key_hash_from_cdr_buffer(tc, reinterpret_cast<char *>(b.data()),
                                                          static_cast<DDS_UnsignedLong>(b.size()),
                                                          0, &hash, nullptr);
            }
        }
    }
}

TEST_F(CdrTest, KeyOnlyBuffersAndKeyHashes) {
    Sample s(DDS_DynamicData_new(mutable_.get(), nullptr));
    fillMutable(s.get());
    DDS_UnsignedLong length = 0;
    // The final 1 asks for big-endian, hence the even 0x0a in the header expected below.
    ASSERT_EQ(DDS_DynamicData_to_key_cdr_buffer(s.get(), nullptr, &length,
                                                DDS_XCDR2_DATA_REPRESENTATION, 1),
              DDS_RETCODE_OK);
    Bytes key(length);
    ASSERT_EQ(DDS_DynamicData_to_key_cdr_buffer(s.get(), reinterpret_cast<char *>(key.data()),
                                                &length, DDS_XCDR2_DATA_REPRESENTATION, 1),
              DDS_RETCODE_OK);
    // Header of the data's kind, then the key alone, as Cyclone expects for disposes.
    EXPECT_EQ(key, (Bytes{0, 0x0a, 0, 0, key[4], key[5], key[6], key[7]}));
    // The comparison above takes bytes 4 to 7 from the key itself, so it settles the size of 8 and
    // the header. The value of id is checked by decoding it here.
    Sample keys(DDS_DynamicData_new(mutable_.get(), nullptr));
    ASSERT_EQ(DDS_DynamicData_from_key_cdr_buffer(keys.get(), reinterpret_cast<char *>(key.data()),
                                                  length),
              DDS_RETCODE_OK);
    DDS_Long a = 0, b = 1;
    DDS_DynamicData_get_long(s.get(), &a, "id", 0);
    DDS_DynamicData_get_long(keys.get(), &b, "id", 0);
    EXPECT_EQ(a, b);

    DDS_KeyHash_t h1, h2, h3;
    ASSERT_EQ(DDS_DynamicData_get_key_hash(s.get(), &h1), DDS_RETCODE_OK);
    // The second sample holds nothing but the key, so equal hashes show that the other members
    // have no part in them.
    ASSERT_EQ(DDS_DynamicData_get_key_hash(keys.get(), &h2), DDS_RETCODE_OK);
    EXPECT_EQ(0, std::memcmp(h1.value, h2.value, 16));
    // A 4-byte key: big-endian, zero-padded.
    EXPECT_EQ(h1.value[0], static_cast<uint8_t>(static_cast<uint32_t>(a) >> 24));
    // The first byte behind the 4-byte key. An id of 0x01020304 would give 01 02 03 04 and then
    // twelve zeros.
    EXPECT_EQ(h1.value[4], 0);
    // The 1 says that the buffer holds only the key; the mutation test passes 0 for full samples.
    ASSERT_EQ(DDS_TypeCode_get_key_hash_from_cdr_buffer(
                  mutable_.get(), reinterpret_cast<char *>(key.data()), length, 1, &h3, nullptr),
              DDS_RETCODE_OK);
    EXPECT_EQ(0, std::memcmp(h1.value, h3.value, 16));
    // Keyless types hash to zeros.
    auto keyless =
        StructBuilder("K", DDS_FINAL_EXTENSIBILITY).member("a", prim(DDS_TK_LONG)).build();
    Sample k(DDS_DynamicData_new(keyless.get(), nullptr));
    DDS_DynamicData_set_long(k.get(), "a", 0, 7);
    // The member is set to 7 first, so a hash that took in non-key members would not be zero. h1
    // still holds the earlier key's hash and has to be overwritten.
    DDS_DynamicData_get_key_hash(k.get(), &h1);
    EXPECT_EQ(h1.value[0] | h1.value[3] | h1.value[15], 0);
}

} // namespace
} // namespace qel::xtypes::testing
