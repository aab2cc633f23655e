// The log of an older recording as its reader meets it: the input's first line is the text of
// the segment's configuration entry after "CONFIG:", every further line a "TABLE_CREATE:" entry.
// The segment is written to a file of its own and opened as the replay opens it; refusals are
// expected, faults are not.
#include "FuzzTarget.hpp"

#include "RecordingDirectory.hpp"
#include "apputils/SQLiteConnection.hpp"
#include "recorder/legacy/LegacyTableCache.hpp"

#include <exception>
#include <sstream>
#include <string>

namespace {

using qel::recording::config::LegacyStorageProperty;
using qel::recording::config::StorageProperty;

void insert_entry(qel::apputils::SQLiteConnection &segment, const std::string &entry) {
    auto row = segment.begin("INSERT INTO QELLog VALUES (?, 1)", false, true);
    row.bind(1, entry);
    ++row;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream lines(std::string(reinterpret_cast<const char *>(data), size));
    std::string config;
    std::getline(lines, config);
    qel::recording::testing::RecordingDirectory directory;
    const std::string path = directory.file("rec_1_0");
    try {
        {
            directory.run("rec_1_0",
                          "CREATE TABLE QELLog (LogEntry TEXT, Timestamp INTEGER);"
                          "CREATE TABLE QELVersion (product TEXT, major INTEGER, minor INTEGER, "
                          "release INTEGER);"
                          "INSERT INTO QELVersion VALUES ('RECORDING SERVICE', 5, 3, 0);"
                          "INSERT INTO QELLog VALUES ('STATUS: CREATED', 1);"
                          "CREATE TABLE [Sq$P1$A] (qel_serialized_sample BLOB, "
                          "Metadata_domain_id INTEGER);"
                          "CREATE TABLE [BigSq$P1$A] (x INTEGER, Metadata_domain_id INTEGER);");
            qel::apputils::SQLiteConnection segment;
            segment.connect(path, false, false);
            insert_entry(segment, "CONFIG:" + config);
            for (std::string entry; std::getline(lines, entry);)
                insert_entry(segment, "TABLE_CREATE:" + entry);
        }
        const StorageProperty storage =
            StorageProperty().legacy_storage(LegacyStorageProperty().file_path(path));
        qel::recording::legacy::LegacyFileSet files(storage.legacy_storage());
        qel::recording::legacy::LegacyTableCache51Plus cache(storage, files);
        cache.cache_tables();
        std::vector<std::string> names;
        std::vector<qel::recording::storage::EStorageFormat> formats;
        std::vector<bool> raw;
        cache.get_tables_for_stream(qel::routing::StreamInfo("Sq", "T"), 0, names, formats, raw);
    } catch (const std::exception &) {
        // A log the reader cannot use is refused.
    }
    return 0;
}

std::vector<FuzzInput> fuzz_seeds() {
    const char *const logs[] = {
        (" file set:$, SetNumber=1, StartSegment=0, MaxSegments=5\n Sq$P1$A #Raw=0\n"
         " BigSq$P1$A #Raw=1"),
        " file set:$, SetNumber=1, StartSegment=0, MaxSegments=2000000000\n BigSq$P1$A #Raw=1",
        " file set:#, SetNumber=1, StartSegment=0, MaxSegments=1\n Sq#P1#A #Raw=x",
    };
    std::vector<FuzzInput> seeds;
    for (const char *log : logs)
        seeds.emplace_back(log, log + std::char_traits<char>::length(log));
    return seeds;
}
