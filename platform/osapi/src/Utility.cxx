/*
 * Wraps system and C library calls for paths, files, environment values, bounded strings, number
 * parsing, random numbers and saturating addition. Capacities count the terminator, and a text
 * that does not fit is refused as a whole, not cut. Number parsers accept a text only when all of
 * it converts, and they leave the caller's value untouched on failure. The functions keep no state
 * in common; the random generator belongs to each thread.
 */
#include "osapi/Utility.h"

#include "OsapiLog.hpp"

#include "log/Log.h"
#include "osapi/Messages.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies text into out when it fits; otherwise leaves out empty.
int copyOut(char *out, int capacity, const std::string &text) {
    if (out == nullptr || capacity <= 0) {
        return 0;
    }
    // A text as long as the capacity is refused, as its terminator would have no room.
    if (text.size() >= static_cast<size_t>(capacity)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

// The checks shared by the whole-text conversions: something to convert, no leading blank
// (strto* would skip it), every character consumed.
bool startsConvertible(const char *text) {
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
    // have.
    return text != nullptr && text[0] != '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
}

} // namespace

extern "C" {

int QELOsapiUtility_getSelfDirectoryPath(char *out, int capacity) try {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink adds no terminator and cuts silently, so a result that fills the space offered may
    // be incomplete and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size() - 1) {
        return 0;
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return 0;
    }
    // Drops the program's name and the slash before it, but keeps the slash of the root:
    // "/opt/app/prog" gives "/opt/app" and "/prog" gives "/".
    path.resize(slash == 0 ? 1 : slash);
    return copyOut(out, capacity, path);
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_getCurrentDirectory(char *out, int capacity) try {
    if (out == nullptr || capacity <= 0) {
        return 0;
    }
    // getcwd itself fails when the path and its terminator do not fit.
    return getcwd(out, static_cast<size_t>(capacity)) != nullptr ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_normalizePath(char *out, int capacity, const char *path) try {
    if (path == nullptr || path[0] == '\0') {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s,
                         path == nullptr ? "(null)" : path);
        return 0;
    }
    // Works on the text alone and never asks the file system, so symbolic links are not followed:
    // "a/./b//../c" becomes "a/c" even if b is a link to somewhere else.
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    const char *cursor = path;
    while (*cursor != '\0') {
        const char *end = std::strchr(cursor, '/');
        if (end == nullptr) {
            end = cursor + std::strlen(cursor);
        }
        const std::string part(cursor, static_cast<size_t>(end - cursor));
        if (part == "..") {
            // A ".." already kept cannot be cancelled by the next one: "../../x" stays as it is,
            // while "/../x" becomes "/x".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part); // above the start of a relative path
            }                          // the root is its own parent
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // Steps over the slash, or stays on the terminator to end the loop.
        cursor = *end == '/' ? end + 1 : end;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += parts[i];
    }
    // A relative path that cancels out, such as "a/..", names the current directory.
    if (result.empty()) {
        result.push_back('.');
    }
    if (!copyOut(out, capacity, result)) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, path);
        return 0;
    }
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiFile_exists(const char *path) try {
    struct stat info;
    // stat follows symbolic links, so a link to nothing does not exist here. Anything but a
    // directory counts, devices and pipes included.
    return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode) ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiFile_remove(const char *path) try {
    if (path == nullptr) {
        // unlink sets errno on failure; setting it here too lets callers read a reason in either
        // case.
        errno = EINVAL;
        return 0;
    }
    return unlink(path) == 0 ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

char *QELOsapi_envVarOrFileGet(char *out, int capacity, const char *name, int isFile) try {
    if (out == nullptr || capacity <= 0 || name == nullptr) {
        return nullptr;
    }
    if (!isFile) {
        const char *value = std::getenv(name);
        // An unset variable fails without a log entry, unlike one whose value is too long.
        if (value == nullptr) {
            return nullptr;
        }
        if (!copyOut(out, capacity, value)) {
            QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                             QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, name);
            return nullptr;
        }
        return out;
    }
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    // One byte more than fits tells a value that is too long.
    const size_t length = std::fread(out, 1, static_cast<size_t>(capacity), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // With a capacity of 8, reading 7 bytes leaves room for the terminator, while 8 bytes mean the
    // content does not fit.
    if (failed || length >= static_cast<size_t>(capacity)) {
        if (!failed) {
            QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                             QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, name);
        }
        out[0] = '\0';
        return nullptr;
    }
    // The content is kept as read, including a newline at its end.
    out[length] = '\0';
    return out;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

const char *QELOsapi_envVarGet(const char *name) try {
    // The result points into the process environment: the caller must not free it, and a later
    // change of the variable may invalidate it.
    return name == nullptr ? nullptr : std::getenv(name);
}
QEL_OSAPI_C_BOUNDARY(nullptr)

int QELOsapiUtility_strcpy(char *out, int capacity, const char *source) try {
    if (out == nullptr || capacity <= 0) {
        return 0;
    }
    const size_t length = source == nullptr ? 0 : std::strlen(source);
    // A null source fails like one that is too long, and both leave out as an empty string.
    if (source == nullptr || length >= static_cast<size_t>(capacity)) {
        out[0] = '\0';
        return 0;
    }
    // memmove permits overlap, so source may point into out.
    std::memmove(out, source, length + 1);
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_strcat(char *out, int capacity, const char *source) try {
    if (out == nullptr || capacity <= 0 || source == nullptr) {
        return 0;
    }
    // Bounded by the capacity, so an unterminated out is not read past its end.
    const size_t used = strnlen(out, static_cast<size_t>(capacity));
    if (used == static_cast<size_t>(capacity)) {
        return 0; // out itself is not terminated within its capacity
    }
    const size_t length = std::strlen(source);
    // With a capacity of 8 and 5 characters used, at most 2 more fit beside the terminator. On
    // failure the text already in out stays whole.
    if (length >= static_cast<size_t>(capacity) - used) {
        return 0;
    }
    std::memcpy(out + used, source, length + 1);
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_snprintf(char *out, int capacity, const char *format, ...) try {
    if (out == nullptr || capacity <= 0 || format == nullptr) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out, static_cast<size_t>(capacity), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a value of capacity or more
    // means it was cut; the cut text is then discarded.
    if (length < 0 || length >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_strtol(const char *text, long *value) try {
    if (!startsConvertible(text) || value == nullptr) {
        return 0;
    }
    char *end = nullptr;
    // strtol sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const long result = std::strtol(text, &end, 10);
    // end stands on the first character not converted. "12a" stops at the 'a' and "abc" at its
    // start, so both are refused.
    if (errno != 0 || *end != '\0') {
        return 0;
    }
    *value = result;
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_strtoll(const char *text, long long *value) try {
    if (!startsConvertible(text) || value == nullptr) {
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    const long long result = std::strtoll(text, &end, 10);
    // Same rule as in QELOsapiUtility_strtol: a range error or any leftover character refuses the
    // text.
    if (errno != 0 || *end != '\0') {
        return 0;
    }
    *value = result;
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_strtod(const char *text, double *value) try {
    if (!startsConvertible(text) || value == nullptr) {
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    const double result = std::strtod(text, &end);
    if (errno == ERANGE && result != 0.0) {
        return 0; // overflow; an underflow to a tiny or zero value is still that number
    }
    // strtod also accepts words such as "inf" and "nan"; those are refused here.
    if (*end != '\0' || !std::isfinite(result)) {
        return 0;
    }
    *value = result;
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiUtility_strtoptr(const char *text, void **value) try {
    if (!startsConvertible(text) || value == nullptr) {
        return 0;
    }
    // glibc prints a null pointer as "(nil)" for %p, so a printed pointer can be read back.
    if (std::strcmp(text, "(nil)") == 0) {
        *value = nullptr;
        return 1;
    }
    // strtoull accepts a sign and would turn "-1" into the largest value.
    if (text[0] == '-' || text[0] == '+') {
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    // In base 16 the "0x" prefix is optional: "0x1f" and "1f" both give 31.
    const unsigned long long result = std::strtoull(text, &end, 16);
    if (errno != 0 || *end != '\0' || result > UINTPTR_MAX) {
        return 0;
    }
    *value = reinterpret_cast<void *>(static_cast<uintptr_t>(result));
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

struct tm *QELOsapiUtility_localtime(const time_t *time, struct tm *result) try {
    if (time == nullptr || result == nullptr) {
        return nullptr;
    }
    // The reentrant form fills the caller's result, so threads do not share a static buffer.
    return localtime_r(time, result);
}
QEL_OSAPI_C_BOUNDARY(nullptr)

int QELOsapiUtility_randRange(int low, int high) try {
    // Seeded once per thread, on its first call; with no shared generator no lock is needed.
    thread_local std::mt19937 generator{std::random_device{}()};
    // The distribution requires low <= high, so reversed bounds are swapped.
    if (low > high) {
        std::swap(low, high);
    }
    // Both bounds can be returned: 1 and 3 give 1, 2 or 3.
    return std::uniform_int_distribution<int>(low, high)(generator);
}
QEL_OSAPI_C_BOUNDARY(low)

int32_t QELOsapiUtility_int32PlusN(int32_t value, int32_t n) try {
    int32_t sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of n tells which
    // limit was passed: INT32_MAX - 1 plus 5 gives INT32_MAX.
    if (__builtin_add_overflow(value, n, &sum)) {
        return n > 0 ? INT32_MAX : INT32_MIN;
    }
    return sum;
}
QEL_OSAPI_C_BOUNDARY(0)

} // extern "C"
