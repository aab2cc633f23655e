// Filling a sample with neutral values for every member its type declares.
#include "DrtTypes.hpp"
#include "LogCapture.hpp"

#include "recorder/legacy/drt/SampleInitializer.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy::testing;

// Keeps one member of a sample bound for the length of a scope. Nested objects are destroyed in
// reverse order, so an element is unbound before the collection that holds it, as with values,
// element and holders_member below.
struct Bound {
    DDS_DynamicData *parent;
    DDS_DynamicData *data = DRT_DynamicType_custom_new();
    // A member is looked up by its name and the default id 0; a sequence element has no name, so
    // it is reached with a null name and its id.
    Bound(DDS_DynamicData *sample, const char *name, DDS_DynamicDataMemberId id = 0)
        : parent(sample) {
        // ASSERT_EQ returns from the enclosing function and can't be used in a constructor, so a
        // failed bind is recorded and the test carries on.
        EXPECT_EQ(DDS_DynamicData_bind_complex_member(parent, data, name, id), DDS_RETCODE_OK);
    }
    ~Bound() {
        // The member goes back to its parent first; the object it was bound to is deleted only
        // after that.
        DDS_DynamicData_unbind_complex_member(parent, data);
        DDS_DynamicData_delete(data);
    }
};

TEST(SampleInitializer, FillsSequencesToTheirBoundAndSelectsFirstUnionMembers) {
    ExampleType example;
    TypeCodeHandle longs = seqTc(prim(DDS_TK_LONG), 5);
    TypeCodeHandle open = seqTc(prim(DDS_TK_LONG));
    TypeCodeHandle matrix = arrayTc(prim(DDS_TK_DOUBLE), {3, 4});
    TypeCodeHandle inner_seq = seqTc(prim(DDS_TK_SHORT), 3);
    TypeCodeHandle holder =
        StructBuilder("Holder", DDS_FINAL_EXTENSIBILITY).member("values", inner_seq.get()).build();
    TypeCodeHandle holders = seqTc(holder.get(), 2);
    TypeCodeHandle strings = seqTc(stringTc(8).get(), 2);
    // Neither union has a branch labelled 0, so the selection of p here and of s below can't be
    // explained by a discriminator left at zero.
    TypeCodeHandle by_struct = UnionBuilder("ByStruct", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                                   .branch("p", example.point.get(), {4})
                                   .branch("a", prim(DDS_TK_SHORT), {5})
                                   .build();
    TypeCodeHandle by_seq = UnionBuilder("BySeq", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                                .branch("s", longs.get(), {7})
                                .build();
    TypeCodeHandle color = enumTc("Color", {"RED", "GREEN"});
    TypeCodeHandle type = StructBuilder("All", DDS_FINAL_EXTENSIBILITY)
                              .member("flag", prim(DDS_TK_BOOLEAN))
                              .member("color", color.get())
                              .member("ld", prim(DDS_TK_LONGDOUBLE))
                              .member("longs", longs.get())
                              .member("open", open.get())
                              .member("matrix", matrix.get())
                              .member("holders", holders.get())
                              .member("strings", strings.get())
                              .member("u1", by_struct.get())
                              .member("u2", by_seq.get())
                              .build();
    Sample sample = newSample(type.get());
    ASSERT_EQ(DRT_DynamicData_initialize_sample(sample.get()), DDS_RETCODE_OK);

    // A bounded sequence is filled to its bound and an unbounded one stays empty. An array counts
    // its elements over both dimensions: 3 * 4 = 12.
    const struct {
        const char *name;
        DDS_UnsignedLong count;
    } counts[] = {{"longs", 5}, {"open", 0}, {"matrix", 12}, {"holders", 2}, {"strings", 2}};
    for (const auto &c : counts) {
        Bound member(sample.get(), c.name);
        EXPECT_EQ(DDS_DynamicData_get_member_count(member.data), c.count) << c.name;
    }
    {
        Bound holders_member(sample.get(), "holders");
        // Element ids start at 1, so these are both holders. Filling goes down into them: the
        // values sequence of either one has reached its own bound of 3.
        for (DDS_DynamicDataMemberId id : {1, 2}) {
            Bound element(holders_member.data, nullptr, id);
            Bound values(element.data, "values");
            EXPECT_EQ(DDS_DynamicData_get_member_count(values.data), 3u);
        }
    }
    DDS_DynamicDataMemberInfo selected;
    {
        // The block ends the binding of u1 before u2 is bound to the same sample.
        Bound u1(sample.get(), "u1");
        ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(u1.data, &selected, 0), DDS_RETCODE_OK);
        EXPECT_STREQ(selected.member_name, "p");
    }
    {
        Bound u2(sample.get(), "u2");
        ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(u2.data, &selected, 0), DDS_RETCODE_OK);
        EXPECT_STREQ(selected.member_name, "s");
        Bound s(u2.data, "s");
        // The selected branch is filled as well, to the bound of 5 that longs has.
        EXPECT_EQ(DDS_DynamicData_get_member_count(s.data), 5u);
    }
}

TEST(SampleInitializer, OtherKindsAreLeftAsTheyAre) {
    TypeCodeHandle longs = seqTc(prim(DDS_TK_LONG), 5);
    // The same sequence type gets five elements as a member of a struct, but as the root of a
    // sample it stays empty, and the call still succeeds.
    Sample sequence = newSample(longs.get());
    EXPECT_EQ(DRT_DynamicData_initialize_sample(sequence.get()), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_get_member_count(sequence.get()), 0u);

    ExampleType example;
    Sample point = newSample(example.point.get());
    {
        qel::testing::LogCapture log;
        // A struct passed as a union is refused with an error code and a log message, which the
        // capture has to be alive to collect.
        EXPECT_EQ(DRT_DynamicData_initialize_union(point.get(), 0), DDS_RETCODE_ERROR);
        EXPECT_TRUE(log.contains("Tried to initialize union on incorrect kind.")) << log.text();
    }

    // A zero or negative length writes an empty sequence.
    TypeCodeHandle type =
        StructBuilder("One", DDS_FINAL_EXTENSIBILITY).member("longs", longs.get()).build();
    Sample one = newSample(type.get());
    EXPECT_EQ(DRT_DynamicData_add_sequence(one.get(), "longs", 0, -1, DDS_TK_LONG), DDS_RETCODE_OK);
    Bound member(one.get(), "longs");
    EXPECT_EQ(DDS_DynamicData_get_member_count(member.data), 0u);
}

} // namespace
