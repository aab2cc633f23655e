/*
 * Checks that a converter turns dynamic data samples into CDR bytes, lends those bytes through a
 * scoped buffer, and refuses what it cannot serialize. The tests share a fixture type that builds
 * a nested track type for a chosen extensibility and fills samples of it. Each converter is first
 * set with a type and a buffer property, then asked to fill a holder from a sample. The results
 * are judged by the encapsulation header, by reading the bytes back into a sample, and by the
 * exceptions thrown.
 */
#include "apputils/DynamicDataConverter.hpp"
#include "apputils/ServiceException.hpp"

#include "TypeBuilder.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using qel::apputils::DynamicBufferProperty;
using qel::apputils::DynamicDataConverter;
using qel::apputils::ServiceException;
using namespace qel::xtypes::testing;

namespace {

// struct Point { long x; string label; };
// struct Track { @key long id; Point head; sequence<Point> path; @optional double speed; };
struct TrackType {
    // Builds the types from the inside out, since each builder call takes the type codes of its
    // members: the string and Point come before the sequence of Point, and both before Track.
    explicit TrackType(DDS_ExtensibilityKind extensibility)
        : label(stringTc()), point(StructBuilder("Point", extensibility)
                                       .member("x", prim(DDS_TK_LONG))
                                       .member("label", label.get())
                                       .build()),
          path(seqTc(point.get())), track(StructBuilder("Track", extensibility)
                                              .key("id", prim(DDS_TK_LONG))
                                              .member("head", point.get())
                                              .member("path", path.get())
                                              .optional("speed", prim(DDS_TK_DOUBLE))
                                              .build()) {}

    // A track with `points` path elements, and a speed when asked.
    Sample sample(int points, bool withSpeed) const {
        Sample s = newSample(track.get());
        DDS_DynamicData_set_long(s.get(), "id", 0, 7);
        // Created without a type because it only serves as a handle to bind to members. The same
        // object is bound to head and later to each path element, so every bind needs its unbind
        // before the next one.
        Sample member = newSample(nullptr);
        DDS_DynamicData_bind_complex_member(s.get(), member.get(), "head", 0);
        DDS_DynamicData_set_long(member.get(), "x", 0, -3);
        DDS_DynamicData_set_string(member.get(), "label", 0, "start");
        DDS_DynamicData_unbind_complex_member(s.get(), member.get());
        Sample sequence = newSample(nullptr);
        DDS_DynamicData_bind_complex_member(s.get(), sequence.get(), "path", 0);
        // Elements are addressed by position with a null name, and positions in dynamic data start
        // at 1. With points = 3 the path holds x = 1, 2, 3 and labels p1, p2, p3; with 0 it stays
        // empty.
        for (int i = 1; i <= points; ++i) {
            DDS_DynamicData_bind_complex_member(sequence.get(), member.get(), nullptr, i);
            DDS_DynamicData_set_long(member.get(), "x", 0, i);
            DDS_DynamicData_set_string(member.get(), "label", 0, ("p" + std::to_string(i)).c_str());
            DDS_DynamicData_unbind_complex_member(sequence.get(), member.get());
        }
        DDS_DynamicData_unbind_complex_member(s.get(), sequence.get());
        // Leaving the optional member unset is what makes it absent from the sample.
        if (withSpeed) {
            DDS_DynamicData_set_double(s.get(), "speed", 0, 12.5);
        }
        return s;
    }

    // Members are initialized in declaration order, whatever the constructor's list says. Keep
    // label, point, path, track in this order, or a type would be built from a handle that does
    // not exist yet.
    TypeCodeHandle label;
    TypeCodeHandle point;
    TypeCodeHandle path;
    TypeCodeHandle track;
};

uint16_t encapsulation(const DynamicDataConverter::ScopedBuffer &buffer) {
    // The encapsulation identifier is sent high byte first even when the data is little endian, so
    // the bytes 0x00 0x01 give 0x0001, which is CDR_LE. Unsigned bytes avoid sign extension in the
    // shift.
    const auto *bytes = buffer.get<unsigned char>();
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

TEST(DynamicDataConverter, SerializesNestedSequenceAndOptionalMembersInEachRepresentation) {
    const TrackType finalType(DDS_FINAL_EXTENSIBILITY);
    const TrackType appendableType(DDS_EXTENSIBLE_EXTENSIBILITY);
    const TrackType mutableType(DDS_MUTABLE_EXTENSIBILITY);
    struct Case {
        const TrackType *type;
        int points;
        bool withSpeed;
        DDS_DataRepresentationId_t representation;
        uint16_t header;
    };
    // The automatic choice follows the extensibility: the final type yields plain CDR and the
    // appendable one delimited CDR2. The same appendable type asked for XCDR explicitly yields
    // plain CDR. Point counts and the optional member vary along the way.
    const std::vector<Case> cases = {
        {&finalType, 0, false, DDS_XCDR_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_CDR_LE},
        {&finalType, 3, true, DDS_AUTO_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_CDR_LE},
        {&finalType, 3, true, DDS_XCDR2_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_CDR2_LE},
        {&appendableType, 2, false, DDS_AUTO_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_D_CDR2_LE},
        {&appendableType, 2, true, DDS_XCDR_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_CDR_LE},
        {&mutableType, 1, true, DDS_XCDR_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_PL_CDR_LE},
        {&mutableType, 4, false, DDS_XCDR2_DATA_REPRESENTATION, DDS_ENCAPSULATION_ID_PL_CDR2_LE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "extensibility "
                     << DDS_TypeCode_extensibility_kind(c.type->track.get(), nullptr)
                     << ", representation " << c.representation);
        DynamicDataConverter converter;
        converter.set(*c.type->track, DynamicBufferProperty(16));
        const Sample sample = c.type->sample(c.points, c.withSpeed);
        DynamicDataConverter::ScopedBuffer buffer;
        converter.buffer(buffer, *sample, c.representation);
        // The first 4 bytes are the encapsulation header, so a longer buffer proves there is a
        // payload. The fatal assertion also keeps the header from being read out of an empty
        // buffer.
        ASSERT_GT(buffer.length(), 4u);
        EXPECT_EQ(encapsulation(buffer), c.header);

        // The bytes read back into an equal sample, optional member absent or present as it was.
        const Sample back = newSample(c.type->track.get());
        ASSERT_EQ(DDS_DynamicData_from_cdr_buffer(back.get(), buffer.get<char>(), buffer.length()),
                  DDS_RETCODE_OK);
        EXPECT_TRUE(DDS_DynamicData_equal(back.get(), sample.get()));
        EXPECT_EQ(DDS_DynamicData_member_exists(back.get(), "speed", 0) != 0, c.withSpeed);
    }
}

TEST(DynamicDataConverter, GrowsItsBufferAndLendsItToOneHolderAtATime) {
    const TrackType type(DDS_EXTENSIBLE_EXTENSIBILITY);
    DynamicDataConverter converter;
    // The property of 8 is far below what the large sample needs: the x values of 500 points alone
    // take 2000 bytes.
    converter.set(*type.track, DynamicBufferProperty(8));
    const Sample large = type.sample(500, true);
    const Sample small = type.sample(1, false);
    {
        DynamicDataConverter::ScopedBuffer buffer;
        converter.buffer(buffer, *large, DDS_XCDR2_DATA_REPRESENTATION);
        // A copy, so that the lent bytes can be compared after the refused request and their size
        // after the holder has been refilled.
        const std::vector<char> largeBytes(buffer.get<char>(),
                                           buffer.get<char>() + buffer.length());

        // While lent, the bytes are never written over: a second holder is refused.
        DynamicDataConverter::ScopedBuffer second;
        EXPECT_THROW(converter.buffer(second, *small, DDS_XCDR2_DATA_REPRESENTATION),
                     ServiceException);
        // The refused holder must stay empty and not point at the first holder's bytes.
        EXPECT_EQ(second.length(), 0u);
        EXPECT_EQ(std::vector<char>(buffer.get<char>(), buffer.get<char>() + buffer.length()),
                  largeBytes);

        // The holder gives its bytes back before it takes the next ones.
        converter.buffer(buffer, *small, DDS_XCDR2_DATA_REPRESENTATION);
        EXPECT_LT(buffer.length(), largeBytes.size());
    }
    // Destroyed holders gave their bytes back.
    DynamicDataConverter::ScopedBuffer again;
    // Succeeds only because the block above has ended and destroyed both holders; a buffer still
    // lent out would make this throw.
    converter.buffer(again, *small, DDS_XCDR_DATA_REPRESENTATION);
    EXPECT_EQ(encapsulation(again), DDS_ENCAPSULATION_ID_CDR_LE);
}

TEST(DynamicDataConverter, RefusesUnsetConvertersAndSamplesOfAnotherType) {
    const TrackType type(DDS_FINAL_EXTENSIBILITY);
    const TrackType sameShape(DDS_FINAL_EXTENSIBILITY);
    const Sample sample = type.sample(1, false);
    DynamicDataConverter::ScopedBuffer buffer;

    DynamicDataConverter unset;
    // Written as try and catch because the message is checked as well as the exception type;
    // reaching ADD_FAILURE means that nothing was thrown.
    try {
        unset.buffer(buffer, *sample, DDS_XCDR_DATA_REPRESENTATION);
        ADD_FAILURE() << "an unset converter serialized";
    } catch (const ServiceException &e) {
        EXPECT_STREQ(e.what(), "buffer:get native buffer failure");
    }

    DynamicDataConverter converter;
    // The converter keeps Point from this first call, so the Track sample below is refused
    // although the second call named its type.
    converter.set(*type.point, DynamicBufferProperty(64));
    converter.set(*type.track, DynamicBufferProperty(64)); // only the first set counts
    EXPECT_THROW(converter.buffer(buffer, *sample, DDS_XCDR_DATA_REPRESENTATION), ServiceException);

    // An equal type made elsewhere is the same type.
    DynamicDataConverter equalType;
    // sameShape was built separately from the sample's type, so its type code is a different
    // object with equal content. Acceptance must therefore rest on comparing the types and not
    // their addresses.
    equalType.set(*sameShape.track, DynamicBufferProperty(64));
    equalType.buffer(buffer, *sample, DDS_XCDR_DATA_REPRESENTATION);
    EXPECT_GT(buffer.length(), 0u);
    buffer.clear();
    EXPECT_EQ(buffer.length(), 0u);
    equalType.buffer(buffer, *sample, DDS_XCDR_DATA_REPRESENTATION); // found equal before
    EXPECT_GT(buffer.length(), 0u);
    // Having accepted an equal type must not loosen the check: a Point sample is still refused by
    // a converter set for Track.
    const Sample point = newSample(type.point.get());
    EXPECT_THROW(equalType.buffer(buffer, *point, DDS_XCDR_DATA_REPRESENTATION), ServiceException);

    DynamicDataConverter negative;
    // A negative value is refused by set itself, before any sample is serialized.
    EXPECT_THROW(negative.set(*type.track, DynamicBufferProperty(-1)), ServiceException);
}
