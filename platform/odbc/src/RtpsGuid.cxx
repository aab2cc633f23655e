/*
 * Writes a 128-bit GUID as fixed-width, terminated base-32 text, joining its four words with the
 * first as the most significant.
 */
#include "odbc/RtpsGuid.h"

#include "OdbcLog.hpp"

extern "C" {

void MIGRtpsGuid_toBase32(const MIGRtpsGuid *guid, char out[MIG_RTPS_GUID_BASE32_SIZE]) try {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    const unsigned __int128 bits = (static_cast<unsigned __int128>(guid->value[0]) << 96) |
                                   (static_cast<unsigned __int128>(guid->value[1]) << 64) |
                                   (static_cast<unsigned __int128>(guid->value[2]) << 32) |
                                   guid->value[3];
    /* 128 bits in 26 digits: the first digit holds the top 3 bits. */
    for (int i = 0; i < MIG_RTPS_GUID_BASE32_SIZE - 1; ++i) {
        // The shift falls by 5 per digit, from 125 for the first to 0 for the last, so leading
        // zeros are kept.
        const int shift = 5 * (MIG_RTPS_GUID_BASE32_SIZE - 2 - i);
        out[i] = kDigits[static_cast<unsigned>(bits >> shift) & 0x1Fu];
    }
    out[MIG_RTPS_GUID_BASE32_SIZE - 1] = '\0';
}
QEL_ODBC_C_BOUNDARY()

} // extern "C"
