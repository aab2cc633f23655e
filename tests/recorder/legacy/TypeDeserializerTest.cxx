// The columns of a legacy table stored member by member, and the writing of a row into a sample.
#include "DrtTypes.hpp"

#include "LogCapture.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/legacy/TypeDeserializer.hpp"
#include "recorder/storage/UnreadableRow.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy;
using namespace qel::recording::legacy::testing;
using qel::apputils::ServiceException;
using qel::recording::storage::EStorageFormat;
using qel::recording::storage::FieldCollection;
using qel::recording::storage::FieldModelPtr;
using qel::recording::storage::OctetLockedBuffer;
using qel::recording::storage::OctetVector;
using Type = qel::recording::storage::FieldModelType;
using enum qel::recording::storage::FieldModelType;

// The schema helper registers columns under this name and the deserializers are built with it. The
// two have to agree for the columns to be found.
const std::string kTable = "Track$Pos";

// Builds a cache that knows just the given columns of kTable, so a test decides which columns the
// table appears to have.
SchemaCache schema(std::initializer_list<const char *> columns) {
    SchemaCache cache;
    for (const char *c : columns)
        cache.add_column(kTable, c);
    return cache;
}

// The names keep the order of get_fields, which is the order in which the setter tests index the
// columns.
std::vector<std::string> names(const TypeDeserializer &d) {
    std::vector<std::string> out;
    for (const FieldModelPtr &c : d.get_fields())
        out.push_back(c->name());
    return out;
}

std::vector<Type> types(const TypeDeserializer &d) {
    std::vector<Type> out;
    for (const FieldModelPtr &c : d.get_fields())
        out.push_back(c->type());
    return out;
}

// The text of the exception the construction throws, or "" when it succeeds.
std::string construction_error(const DDS_TypeCode *type, const SchemaCache &cache) {
    // Only ServiceException is turned into text; another exception would escape and fail the test.
    // A successful construction gives an empty string, in which the searches of RefusedTypes find
    // nothing, so a type accepted by mistake fails them.
    try {
        TypeDeserializer d(EStorageFormat::DESERIALIZED(), type, kTable, cache);
    } catch (const ServiceException &e) {
        return e.what();
    }
    return "";
}

class TypeDeserializerTest : public ::testing::Test {
protected:
    // Declared before track_, whose builder uses the point type of this object.
    ExampleType example_;
    TypeCodeHandle track_ = StructBuilder("Track", DDS_FINAL_EXTENSIBILITY)
                                .member("id", prim(DDS_TK_LONG))
                                .member("pos", example_.point.get())
                                .build();
};

TEST_F(TypeDeserializerTest, ColumnNamesReplaceDotsOnly) {
    const struct {
        std::string path, column;
    } cases[] = {{"pos.x", "pos$x"},
                 {"v.length", "v$length"},
                 {"v[0]", "v[0]"},
                 {"u.p.x", "u$p$x"},
                 {"._d", "$_d"}};
    // The conversion rewrites its argument in place and the table is const, so the loop works on a
    // copy.
    for (auto c : cases) {
        member_name_to_column_name(c.path);
        EXPECT_EQ(c.path, c.column);
    }
}

TEST_F(TypeDeserializerTest, OneColumnPerFieldAndARowFillsTheSample) {
    // SampleInfo_valid_data is in the table but matches no member of the type. It must not turn up
    // among the fields.
    SchemaCache cache = schema({"id", "pos$x", "pos$y", "SampleInfo_valid_data"});
    TypeDeserializer d(EStorageFormat::DESERIALIZED(), track_.get(), kTable, cache);
    EXPECT_EQ(d.table_name(), kTable);
    ASSERT_EQ(names(d), (std::vector<std::string>{"id", "pos$x", "pos$y"}));
    EXPECT_EQ(types(d), (std::vector<Type>{INTEGER_FIELD, DOUBLE_FIELD, DOUBLE_FIELD}));

    Sample sample = newSample(track_.get());
    const FieldCollection &columns = d.get_fields();
    DDS_SampleInfo info{};
    // The columns are set one at a time, as when a row is read. The second and third belong to the
    // nested pos, which the setters have to reach from the root sample.
    columns[0]->set_int64_value(info, sample.get(), 17);
    columns[1]->set_double_value(info, sample.get(), 1.5);
    columns[2]->set_double_value(info, sample.get(), -2.0);
    DDS_Long id = 0;
    ASSERT_EQ(DDS_DynamicData_get_long(sample.get(), &id, "id", 0), DDS_RETCODE_OK);
    EXPECT_EQ(id, 17);
    // The same sample is built by hand, binding pos explicitly. Comparing the two whole samples
    // checks the nested values and also that nothing else was changed.
    Sample expected = newSample(track_.get());
    DDS_DynamicData_set_long(expected.get(), "id", 0, 17);
    DDS_DynamicData *pos = DRT_DynamicType_custom_new();
    DDS_DynamicData_bind_complex_member(expected.get(), pos, "pos", 0);
    DDS_DynamicData_set_double(pos, "x", 0, 1.5);
    DDS_DynamicData_set_double(pos, "y", 0, -2.0);
    DDS_DynamicData_unbind_complex_member(expected.get(), pos);
    DDS_DynamicData_delete(pos);
    EXPECT_TRUE(DDS_DynamicData_equal(sample.get(), expected.get()));

    // A value of another type than the column's is a caller's error.
    EXPECT_THROW(columns[0]->set_string_value(info, sample.get(), "17"), ServiceException);
}

TEST_F(TypeDeserializerTest, OtherFormatsHaveNoColumns) {
    SchemaCache empty;
    // The cache is empty, which would make a DESERIALIZED construction of this type fail. With
    // XCDR the construction succeeds and gives no fields, so no column is looked up.
    TypeDeserializer d(EStorageFormat::XCDR(), track_.get(), kTable, empty);
    EXPECT_TRUE(d.get_fields().empty());
}

TEST_F(TypeDeserializerTest, RefusedTypes) {
    // The type has a third field, pos.y, with no column in this schema, and that is enough to
    // refuse the whole type.
    EXPECT_NE(construction_error(track_.get(), schema({"id", "pos$x"}))
                  .find("cache members information for type failure"),
              std::string::npos);

    TypeCodeHandle wide = StructBuilder("Wide", DDS_FINAL_EXTENSIBILITY)
                              .member("id", prim(DDS_TK_LONG))
                              .member("ld", prim(DDS_TK_LONGDOUBLE))
                              .build();
    // Both columns exist, so the refusal can only be due to the kind of ld.
    EXPECT_NE(construction_error(wide.get(), schema({"id", "ld"}))
                  .find("Unsupported member kind; kind = 19\n"),
              std::string::npos);

    // An unbounded sequence stored element by element would expand for ever.
    TypeCodeHandle longs = seqTc(prim(DDS_TK_LONG));
    TypeCodeHandle open =
        StructBuilder("Open", DDS_FINAL_EXTENSIBILITY).member("values", longs.get()).build();
    // The length and the first element have their columns here, so the error is about the sequence
    // having no bound and not about the schema.
    EXPECT_NE(construction_error(open.get(), schema({"values$length", "values[0]"}))
                  .find("unbounded sequence values"),
              std::string::npos);

    // Types that flatten to hundreds of millions of fields are refused once they pass the
    // columns a table can have, not after walking them all.
    TypeCodeHandle matrix = arrayTc(prim(DDS_TK_LONG), {20000, 20000});
    // The matrix has 20000 * 20000 = 400 million elements and the nested sequences up to 30000 *
    // 30000 = 900 million. Every single dimension is below 32767, so a check of one bound at a
    // time would let both types through.
    TypeCodeHandle row = seqTc(prim(DDS_TK_LONG), 30000);
    TypeCodeHandle rows = seqTc(row.get(), 30000);
    for (const DDS_TypeCode *member : {matrix.get(), rows.get()}) {
        TypeCodeHandle huge =
            StructBuilder("Huge", DDS_FINAL_EXTENSIBILITY).member("m", member).build();
        // The schema holds just the first columns of either type. The message expected is still
        // the one about the limit, not one about a column that can't be found.
        EXPECT_NE(construction_error(huge.get(), schema({"m[0][0]", "m[0][1]", "m$length"}))
                      .find("more fields than a table can have columns (32767)"),
                  std::string::npos);
    }
}

TEST_F(TypeDeserializerTest, CharSequencesAreBlobsWhenTheTableStoresThemSo) {
    TypeCodeHandle chars = seqTc(prim(DDS_TK_CHAR), 8);
    TypeCodeHandle type =
        StructBuilder("Text", DDS_FINAL_EXTENSIBILITY).member("s", chars.get()).build();
    // The table has a column s for the whole sequence, and this decides the layout: the length
    // stays an integer and the characters become one blob.
    TypeDeserializer blob(EStorageFormat::DESERIALIZED(), type.get(), kTable,
                          schema({"s$length", "s"}));
    EXPECT_EQ(names(blob), (std::vector<std::string>{"s$length", "s"}));
    EXPECT_EQ(types(blob), (std::vector<Type>{INTEGER_FIELD, LOCKED_BLOB_FIELD}));

    // The same type with one column per element instead: s[0] to s[7] next to the length, nine
    // fields in all, and the characters are then integers.
    SchemaCache split = schema({"s$length"});
    for (int i = 0; i < 8; ++i)
        split.add_column(kTable, "s[" + std::to_string(i) + "]");
    TypeDeserializer elements(EStorageFormat::DESERIALIZED(), type.get(), kTable, split);
    EXPECT_EQ(elements.get_fields().size(), 9u);
    for (Type t : types(elements))
        EXPECT_EQ(t, INTEGER_FIELD);

    // An unbounded char sequence is fine as one column.
    TypeCodeHandle open_chars = seqTc(prim(DDS_TK_CHAR));
    TypeCodeHandle open =
        StructBuilder("OpenText", DDS_FINAL_EXTENSIBILITY).member("s", open_chars.get()).build();
    // Stored as one blob, the sequence isn't expanded into elements, so the refusal of unbounded
    // sequences in RefusedTypes doesn't apply.
    TypeDeserializer unbounded(EStorageFormat::DESERIALIZED(), open.get(), kTable,
                               schema({"s$length", "s"}));
    EXPECT_EQ(unbounded.get_fields().size(), 2u);
}

TEST_F(TypeDeserializerTest, SettersWriteWhatTheColumnHolds) {
    TypeCodeHandle chars = seqTc(prim(DDS_TK_CHAR), 4);
    TypeCodeHandle type = StructBuilder("Flags", DDS_FINAL_EXTENSIBILITY)
                              .member("flag", prim(DDS_TK_BOOLEAN))
                              .member("s", chars.get())
                              .member("name", example_.chars.get())
                              .build();
    TypeDeserializer d(EStorageFormat::DESERIALIZED(), type.get(), kTable,
                       schema({"flag", "s$length", "s", "name"}));
    ASSERT_EQ(names(d), (std::vector<std::string>{"flag", "s$length", "s", "name"}));
    const FieldCollection &columns = d.get_fields();
    DDS_SampleInfo info{};
    Sample sample = newSample(type.get());

    // Integers keep their low byte.
    DDS_Boolean flag = 1;
    // 256 is 0x100 with a low byte of 0, and 257 is 0x101 with a low byte of 1. The flag is
    // therefore false for the first although the integer isn't zero.
    columns[0]->set_int64_value(info, sample.get(), 256);
    DDS_DynamicData_get_boolean(sample.get(), &flag, "flag", 0);
    EXPECT_EQ(flag, 0);
    columns[0]->set_int64_value(info, sample.get(), 257);
    DDS_DynamicData_get_boolean(sample.get(), &flag, "flag", 0);
    EXPECT_EQ(flag, 1);

    const unsigned char abc[] = {'a', 'b', 'c'};
    // The buffer is given with its length and no terminator; three bytes fit the bound of 4.
    columns[2]->set_locked_blob_value(info, sample.get(), OctetLockedBuffer(abc, 3));
    DDS_CharSeq seq = DDS_SEQUENCE_INITIALIZER;
    ASSERT_EQ(DDS_DynamicData_get_char_seq(sample.get(), &seq, "s", 0), DDS_RETCODE_OK);
    EXPECT_EQ(std::string(DDS_CharSeq_get_contiguous_buffer(&seq), 3), "abc");

    // A blob longer than the bound makes the row unreadable (it would go on without the value
    // recorded); the sequence keeps its value.
    {
        qel::testing::LogCapture log;
        const unsigned char six[] = {'1', '2', '3', '4', '5', '6'};
        // Six bytes exceed the bound of 4. The setter throws, and the read after this block must
        // still find abc, so the failed write may not leave a part of the new value behind.
        EXPECT_THROW(
            columns[2]->set_locked_blob_value(info, sample.get(), OctetLockedBuffer(six, 6)),
            qel::recording::storage::UnreadableRow);
        EXPECT_TRUE(log.contains("loan contiguous sequence")) << log.text();
    }
    ASSERT_EQ(DDS_DynamicData_get_char_seq(sample.get(), &seq, "s", 0), DDS_RETCODE_OK);
    EXPECT_EQ(std::string(DDS_CharSeq_get_contiguous_buffer(&seq), 3), "abc");
    // Releases the memory the sequence got when the values were read into it.
    DDS_CharSeq_finalize(&seq);

    // A short array column fills the elements it holds; nothing is read beyond it.
    columns[3]->set_blob_value(info, sample.get(), {'w', 'x', 'y', 'z'});
    columns[3]->set_blob_value(info, sample.get(), OctetVector{'A'});
    DDS_Char name[4];
    // Passed by address: it tells the call how many elements name can hold.
    DDS_UnsignedLong length = 4;
    ASSERT_EQ(DDS_DynamicData_get_char_array(sample.get(), name, &length, "name", 0),
              DDS_RETCODE_OK);
    EXPECT_EQ(std::string(name, 4), "Axyz");
}

} // namespace
