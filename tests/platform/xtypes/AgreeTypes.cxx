/*
 * Builds a table of type codes keyed by scoped name, covering structs, unions and enums with
 * different extensibility, keys and nesting. Construction runs from simple to composite, because a
 * type takes pointers to the codes of its members, which therefore have to exist first. The table
 * is made on the first request and shared by later callers.
 */
#include "AgreeTypes.hpp"

namespace qel::xtypes::testing {
namespace {

// Types that are used again are fetched with t["..."], which adds an empty entry when the name is
// not there yet. A misspelt name, or a type moved above the ones it uses, therefore still compiles
// but passes on an empty handle. Pointers such as color and point stay usable as the map grows,
// since std::map does not move its entries.
std::map<std::string, TypeCodeHandle> build() {
    std::map<std::string, TypeCodeHandle> t;
    const auto *l = prim(DDS_TK_LONG);
    const auto *d = prim(DDS_TK_DOUBLE);
    auto str = stringTc();
    t["Agree::Color"] = enumTc("Agree::Color", {"RED", "GREEN", "BLUE"});
    const auto *color = t["Agree::Color"].get();
    t["Agree::Point"] = StructBuilder("Agree::Point", DDS_FINAL_EXTENSIBILITY)
                            .member("x", d)
                            .member("y", d)
                            .build();
    const auto *point = t["Agree::Point"].get();

    // The mix of sizes exercises alignment. In plain CDR id takes bytes 0 to 3, then b, c and o
    // take 4, 5 and 6, one byte of padding follows, and s, us, l and ul start at 8, 10, 12 and 16.
    // The 8-byte ll then starts at 24 with 8-byte alignment, but at 20 in XCDR2, which aligns to 4
    // at most.
    t["Agree::Primitives"] = StructBuilder("Agree::Primitives", DDS_FINAL_EXTENSIBILITY)
                                 .key("id", l)
                                 .member("b", prim(DDS_TK_BOOLEAN))
                                 .member("c", prim(DDS_TK_CHAR))
                                 .member("o", prim(DDS_TK_OCTET))
                                 .member("s", prim(DDS_TK_SHORT))
                                 .member("us", prim(DDS_TK_USHORT))
                                 .member("l", l)
                                 .member("ul", prim(DDS_TK_ULONG))
                                 .member("ll", prim(DDS_TK_LONGLONG))
                                 .member("ull", prim(DDS_TK_ULONGLONG))
                                 .member("f", prim(DDS_TK_FLOAT))
                                 .member("d", d)
                                 .member("col", color)
                                 .build();

    // The numbers are string bounds, 16 for the key and 8 for shortText, not integer widths.
    auto s16 = stringTc(16);
    auto s8 = stringTc(8);
    auto strSeq = seqTc(str.get());
    t["Agree::Strings"] = StructBuilder("Agree::Strings", DDS_FINAL_EXTENSIBILITY)
                              .key("name", s16.get())
                              .member("text", str.get())
                              .member("shortText", s8.get())
                              .member("names", strSeq.get())
                              .build();

    auto pointSeq = seqTc(point);
    // Collections reaches this sequence through the alias, while App and Mut below use pointSeq
    // itself, so both forms are covered.
    auto pointSeqAlias = aliasTc("Agree::PointSeq", pointSeq.get());
    auto pointArr = arrayTc(point, {2});
    // Two dimensions, 2 by 3, which makes 6 longs; the 5 on the next line is instead the upper
    // bound of a sequence.
    auto grid = arrayTc(l, {2, 3});
    auto bounded = seqTc(l, 5);
    auto colors = seqTc(color);
    auto flags = arrayTc(prim(DDS_TK_BOOLEAN), {3});
    auto blob = seqTc(prim(DDS_TK_OCTET));
    // The key is a whole struct. Point marks no key members of its own, so both x and y belong to
    // the key.
    t["Agree::Collections"] = StructBuilder("Agree::Collections", DDS_FINAL_EXTENSIBILITY)
                                  .key("origin", point)
                                  .member("pts", pointSeqAlias.get())
                                  .member("arr", pointArr.get())
                                  .member("grid", grid.get())
                                  .member("bounded", bounded.get())
                                  .member("colors", colors.get())
                                  .member("flags", flags.get())
                                  .member("blob", blob.get())
                                  .build();

    // Discriminator 1 selects a, 2 and 3 both select b, and p, which has no labels, is the default
    // for other values such as 7.
    t["Agree::U"] = UnionBuilder("Agree::U", DDS_FINAL_EXTENSIBILITY, l)
                        .branch("a", l, {1})
                        .branch("b", str.get(), {2, 3})
                        .branch("p", point, {}, true)
                        .build();
    // The discriminator is the enum Color and there is no default, so a value other than 0 or 1
    // selects no branch.
    t["Agree::AU"] = UnionBuilder("Agree::AU", DDS_EXTENSIBLE_EXTENSIBILITY, color)
                         .branch("r", l, {0})
                         .branch("g", d, {1})
                         .build();
    auto uSeq = seqTc(t["Agree::U"].get());
    t["Agree::WithUnion"] = StructBuilder("Agree::WithUnion", DDS_FINAL_EXTENSIBILITY)
                                .key("id", l)
                                .member("u", t["Agree::U"].get())
                                .member("us", uSeq.get())
                                .build();

    // The optional members sit in the middle, so c and au have to be found correctly when either
    // one is absent.
    t["Agree::App"] = StructBuilder("Agree::App", DDS_EXTENSIBLE_EXTENSIBILITY)
                          .key("id", l)
                          .member("name", str.get())
                          .member("pts", pointSeq.get())
                          .optional("opt", l)
                          .optional("optS", str.get())
                          .member("c", color)
                          .member("au", t["Agree::AU"].get())
                          .build();

    auto s20 = stringTc(20);
    auto longSeq = seqTc(l);
    auto doubleSeq = seqTc(d);
    auto shortSeq = seqTc(prim(DDS_TK_SHORT));
    auto longArr = arrayTc(l, {3});
    // The sequences have elements of 1, 2, 4 and 8 bytes as well as structs and enums. This
    // matters for a mutable type, where XCDR2 member headers can reuse a sequence's length as its
    // size for elements of 1, 4 or 8 bytes, but not of 2.
    t["Agree::Mut"] = StructBuilder("Agree::Mut", DDS_MUTABLE_EXTENSIBILITY)
                          .key("id", l)
                          .key("name", s20.get())
                          .member("value", d)
                          .optional("opt", l)
                          .member("vals", longSeq.get())
                          .member("p", point)
                          .member("app", t["Agree::App"].get())
                          .member("bytes", blob.get())
                          .member("ds", doubleSeq.get())
                          .member("pts", pointSeq.get())
                          .member("cs", colors.get())
                          .member("ss", shortSeq.get())
                          .member("arr", longArr.get())
                          .member("c", color)
                          .build();

    t["Agree::Base"] = StructBuilder("Agree::Base", DDS_EXTENSIBLE_EXTENSIBILITY)
                           .key("id", l)
                           .member("name", str.get())
                           .build();
    // Declares no key itself and takes id from Agree::Base, which has to be in the table before
    // this line.
    t["Agree::Derived"] =
        StructBuilder("Agree::Derived", DDS_EXTENSIBLE_EXTENSIBILITY, t["Agree::Base"].get())
            .member("extra", d)
            .member("blob", blob.get())
            .build();

    // Hashed member ids come from the member names, so renaming a member changes its id while
    // reordering does not.
    t["Agree::Hashed"] = StructBuilder("Agree::Hashed", DDS_MUTABLE_EXTENSIBILITY)
                             .hashed()
                             .key("id", l)
                             .member("label", str.get())
                             .optional("metric", d)
                             .build();

    // The key is a 4-byte and an 8-byte integer: 12 bytes when aligned to 4, 16 when aligned to 8.
    // Either way it fits a 16-byte DDS key hash without a digest.
    t["Agree::LongKey"] = StructBuilder("Agree::LongKey", DDS_FINAL_EXTENSIBILITY)
                              .key("a", l)
                              .key("b", prim(DDS_TK_LONGLONG))
                              .member("rest", str.get())
                              .build();
    auto s40 = stringTc(40);
    // This key can exceed 16 bytes: a string of 40 characters takes 4 bytes of length and 41 with
    // its terminator, then 3 of padding and 4 for x, 52 together. The key hash is then an MD5
    // digest.
    t["Agree::BigKey"] = StructBuilder("Agree::BigKey", DDS_FINAL_EXTENSIBILITY)
                             .key("k", s40.get())
                             .key("x", l)
                             .build();
    // Two doubles and a long make a key of 20 bytes, also past the 16-byte limit, though its size
    // is fixed.
    t["Agree::NestedKey"] = StructBuilder("Agree::NestedKey", DDS_EXTENSIBLE_EXTENSIBILITY)
                                .key("where", point)
                                .key("n", l)
                                .member("note", str.get())
                                .build();
    // The last argument is the bit bound, so Small is stored in 1 byte and Mid in 2. In Bounded
    // below, sm is then at offset 0, md at 2 and l at 4.
    t["Agree::Small"] = enumTc("Agree::Small", {"S_A", "S_B", "S_C"}, 8);
    t["Agree::Mid"] = enumTc("Agree::Mid", {"M_X", "M_Y"}, 16);
    auto smallSeq = seqTc(t["Agree::Small"].get());
    auto midArr = arrayTc(t["Agree::Mid"].get(), {2});
    t["Agree::Bounded"] = StructBuilder("Agree::Bounded", DDS_FINAL_EXTENSIBILITY)
                              .key("sm", t["Agree::Small"].get())
                              .member("md", t["Agree::Mid"].get())
                              .member("l", l)
                              .member("sms", smallSeq.get())
                              .member("mds", midArr.get())
                              .build();
    return t;
}

} // namespace

const std::map<std::string, TypeCodeHandle> &agreeTypes() {
    // Initialization of a local static runs once even when threads call this together; if build
    // throws, the next call tries again.
    static const std::map<std::string, TypeCodeHandle> types = build();
    return types;
}

} // namespace qel::xtypes::testing
