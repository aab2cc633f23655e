// Whole recordings in the layouts of older recorders, written sample by sample: the discovery
// table of the publications, user-data tables in the serialized (raw or with the header) and
// deserialized forms, and the values a reader must give back.
#pragma once

#include "LegacyRecording.hpp"
#include "TypeBuilder.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::recording::legacy::testing {

// The recorded type: struct Shape { @key long id; string<32> color; double x; }.
struct Shape {
    int32_t id;
    std::string color;
    double x;
};

// One recorded sample and where it is stored.
struct RecordedShape {
    int segment;
    std::string table;
    int64_t reception_ns; // the 4.x/5.0 layout keeps microseconds: a multiple of 1000
    Shape shape;
};

qel::xtypes::testing::TypeCodeHandle shape_type();
qel::xtypes::testing::Sample shape_sample(const DDS_TypeCode *type, const Shape &shape);
// The type's serialized type object, as the discovery tables here carry types.
std::vector<uint8_t> serialized_type_object(const DDS_TypeCode *type);

enum class TableForm { RAW_SERIALIZED, SERIALIZED_WITH_HEADER, DESERIALIZED };

// The sample as an older recorder stored it: the first CDR version, little-endian, without the
// encapsulation header in raw tables.
std::vector<uint8_t> stored_cdr(const Shape &shape, bool with_header);

// 4.x and 5.0 layout.
class Recording500 {
public:
    explicit Recording500(LegacyRecording &recording) : recording_(recording) {}
    // The publication of "Shape" in the domain named `domain` with its id, in every segment.
    void add_publication(int segment, const std::string &domain, int domain_id,
                         int64_t reception_ns, int instance_state = 1);
    void add_table(int segment, const std::string &table, TableForm form);
    void add_sample(const RecordedShape &sample, TableForm form);

private:
    LegacyRecording &recording_;
};

// 5.1 and later layout.
class Recording51Plus {
public:
    explicit Recording51Plus(LegacyRecording &recording) : recording_(recording) {}
    void add_publication(int segment, const std::string &domain, int domain_id,
                         int64_t reception_ns, int instance_state = 1);
    void add_table(int segment, const std::string &table, TableForm form);
    void add_sample(const RecordedShape &sample, TableForm form, int domain_id);
    // A row of a serialized table that stores `bytes` as they are (NULL when empty), with or
    // without valid data.
    void add_stored(const RecordedShape &sample, int domain_id, const std::vector<uint8_t> &bytes,
                    bool valid_data = true);

private:
    LegacyRecording &recording_;
};

} // namespace qel::recording::legacy::testing
