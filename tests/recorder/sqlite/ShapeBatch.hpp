// A keyed shape type and batches of its samples with their informations, for the tests that
// store rows in a recording.
#pragma once

#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

#include "dds/SampleInfo.h"
#include "qel/routing/RoutingService.hpp"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace qel::recording::testing {

using namespace qel::recording::storage;
using namespace qel::xtypes::testing;

// struct Shape { @key string color; long x; sequence<long> trail; };
struct ShapeType {
    ShapeType()
        : str(stringTc()), trail(seqTc(prim(DDS_TK_LONG))),
          shape(StructBuilder("Shape", DDS_EXTENSIBLE_EXTENSIBILITY)
                    .key("color", str.get())
                    .member("x", prim(DDS_TK_LONG))
                    .member("trail", trail.get())
                    .build()) {}

    // Builds a new provider at each call, from a local stream description that carries the shape's
    // type code as its type representation; the format alone selects how the samples are laid out.
    FieldProviderPtr provider(const EStorageFormat &format) const {
        qel::routing::StreamInfo stream("Square", "Shape");
        stream.type_info().type_representation(shape.get());
        return FieldProviderPtr(FieldProviderFactory().create(stream, format));
    }

    // Members are initialized in declaration order, and the constructor builds shape from the
    // other two, so shape must stay last.
    TypeCodeHandle str, trail, shape;
};

inline DDS_SampleInfo info(int32_t reception_sec, bool valid) {
    DDS_SampleInfo sample_info;
    DDS_SampleInfo_initialize(&sample_info);
    sample_info.reception_timestamp = {reception_sec, 0};
    // The source time runs one second behind the reception time, so a test can tell the two apart:
    // reception at 5 s gives source at 4 s.
    sample_info.source_timestamp = {reception_sec - 1, 0};
    sample_info.valid_data = valid;
    sample_info.instance_state =
        valid ? DDS_ALIVE_INSTANCE_STATE : DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    return sample_info;
}

// A batch of samples and their informations, kept alive together.
struct Batch {
    Batch(const ShapeType &type, std::initializer_list<std::pair<int32_t, bool>> rows) {
        for (const auto &[reception_sec, valid] : rows) {
            owned.push_back(newSample(type.shape.get()));
            // The reception second is also the fill value, and rows without valid data get a
            // filled sample too.
            fillSample(owned.back().get(), static_cast<uint32_t>(reception_sec));
            infos.push_back(info(reception_sec, valid));
        }
        // Addresses are taken only once infos has stopped growing: a push_back that reallocates
        // would leave the earlier pointers dangling.
        for (std::size_t i = 0; i < owned.size(); ++i) {
            samples.push_back(owned[i].get());
            info_pointers.push_back(&infos[i]);
        }
    }
    // The four vectors run in parallel, index i being one row; the last two point to what the
    // first two hold.
    std::vector<Sample> owned;
    std::vector<DDS_SampleInfo> infos;
    std::vector<DDS_DynamicData *> samples;
    std::vector<DDS_SampleInfo *> info_pointers;
};

} // namespace qel::recording::testing
