#include "router/remoteConfig/RequestFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "router/remoteConfig/RemoteConfigLog.h"
#include "router/remoteConfig/RemoteService.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_COMMAND_HANDLER;

// Opens a file a request names, when it may be read: only a regular file within the size limit,
// since a device, a FIFO or a huge file would hold the administration thread or exhaust memory.
// Opened without blocking, which a FIFO without writer would do. -1 when refused.
int openRequestFile(const char *fileName, off_t *size) {
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status = {};
    char what[600];
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        std::snprintf(what, sizeof(what), "file %s is not a regular file", fileName);
    } else if (status.st_size > ROUTER_REMOTE_SERVICE_FILE_SIZE_MAX) {
        std::snprintf(what, sizeof(what), "file %s is larger than the limit of %d bytes", fileName,
                      ROUTER_REMOTE_SERVICE_FILE_SIZE_MAX);
    } else {
        *size = status.st_size;
        return fd;
    }
    ::close(fd);
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, what);
    return -1;
}

} // namespace

namespace qel::router {

// A configuration file a request names may be read; a name that is no file (missing, or a group
// of URLs) is left for the loader to report.
bool mayReadRequestFile(const char *fileName) {
    struct stat status = {};
    if (::stat(fileName, &status) != 0) {
        return true;
    }
    off_t size = 0;
    const int fd = openRequestFile(fileName, &size);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool readRequestFile(const char *fileName, std::string &text) {
    off_t size = 0;
    const int fd = openRequestFile(fileName, &size);
    if (fd < 0) {
        return false;
    }
    // One byte more than the file had: a file that grew since is refused, not read on.
    text.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > static_cast<size_t>(size)) {
        return false;
    }
    text.resize(got);
    return true;
}

} // namespace qel::router
