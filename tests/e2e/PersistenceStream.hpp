// What the persistence service's fault and crash tests share: a service host with storage in a
// directory of its own, a PERSISTENT stream (StreamPeer) that says what a live reader
// acknowledged, a late joiner that counts what came, and a look at what the writer history has
// committed in its database.
#pragma once

#include "Process.hpp"
#include "StoredRows.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qel::testing {

namespace fs = std::filesystem;

// The number of values a stream that goes on until it is stopped is given.
constexpr int kEndlessStream = 1000000;

// A keep-all group with storage in the working directory, restored at start; `extra` goes into
// <persistent_storage>, `group` into the group.
inline std::string streamConfiguration(int domain, const std::string &extra = "",
                                       const std::string &group = "") {
    return "<dds><persistence_service name=\"stream\"><persistent_storage><filesystem>"
           "<directory>.</directory></filesystem><restore>true</restore>" +
           extra + "</persistent_storage><participant name=\"p\"><domain_id>" +
           std::to_string(domain) +
           "</domain_id><persistence_group name=\"all\" filter=\"*\"><writer_qos><history><kind>"
           "KEEP_ALL_HISTORY_QOS</kind></history></writer_qos>" +
           group + "</persistence_group></participant></persistence_service></dds>\n";
}

// What the late joiner counted.
struct Counted {
    int got = -1, duplicates = -1, bad = -1, disorder = -1;
    // The ranges of values that never came, as printed ("-" for none).
    std::string missing;
    // Whether every value below `acked` came.
    bool hasAllBelow(int acked) const {
        static const std::regex range("([0-9]+)-[0-9]+");
        for (std::sregex_iterator it(missing.begin(), missing.end(), range), end; it != end; ++it) {
            if (std::stoi((*it)[1]) < acked) {
                return false;
            }
        }
        return true;
    }
};

// A service host, its storage directory, the stream's domain and topic.
class StreamFixture {
public:
    explicit StreamFixture(const std::string &name)
        : domain_(reserveDomainId()), topic_("Stream_" + name),
          dir_(fs::temp_directory_path() /
               ("qel_e2e_stream_" + std::to_string(getpid()) + "_" + name)) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~StreamFixture() { fs::remove_all(dir_); }

    int domain() const { return domain_; }
    const fs::path &dir() const { return dir_; }
    std::string configFile(const std::string &text) const {
        const std::string file = (dir_ / "service.xml").string();
        std::ofstream(file) << text;
        return file;
    }

    // A host with a short participant lease, so that the application soon forgets one that was
    // killed, and `cyclone` added to its Cyclone configuration; `wait` for its "running".
    std::unique_ptr<Process> startHost(const std::vector<std::string> &extraArgs = {},
                                       bool wait = true, const std::string &cyclone = "") const {
        return startHostIn(dir_, extraArgs, wait, cyclone);
    }
    // The same with `dir` as the working directory (the storage directory of the shipped
    // configuration files).
    std::unique_ptr<Process> startHostIn(const fs::path &dir,
                                         const std::vector<std::string> &extraArgs = {},
                                         bool wait = true, const std::string &cyclone = "") const {
        std::vector<std::string> args{"-cfgFile", (dir_ / "service.xml").string(), "-cfgName",
                                      "stream"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        const char *uri = std::getenv("CYCLONEDDS_URI");
        auto host = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST, args, dir.string(),
            std::vector<std::string>{std::string("CYCLONEDDS_URI=") + (uri != nullptr ? uri : "") +
                                     ",<Discovery><LeaseDuration>1s</LeaseDuration></Discovery>" +
                                     cyclone});
        if (wait) {
            EXPECT_TRUE(host->waitForOutput("running", 120s)) << host->output();
        }
        return host;
    }

    const std::string &topic() const { return topic_; }

    std::unique_ptr<Process> startPublisher(int total, int batch, int first = 0) const {
        return std::make_unique<Process>(
            QEL_STREAM_PEER,
            std::vector<std::string>{"pub", std::to_string(domain_), topic_, std::to_string(total),
                                     std::to_string(batch), std::to_string(first)});
    }

    // The late joiner's count of values 0..total-1, once at least `least` came (or no more
    // came for a while); it reads in `partition` when one is given.
    Counted count(int total, int least = 1, const std::string &partition = "") const {
        Process late(QEL_STREAM_PEER,
                     {partition.empty() ? "count" : "count-" + partition, std::to_string(domain_),
                      topic_, std::to_string(total), std::to_string(least)});
        EXPECT_EQ(late.waitForExit(120s), 0) << late.output();
        Counted c;
        std::smatch m;
        const std::string out = late.output();
        if (std::regex_search(out, m,
                              std::regex("got=([0-9]+) duplicates=([0-9]+) bad=([0-9]+) "
                                         "disorder=([0-9]+) missing=([^\\n]*)"))) {
            c.got = std::stoi(m[1]);
            c.duplicates = std::stoi(m[2]);
            c.bad = std::stoi(m[3]);
            c.disorder = std::stoi(m[4]);
            c.missing = m[5];
        }
        return c;
    }

    // The files of the storage directory (`dir`, the fixture's by default) whose names hold
    // `marker` (e.g. "WH").
    std::vector<fs::path> files(const std::string &marker, const fs::path &dir = {}) const {
        return storageFiles(dir.empty() ? dir_ : dir, marker);
    }

    // The values the persisted topics' writer histories have committed in the storage directory
    // (`dir`, the fixture's by default), read as another process reads them (what a crash now
    // would keep).
    std::set<int> committedValues(const fs::path &dir = {}) const {
        std::set<int> values;
        for (const fs::path &file : files("PSWH", dir)) {
            forEachStoredRow(
                file, "SELECT data FROM WH_SAMPLE WHERE key_only = 0", [&](sqlite3_stmt *row) {
                    const auto *bytes =
                        static_cast<const unsigned char *>(sqlite3_column_blob(row, 0));
                    const int value = valueOf(bytes, sqlite3_column_bytes(row, 0));
                    if (value >= 0) {
                        values.insert(value);
                    }
                });
        }
        return values;
    }

    // The last "acked <n>" the publisher printed (0 when none).
    static int ackedOf(const Process &publisher) {
        const std::string out = publisher.output();
        static const std::regex acked("acked ([0-9]+)");
        int last = 0;
        for (std::sregex_iterator it(out.begin(), out.end(), acked), end; it != end; ++it) {
            last = std::stoi((*it)[1]);
        }
        return last;
    }

private:
    // The `value` member of a serialized lifecycle::Tagged (key id, key tag, value, text): after
    // the encapsulation header, the delimiter of the XCDR2 form, the id and the tag.
    static int valueOf(const unsigned char *bytes, int size) {
        auto word = [&](int at) {
            return at + 4 <= size ? static_cast<int>(static_cast<unsigned>(bytes[at]) |
                                                     static_cast<unsigned>(bytes[at + 1]) << 8 |
                                                     static_cast<unsigned>(bytes[at + 2]) << 16 |
                                                     static_cast<unsigned>(bytes[at + 3]) << 24)
                                  : -1;
        };
        if (size < 4 || bytes[0] != 0 || (bytes[1] & 1) == 0) {
            return -1; // not little-endian
        }
        const bool delimited = bytes[1] == 0x09 || bytes[1] == 0x0b;
        int at = 4 + (delimited ? 4 : 0) + 4; // past the header, the delimiter, the id
        const int tagLength = word(at);
        if (tagLength < 0) {
            return -1;
        }
        at += 4 + tagLength;
        at = 4 + ((at - 4 + 3) / 4) * 4;
        return word(at);
    }

    int domain_;
    std::string topic_;
    fs::path dir_;
};

} // namespace qel::testing
