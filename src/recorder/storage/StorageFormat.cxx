#include "recorder/storage/StorageFormat.hpp"

#include "dds/core/Exception.hpp"
#include "reda/String.h"
#include "xtypes/DynamicDataCdr.h"

namespace qel::recording::storage {

namespace {
constexpr DDS_DataRepresentationId_t INVALID_REPRESENTATION = -1;
}

EStorageFormat EStorageFormat::XCDR() {
    static const EStorageFormat format(0, "XCDR", DDS_XCDR_DATA_REPRESENTATION);
    return format;
}

EStorageFormat EStorageFormat::XCDR2() {
    static const EStorageFormat format(1, "XCDR2", DDS_XCDR2_DATA_REPRESENTATION);
    return format;
}

EStorageFormat EStorageFormat::XCDR_AUTO() {
    static const EStorageFormat format(2, "XCDR_AUTO", DDS_AUTO_DATA_REPRESENTATION);
    return format;
}

EStorageFormat EStorageFormat::JSON_SQLITE() {
    static const EStorageFormat format(3, "JSON_SQLITE", INVALID_REPRESENTATION);
    return format;
}

EStorageFormat EStorageFormat::DESERIALIZED() {
    static const EStorageFormat format(4, "DESERIALIZED", INVALID_REPRESENTATION);
    return format;
}

bool EStorageFormat::keeps_encapsulation(uint16_t encapsulation_id) const {
    const bool xcdr1 = encapsulation_id <= DDS_ENCAPSULATION_ID_PL_CDR_LE;
    const bool xcdr2 = encapsulation_id >= DDS_ENCAPSULATION_ID_CDR2_BE &&
                       encapsulation_id <= DDS_ENCAPSULATION_ID_PL_CDR2_LE;
    if (*this == XCDR()) {
        return xcdr1;
    }
    if (*this == XCDR2()) {
        return xcdr2;
    }
    return *this == XCDR_AUTO() && (xcdr1 || xcdr2);
}

EStorageFormat EStorageFormat::from_string_ignore_case(const std::string &text) {
    for (const EStorageFormat &format : {XCDR(), XCDR2(), XCDR_AUTO(), JSON_SQLITE()}) {
        if (REDAString_iCompare(text.c_str(), format.enum_value().c_str()) == 0) {
            return format;
        }
    }
    throw dds::core::UnsupportedError(
        "Unrecognized DB Format value, must be one of {XCDR,XCDR2,XCDR_AUTO,JSON_SQLITE}");
}

} // namespace qel::recording::storage
