/*
 * Builds each storage format once, on first use, and hands it out by reference. A format couples a
 * number for comparison with a name and a DDS data representation. Text is turned into a format by
 * its name, and a sample's encapsulation identifier is checked against the format's number to
 * decide whether its bytes can be stored unchanged.
 */
#include "recorder/storage/StorageFormat.hpp"

#include "dds/core/Exception.hpp"
#include "reda/String.h"
#include "xtypes/DynamicDataCdr.h"

namespace qel::recording::storage {

namespace {
constexpr DDS_DataRepresentationId_t INVALID_REPRESENTATION = -1;
// The formats' values, compared as they are by the questions asked of every stored sample.
enum : uint32_t { XCDR_VALUE, XCDR2_VALUE, XCDR_AUTO_VALUE, JSON_SQLITE_VALUE, DESERIALIZED_VALUE };
} // namespace

const EStorageFormat &EStorageFormat::XCDR() {
    static const EStorageFormat format(XCDR_VALUE, "XCDR", DDS_XCDR_DATA_REPRESENTATION);
    return format;
}

const EStorageFormat &EStorageFormat::XCDR2() {
    static const EStorageFormat format(XCDR2_VALUE, "XCDR2", DDS_XCDR2_DATA_REPRESENTATION);
    return format;
}

const EStorageFormat &EStorageFormat::XCDR_AUTO() {
    static const EStorageFormat format(XCDR_AUTO_VALUE, "XCDR_AUTO", DDS_AUTO_DATA_REPRESENTATION);
    return format;
}

const EStorageFormat &EStorageFormat::JSON_SQLITE() {
    static const EStorageFormat format(JSON_SQLITE_VALUE, "JSON_SQLITE", INVALID_REPRESENTATION);
    return format;
}

const EStorageFormat &EStorageFormat::DESERIALIZED() {
    static const EStorageFormat format(DESERIALIZED_VALUE, "DESERIALIZED", INVALID_REPRESENTATION);
    return format;
}

// The identifier is unsigned, so the XCDR1 range needs no lower bound. One between PL_CDR_LE and
// CDR2_BE, or above PL_CDR2_LE, is in neither range and is refused even by XCDR_AUTO.
bool EStorageFormat::keeps_encapsulation(uint16_t encapsulation_id) const {
    const bool xcdr1 = encapsulation_id <= DDS_ENCAPSULATION_ID_PL_CDR_LE;
    const bool xcdr2 = encapsulation_id >= DDS_ENCAPSULATION_ID_CDR2_BE &&
                       encapsulation_id <= DDS_ENCAPSULATION_ID_PL_CDR2_LE;
    switch (enum_value_) {
    case XCDR_VALUE:
        return xcdr1;
    case XCDR2_VALUE:
        return xcdr2;
    case XCDR_AUTO_VALUE:
        return xcdr1 || xcdr2;
    default:
        return false;
    }
}

// The whole text is compared, so "xcdr2" passes over XCDR and matches the second entry.
// DESERIALIZED is not in the list: its name throws like an unknown one.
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
