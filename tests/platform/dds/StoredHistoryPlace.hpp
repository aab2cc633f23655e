// Where the tests of stored writer histories keep them: a new directory, removed with what it
// holds, and the ODBC driver table a stored history writes through.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "odbc/OdbcDriver.h"

namespace qel::dds::testing {

struct StoredHistoryPlace {
    char dir[32] = "/tmp/stored_history_XXXXXX";
    DLDRIVEROdbc driver = {};
    char driverPtr[32] = {}; // the driver table's address as text, as the QoS property takes it
    bool ok = false;

    StoredHistoryPlace() {
        if (mkdtemp(dir) == nullptr) {
            dir[0] = '\0';
            return;
        }
        ok = DLDRIVEROdbc_load(&driver) == 1;
        std::snprintf(driverPtr, sizeof driverPtr, "%p", static_cast<void *>(&driver));
    }
    ~StoredHistoryPlace() {
        if (dir[0] != '\0')
            std::filesystem::remove_all(dir);
    }
    StoredHistoryPlace(const StoredHistoryPlace &) = delete;
    StoredHistoryPlace &operator=(const StoredHistoryPlace &) = delete;

    std::string path(const std::string &file) const { return std::string(dir) + "/" + file; }
    // The connection string of the database `file` in the directory.
    std::string dsn(const std::string &file) const { return "Database=" + path(file); }
};

} // namespace qel::dds::testing
