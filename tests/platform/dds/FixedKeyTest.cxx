// The key hash and the key-only buffer read from fixed offsets agree with those the type system
// computes by decoding, for every encoding; types whose keys do not sit at fixed offsets are
// decoded as before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RawType.hpp"
#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"
#include "xtypes/DynamicDataCdr.h"

namespace {

using namespace qel::xtypes::testing;

// Compares keys taken from serialized samples with keys obtained by decoding, over a table of
// struct types. For each type the tests create a sertype, fill samples from several seeds,
// serialize them in four representations and wrap the bytes in serdata. One test compares key
// hashes, the other the key-only buffers of untyped and key serdata. Types marked as not fixed go
// through the same comparisons, so the results must agree whichever way the key is found. Serdata
// are released before the sertype they were made from is freed.
struct Layout {
    const char *name;
    TypeCodeHandle type;
    // The expected value of fixedKeys.usable. False does not mean unsupported: such a type must
    // still give the right hash and key buffer.
    bool fixed;
};

// Key layouts at fixed offsets or not, aligned alike or differently by each encoding.
std::vector<Layout> keyLayouts() {
    // These handles are released when the function returns, while the structs built from them stay
    // in use, so a built type must not depend on them.
    TypeCodeHandle octets = seqTc(prim(DDS_TK_OCTET));
    TypeCodeHandle text = stringTc();
    TypeCodeHandle shortAlias = aliasTc("ShortAlias", prim(DDS_TK_USHORT));
    TypeCodeHandle colour = enumTc("Colour", {"RED", "GREEN", "BLUE"});
    // The last argument is the bit bound: 8 bits serialize as 1 octet and 16 bits as 2, which
    // moves the offsets of the members that follow.
    TypeCodeHandle smallColour = enumTc("SmallColour", {"RED", "GREEN"}, 8);
    TypeCodeHandle mediumColour = enumTc("MediumColour", {"RED", "GREEN"}, 16);
    std::vector<Layout> layouts;
    // The key follows a 4-octet member, so it sits at offset 4 in every encoding. The sequence
    // varies in length but comes after the key and cannot move it.
    layouts.push_back({"ddsperf's",
                       StructBuilder("KeyedSeq", DDS_FINAL_EXTENSIBILITY)
                           .member("seq", prim(DDS_TK_ULONG))
                           .key("keyval", prim(DDS_TK_ULONG))
                           .member("baggage", octets.get())
                           .build(),
                       true});
    // XCDR aligns the double to 8 and XCDR2 to 4 at most. After the octet a, d is therefore at 8
    // or at 4, s at 16 or 12, and o at 18 or 14, so one set of offsets cannot serve both
    // encodings.
    layouts.push_back({"aligned differently by each encoding",
                       StructBuilder("Mixed", DDS_FINAL_EXTENSIBILITY)
                           .member("a", prim(DDS_TK_OCTET))
                           .key("d", prim(DDS_TK_DOUBLE))
                           .key("s", shortAlias.get())
                           .key("o", prim(DDS_TK_OCTET))
                           .member("t", text.get())
                           .build(),
                       true});
    // In the full sample the keys are at 0, 8 and 16 in both encodings, because f fills the gap.
    // In the key-only buffer f is gone: l moves to 4 in XCDR2 but stays at 8 in XCDR, so the
    // padding written there must follow the encoding.
    layouts.push_back({"keys padded differently by each encoding",
                       StructBuilder("Padded", DDS_FINAL_EXTENSIBILITY)
                           .key("o", prim(DDS_TK_OCTET))
                           .member("f", prim(DDS_TK_FLOAT))
                           .key("l", prim(DDS_TK_LONGLONG))
                           .key("b", prim(DDS_TK_BOOLEAN))
                           .build(),
                       true});
    // The smallest key: one octet at offset 1, with no alignment involved.
    layouts.push_back({"one octet",
                       StructBuilder("Octet", DDS_FINAL_EXTENSIBILITY)
                           .member("c", prim(DDS_TK_CHAR))
                           .key("o", prim(DDS_TK_OCTET))
                           .member("t", text.get())
                           .build(),
                       true});
    // XCDR2 puts a 4-octet length before the members of an appendable struct and XCDR does not.
    // That moves c from 0 to 4, while k lands on 8 either way.
    layouts.push_back({"appendable",
                       StructBuilder("Grows", DDS_EXTENSIBLE_EXTENSIBILITY)
                           .member("c", prim(DDS_TK_CHAR))
                           .key("k", prim(DDS_TK_LONGLONG))
                           .key("x", prim(DDS_TK_INT8))
                           .build(),
                       true});
    layouts.push_back({"enumerations of every bit bound",
                       StructBuilder("Enums", DDS_FINAL_EXTENSIBILITY)
                           .key("small", smallColour.get())
                           .key("colour", colour.get())
                           .member("o", prim(DDS_TK_OCTET))
                           .key("medium", mediumColour.get())
                           .member("t", text.get())
                           .build(),
                       true});
    // After the 4 octets of l, w starts at 8 in XCDR and at 4 in XCDR2. Its 16 octets are as many
    // as a key hash holds.
    layouts.push_back({"long double, aligned to 8 by XCDR and to 4 by XCDR2",
                       StructBuilder("Wide", DDS_FINAL_EXTENSIBILITY)
                           .member("l", prim(DDS_TK_LONG))
                           .key("w", prim(DDS_TK_LONGDOUBLE))
                           .member("t", text.get())
                           .build(),
                       true});
    // A wide character takes 4 octets in XCDR and 2 in XCDR2: its offsets are not fixed.
    layouts.push_back({"wide character",
                       StructBuilder("WideChar", DDS_FINAL_EXTENSIBILITY)
                           .key("c", prim(DDS_TK_WCHAR))
                           .key("l", prim(DDS_TK_LONG))
                           .build(),
                       false});
    // The keys take 8 + 8 + 1 = 17 octets, one more than the 16 of a key hash, so the hash is a
    // digest and not the key itself. Size rules this type out, not its offsets.
    layouts.push_back({"hashed by MD5",
                       StructBuilder("Long", DDS_FINAL_EXTENSIBILITY)
                           .key("a", prim(DDS_TK_ULONGLONG))
                           .key("b", prim(DDS_TK_ULONGLONG))
                           .key("c", prim(DDS_TK_OCTET))
                           .build(),
                       false});
    // The offset of k depends on the length of the string before it, so it differs from sample to
    // sample.
    layouts.push_back({"after a string",
                       StructBuilder("AfterText", DDS_FINAL_EXTENSIBILITY)
                           .member("t", text.get())
                           .key("k", prim(DDS_TK_LONG))
                           .build(),
                       false});
    // Members of a mutable type are found by the id written with each of them, not by position.
    layouts.push_back(
        {"mutable",
         StructBuilder("Mutable", DDS_MUTABLE_EXTENSIBILITY).key("k", prim(DDS_TK_LONG)).build(),
         false});
    return layouts;
}

struct Representation {
    DDS_DataRepresentationId_t id;
    bool bigEndian;
};

// Keep little-endian XCDR first: the cut-short sample in the key hash test is serialized with
// element 0.
const Representation kRepresentations[] = {{DDS_XCDR_DATA_REPRESENTATION, false},
                                           {DDS_XCDR_DATA_REPRESENTATION, true},
                                           {DDS_XCDR2_DATA_REPRESENTATION, false},
                                           {DDS_XCDR2_DATA_REPRESENTATION, true}};

// Serializes in two calls: the first, without a buffer, only reports the length, and the second
// fills a vector of that size. It returns a value, so it can use EXPECT but not ASSERT; after a
// failure the caller still goes on with the bytes returned.
std::vector<unsigned char> serialized(DDS_DynamicData *sample, const Representation &r) {
    DDS_UnsignedLong length = 0;
    EXPECT_EQ(DDS_DynamicData_to_cdr_buffer_ex(sample, nullptr, &length, r.id, r.bigEndian),
              DDS_RETCODE_OK);
    std::vector<unsigned char> bytes(length);
    EXPECT_EQ(DDS_DynamicData_to_cdr_buffer_ex(sample, reinterpret_cast<char *>(bytes.data()),
                                               &length, r.id, r.bigEndian),
              DDS_RETCODE_OK);
    return bytes;
}

TEST(FixedKeys, KeyHashFromFixedOffsetsEqualsTheDecodedOne) {
    // The vector lives until the loop ends, so the type codes lent by c.type.get() stay valid for
    // the sertype and the samples.
    for (Layout &c : keyLayouts()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.type, nullptr);
        qel::dds::RawSertype *st = qel::dds::rawSertypeNew("T", c.type.get());
        ASSERT_NE(st, nullptr);
        // Without this check the test would also pass if fixed offsets were never used, since
        // decoding gives the same hashes.
        EXPECT_EQ(st->fixedKeys.usable, c.fixed);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Sample sample = newSample(c.type.get());
            ASSERT_TRUE(fillSample(sample.get(), seed));
            // Computed once per seed and compared under all four representations: the hash must
            // not depend on how the sample was serialized.
            DDS_KeyHash_t expected;
            ASSERT_EQ(DDS_DynamicData_get_key_hash(sample.get(), &expected), DDS_RETCODE_OK);
            for (const Representation &r : kRepresentations) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " representation " << r.id
                                                << (r.bigEndian ? " BE" : " LE"));
                std::vector<unsigned char> bytes = serialized(sample.get(), r);
                // The representation is not passed along; the encoding and byte order have to come
                // from the header at the start of the bytes.
                qel::dds::RawSerdata *d = qel::dds::rawSerdataNew(
                    &st->c, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(0, std::memcmp(d->keyhash, expected.value, 16));
                ddsi_serdata_unref(&d->c);
            }
        }
        // A sample cut short inside its keys is refused, not hashed from what lies beyond it.
        Sample sample = newSample(c.type.get());
        std::vector<unsigned char> bytes = serialized(sample.get(), kRepresentations[0]);
        // Five octets are the 4-octet encapsulation header and a single octet of data, too few for
        // any of these layouts. The rest of the sample is still in the vector, so only the size
        // given can cause the refusal.
        EXPECT_EQ(qel::dds::rawSerdataNew(&st->c, false, bytes.data(), 5), nullptr);
        st->c.ops->free(&st->c);
    }
}

// A new instance's key (Cyclone's untyped key serdata) and a key made from a full sample hold
// the key-only buffer byte for byte as decoding makes it.
TEST(FixedKeys, KeyOnlyBufferOfANewInstanceEqualsTheDecodedOne) {
    for (Layout &c : keyLayouts()) {
        SCOPED_TRACE(c.name);
        qel::dds::RawSertype *st = qel::dds::rawSertypeNew("T", c.type.get());
        ASSERT_NE(st, nullptr);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Sample sample = newSample(c.type.get());
            ASSERT_TRUE(fillSample(sample.get(), seed));
            for (const Representation &r : kRepresentations) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " representation " << r.id
                                                << (r.bigEndian ? " BE" : " LE"));
                std::vector<unsigned char> bytes = serialized(sample.get(), r);
                const auto size = static_cast<uint32_t>(bytes.size());
                std::vector<unsigned char> expected;
                // Unlike the hash, the key-only buffer keeps the encoding of its source, so the
                // expected bytes are made anew for each representation.
                ASSERT_TRUE(qel::dds::glue::keyOnlyBuffer(st->type, bytes.data(), size, expected));
                qel::dds::RawSerdata *d =
                    qel::dds::rawSerdataNew(&st->c, false, bytes.data(), size);
                ASSERT_NE(d, nullptr);
                ddsi_serdata *untyped = ddsi_serdata_to_untyped(&d->c);
                ASSERT_NE(untyped, nullptr);
                // The cast back from ddsi_serdata relies on c being the first member of
                // RawSerdata.
                const auto *u = reinterpret_cast<const qel::dds::RawSerdata *>(untyped);
                EXPECT_TRUE(u->keyOnly);
                EXPECT_EQ(std::vector<unsigned char>(u->data, u->data + u->size), expected);
                EXPECT_EQ(0, std::memcmp(u->keyhash, d->keyhash, 16));
                // The untyped serdata is a reference of its own, so it is released separately from
                // d.
                ddsi_serdata_unref(untyped);
                ddsi_serdata_unref(&d->c);

                // Only lends the bytes, so the vector must outlive the call that reads them.
                // SDK_KEY asks for the key alone, although the sample given is complete.
                const qel::dds::RawSample raw = {bytes.data(), size, 0, nullptr};
                ddsi_serdata *key = ddsi_serdata_from_sample(&st->c, SDK_KEY, &raw);
                ASSERT_NE(key, nullptr);
                const auto *k = reinterpret_cast<const qel::dds::RawSerdata *>(key);
                EXPECT_EQ(std::vector<unsigned char>(k->data, k->data + k->size), expected);
                ddsi_serdata_unref(key);
            }
        }
        st->c.ops->free(&st->c);
    }
}

} // namespace
