// The formats in which recorded samples are stored.
#pragma once

#include "xtypes/DdsBasicTypes.h"

#include <cstdint>
#include <string>

namespace qel::recording::storage {

class EStorageFormat {
public:
    // Each format is one object, compared on every stored sample: no copy is made to ask.
    static const EStorageFormat &XCDR();
    static const EStorageFormat &XCDR2();
    static const EStorageFormat &XCDR_AUTO();
    static const EStorageFormat &JSON_SQLITE();
    static const EStorageFormat &DESERIALIZED();
    // "XCDR", "XCDR2", "XCDR_AUTO" or "JSON_SQLITE" in any case; UnsupportedError otherwise.
    static EStorageFormat from_string_ignore_case(const std::string &text);

    uint32_t value() const { return enum_value_; }
    const std::string &enum_value() const { return enum_string_; }
    DDS_DataRepresentationId_t data_representation() const { return data_rep_id_; }
    // Whether a sample that arrived serialized with this encapsulation (the first two bytes of
    // its buffer) is stored as the bytes it arrived in: any XCDR encapsulation in XCDR_AUTO, the
    // XCDR1 ones in XCDR, the XCDR2 ones in XCDR2; the other formats store no bytes as they are.
    bool keeps_encapsulation(uint16_t encapsulation_id) const;

    friend bool operator==(const EStorageFormat &left, const EStorageFormat &right) {
        return left.enum_value_ == right.enum_value_;
    }
    friend bool operator!=(const EStorageFormat &left, const EStorageFormat &right) {
        return !(left == right);
    }

private:
    EStorageFormat(uint32_t value, const char *name, DDS_DataRepresentationId_t representation)
        : enum_value_(value), enum_string_(name), data_rep_id_(representation) {}

    uint32_t enum_value_;
    std::string enum_string_;
    DDS_DataRepresentationId_t data_rep_id_;
};

} // namespace qel::recording::storage
