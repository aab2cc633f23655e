// Our encoder and decoder against the serializer of idlc-generated code, byte for byte.

#include "AgreeTypes.hpp"
#include "SampleFiller.hpp"

#include "Md5.hpp"
#include "xtypes/DynamicDataCdr.h"

extern "C" {
#include "Agree.h"
#include <dds/dds.h>
#include <dds/ddsi/ddsi_cdrstream.h>
#include <dds/ddsi/ddsi_serdata_default.h>
#include <dds/ddsi/q_protocol.h>
}

#include "CycloneStream.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qel::xtypes::testing {
namespace {

using qel::testing::Bytes;
using qel::testing::CycloneType;

// Writes two digits a byte and a space after every fourth, so {0, 1, 0, 0, 9} becomes "00010000
// 09". Comparing these strings is as strict as comparing the bytes, and a mismatch prints
// readably.
std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", b[i]);
        s += buf;
        if (i % 4 == 3)
            s += ' ';
    }
    return s;
}

struct AgreeCase {
    // Looked up in agreeTypes(), and the part after the last colon becomes the test name, so that
    // part has to be unique in the table.
    const char *name;
    const dds_topic_descriptor_t *desc;
};

// Pairs each dynamic type with the descriptor generated for the same type; a new type needs an
// entry in agreeTypes() as well.
const AgreeCase kCases[] = {
    {"Agree::Primitives", &Agree_Primitives_desc},
    {"Agree::Strings", &Agree_Strings_desc},
    {"Agree::Collections", &Agree_Collections_desc},
    {"Agree::WithUnion", &Agree_WithUnion_desc},
    {"Agree::App", &Agree_App_desc},
    {"Agree::Mut", &Agree_Mut_desc},
    {"Agree::Derived", &Agree_Derived_desc},
    {"Agree::Hashed", &Agree_Hashed_desc},
    {"Agree::LongKey", &Agree_LongKey_desc},
    {"Agree::BigKey", &Agree_BigKey_desc},
    {"Agree::NestedKey", &Agree_NestedKey_desc},
    {"Agree::Bounded", &Agree_Bounded_desc},
    {"Agree::U", &Agree_U_desc},
    {"Agree::AU", &Agree_AU_desc},
};

struct SampleDeleter {
    void operator()(DDS_DynamicData *d) const { DDS_DynamicData_delete(d); }
};
using Sample = std::unique_ptr<DDS_DynamicData, SampleDeleter>;

Bytes serialize(const DDS_DynamicData *dd, DDS_DataRepresentationId_t rep, bool bigEndian,
                bool keyOnly) {
    DDS_UnsignedLong length = 0;
    // Both functions have the same signature, so one pointer serves for whole samples and for
    // keys.
    auto fn = keyOnly ? DDS_DynamicData_to_key_cdr_buffer : DDS_DynamicData_to_cdr_buffer_ex;
    EXPECT_EQ(fn(dd, nullptr, &length, rep, bigEndian), DDS_RETCODE_OK);
    Bytes out(length);
    EXPECT_EQ(fn(dd, reinterpret_cast<char *>(out.data()), &length, rep, bigEndian),
              DDS_RETCODE_OK);
    // The second call must report the length that the first one promised.
    EXPECT_EQ(length, out.size());
    return out;
}

// Payload without header and final padding; checks the padding is what the header says.
Bytes payloadOf(const Bytes &buffer) {
    // Comes first because the padding count is read from the fourth byte.
    if (buffer.size() < 4)
        return {};
    // A buffer of 16 with a count of 3 holds 9 payload bytes, at positions 4 to 12, and three
    // zeros.
    size_t padding = buffer[3] & 3;
    EXPECT_EQ(buffer.size() % 4, 0u);
    for (size_t i = buffer.size() - padding; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0);
    return Bytes(buffer.begin() + 4, buffer.end() - padding);
}

Bytes withHeader(uint16_t id, const Bytes &payload) {
    // The identifier goes high byte first, whatever the byte order of the payload.
    Bytes b{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0};
    b.insert(b.end(), payload.begin(), payload.end());
    // Fills up to a multiple of 4: 9 bytes give 3, while 8 give (4 - 0) % 4 = 0, which is what the
    // outer remainder is for.
    size_t padding = (4 - payload.size() % 4) % 4;
    b.insert(b.end(), padding, 0);
    b[3] = static_cast<uint8_t>(padding);
    return b;
}

class CycloneAgreement : public ::testing::TestWithParam<AgreeCase> {};

// Each sample makes a full circle: our encoder writes it, Cyclone reads those bytes and writes
// them again, and our decoder reads Cyclone's version back.
TEST_P(CycloneAgreement, SamplesKeysAndKeyHashesMatchCyclone) {
    const AgreeCase &c = GetParam();
    const DDS_TypeCode *tc = agreeTypes().at(c.name).get();
    CycloneType cyc(c.desc);
    for (uint32_t version : {1u, 2u}) {
        // Types that Cyclone does not allow in XCDR1 are tested in XCDR2 alone.
        if (version == 1 && !cyc.allowsXcdr1())
            continue;
        DDS_DataRepresentationId_t rep =
            version == 1 ? DDS_XCDR_DATA_REPRESENTATION : DDS_XCDR2_DATA_REPRESENTATION;
        for (bool be : {false, true}) {
            for (uint32_t seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE(std::string(c.name) + " XCDR" + std::to_string(version) +
                             (be ? " BE" : " LE") + " seed " + std::to_string(seed));
                Sample dd(DDS_DynamicData_new(tc, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
                ASSERT_TRUE(fillSample(dd.get(), seed));

                Bytes ours = serialize(dd.get(), rep, be, false);
                ASSERT_GE(ours.size(), 4u);
                uint16_t id = cyc.encapsulationId(version, be);
                EXPECT_EQ(ours[0] << 8 | ours[1], id);
                EXPECT_EQ(DDS_DynamicData_get_serialized_size_ex(dd.get(), DDS_BOOLEAN_FALSE, rep),
                          static_cast<DDS_Long>(ours.size()));
                // Cyclone's stream functions work on the bare payload, so the header is checked
                // here and taken off.
                Bytes payload = payloadOf(ours);

                void *sample = cyc.read(payload, version, be);
                ASSERT_NE(sample, nullptr) << "Cyclone refused " << hex(payload);
                // Writing again from Cyclone's own sample shows that it understood the values, and
                // that padding and length headers agree too.
                Bytes theirs = cyc.write(sample, version, be);
                EXPECT_EQ(hex(theirs), hex(payload));

                Sample back(DDS_DynamicData_new(tc, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
                // Our decoder needs the header, so it is put back in front of Cyclone's bytes.
                Bytes theirBuffer = withHeader(id, theirs);
                ASSERT_EQ(DDS_DynamicData_from_cdr_buffer(
                              back.get(), reinterpret_cast<const char *>(theirBuffer.data()),
                              static_cast<DDS_UnsignedLong>(theirBuffer.size())),
                          DDS_RETCODE_OK)
                    << DDS_DynamicData_get_last_error(back.get());
                EXPECT_TRUE(DDS_DynamicData_equal(dd.get(), back.get()));

                if (DDS_TypeCode_is_keyed(tc, nullptr)) {
                    Bytes ourKey = payloadOf(serialize(dd.get(), rep, be, true));
                    EXPECT_EQ(hex(ourKey), hex(cyc.writeKey(sample, version, be)));

                    // The key hash is computed from the big-endian XCDR2 key whatever version and
                    // byte order the loop is at, so one sample has one hash in all of them.
                    Bytes keyBE = cyc.writeKey(sample, 2, true);
                    DDS_KeyHash_t expected{};
                    // The key is used as it is only if the type has a fixed-size key and it fits
                    // in 16 bytes: a 4-byte key leaves 12 zeros from the initializer. Otherwise
                    // the hash is the MD5 of the key, even when this sample's key happens to be
                    // short.
                    if (cyc.fixedKeyXcdr2() && keyBE.size() <= 16) {
                        std::memcpy(expected.value, keyBE.data(), keyBE.size());
                    } else {
                        auto digest = md5(keyBE.data(), keyBE.size());
                        std::memcpy(expected.value, digest.data(), 16);
                    }
                    DDS_KeyHash_t hash{}, fromBytes{};
                    ASSERT_EQ(DDS_DynamicData_get_key_hash(dd.get(), &hash), DDS_RETCODE_OK);
                    EXPECT_EQ(0, std::memcmp(hash.value, expected.value, 16));
                    // Takes the hash from the full sample in the loop's own encoding, so the key
                    // has to be picked out and converted first.
                    ASSERT_EQ(DDS_TypeCode_get_key_hash_from_cdr_buffer(
                                  tc, reinterpret_cast<const char *>(ours.data()),
                                  static_cast<DDS_UnsignedLong>(ours.size()), DDS_BOOLEAN_FALSE,
                                  &fromBytes, nullptr),
                              DDS_RETCODE_OK);
                    EXPECT_EQ(0, std::memcmp(fromBytes.value, expected.value, 16));
                }
                // The sample was allocated by Cyclone's reader and is still needed for the key
                // above, so it is released last.
                cyc.free(sample);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, CycloneAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AgreeCase> &info) {
                             // "Agree::Primitives" becomes "Primitives", since GoogleTest does not
                             // accept colons in parameter names.
                             std::string n = info.param.name;
                             return n.substr(n.rfind(':') + 1);
                         });

} // namespace
} // namespace qel::xtypes::testing
