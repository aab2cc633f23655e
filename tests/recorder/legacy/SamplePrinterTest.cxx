// Reporting a sample to an event sink.
#include "DrtTypes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy::testing;

// Records every event as "<event> <text>[ {name=value,...}]".
struct Sink {
    // One line per callback, in the order the calls arrive, so a comparison with this list checks
    // the order of events as well as their content.
    std::vector<std::string> events;
    // Value-initialised, so the options for null values and compact collections are off until a
    // test turns them on.
    DRT_DynamicDataIterator it{};

    Sink() {
        // The callbacks are plain function pointers, so the lambdas can't capture anything; they
        // find their Sink through the handle passed as the first argument.
        it.on_start_field = [](void *h, const char *t, const char *const *a) {
            static_cast<Sink *>(h)->add("start", t, a);
        };
        it.on_value = [](void *h, const char *t, const char *const *a) {
            static_cast<Sink *>(h)->add("value", t, a);
        };
        it.on_end_field = [](void *h, const char *t, const char *const *a) {
            static_cast<Sink *>(h)->add("end", t, a);
        };
        // The handle is the address of this object. A copied Sink would still send its events to
        // the one it was copied from, so the tests use it in place.
        it.handle = this;
    }
    // Null text is written as (none) and null attributes leave out the braces, so a test can tell
    // an absent value from an empty one.
    void add(const char *event, const char *text, const char *const *attributes) {
        std::string line = std::string(event) + " " + (text != nullptr ? text : "(none)");
        if (attributes != nullptr) {
            line += " {";
            // Attributes are a flat list of names and values that ends with a null name, hence the
            // step of two. The list length, 2, max_length, 3, null is written as
            // {length=2,max_length=3}.
            for (const char *const *a = attributes; *a != nullptr; a += 2)
                line += std::string(a == attributes ? "" : ",") + a[0] + "=" + a[1];
            line += "}";
        }
        events.push_back(line);
    }
};

class SamplePrinter : public ::testing::Test {
protected:
    // The order of these members matters: shorts_ is used to build type_, and type_ to create
    // sample_.
    TypeCodeHandle shorts_ = seqTc(prim(DDS_TK_SHORT), 3);
    TypeCodeHandle type_ = StructBuilder("Printed", DDS_FINAL_EXTENSIBILITY)
                               .member("a", prim(DDS_TK_LONG))
                               .member("s", stringTc(8).get())
                               .member("q", shorts_.get())
                               .build();
    Sample sample_ = newSample(type_.get());

    void SetUp() override {
        DDS_DynamicData_set_long(sample_.get(), "a", 0, 5);
        DDS_DynamicData_set_string(sample_.get(), "s", 0, "hi");
        // Only two of the three possible elements are set, which leaves q with a length of 2 below
        // its maximum of 3. The tests rely on that difference.
        DDS_DynamicData *q = DRT_DynamicType_custom_new();
        DDS_DynamicData_bind_complex_member(sample_.get(), q, "q", 0);
        // Elements have no name and are addressed by an id that starts at 1.
        DDS_DynamicData_set_short(q, nullptr, 1, 1);
        DDS_DynamicData_set_short(q, nullptr, 2, 2);
        // The sequence is unbound from the sample before the object that was used to fill it is
        // deleted.
        DDS_DynamicData_unbind_complex_member(sample_.get(), q);
        DDS_DynamicData_delete(q);
    }
};

TEST_F(SamplePrinter, ReportsEveryFieldInOrder) {
    Sink sink;
    ASSERT_EQ(DRT_DynamicData_iterate(sample_.get(), &sink.it), DDS_RETCODE_OK);
    const std::string seq = " {kind=sequence,length=2,max_length=3}";
    // The length of a sequence is a field of its own, q.length, reported before the sequence
    // itself. Elements are all called el and carry no index, so their position shows only in the
    // order of events. The length of 2 on s is that of the text hi.
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{
                  "start a", "value 5", "end a", "start s {length=2,max_length=0}",
                  "value hi {length=2,max_length=0}", "end s {length=2,max_length=0}",
                  "start q.length {kind=sequence_length,length=2}",
                  "value 2 {kind=sequence_length,length=2}",
                  "end q.length {kind=sequence_length,length=2}", "start q" + seq, "start el",
                  "value 1", "end el", "start el", "value 2", "end el", "end q" + seq}));
}

TEST_F(SamplePrinter, AbsentValuesAreReportedOnRequest) {
    Sink sink;
    sink.it.trigger_on_null_values = DDS_BOOLEAN_TRUE;
    ASSERT_EQ(DRT_DynamicData_iterate(sample_.get(), &sink.it), DDS_RETCODE_OK);
    // The sequence is filled to its bound with absent elements.
    const std::vector<std::string> tail(sink.events.end() - 4, sink.events.end());
    // With two of three elements set, the third is reported as NULL and marked undefined. The
    // closing event of q still gives length=2, so the added element doesn't count towards the
    // length.
    EXPECT_EQ(tail, (std::vector<std::string>{"start el {length=4,max_length=0,undefined=1}",
                                              "value NULL {length=4,max_length=0,undefined=1}",
                                              "end el {length=4,max_length=0,undefined=1}",
                                              "end q {kind=sequence,length=2,max_length=3}"}));
}

TEST_F(SamplePrinter, CompactCollectionsAreOneTerminatedValue) {
    TypeCodeHandle octets = seqTc(prim(DDS_TK_OCTET), 4);
    TypeCodeHandle chars = arrayTc(prim(DDS_TK_CHAR), {3});
    TypeCodeHandle type = StructBuilder("Compact", DDS_FINAL_EXTENSIBILITY)
                              .member("o", octets.get())
                              .member("c", chars.get())
                              .build();
    Sample sample = newSample(type.get());
    // The array has no terminating null, while the sink reads the text as a C string. The expected
    // value abc therefore needs the printer to add the terminator.
    DDS_Char abc[] = {'a', 'b', 'c'};
    DDS_DynamicData_set_char_array(sample.get(), "c", 0, 3, abc);
    Sink sink;
    // Octet sequences and char arrays have separate switches, so both are set here.
    sink.it.compact_octet_seq = DDS_BOOLEAN_TRUE;
    sink.it.compact_char_arr = DDS_BOOLEAN_TRUE;
    ASSERT_EQ(DRT_DynamicData_iterate(sample.get(), &sink.it), DDS_RETCODE_OK);
    // The octet sequence was never written. It is still reported, with null text and undefined=1,
    // although trigger_on_null_values is off.
    const std::string empty = " {kind=sequence,length=0,max_length=4,type=DDS_Octet[],undefined=1}";
    const std::string array = " {type=DDS_Char[],length=3,kind=array}";
    // The comparison starts at the fourth event, which opens o; the three before it are not
    // checked.
    EXPECT_EQ(std::vector<std::string>(sink.events.begin() + 3, sink.events.end()),
              (std::vector<std::string>{"start o" + empty, "value (none)" + empty, "end o" + empty,
                                        "start c" + array, "value abc" + array, "end c" + array}));
}

TEST_F(SamplePrinter, UnionsMultiDimensionalArraysAndFormats) {
    ExampleType example;
    TypeCodeHandle grid = arrayTc(prim(DDS_TK_LONG), {2, 3});
    TypeCodeHandle type = StructBuilder("Mixed", DDS_FINAL_EXTENSIBILITY)
                              .member("u", example.choice.get())
                              .member("g", grid.get())
                              .member("f", prim(DDS_TK_FLOAT))
                              .member("d", prim(DDS_TK_DOUBLE))
                              .build();
    Sample sample = newSample(type.get());
    DDS_DynamicData *u = DRT_DynamicType_custom_new();
    DDS_DynamicData_bind_complex_member(sample.get(), u, "u", 0);
    // Writing the member a is what selects that branch of the union, so the printer reports a and
    // nothing of the other branch.
    DDS_DynamicData_set_short(u, "a", 0, 9);
    DDS_DynamicData_unbind_complex_member(sample.get(), u);
    DDS_DynamicData_delete(u);
    // The cells are stored row by row, and their values equal their positions, so a wrong order
    // would show up in the output.
    DDS_Long cells[] = {0, 1, 2, 3, 4, 5};
    DDS_DynamicData_set_long_array(sample.get(), "g", 0, 6, cells);
    DDS_DynamicData_set_float(sample.get(), "f", 0, 1.5f);
    DDS_DynamicData_set_double(sample.get(), "d", 0, 1e300);
    Sink sink;
    ASSERT_EQ(DRT_DynamicData_iterate(sample.get(), &sink.it), DDS_RETCODE_OK);
    DDS_ExceptionCode_t ex;
    // The discriminator is expected to be the member id that the type code gives for the first
    // branch, looked up here so the test doesn't repeat a number from ExampleType.
    std::string a_id = std::to_string(DDS_TypeCode_member_id(example.choice.get(), 0, &ex));
    std::vector<std::string> expected = {"start u {discriminator=" + a_id + "}",
                                         "start a",
                                         "value 9",
                                         "end a",
                                         "end u",
                                         "start g {kind=array}"};
    // The dimensions are nested: a row opens, reports its columns and closes, with the index as
    // the name on both levels. Row 1 and column 2 give start 2, value 5, end 2, since 1 * 3 + 2 =
    // 5.
    for (int row = 0; row < 2; ++row) {
        expected.push_back("start " + std::to_string(row));
        for (int col = 0; col < 3; ++col) {
            std::string n = std::to_string(col);
            expected.insert(expected.end(),
                            {"start " + n, "value " + std::to_string(row * 3 + col), "end " + n});
        }
        expected.push_back("end " + std::to_string(row));
    }
    // Floating-point values have ten digits after the point. 1.5 is written in plain notation and
    // 1e300 with an exponent.
    expected.insert(expected.end(), {"end g {kind=array}", "start f", "value 1.5000000000", "end f",
                                     "start d", "value 1.0000000000e+300", "end d"});
    EXPECT_EQ(sink.events, expected);
}

} // namespace
