// A sample and its sample information through the column values of a user-data table and
// back, as a recording and its replay do it.
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace qel::recording::storage;
using namespace qel::xtypes::testing;

namespace {

// struct Leg { string name; sequence<long> marks; };
// union Payload switch (long) { case 1: long code; case 2: string text; case 3: Leg leg; };
// struct Route { @key long id; @key string region; sequence<Leg> legs;
//                sequence<sequence<double>> grid; Payload payload; @optional string note; };
struct RouteType {
    RouteType()
        : str(stringTc()), marks(seqTc(prim(DDS_TK_LONG))),
          leg(StructBuilder("Leg", DDS_EXTENSIBLE_EXTENSIBILITY)
                  .member("name", str.get())
                  .member("marks", marks.get())
                  .build()),
          legs(seqTc(leg.get())), row(seqTc(prim(DDS_TK_DOUBLE))), grid(seqTc(row.get())),
          payload(UnionBuilder("Payload", DDS_EXTENSIBLE_EXTENSIBILITY, prim(DDS_TK_LONG))
                      .branch("code", prim(DDS_TK_LONG), {1})
                      .branch("text", str.get(), {2})
                      .branch("leg", leg.get(), {3})
                      .build()),
          route(StructBuilder("Route", DDS_MUTABLE_EXTENSIBILITY)
                    .key("id", prim(DDS_TK_LONG))
                    .key("region", str.get())
                    .member("legs", legs.get())
                    .member("grid", grid.get())
                    .member("payload", payload.get())
                    .optional("note", str.get())
                    .build()) {}

    // Members are built in this order, whatever the order of the initializer list. Each type must
    // come after those it is made of: leg needs str and marks, legs needs leg, grid needs row, and
    // route needs nearly all of them. Moving a declaration would pass an unbuilt handle to a
    // builder.
    TypeCodeHandle str, marks, leg, legs, row, grid, payload, route;
};

// Distinct values in every recorded member.
DDS_SampleInfo filledInfo(bool valid) {
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    info.reception_timestamp = {1700000000, 123456789};
    // A time before 1970 with the largest nanosecond part. As a single nanosecond column it is -5
    // * 1000000000 + 999999999 = -4000000001, which must split back into -5 and 999999999 and not
    // into a negative remainder.
    info.source_timestamp = {-5, 999999999};
    info.valid_data = valid;
    info.instance_state = DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    // Each array starts at its own value, at least 19 apart, while an array spans only 16 values.
    // No two arrays share an octet, so two swapped columns show up as a difference. The highest
    // value is 160 + 15 = 175, which still fits an octet.
    for (int i = 0; i < 16; ++i) {
        info.instance_handle.keyHash.value[i] = static_cast<DDS_Octet>(i + 1);
        info.publication_handle.keyHash.value[i] = static_cast<DDS_Octet>(i + 20);
        info.publication_virtual_guid.value[i] = static_cast<DDS_Octet>(i + 40);
        info.original_publication_virtual_guid.value[i] = static_cast<DDS_Octet>(i + 60);
        info.related_original_publication_virtual_guid.value[i] = static_cast<DDS_Octet>(i + 80);
        info.source_guid.value[i] = static_cast<DDS_Octet>(i + 100);
        info.related_source_guid.value[i] = static_cast<DDS_Octet>(i + 120);
        info.related_subscription_guid.value[i] = static_cast<DDS_Octet>(i + 140);
        info.topic_query_guid.value[i] = static_cast<DDS_Octet>(i + 160);
    }
    info.instance_handle.isValid = 1;
    info.sample_state = DDS_READ_SAMPLE_STATE;
    info.view_state = DDS_NOT_NEW_VIEW_STATE;
    info.disposed_generation_count = 3;
    // Negative, so that a column that loses the sign is noticed.
    info.no_writers_generation_count = -4;
    info.sample_rank = 5;
    info.generation_rank = 6;
    info.absolute_generation_rank = 7;
    info.publication_sequence_number = {1, 2};
    // The low half has its top bit set while the high half is zero. If it were widened as a signed
    // number, the high half would come back as -1 instead of 0.
    info.reception_sequence_number = {0, 0xFFFFFFFFu};
    // A negative high half: combined, it is -2 * 4294967296 + 5 = -8589934587, and splitting must
    // give -2 and 5 again.
    info.publication_virtual_sequence_number = {-2, 5};
    info.original_publication_virtual_sequence_number = {7, 8};
    info.related_original_publication_virtual_sequence_number = {9, 10};
    info.flag = 11;
    return info;
}

// What a replaying reader's sample information holds before the columns are applied.
DDS_SampleInfo blankInfo() {
    DDS_SampleInfo info;
    // With every byte zero, a column that is not restored stays different from the non-zero values
    // of filledInfo and is caught by the comparison.
    std::memset(static_cast<void *>(&info), 0, sizeof(info));
    return info;
}

// Compares member by member instead of the whole structure, because only the members that have a
// column can come back. The validity flag is compared for instance_handle alone; filledInfo does
// not set the one of publication_handle.
void expectRecordedMembersEqual(const DDS_SampleInfo &a, const DDS_SampleInfo &b) {
    // Taking the arguments by reference keeps arrays as arrays, so sizeof gives the full 16 octets
    // of a key hash and not the size of a pointer.
    auto bytes = [](const auto &x, const auto &y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    EXPECT_TRUE(bytes(a.reception_timestamp, b.reception_timestamp));
    EXPECT_TRUE(bytes(a.source_timestamp, b.source_timestamp));
    EXPECT_EQ(a.valid_data, b.valid_data);
    EXPECT_EQ(a.instance_state, b.instance_state);
    EXPECT_TRUE(bytes(a.instance_handle.keyHash.value, b.instance_handle.keyHash.value));
    EXPECT_EQ(a.instance_handle.isValid, b.instance_handle.isValid);
    EXPECT_EQ(a.sample_state, b.sample_state);
    EXPECT_EQ(a.view_state, b.view_state);
    EXPECT_TRUE(bytes(a.publication_handle.keyHash.value, b.publication_handle.keyHash.value));
    EXPECT_EQ(a.disposed_generation_count, b.disposed_generation_count);
    EXPECT_EQ(a.no_writers_generation_count, b.no_writers_generation_count);
    EXPECT_EQ(a.sample_rank, b.sample_rank);
    EXPECT_EQ(a.generation_rank, b.generation_rank);
    EXPECT_EQ(a.absolute_generation_rank, b.absolute_generation_rank);
    EXPECT_TRUE(bytes(a.publication_sequence_number, b.publication_sequence_number));
    EXPECT_TRUE(bytes(a.reception_sequence_number, b.reception_sequence_number));
    EXPECT_TRUE(bytes(a.publication_virtual_guid, b.publication_virtual_guid));
    EXPECT_TRUE(
        bytes(a.publication_virtual_sequence_number, b.publication_virtual_sequence_number));
    EXPECT_TRUE(bytes(a.original_publication_virtual_guid, b.original_publication_virtual_guid));
    EXPECT_TRUE(bytes(a.original_publication_virtual_sequence_number,
                      b.original_publication_virtual_sequence_number));
    EXPECT_TRUE(bytes(a.related_original_publication_virtual_guid,
                      b.related_original_publication_virtual_guid));
    EXPECT_TRUE(bytes(a.related_original_publication_virtual_sequence_number,
                      b.related_original_publication_virtual_sequence_number));
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_TRUE(bytes(a.source_guid, b.source_guid));
    EXPECT_TRUE(bytes(a.related_source_guid, b.related_source_guid));
    EXPECT_TRUE(bytes(a.related_subscription_guid, b.related_subscription_guid));
    EXPECT_TRUE(bytes(a.topic_query_guid, b.topic_query_guid));
}

// The value of one column as a table row holds it.
using Column = std::variant<std::monostate, int64_t, OctetVector, std::string>;

// Builds one entry per field, in the order of fields(). The position in the row is the only link
// between a value and its column, and replay relies on it. The getter must match the declared
// type, since a column refuses the others.
std::vector<Column> record(const FieldProvider &p, const DDS_SampleInfo &info,
                           DDS_DynamicData *sample) {
    std::vector<Column> row;
    for (const auto &f : p.fields()) {
        switch (f->type()) {
        case INTEGER_FIELD:
            row.emplace_back(f->get_int64_value(info, sample));
            break;
        case BLOB_FIELD:
            row.emplace_back(f->get_blob_value(info, sample));
            break;
        // A null buffer means that there is no sample and becomes the empty alternative, as a NULL
        // in a table would. Otherwise the octets are copied, so the row does not depend on the
        // buffer behind the returned reference.
        case LOCKED_BLOB_FIELD: {
            const OctetLockedBuffer &cdr = f->get_locked_blob_value(info, sample);
            row.emplace_back(cdr.buffer() != nullptr
                                 ? Column(OctetVector(cdr.buffer(), cdr.buffer() + cdr.size()))
                                 : Column());
            break;
        }
        case STRING_FIELD:
            row.emplace_back(f->get_string_value(info, sample));
            break;
        // A field of an unexpected type adds no entry, which would shift all later values by one.
        // The failure names the field, and the row size check in the round trip stops before such
        // a row is replayed.
        default:
            ADD_FAILURE() << f->name();
        }
    }
    return row;
}

// Applies the values in column order, which matters: valid_data at index 2 must be in info before
// the sample column at index 6, whose setter looks at it. An empty entry matches none of the
// branches, so its setter is not called and the target keeps what it had.
void replay(const FieldProvider &p, const std::vector<Column> &row, DDS_SampleInfo &info,
            DDS_DynamicData *sample) {
    for (size_t i = 0; i < row.size(); ++i) {
        // The row must come from a provider with the same columns in the same order, because the
        // index is used for both.
        const FieldModel &f = *p.fields()[i];
        // The alternative held by the row picks the setter. Only octets need a second look at the
        // field type, since plain and locked blobs are both stored as an OctetVector.
        if (const auto *v = std::get_if<int64_t>(&row[i]))
            f.set_int64_value(info, sample, *v);
        else if (const auto *b = std::get_if<OctetVector>(&row[i]))
            f.type() == LOCKED_BLOB_FIELD
                ? f.set_locked_blob_value(
                      info, sample, OctetLockedBuffer(b->data(), static_cast<uint32_t>(b->size())))
                : f.set_blob_value(info, sample, *b);
        else if (const auto *s = std::get_if<std::string>(&row[i]))
            f.set_string_value(info, sample, *s);
    }
}

TEST(RoundTrip, SampleAndInfoComeBackEqualInEveryStorageFormat) {
    RouteType t;
    qel::routing::StreamInfo stream("Route", "Route");
    stream.type_info().type_representation(t.route.get());
    for (const auto &format : {EStorageFormat::XCDR(), EStorageFormat::XCDR2(),
                               EStorageFormat::XCDR_AUTO(), EStorageFormat::JSON_SQLITE()}) {
        FieldProviderFactory factory;
        // Recording and replaying use separate providers, so the reader cannot succeed through
        // something the writer kept from the same sample.
        std::unique_ptr<FieldProvider> writer(factory.create(stream, format));
        std::unique_ptr<FieldProvider> reader(factory.create(stream, format));
        // The two providers serve all six seeds, so remains of an earlier sample in a reused
        // buffer would show up in a later one.
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            Sample in = newSample(t.route.get());
            ASSERT_TRUE(fillSample(in.get(), seed));
            const DDS_SampleInfo info = filledInfo(true);
            const std::vector<Column> row = record(*writer, info, in.get());
            // Asserted before the replay, so that a missing or skipped column is reported as such
            // and not as a series of wrong members.
            ASSERT_EQ(28u, row.size());

            Sample out = newSample(t.route.get());
            DDS_SampleInfo back = blankInfo();
            replay(*reader, row, back, out.get());
            expectRecordedMembersEqual(info, back);
            EXPECT_TRUE(DDS_DynamicData_equal(in.get(), out.get()))
                << format.enum_value() << " seed " << seed;
        }
    }
}

TEST(RoundTrip, ASampleWithoutValidDataLeavesTheSampleColumnEmpty) {
    RouteType t;
    qel::routing::StreamInfo stream("Route", "Route");
    stream.type_info().type_representation(t.route.get());
    // One format with a blob sample column and one with a text column, because the two express a
    // missing sample differently.
    for (const auto &format : {EStorageFormat::XCDR_AUTO(), EStorageFormat::JSON_SQLITE()}) {
        std::unique_ptr<FieldProvider> p(FieldProviderFactory().create(stream, format));
        Sample in = newSample(t.route.get());
        ASSERT_TRUE(fillSample(in.get(), 3));
        const std::vector<Column> row = record(*p, filledInfo(false), in.get());
        // Index 6 is the sample column, the counterpart of the valid_data index 2 used further
        // down.
        const Column &sample = row[6];
        // A string getter has no way to return nothing, so JSON gives an empty text, while the CDR
        // column gives a null buffer that record turns into the empty alternative.
        if (format == EStorageFormat::JSON_SQLITE())
            EXPECT_EQ(std::string(), std::get<std::string>(sample));
        else
            EXPECT_TRUE(std::holds_alternative<std::monostate>(sample));

        Sample untouched = newSample(t.route.get());
        Sample empty = newSample(t.route.get());
        DDS_SampleInfo back = blankInfo();
        // Recorded with valid data, so the sample column really holds a sample. With only the flag
        // changed afterwards, nothing but that flag can keep the setter from filling the target.
        std::vector<Column> withData = record(*p, filledInfo(true), in.get());
        withData[2] = int64_t{0}; // valid_data restored as false before the sample column
        replay(*p, withData, back, untouched.get());
        // Compared with a second new sample, as the target must look as if no setter had touched
        // it.
        EXPECT_TRUE(DDS_DynamicData_equal(empty.get(), untouched.get()));
    }
}

} // namespace
