#include "TestDomain.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qel::testing {

namespace {

constexpr int kFirstDomainId = 1; // 0 is left to people running things by hand
constexpr int kLastDomainId = 232;

std::filesystem::path lockDirectory() {
    const char *tmp = std::getenv("TMPDIR");
    std::filesystem::path dir =
        std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "qel-test-domains";
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

int reserveDomainId() {
    // One lock file per id; the kernel releases the lock when the process ends, however it ends,
    // so a crashed test never leaks an id.
    const std::filesystem::path dir = lockDirectory();
    const int start =
        kFirstDomainId + static_cast<int>(getpid() % (kLastDomainId - kFirstDomainId + 1));
    for (int i = 0; i <= kLastDomainId - kFirstDomainId; ++i) {
        const int id =
            kFirstDomainId + (start - kFirstDomainId + i) % (kLastDomainId - kFirstDomainId + 1);
        const std::string path = (dir / ("domain-" + std::to_string(id) + ".lock")).string();
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return id; // fd stays open for the life of the process
        }
        close(fd);
    }
    throw std::runtime_error("no free DDS domain id for this test");
}

} // namespace qel::testing
