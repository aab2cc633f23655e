/*
 * Derives 16-byte GUIDs from names by hashing, with no stored state. An application GUID is the
 * hash of the name's bytes; a resource GUID hashes the application GUID followed by the resource
 * identifier, so equal identifiers under different applications give different input.
 */
#include "apputils/MonitoringSupport.h"

#include "AppUtilsLog.hpp"

#include <cstddef>
#include <cstring>

namespace {

/* 128-bit FNV-1a: stable across processes, builds and hosts. */
using Hash = unsigned __int128;

// Both constants shape every GUID, so changing either one breaks the match with GUIDs computed by
// other processes.
constexpr Hash kOffsetBasis =
    (static_cast<Hash>(0x6c62272e07bb0142ULL) << 64) | static_cast<Hash>(0x62b821756295c58dULL);
constexpr Hash kPrime = (static_cast<Hash>(1) << 88) | static_cast<Hash>(0x13bu);

// Takes the running hash as input, so several pieces can be chained as if they were one string of
// bytes. The product wraps modulo 2^128, which unsigned arithmetic defines.
Hash addBytes(Hash hash, const unsigned char *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= kPrime;
    }
    return hash;
}

// Fills from the end, so guid[0] gets the most significant byte whatever the byte order of the
// host.
void store(unsigned char guid[APPUTILS_MONITORING_GUID_LENGTH], Hash hash) {
    for (int i = APPUTILS_MONITORING_GUID_LENGTH - 1; i >= 0; --i) {
        guid[i] = static_cast<unsigned char>(hash & 0xFFu);
        hash >>= 8;
    }
}

} // namespace

extern "C" {

int APPUTILSMonitoringSupport_compute_application_guid(
    unsigned char guid[APPUTILS_MONITORING_GUID_LENGTH], const char *applicationName) try {
    if (guid == nullptr || applicationName == nullptr) {
        return 0;
    }
    store(guid, addBytes(kOffsetBasis, reinterpret_cast<const unsigned char *>(applicationName),
                         std::strlen(applicationName)));
    return 1;
}
QEL_APPUTILS_C_BOUNDARY(0)

int APPUTILSMonitoringSupport_compute_resource_guid(
    unsigned char guid[APPUTILS_MONITORING_GUID_LENGTH],
    const unsigned char applicationGuid[APPUTILS_MONITORING_GUID_LENGTH],
    const char *resourceId) try {
    if (guid == nullptr || applicationGuid == nullptr || resourceId == nullptr) {
        return 0;
    }
    Hash hash = addBytes(kOffsetBasis, applicationGuid, APPUTILS_MONITORING_GUID_LENGTH);
    hash = addBytes(hash, reinterpret_cast<const unsigned char *>(resourceId),
                    std::strlen(resourceId));
    // The application GUID has been read in full by now, so guid may be the same array.
    store(guid, hash);
    return 1;
}
QEL_APPUTILS_C_BOUNDARY(0)

} /* extern "C" */
