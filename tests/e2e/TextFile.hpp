// A whole text file read, for tests that change a shipped configuration before running it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qel::testing {

// The file's text; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace qel::testing
