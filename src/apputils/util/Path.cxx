/*
 * Holds a path as one text in `path_` and keeps it in the form that splitting and joining rely on.
 * The constructor and append() pass through normalize(), while append_extension() leaves the text
 * as it comes. split() is the base of the checks on components, of the file name lookup and of the
 * creation of missing parents. The remaining methods hand the text to the file system, and most of
 * their failures become exceptions; file_size() only logs a warning.
 */
#include "apputils/util/Path.hpp"

#include "apputils/ServiceException.hpp"
#include "apputils/log/ServiceLog.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "osapi/Utility.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace qel::apputils::util {

Path::Path(const std::string &path) : path_(path) {
    normalize();
}

// Backslashes are turned first, so that mixed runs collapse as well: `a\/b\\` becomes `a//b//`,
// then `a/b/`, then `a/b`. "." and ".." stay as they are.
void Path::normalize() {
    for (char &c : path_) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Every run of separators becomes one.
    std::string collapsed;
    collapsed.reserve(path_.size());
    for (char c : path_) {
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') {
            collapsed.push_back(c);
        }
    }
    // The root keeps its separator: it is the only text naming it.
    if (collapsed.size() > 1 && collapsed.back() == '/') {
        collapsed.pop_back();
    }
    path_ = std::move(collapsed);
}

// A leading separator in the fragment does not restart the path: "a" plus "/b" passes through
// "a//b" and ends as "a/b". On an empty path the fragment is taken alone, so there "/b" stays
// absolute. An empty fragment changes nothing, since the added separator is trimmed again.
Path &Path::append(const std::string &fragment) {
    if (!path_.empty()) {
        path_ += '/';
    }
    path_ += fragment;
    normalize();
    return *this;
}

Path &Path::append_extension(const std::string &text) {
    path_ += text;
    return *this;
}

std::vector<std::string> Path::split() const {
    std::vector<std::string> components;
    // Remembers that an empty field came before the first component, which is how a leading
    // separator shows up. The root alone has empty fields only and so gives no components.
    bool after_empty = false;
    std::size_t start = 0;
    // `<=` lets the last field be read when it ends at the end of the text; `start` then becomes
    // size + 1 and the loop stops.
    while (start <= path_.size()) {
        std::size_t end = path_.find('/', start);
        if (end == std::string::npos) {
            end = path_.size();
        }
        const std::string field = path_.substr(start, end - start);
        if (field.empty()) {
            after_empty = true;
        } else {
            components.push_back(after_empty && components.empty() ? "/" + field : field);
            after_empty = false;
        }
        start = end + 1;
    }
    return components;
}

// Reverses split(): "/a" and "b" give "/a/b", because the first component carries the leading
// separator.
Path Path::from_splits(const std::vector<std::string> &components) {
    Path path;
    for (const std::string &component : components) {
        path += component;
    }
    return path;
}

bool Path::climbs() const {
    for (const std::string &component : split()) {
        // split() leaves the separator on the first component of an absolute path, so "/../a"
        // yields "/.." and needs the second comparison.
        if (component == ".." || component == "/..") {
            return true;
        }
    }
    return false;
}

// An empty path is refused too, as it would name the directory itself. The test is on the text
// alone: "a/../b" is refused although it resolves to "b", and links are not followed.
bool Path::stays_below() const {
    return !path_.empty() && path_.front() != '/' && !climbs();
}

std::string Path::absolute() const {
    std::error_code error;
    const std::filesystem::path made = std::filesystem::absolute(path_, error);
    // When the working directory cannot be applied, the path is still tidied and returned as it
    // was given, so that building a message does not throw.
    return (error ? std::filesystem::path(path_) : made).lexically_normal().string();
}

std::string Path::detect_file_name(bool include_extension) const {
    const std::vector<std::string> components = split();
    if (components.empty()) {
        return "";
    }
    const std::string &last = components.back();
    if (include_extension) {
        return last;
    }
    // Only the last dot counts: "data.tar.gz" gives "data.tar".
    const std::size_t dot = last.rfind('.');
    return dot == std::string::npos ? last : last.substr(0, dot);
}

bool Path::exists() const {
    struct stat info {};
    return QELOsapiFile_exists(path_.c_str()) ||
           (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

uint64_t Path::file_size() const {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0) {
        log::log_utility_warning("Failed to get file size for file: ", path_.c_str());
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

Path Path::cwd() {
    char directory[4096];
    if (!QELOsapiUtility_getCurrentDirectory(directory, sizeof directory)) {
        // Saved at once, because later calls may overwrite errno before the exception is built.
        const int error = errno;
        throw ServiceException("cwd", &QEL_LOG_OS_FAILURE_sXs, "getcwd", error,
                               std::strerror(error));
    }
    return Path(directory);
}

void Path::create_directory(const std::string &path) {
    errno = 0;
    // EEXIST is accepted so that a directory made by another process between a check and this call
    // is no error.
    if (mkdir(path.c_str(), 0775) != 0 && errno != EEXIST) {
        throw dds::core::IllegalOperationError("!create directory: " + path + "\n" +
                                               "CreateDirectory() error code: " +
                                               std::to_string(errno) + "\n");
    }
}

void Path::create_directory() const {
    if (exists()) {
        return;
    }
    // Grows one component at a time, since mkdir makes a single level: for "/a/b/c" it tries "/a",
    // "/a/b", then "/a/b/c".
    Path prefix;
    for (const std::string &component : split()) {
        prefix += component;
        if (!prefix.exists()) {
            create_directory(prefix.str());
        }
    }
}

void Path::copy_to(const Path &destination) const {
    // A missing or unreadable source must not pass for a copy: callers report success on it.
    std::ifstream input(path_, std::ios::binary);
    if (!input) {
        throw ServiceException("copy_to", &QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                               ("file '" + path_ + "': cannot open it for reading").c_str());
    }
    std::ofstream output(destination.str(), std::ios::binary | std::ios::trunc);
    if (!output) {
        throw ServiceException("copy_to", &QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                               ("file '" + path_ + "' to '" + destination.str() +
                                "': cannot open the destination for writing")
                                   .c_str());
    }
    // Inserting an empty stream buffer sets the fail bit on the output, so without this test
    // copying an empty file would be reported as an error.
    if (input.peek() != std::ifstream::traits_type::eof()) {
        output << input.rdbuf();
    }
    // Closing flushes what is still buffered, so a late write failure, such as a full disk, is
    // seen by the check below.
    output.close();
    if (input.bad() || !output) {
        throw ServiceException("copy_to", &QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                               ("file '" + path_ + "' to '" + destination.str() +
                                "': read or write error")
                                   .c_str());
    }
}

std::string normalize_path(const std::string &path) {
    char normalized[4096];
    if (!QELOsapiUtility_normalizePath(normalized, sizeof normalized, path.c_str())) {
        throw dds::core::IllegalOperationError("!normalize path " + path + "\n");
    }
    return normalized;
}

} // namespace qel::apputils::util
