// The base-32 text that names the database files of a GUID.
#include "odbc/RtpsGuid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const MIGRtpsGuid guid = {{a, b, c, d}};
    char out[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&guid, out);
    return out;
}

TEST(RtpsGuid, Base32TextIsTheBitsMostSignificantFirst) {
    EXPECT_EQ(text(0, 0, 0, 0), std::string(26, '0'));
    // Twenty-six digits of five bits could hold 130 bits, but a GUID has 128, so the leading digit
    // carries three. All ones therefore start with 7 (binary 111), and the top bit alone gives 4
    // (binary 100).
    EXPECT_EQ(text(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu),
              "7" + std::string(25, 'v'));
    EXPECT_EQ(text(0, 0, 0, 1), std::string(25, '0') + "1");
    EXPECT_EQ(text(0, 0, 0, 32), std::string(24, '0') + "10");
    EXPECT_EQ(text(0x80000000u, 0, 0, 0), "4" + std::string(25, '0'));
}

} // namespace
