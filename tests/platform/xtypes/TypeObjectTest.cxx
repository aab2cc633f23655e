// Type objects against the ones idlc embeds, and assignability.

#include "AgreeTypes.hpp"
#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

#include "TypeCodeHolder.hpp"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeObject.h"

extern "C" {
#include "Agree.h"
#include <dds/dds.h>
#include <dds/ddsi/ddsi_cdrstream.h>
#include <dds/ddsi/ddsi_xt_typemap.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qel::xtypes::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns bytes into text so that a failed comparison shows where two encodings part. A space after
// each group of four bytes helps to locate an offset: bytes 0 to 3 form the first group, 4 to 7
// the second.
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

// Also used on temporaries that are only compared with null, so an object created against
// expectation is still freed.
struct TypeObjectDeleter {
    void operator()(DDS_TypeObject *o) const { DDS_TypeObject_delete(o); }
};
using TypeObjectHandle = std::unique_ptr<DDS_TypeObject, TypeObjectDeleter>;

// Asks twice, as the getters require: with no buffer the call stores the needed size in n, and
// with one it fills it. n is passed again on the second call as the room available, so out must
// have exactly that size. fn is any getter of this shape, such as the ones for type information
// and type mapping.
template <class Fn> Bytes fetch(const DDS_TypeObject *obj, Fn fn) {
    DDS_UnsignedLong n = 0;
    EXPECT_EQ(fn(obj, nullptr, &n), DDS_RETCODE_OK);
    Bytes out(n);
    EXPECT_EQ(fn(obj, reinterpret_cast<char *>(out.data()), &n), DDS_RETCODE_OK);
    return out;
}

// Pairs a type built by hand with the descriptor idlc generated for it. name is the lookup key in
// agreeTypes(), so a new entry below must exist there under the same spelling.
struct Case {
    const char *name;
    const dds_topic_descriptor_t *desc;
};

const Case kCases[] = {
    {"Agree::Point", &Agree_Point_desc},
    {"Agree::Primitives", &Agree_Primitives_desc},
    {"Agree::Strings", &Agree_Strings_desc},
    {"Agree::Collections", &Agree_Collections_desc},
    {"Agree::U", &Agree_U_desc},
    {"Agree::AU", &Agree_AU_desc},
    {"Agree::WithUnion", &Agree_WithUnion_desc},
    {"Agree::App", &Agree_App_desc},
    {"Agree::Mut", &Agree_Mut_desc},
    {"Agree::Base", &Agree_Base_desc},
    {"Agree::Derived", &Agree_Derived_desc},
    {"Agree::Hashed", &Agree_Hashed_desc},
    {"Agree::LongKey", &Agree_LongKey_desc},
    {"Agree::BigKey", &Agree_BigKey_desc},
    {"Agree::NestedKey", &Agree_NestedKey_desc},
    {"Agree::Bounded", &Agree_Bounded_desc},
};

// Runs the body below once per entry of kCases, each reported as a test of its own.
class TypeObjectAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(TypeObjectAgreement, SameBytesAsIdlcAndBackToTheSameTypeCode) {
    const Case &c = GetParam();
    // at() throws on an unknown name, which fails the test rather than comparing against nothing.
    // The pointer is borrowed from the table.
    const DDS_TypeCode *tc = agreeTypes().at(c.name).get();
    Bytes idlcInfo(c.desc->type_information.data,
                   c.desc->type_information.data + c.desc->type_information.sz);
    Bytes idlcMap(c.desc->type_mapping.data, c.desc->type_mapping.data + c.desc->type_mapping.sz);

    TypeObjectHandle ours(DDS_TypeObject_create_from_typecode(tc));
    ASSERT_NE(ours, nullptr);
    // The bytes have to be identical, not merely equivalent, because type identifiers are hashes
    // of serialized type objects. One different byte would give the same type another identity for
    // its peers.
    EXPECT_EQ(hex(fetch(ours.get(), DDS_TypeObject_get_type_information)), hex(idlcInfo));
    EXPECT_EQ(hex(fetch(ours.get(), DDS_TypeObject_get_type_mapping)), hex(idlcMap));

    // Inside this body the name hides the factory() helper, which makes type codes. This one makes
    // type objects.
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    char error[200] = "";
    // The opposite direction starts from idlc's bytes alone, so an error shared by our writer and
    // reader cannot hide itself.
    TypeObjectHandle theirs(DDS_TypeObjectFactory_create_typeobject_from_type_information(
        factory, reinterpret_cast<const char *>(idlcInfo.data()),
        static_cast<DDS_UnsignedLong>(idlcInfo.size()),
        reinterpret_cast<const char *>(idlcMap.data()),
        static_cast<DDS_UnsignedLong>(idlcMap.size()), error, sizeof error));
    ASSERT_NE(theirs, nullptr) << error;
    const qel::testing::OwnedTypeCode back(DDS_TypeObject_convert_to_typecode(theirs.get()));
    ASSERT_NE(back.get(), nullptr);
    char reason[200] = "";
    // Equivalence comes first because it can say what differs. The stricter equality after it also
    // notices an alias that was lost on the way.
    EXPECT_TRUE(DDS_TypeCode_equivalent_w_reason(back.get(), tc, reason, sizeof reason, nullptr))
        << reason;
    EXPECT_TRUE(DDS_TypeCode_equal(back.get(), tc, nullptr));

    // Our own serialized form reads back to the same objects.
    Bytes blob(DDS_TypeObject_get_serialized_size(ours.get()));
    // n goes in as the size of blob and is then handed to the reader as the length of the data.
    DDS_UnsignedLong n = static_cast<DDS_UnsignedLong>(blob.size());
    ASSERT_EQ(DDS_TypeObject_serialize(ours.get(), reinterpret_cast<char *>(blob.data()), &n),
              DDS_RETCODE_OK);
    TypeObjectHandle again(DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
        factory, reinterpret_cast<const char *>(blob.data()), n));
    ASSERT_NE(again, nullptr);
    // Compared with idlc's bytes rather than with ours, which ties the private serialized form to
    // the same reference.
    EXPECT_EQ(hex(fetch(again.get(), DDS_TypeObject_get_type_mapping)), hex(idlcMap));
    DDS_TypeObjectFactory_delete(factory);
}

INSTANTIATE_TEST_SUITE_P(Types, TypeObjectAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the scope is cut off. In "Agree::Point" the last colon is
                             // at 6 and the text from 7 on is "Point". The short names must stay
                             // unique.
                             std::string n = info.param.name;
                             return n.substr(n.rfind(':') + 1);
                         });

// Cyclone refuses the type object of a structure without members of its own (idlc's as well).
// Inside a type, one that inherits its members is described as an alias of its base, which
// encodes alike, so the type that uses it is announced; a topic type without members of its own
// goes without type objects.
TEST(TypeObject, StructuresWithoutMembersOfTheirOwnStandForTheirBase) {
    TypeCodeHandle base =
        StructBuilder("Base", DDS_MUTABLE_EXTENSIBILITY).member("a", prim(DDS_TK_LONG)).build();
    // Has neither members nor a base, so there is nothing an alias could point to.
    TypeCodeHandle empty = StructBuilder("Empty", DDS_FINAL_EXTENSIBILITY).build();
    // Adds nothing to Base: this is the case that is refused as a topic type but can be described
    // as a member.
    TypeCodeHandle derived =
        StructBuilder("Derived", DDS_MUTABLE_EXTENSIBILITY, base.get()).build();
    TypeCodeHandle user =
        StructBuilder("User", DDS_MUTABLE_EXTENSIBILITY).member("d", derived.get()).build();
    TypeCodeHandle usesEmpty =
        StructBuilder("UsesEmpty", DDS_MUTABLE_EXTENSIBILITY).member("e", empty.get()).build();
    // Three refusals: an empty struct, a derived one at the top level, and a struct whose member
    // type is empty. The last shows that the refusal spreads to the type that contains it.
    for (const DDS_TypeCode *tc : {empty.get(), derived.get(), usesEmpty.get()}) {
        EXPECT_EQ(TypeObjectHandle(DDS_TypeObject_create_from_typecode(tc)), nullptr);
    }
    // The base itself is accepted, so the refusals above do not come from its contents or from its
    // extensibility.
    EXPECT_NE(TypeObjectHandle(DDS_TypeObject_create_from_typecode(base.get())), nullptr);
    TypeObjectHandle objects(DDS_TypeObject_create_from_typecode(user.get()));
    ASSERT_NE(objects, nullptr);

    // Read back as a peer reads the announcement, the member's type is the base under the
    // derived name, and a sample encoded with the original type decodes with it member for
    // member.
    const Bytes info = fetch(objects.get(), DDS_TypeObject_get_type_information);
    const Bytes map = fetch(objects.get(), DDS_TypeObject_get_type_mapping);
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    char error[200] = "";
    TypeObjectHandle announced(DDS_TypeObjectFactory_create_typeobject_from_type_information(
        factory, reinterpret_cast<const char *>(info.data()),
        static_cast<DDS_UnsignedLong>(info.size()), reinterpret_cast<const char *>(map.data()),
        static_cast<DDS_UnsignedLong>(map.size()), error, sizeof error));
    // The factory is deleted while the object it made is still to be read, so the test also
    // depends on type objects not needing their factory.
    DDS_TypeObjectFactory_delete(factory);
    ASSERT_NE(announced, nullptr) << error;
    TypeCodeHandle read(DDS_TypeObject_convert_to_typecode(announced.get()));
    ASSERT_NE(read, nullptr);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Index 0 is the member d. Its declared type was a struct, and it comes back as an alias.
    const DDS_TypeCode *member = DDS_TypeCode_member_type(read.get(), 0, &ex);
    EXPECT_EQ(DDS_TypeCode_kind(member, &ex), DDS_TK_ALIAS);
    EXPECT_STREQ(DDS_TypeCode_name(member, &ex), "Derived");
    // The alias has to lead to the whole of Base, id included, or samples would not decode.
    EXPECT_TRUE(DDS_TypeCode_equal(DDS_TypeCode_content_type(member, &ex), base.get(), nullptr));
    // Follows the same two steps as fetch(): first the length without a buffer, then the bytes
    // into a buffer of that length.
    const auto encode = [](const DDS_DynamicData *sample) {
        DDS_UnsignedLong length = 0;
        EXPECT_EQ(DDS_DynamicData_to_cdr_buffer(sample, nullptr, &length), DDS_RETCODE_OK);
        Bytes bytes(length);
        EXPECT_EQ(
            DDS_DynamicData_to_cdr_buffer(sample, reinterpret_cast<char *>(bytes.data()), &length),
            DDS_RETCODE_OK);
        return bytes;
    };
    Sample sample = newSample(user.get());
    // Filling the sample gives its member a value that a decoder could lose. An untouched sample
    // might agree even if nothing had been carried over.
    ASSERT_TRUE(fillSample(sample.get(), 7));
    const Bytes bytes = encode(sample.get());
    Sample decoded = newSample(read.get());
    ASSERT_EQ(DDS_DynamicData_from_cdr_buffer(decoded.get(),
                                              reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<DDS_UnsignedLong>(bytes.size())),
              DDS_RETCODE_OK);
    // The two samples have different type codes, so they are compared by their encoding. Equal
    // bytes show that no value was dropped or changed on the way through the announced type.
    EXPECT_EQ(encode(decoded.get()), bytes);
}

// As discovery resolves them: each complete type object on its own, serialized by Cyclone.
TEST(TypeObject, FromTypeObjectsResolvedOneByOne) {
    const auto &d = Agree_Mut_desc;
    DDS_XTypes_TypeMapping mapping{};
    dds_istream_t is;
    // The last argument is the XCDR version. Type mappings are encoded in version 2, and the
    // output stream below uses the same.
    dds_istream_init(&is, d.type_mapping.sz, d.type_mapping.data, 2);
    // mapping must be zeroed before this call, because the reader looks at the sequences already
    // in the target before it allocates new ones.
    dds_stream_read(&is, reinterpret_cast<char *>(&mapping), DDS_XTypes_TypeMapping_desc.m_ops);
    dds_istream_fini(&is);
    std::vector<Bytes> objects;
    // Takes the complete objects only. The minimal ones leave out names, and a type code cannot be
    // rebuilt without them.
    for (uint32_t i = 0; i < mapping.identifier_object_pair_complete._length; ++i) {
        dds_ostream_t os;
        dds_ostream_init(&os, 0, 2);
        // The byte order is fixed to little-endian, whatever the host uses, because the hashes
        // that identify the objects are taken over that form.
        dds_stream_write_with_byte_order(
            &os,
            reinterpret_cast<const char *>(
                &mapping.identifier_object_pair_complete._buffer[i].type_object),
            DDS_XTypes_TypeObject_desc.m_ops, DDSRT_BOSEL_LE);
        // The bytes are copied out first, since closing the stream on the next line frees its
        // buffer.
        objects.emplace_back(os.m_buffer, os.m_buffer + os.m_index);
        dds_ostream_fini(&os);
    }
    // Everything needed now lives in objects, so the contents of the mapping can be released.
    dds_stream_free_sample(&mapping, DDS_XTypes_TypeMapping_desc.m_ops);
    ASSERT_EQ(objects.size(), 5u); // Mut, Point, App, Color, AU

    std::vector<const char *> data;
    std::vector<DDS_UnsignedLong> sizes;
    for (const Bytes &o : objects) {
        // data holds pointers into the vectors of objects, and sizes runs parallel to it. objects
        // must not change or go away while the two are in use.
        data.push_back(reinterpret_cast<const char *>(o.data()));
        sizes.push_back(static_cast<DDS_UnsignedLong>(o.size()));
    }
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    char error[200] = "";
    TypeObjectHandle obj(DDS_TypeObjectFactory_create_typeobject_from_type_objects(
        factory, data.data(), sizes.data(), static_cast<DDS_UnsignedLong>(data.size()), error,
        sizeof error));
    ASSERT_NE(obj, nullptr) << error;
    const qel::testing::OwnedTypeCode tc(DDS_TypeObject_convert_to_typecode(obj.get()));
    // Converts from the separate objects to the same type code as the one built by hand, aliases
    // and names included.
    EXPECT_TRUE(DDS_TypeCode_equal(tc.get(), agreeTypes().at("Agree::Mut").get(), nullptr));
    // Announcing it again gives what idlc gave.
    Bytes info(d.type_information.data, d.type_information.data + d.type_information.sz);
    EXPECT_EQ(hex(fetch(obj.get(), DDS_TypeObject_get_type_information)), hex(info));

    // Without the object of a member type there is no type code.
    TypeObjectHandle partial(DDS_TypeObjectFactory_create_typeobject_from_type_objects(
        factory, data.data(), sizes.data(), 2, error, sizeof error));
    // Only the first two objects were passed, Mut and Point. Mut also refers to App, which
    // therefore cannot be resolved, and the factory must say so instead of leaving a hole in the
    // type.
    EXPECT_EQ(partial, nullptr);
    EXPECT_NE(std::string(error).find("missing"), std::string::npos) << error;
    DDS_TypeObjectFactory_delete(factory);
}

TEST(TypeObject, DamagedInputIsRefused) {
    const auto &d = Agree_Mut_desc;
    Bytes info(d.type_information.data, d.type_information.data + d.type_information.sz);
    Bytes map(d.type_mapping.data, d.type_mapping.data + d.type_mapping.sz);
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    char error[200];
    // Takes the information and the mapping separately, so that one can be damaged while the other
    // stays whole. error is shared by all calls and holds the text of the latest one.
    auto make = [&](const Bytes &i, const Bytes &m) {
        return TypeObjectHandle(DDS_TypeObjectFactory_create_typeobject_from_type_information(
            factory, reinterpret_cast<const char *>(i.data()),
            static_cast<DDS_UnsignedLong>(i.size()), reinterpret_cast<const char *>(m.data()),
            static_cast<DDS_UnsignedLong>(m.size()), error, sizeof error));
    };
    // A flipped byte inside a type object breaks its hash.
    Bytes flipped = map;
    // Changes a single bit in the middle of the mapping and leaves its length alone, so the
    // structure may still parse. What gives it away is that the object no longer matches its
    // identifier.
    flipped[map.size() / 2] ^= 0x40;
    EXPECT_EQ(make(info, flipped), nullptr);
    // (The trailing complete-to-minimal pairs are not needed to convert.)
    for (size_t n = 0; n + 200 < map.size(); n += 7)
        EXPECT_EQ(make(info, Bytes(map.begin(), map.begin() + n)), nullptr) << n;
    // Tries lengths 0, 5, 10 and so on, always short of the full size. Unlike the mapping, the
    // information has no tail that could be spared, so every cut must be refused.
    for (size_t n = 0; n < info.size(); n += 5)
        EXPECT_EQ(make(Bytes(info.begin(), info.begin() + n), map), nullptr) << n;
    // The objects of another type do not describe this one.
    const auto &p = Agree_Point_desc;
    // Both inputs are intact here and only the pairing is wrong: the information names the objects
    // of Mut, which the mapping of Point does not hold.
    EXPECT_EQ(make(info, Bytes(p.type_mapping.data, p.type_mapping.data + p.type_mapping.sz)),
              nullptr);
    EXPECT_NE(std::string(error).find("missing"), std::string::npos) << error;
    DDS_TypeObjectFactory_delete(factory);
}

TEST(TypeObject, AssignabilityFollowsTheProperty) {
    auto str8 = stringTc(8), str16 = stringTc(16);
    // Each call varies one struct of a key and a string: its name, extensibility, string type, the
    // string's name, and whether a double follows at the end. The type code is a temporary that
    // ends with the statement, while the type object lives on.
    auto make = [](const char *name, DDS_ExtensibilityKind ext, const DDS_TypeCode *text,
                   const char *textName, bool extra) {
        StructBuilder b(name, ext);
        b.key("id", prim(DDS_TK_LONG)).member(textName, text);
        if (extra)
            b.member("more", prim(DDS_TK_DOUBLE));
        return TypeObjectHandle(DDS_TypeObject_create_from_typecode(b.build().get()));
    };
    // Value initialization turns every option off. Those set below are therefore the only ones in
    // force, and string bounds still count at first.
    DDS_TypeObjectAssignabilityProperty routing{};
    routing.ignoreMemberNames = 1;
    routing.ignoreEnumLiteralNames = 1;
    routing.useTypeObjectV1Rules = 1;
    // The first argument is the type that receives and the second the type that is sent; swapping
    // them changes the answer. routing is captured by reference, so options changed further down
    // apply to later calls.
    auto check = [&](const TypeObjectHandle &t, const TypeObjectHandle &s) {
        return DDS_TypeObject_is_assignable_w_property(t.get(), s.get(), &routing) != 0;
    };
    auto a8 = make("A", DDS_EXTENSIBLE_EXTENSIBILITY, str8.get(), "text", false);
    auto a16 = make("A", DDS_EXTENSIBLE_EXTENSIBILITY, str16.get(), "text", false);
    auto renamed = make("B", DDS_EXTENSIBLE_EXTENSIBILITY, str8.get(), "label", false);
    auto longer = make("A", DDS_EXTENSIBLE_EXTENSIBILITY, str8.get(), "text", true);
    auto mutable8 = make("A", DDS_MUTABLE_EXTENSIBILITY, str8.get(), "text", false);
    auto mutableMore = make("A", DDS_MUTABLE_EXTENSIBILITY, str8.get(), "text", true);
    auto final8 = make("A", DDS_FINAL_EXTENSIBILITY, str8.get(), "text", false);
    auto finalMore = make("A", DDS_FINAL_EXTENSIBILITY, str8.get(), "text", true);

    EXPECT_TRUE(check(a8, a8));
    EXPECT_TRUE(check(a16, a8));     // a wider bound takes the narrower
    EXPECT_FALSE(check(a8, a16));    // bounds are not ignored
    // renamed is also called B instead of A, so this pair shows that the names of the structs
    // themselves do not have to agree.
    EXPECT_TRUE(check(a8, renamed)); // member names are
    EXPECT_TRUE(check(a8, longer));  // appendable: prefix
    // The reverse works too: a receiver that knows more members than were sent accepts the shorter
    // type.
    EXPECT_TRUE(check(longer, a8));
    // Mutable types match members by id instead of position, so an additional one is tolerated in
    // either direction.
    EXPECT_TRUE(check(mutable8, mutableMore));
    EXPECT_TRUE(check(mutableMore, mutable8));
    // A final type has no room for change: the additional member alone makes the pair
    // incompatible, though all else agrees.
    EXPECT_FALSE(check(final8, finalMore));
    EXPECT_FALSE(check(a8, mutable8)); // extensibility must agree
    routing.ignoreStringBounds = 1;
    // The same pair failed above with 16 characters into 8. Nothing but the option has changed, so
    // the option must be what decides.
    EXPECT_TRUE(check(a8, a16));
    routing.ignoreMemberNames = 0;
    // "text" and "label" have the same type and position, and were accepted while names were
    // ignored.
    EXPECT_FALSE(check(a8, renamed));
}

TEST(TypeObject, AssignabilityOfEnumsAndUnions) {
    DDS_TypeObjectAssignabilityProperty p{};
    p.ignoreMemberNames = 1;
    p.ignoreEnumLiteralNames = 1;
    p.useTypeObjectV1Rules = 1;
    // Puts the type under test into a member of an otherwise fixed struct, so any difference in
    // the result comes from that member. The name S and the member name are the same for all.
    auto wrap = [](const DDS_TypeCode *member) {
        return TypeObjectHandle(DDS_TypeObject_create_from_typecode(
            StructBuilder("S", DDS_EXTENSIBLE_EXTENSIBILITY).member("m", member).build().get()));
    };
    // p is read at each call, so clearing an option between checks takes effect at once.
    auto check = [&](const TypeObjectHandle &t, const TypeObjectHandle &s) {
        return DDS_TypeObject_is_assignable_w_property(t.get(), s.get(), &p) != 0;
    };
    auto rgb = enumTc("C", {"R", "G", "B"});
    auto rg = enumTc("C", {"R", "G"});
    auto xyz = enumTc("C", {"X", "Y", "Z"});
    // The target must know every value the source can send.
    EXPECT_TRUE(check(wrap(rgb.get()), wrap(rg.get())));
    // rgb can send the value 2 for B, which rg does not define. The other way round, 0 and 1 are
    // both known.
    EXPECT_FALSE(check(wrap(rg.get()), wrap(rgb.get())));
    // Both enums use the values 0 to 2. With names ignored, X is as good as R.
    EXPECT_TRUE(check(wrap(rgb.get()), wrap(xyz.get())));
    p.ignoreEnumLiteralNames = 0;
    // The values still agree, so the literal names are now what makes the pair fail.
    EXPECT_FALSE(check(wrap(rgb.get()), wrap(xyz.get())));

    auto u1 = UnionBuilder("U", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                  .branch("a", prim(DDS_TK_LONG), {1})
                  .branch("b", prim(DDS_TK_DOUBLE), {2})
                  .build();
    // Differs from u1 only in the type of branch "b", a float where u1 has a double under the same
    // label 2.
    auto u2 = UnionBuilder("U", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                  .branch("a", prim(DDS_TK_LONG), {1})
                  .branch("b", prim(DDS_TK_FLOAT), {2})
                  .build();
    auto u3 = UnionBuilder("U", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_SHORT))
                  .branch("a", prim(DDS_TK_LONG), {1})
                  .build();
    // The union is assignable to itself, which shows that the two refusals below come from their
    // differences and not from unions as such.
    EXPECT_TRUE(check(wrap(u1.get()), wrap(u1.get())));
    EXPECT_FALSE(check(wrap(u1.get()), wrap(u2.get()))); // same label, other branch type
    EXPECT_FALSE(check(wrap(u1.get()), wrap(u3.get()))); // other discriminator type
}

} // namespace
} // namespace qel::xtypes::testing
