// File paths of the recording side, always with '/' separators, single separators and no
// trailing separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::apputils::util {

class Path {
public:
    Path() = default;
    Path(const std::string &path); // implicit: paths are written as texts everywhere

    operator const std::string &() const { return path_; }
    operator const char *() const { return path_.c_str(); }
    const char *c_str() const { return path_.c_str(); }
    const std::string &str() const { return path_; }
    bool empty() const { return path_.empty(); }

    // Adds a separator (unless the path is empty) and the fragment.
    Path &append(const std::string &fragment);
    Path &operator+=(const std::string &fragment) { return append(fragment); }
    // Adds the text as it is: no separator, no normalisation.
    Path &append_extension(const std::string &text);

    int compare(const Path &other) const { return path_.compare(other.path_); }
    // The components; the first one after a leading separator keeps it ("/a/b" gives "/a", "b").
    std::vector<std::string> split() const;
    static Path from_splits(const std::vector<std::string> &components);
    // Whether the path, appended to a directory, stays below it: relative and without "..".
    bool stays_below() const;
    // Whether a component is "..".
    bool climbs() const;
    // The path made absolute (against the working directory) and without "." or "..", for
    // messages that say where a file goes.
    std::string absolute() const;
    // The last component, without its extension unless asked.
    std::string detect_file_name(bool include_extension) const;

    bool exists() const;
    // Size in bytes; 0 (with a warning) when it cannot be read.
    uint64_t file_size() const;
    static Path cwd();
    // Creates one directory; an existing one is fine.
    static void create_directory(const std::string &path);
    // Creates the directory and every missing parent.
    void create_directory() const;
    // Copies the file to `destination`; a missing source or a failed copy throws.
    void copy_to(const Path &destination) const;

private:
    void normalize();

    std::string path_;
};

// The path with "." and ".." resolved by the OS layer; IllegalOperationError when it cannot be.
std::string normalize_path(const std::string &path);

} // namespace qel::apputils::util
