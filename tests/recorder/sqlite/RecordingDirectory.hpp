// A temporary recording directory with helpers to make and read SQLite files in it.
#pragma once

#include "apputils/SQLiteConnection.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::recording::testing {

class RecordingDirectory {
public:
    RecordingDirectory() {
        char pattern[] = "/tmp/qel_recording_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~RecordingDirectory() { std::filesystem::remove_all(path_); }
    RecordingDirectory(const RecordingDirectory &) = delete;
    RecordingDirectory &operator=(const RecordingDirectory &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    bool exists(const std::string &name) const { return std::filesystem::exists(file(name)); }

    // Runs the statements on the file, creating it when missing.
    void run(const std::string &name, const std::string &statements) const {
        apputils::SQLiteConnection connection;
        connection.connect(file(name), true, false);
        connection.exec(statements);
    }

    // The first column of every row of the query, as text.
    std::vector<std::string> column(const std::string &name, const std::string &query) const {
        apputils::SQLiteConnection connection;
        connection.connect(file(name), false, true);
        std::vector<std::string> values;
        for (auto row = connection.begin(query, true, true); !row.at_end(); ++row) {
            values.emplace_back(row.is_null(0) ? "NULL" : "");
            row.get(0, values.back());
        }
        return values;
    }

private:
    std::string path_;
};

} // namespace qel::recording::testing
