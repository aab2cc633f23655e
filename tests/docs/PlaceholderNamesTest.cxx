// No text of the project, in its code, tests, examples, shipped files or guides, calls a program
// by a made-up name: users read the routing service, the recording service or the host's name.
// The names are searched for without regard to case, in every file of the source tree but this
// one and the build trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lower case, written in halves so that this file does not hold them whole.
const std::vector<std::string> &placeholders() {
    static const std::vector<std::string> names = {
        std::string("vuzo") + "vud",
        std::string("edaz") + "iva",
        std::string("revevezeze") + "zezidazuv",
    };
    return names;
}

std::string lowerCaseText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string lower = text.str();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// "<file>:<line>: <name>" for each placeholder found in the file.
std::vector<std::string> findings(const fs::path &root, const fs::path &file) {
    std::vector<std::string> found;
    std::istringstream lines(lowerCaseText(file));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        for (const std::string &name : placeholders()) {
            if (line.find(name) != std::string::npos) {
                found.push_back(fs::relative(file, root).string() + ":" + std::to_string(number) +
                                ": " + name);
            }
        }
    }
    return found;
}

TEST(PlaceholderNames, NoTextOfTheTreeNamesAMadeUpProgram) {
    const fs::path root = QEL_SOURCE_DIR;
    const fs::path self = fs::canonical(__FILE__);
    std::vector<std::string> found;
    size_t files = 0;
    for (auto entry = fs::recursive_directory_iterator(root);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (entry->is_directory() && (name == ".git" || name.rfind("build", 0) == 0)) {
            entry.disable_recursion_pending();
            continue;
        }
        if (!entry->is_regular_file() || fs::canonical(entry->path()) == self) {
            continue;
        }
        ++files;
        const std::vector<std::string> more = findings(root, entry->path());
        found.insert(found.end(), more.begin(), more.end());
    }
    EXPECT_GT(files, 100u) << "the source tree was not found at " << root;
    std::string text;
    for (const std::string &line : found) {
        text += line + "\n";
    }
    EXPECT_TRUE(found.empty()) << text;
}

} // namespace
