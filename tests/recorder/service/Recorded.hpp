// Reading what a recording service stored, while it runs or after it ran.
#pragma once

#include "apputils/SQLiteConnection.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qel::recording::testing {

// The first column of `query` over every user-data file below `dir`, file after file; a file
// without the queried table adds nothing.
inline std::vector<std::string> recorded(const std::string &dir, const std::string &query) {
    std::vector<std::string> values;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".db" || name == "metadata.db" || name == "discovery.db") {
            continue;
        }
        try {
            // For writing, as users' tools open it: a killed recorder's journal is rolled back.
            apputils::SQLiteConnection connection;
            connection.connect(entry.path().string(), false, false);
            for (auto row = connection.begin(query, true, true); !row.at_end(); ++row) {
                values.emplace_back();
                row.get(0, values.back());
            }
        } catch (const std::exception &) {
            // The table is not created yet.
        }
    }
    return values;
}

// Waits until `done` holds for what `query` gives, or a generous deadline passes.
inline bool wait_for_recorded(const std::string &dir, const std::string &query,
                              const std::function<bool(const std::vector<std::string> &)> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(recorded(dir, query))) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace qel::recording::testing
