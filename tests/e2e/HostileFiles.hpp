// Configuration files a hostile user could hand a host, shared by the hosts' end-to-end tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qel::testing {

// A document of about 110 KB: one entity of 50,000 characters referenced 20,000 times (a
// gigabyte once expanded) in an element placed first in the root element `root` of `document`.
inline std::string entityExpansion(std::string document, const std::string &root) {
    std::string references;
    for (int i = 0; i < 20000; ++i) {
        references += "&big;";
    }
    document.insert(document.find('>', document.find("<" + root)) + 1,
                    "<bomb>" + references + "</bomb>");
    return "<!DOCTYPE " + root + " [<!ENTITY big '" + std::string(50000, 'x') + "'>]>\n" + document;
}

// Configuration files a host must refuse at once, each with the words its message says: a
// device, a FIFO nobody writes to, a directory, a link to itself, and an entity expansion of
// `validDocument` (whose root element is `root`).
struct HostileFile {
    std::string path;
    std::string message;
};

inline std::vector<HostileFile> hostileFiles(const std::filesystem::path &dir,
                                             const std::string &validDocument,
                                             const std::string &root) {
    const std::string fifo = (dir / "fifo.xml").string();
    mkfifo(fifo.c_str(), 0600);
    const std::string directory = (dir / "directory.xml").string();
    std::filesystem::create_directories(directory);
    const std::string loop = (dir / "loop.xml").string();
    std::filesystem::create_symlink(loop, loop);
    const std::string expansion = (dir / "expansion.xml").string();
    std::ofstream(expansion) << entityExpansion(validDocument, root);
    return {
        {"/dev/zero", "/dev/zero:0: is not a regular file"},
        {fifo, fifo + ":0: is not a regular file"},
        {directory, directory + ":0: is a directory, not a file"},
        {loop, loop + ":0: cannot open: Too many levels of symbolic links"},
        {expansion, expansion + ":2: entity references expand beyond the limit"},
    };
}

} // namespace qel::testing
