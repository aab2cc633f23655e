/*
 * Measures, copies and frees zero-terminated DDS_Wchar strings for C callers; copies come from
 * malloc and go back through DDS_Wstring_free.
 */
#include "xtypes/DdsBasicTypes.h"

#include "CBoundary.hpp"

#include <cstdlib>
#include <cstring>

extern "C" {

DDS_UnsignedLong DDS_Wstring_length(const DDS_Wchar *str) try {
    if (str == nullptr)
        return 0;
    DDS_UnsignedLong n = 0;
    while (str[n] != 0)
        ++n;
    return n;
}
QEL_XTYPES_C_BOUNDARY(0)

DDS_Wchar *DDS_Wstring_dup(const DDS_Wchar *str) try {
    if (str == nullptr)
        return nullptr;
    // The 1 makes room for the terminator, which memcpy copies along: two characters take 3 units.
    size_t n = DDS_Wstring_length(str) + 1;
    auto *s = static_cast<DDS_Wchar *>(std::malloc(n * sizeof(DDS_Wchar)));
    if (s != nullptr)
        std::memcpy(s, str, n * sizeof(DDS_Wchar));
    return s;
}
QEL_XTYPES_C_BOUNDARY(nullptr)

void DDS_Wstring_free(DDS_Wchar *str) try { std::free(str); }
QEL_XTYPES_C_BOUNDARY()

} // extern "C"
