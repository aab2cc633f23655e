// The key hash read from fixed offsets agrees with the one the type system computes by decoding,
// for every encoding; types whose keys do not sit at fixed offsets are decoded as before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RawType.hpp"
#include "xtypes/DynamicDataCdr.h"
#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

namespace {

using namespace qel::xtypes::testing;

struct Representation {
    DDS_DataRepresentationId_t id;
    bool bigEndian;
};

TEST(FixedKeys, KeyHashFromFixedOffsetsEqualsTheDecodedOne) {
    TypeCodeHandle octets = seqTc(prim(DDS_TK_OCTET));
    TypeCodeHandle text = stringTc();
    TypeCodeHandle shortAlias = aliasTc("ShortAlias", prim(DDS_TK_USHORT));
    struct Case {
        const char *name;
        TypeCodeHandle type;
        bool fixed;
    } cases[] = {
        {"ddsperf's", StructBuilder("KeyedSeq", DDS_FINAL_EXTENSIBILITY)
                          .member("seq", prim(DDS_TK_ULONG))
                          .key("keyval", prim(DDS_TK_ULONG))
                          .member("baggage", octets.get())
                          .build(),
         true},
        {"aligned differently by each encoding",
         StructBuilder("Mixed", DDS_FINAL_EXTENSIBILITY)
             .member("a", prim(DDS_TK_OCTET))
             .key("d", prim(DDS_TK_DOUBLE))
             .key("s", shortAlias.get())
             .key("o", prim(DDS_TK_OCTET))
             .member("t", text.get())
             .build(),
         true},
        {"appendable", StructBuilder("Grows", DDS_EXTENSIBLE_EXTENSIBILITY)
                           .member("c", prim(DDS_TK_CHAR))
                           .key("k", prim(DDS_TK_LONGLONG))
                           .key("x", prim(DDS_TK_INT8))
                           .build(),
         true},
        {"hashed by MD5", StructBuilder("Long", DDS_FINAL_EXTENSIBILITY)
                              .key("a", prim(DDS_TK_ULONGLONG))
                              .key("b", prim(DDS_TK_ULONGLONG))
                              .key("c", prim(DDS_TK_OCTET))
                              .build(),
         false},
        {"after a string", StructBuilder("AfterText", DDS_FINAL_EXTENSIBILITY)
                               .member("t", text.get())
                               .key("k", prim(DDS_TK_LONG))
                               .build(),
         false},
        {"mutable", StructBuilder("Mutable", DDS_MUTABLE_EXTENSIBILITY)
                        .key("k", prim(DDS_TK_LONG))
                        .build(),
         false},
    };
    const Representation representations[] = {{DDS_XCDR_DATA_REPRESENTATION, false},
                                              {DDS_XCDR_DATA_REPRESENTATION, true},
                                              {DDS_XCDR2_DATA_REPRESENTATION, false},
                                              {DDS_XCDR2_DATA_REPRESENTATION, true}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.type, nullptr);
        qel::dds::RawSertype *st = qel::dds::rawSertypeNew("T", c.type.get());
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->fixedKeys.usable, c.fixed);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Sample sample = newSample(c.type.get());
            ASSERT_TRUE(fillSample(sample.get(), seed));
            DDS_KeyHash_t expected;
            ASSERT_EQ(DDS_DynamicData_get_key_hash(sample.get(), &expected), DDS_RETCODE_OK);
            for (const Representation &r : representations) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " representation " << r.id
                                                << (r.bigEndian ? " BE" : " LE"));
                DDS_UnsignedLong length = 0;
                ASSERT_EQ(DDS_DynamicData_to_cdr_buffer_ex(sample.get(), nullptr, &length, r.id,
                                                           r.bigEndian),
                          DDS_RETCODE_OK);
                std::vector<unsigned char> bytes(length);
                ASSERT_EQ(DDS_DynamicData_to_cdr_buffer_ex(sample.get(),
                                                           reinterpret_cast<char *>(bytes.data()),
                                                           &length, r.id, r.bigEndian),
                          DDS_RETCODE_OK);
                qel::dds::RawSerdata *d =
                    qel::dds::rawSerdataNew(&st->c, false, bytes.data(), length);
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(0, std::memcmp(d->keyhash, expected.value, 16));
                ddsi_serdata_unref(&d->c);
            }
        }
        // A sample cut short inside its keys is refused, not hashed from what lies beyond it.
        Sample sample = newSample(c.type.get());
        DDS_UnsignedLong length = 0;
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(sample.get(), nullptr, &length), DDS_RETCODE_OK);
        std::vector<unsigned char> bytes(length);
        ASSERT_EQ(DDS_DynamicData_to_cdr_buffer(sample.get(),
                                                reinterpret_cast<char *>(bytes.data()), &length),
                  DDS_RETCODE_OK);
        EXPECT_EQ(qel::dds::rawSerdataNew(&st->c, false, bytes.data(), 5), nullptr);
        st->c.ops->free(&st->c);
    }
}

} // namespace
