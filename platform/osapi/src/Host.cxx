/*
 * Answers questions about the host, the current process and its user from system calls, /proc and
 * the environment. Text results pass through one bounded copy that refuses to cut them, and
 * numeric results are returned or written through pointers. The host id is a hash of the machine
 * id file, with the host name as fallback, and is worked out once per process.
 */
#include "osapi/Host.h"

#include "OsapiLog.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// FNV-1a: a stable hash, the same in every process and build.
uint32_t hash32(const std::string &text) {
    // Empty text yields this start value. The multiplication below wraps modulo 2^32, which
    // unsigned arithmetic defines and the hash relies on.
    uint32_t hash = 2166136261u;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Reads at most 127 characters and strips trailing newlines and spaces. A missing, unreadable or
// blank file gives an empty string, which lets the caller try its next source.
std::string readFirstLine(const char *path) {
    std::string line;
    if (FILE *file = std::fopen(path, "r")) {
        char buffer[128];
        if (std::fgets(buffer, sizeof(buffer), file) != nullptr) {
            line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
                line.pop_back();
            }
        }
        std::fclose(file);
    }
    return line;
}

// A text that does not fit leaves out empty and gives 0. A null text, such as an unset environment
// variable, also gives 0 but leaves out untouched.
int copyOut(char *out, int capacity, const char *text) {
    if (out == nullptr || capacity <= 0 || text == nullptr) {
        return 0;
    }
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(capacity)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text, length + 1);
    return 1;
}

} // namespace

extern "C" {

int QELOsapiHost_getHostName(char *out, int capacity) try {
    char name[QEL_OSAPI_HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof(name)) != 0) {
        return 0;
    }
    // gethostname need not terminate a name that it had to cut.
    name[sizeof(name) - 1] = '\0';
    return copyOut(out, capacity, name);
}
QEL_OSAPI_C_BOUNDARY(0)

uint32_t QELOsapiHost_getId(void) try {
    // Initialized by the first call, with other threads waiting for it; a later change of machine
    // id or host name goes unnoticed until the process restarts.
    static const uint32_t id = [] {
        std::string machine = readFirstLine("/etc/machine-id");
        if (machine.empty()) {
            machine = readFirstLine("/var/lib/dbus/machine-id");
        }
        if (!machine.empty()) {
            return hash32(machine);
        }
        char name[QEL_OSAPI_HOST_NAME_MAX + 1] = "";
        QELOsapiHost_getHostName(name, sizeof(name));
        return hash32(name);
    }();
    return id;
}
QEL_OSAPI_C_BOUNDARY(0)

uint64_t QELOsapiProcess_getId(void) try { return static_cast<uint64_t>(getpid()); }
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiProcess_isRunning(uint64_t processId) try {
    const pid_t pid = static_cast<pid_t>(processId);
    // kill treats 0 and negative values as process groups, so they must not get through. The cast
    // back catches ids too large for pid_t: with a 32-bit pid_t, 2^32 + 5 would otherwise ask
    // about process 5.
    if (processId == 0 || static_cast<uint64_t>(pid) != processId || pid < 0) {
        return 0;
    }
    // Signal 0 delivers nothing and only checks that the target exists. EPERM means that it does
    // exist but belongs to someone this process may not signal.
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiProcess_getCpuTimes(QELNtpTime *userTime, QELNtpTime *kernelTime) try {
    struct rusage usage;
    if (userTime == nullptr || kernelTime == nullptr || getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    // rusage counts microseconds, hence the factor 1000; the cast makes the product 64 bits wide.
    QELNtpTime_packFromNanosec(userTime, usage.ru_utime.tv_sec,
                               static_cast<int64_t>(usage.ru_utime.tv_usec) * 1000);
    QELNtpTime_packFromNanosec(kernelTime, usage.ru_stime.tv_sec,
                               static_cast<int64_t>(usage.ru_stime.tv_usec) * 1000);
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiProcess_getMemoryUsage(uint64_t *physicalBytes, uint64_t *totalBytes) try {
    if (physicalBytes == nullptr || totalBytes == nullptr) {
        return 0;
    }
    /* statm gives the virtual size and the resident set, in pages. */
    unsigned long long totalPages = 0;
    unsigned long long residentPages = 0;
    FILE *file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    const int read = std::fscanf(file, "%llu %llu", &totalPages, &residentPages);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Both outputs are written only after this check. With 4096-byte pages, 300 resident pages
    // give 1228800 bytes.
    if (read != 2 || pageSize <= 0) {
        return 0;
    }
    *physicalBytes = residentPages * static_cast<uint64_t>(pageSize);
    *totalBytes = totalPages * static_cast<uint64_t>(pageSize);
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiHost_getUserName(char *out, int capacity) try {
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[1024];
    // Looks up the effective user, not the one who started the process. The entry's strings point
    // into buffer, so the name has to be copied out before returning.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return copyOut(out, capacity, found->pw_name);
    }
    const char *name = std::getenv("USER");
    if (name == nullptr) {
        name = std::getenv("LOGNAME");
    }
    return copyOut(out, capacity, name);
}
QEL_OSAPI_C_BOUNDARY(0)

const char *QELOsapiHost_getTargetName(void) try {
#if defined(__x86_64__)
    return "x64Linux";
#elif defined(__aarch64__)
    return "armv8Linux";
#elif defined(__i386__)
    return "i86Linux";
#else
    return "Linux";
#endif
}
QEL_OSAPI_C_BOUNDARY(nullptr)

} // extern "C"
