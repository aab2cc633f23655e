// Heap snapshots of a host program, taken on a thread of their own while the object lives.
#ifndef apps_common_HeapSnapshots_hpp
#define apps_common_HeapSnapshots_hpp

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qel::apps {

// Why heap snapshots every `periodMillis` cannot be written into `dir`, in a line for the user;
// empty when they can or none are taken. A host checks it before it starts its service: the loop
// would only log the failure every period while the service runs.
inline std::string heapSnapshotDirProblem(long long periodMillis, const std::string &dir) {
    struct stat status {};
    const char *why = nullptr;
    if (periodMillis <= 0) {
        return "";
    }
    if (::stat(dir.c_str(), &status) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISDIR(status.st_mode)) {
        why = std::strerror(ENOTDIR);
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        why = std::strerror(errno);
    }
    return why != nullptr ? "cannot write heap snapshots into -heapSnapshotDir " + dir + ": " + why
                          : "";
}

// Runs a service's snapshot loop, which returns once its exit flag is set; the flag is set and
// the thread joined on every way out, a failed start included. Nothing runs when not enabled.
class HeapSnapshots {
public:
    using Loop = std::function<void(const volatile unsigned char *exitFlag)>;

    HeapSnapshots(bool enabled, Loop loop) {
        if (enabled) {
            thread_ = std::thread([this, loop = std::move(loop)] { loop(&exit_); });
        }
    }
    ~HeapSnapshots() {
        exit_ = 1;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    HeapSnapshots(const HeapSnapshots &) = delete;
    HeapSnapshots &operator=(const HeapSnapshots &) = delete;

private:
    volatile unsigned char exit_ = 0;
    std::thread thread_;
};

} // namespace qel::apps

#endif // apps_common_HeapSnapshots_hpp
