/*
 * Builds an index of the user-data tables in an older recording's SQLite files and answers from it
 * which tables hold a given stream in a given domain. cache_tables must run first: it walks
 * sqlite_master and stores one TableEntry per table name, while get_tables_for_stream only reads
 * that map and appends nothing while it is empty. How samples are stored and where the domain ID
 * is found differ between recorder generations, so cache_tables asks virtual methods of the
 * subclasses, which in turn can hand their SQL to read_domain_id.
 */
#include "recorder/legacy/LegacyTableCache.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/log/RecorderLog.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace qel::recording::legacy {

using Rows = sqlite::SQLiteConnectionSet::SQLiteRowIteratorSet;

namespace {

// Whether the log entry names the table as a whole word: "BigSq$P1$A" holds "Sq$P1$A" without
// naming it. Names end at a blank, the entry's ':' or its '#' fields.
bool names_table(const std::string &entry, const std::string &table_name) {
    // The cast keeps std::isspace defined for bytes above 127, which are negative where char is
    // signed.
    const auto is_boundary = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '#';
    };
    // A hit inside a longer name does not end the search. In "BigSq$P1$A Sq$P1$A" the name
    // "Sq$P1$A" is first found at 3, where the 'g' in front rejects it; the search resumes at 4
    // and accepts the hit at 11, after the blank.
    for (std::size_t at = entry.find(table_name); at != std::string::npos;
         at = entry.find(table_name, at + 1)) {
        const std::size_t end = at + table_name.size();
        if ((at == 0 || is_boundary(entry[at - 1])) &&
            (end == entry.size() || is_boundary(entry[end])))
            return true;
    }
    return false;
}

} // namespace

LegacyTableCache::LegacyTableCache(const config::StorageProperty &storage_property,
                                   LegacyFileSet &file_set)
    : storage_property_(storage_property), legacy_fileset_(file_set) {}

// The first entry wins when a domain name is mapped twice. On false, domain_id is left as it was.
bool LegacyTableCache::mapped_domain_id(const std::string &domain_name, uint32_t &domain_id) const {
    for (const config::DomainMapProperty &entry :
         storage_property_.legacy_storage().domain_mapping()) {
        if (entry.legacy_domain_name() == domain_name) {
            domain_id = entry.participant_domain_id();
            return true;
        }
    }
    return false;
}

void LegacyTableCache::cache_tables() {
    // A single mapping entry switches detection off for the whole recording: domain IDs then come
    // from the mapping alone, and a table whose domain name it lacks is skipped with a warning.
    const bool mapped = !storage_property_.legacy_storage().domain_mapping().empty();
    Rows rows(legacy_fileset_.connection_set().connections());
    legacy_fileset_.connection_set().begin(
        "SELECT tbl_name FROM sqlite_master WHERE type = 'table'", rows, true, true);
    for (; !rows.at_end(); ++rows) {
        std::string table_name;
        rows.get(0, table_name);
        // A name that is already cached is not examined again, so a name returned twice, or a
        // second call, keeps the first entry.
        if (!legacy_fileset_.is_user_data_table(table_name) ||
            cached_tables_.count(table_name) != 0)
            continue;
        const bool is_serialized = detect_is_serialized(table_name);
        const bool raw_format = detect_raw_format(table_name);
        const std::string domain_name = extract_domain_name(table_name);
        const std::string topic_name = extract_topic_name(table_name);
        uint32_t domain_id = 0;
        if (!mapped) {
            // Any std::exception from detection, rows that disagree on the ID included, is
            // replaced by one that points the user to the mapping. It ends the whole call; tables
            // cached before it stay in the map.
            try {
                domain_id = detect_domain_id(topic_name, domain_name, table_name);
            } catch (const std::exception &) {
                const std::string text =
                    "We were unable to detect a valid domain ID for the detected legacy domain "
                    "name ('" +
                    domain_name +
                    "'). The database was probably recorded with field filters that excluded "
                    "the 'Metadata_domain_id' field from being recorded.\nYou can provide this "
                    "information manually by using the <domain_mapping> tag. It allows the "
                    "definition of links between the domain names used by the old Recording "
                    "Service and the <domain_participant> tag entries below, which specify a "
                    "domain ID.\n";
                throw apputils::ServiceException("cache_tables", &QEL_LOG_ANY_s, text.c_str());
            }
        } else if (!mapped_domain_id(domain_name, domain_id)) {
            const std::string text = "No domain ID mapping defined for domain name: [" +
                                     domain_name + "]\nCannot add table [" + table_name +
                                     "] to the collection of discovered user-data tables";
            RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
            continue;
        }
        cached_tables_[table_name] = TableEntry(is_serialized, domain_id, raw_format);
        std::ostringstream detected;
        detected << "Table detected: " << table_name << "\n"
                 << "    is serialized = " << is_serialized << "\n"
                 << "    domain name   = " << domain_name << "\n"
                 << "    domain ID     = " << domain_id << "\n"
                 << "    raw format    = " << raw_format << "\n";
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, detected.str().c_str());
    }
}

bool LegacyTableCache::detect_raw_format(const std::string &table_name) {
    Rows rows(legacy_fileset_.connection_set().connections());
    legacy_fileset_.connection_set().begin(
        "SELECT LogEntry FROM QELLog WHERE LogEntry GLOB 'TABLE_CREATE:*'", rows, true, true);
    for (; !rows.at_end(); ++rows) {
        std::string entry;
        rows.get(0, entry);
        if (!names_table(entry, table_name))
            continue;
        // The first log entry that names the table decides; later ones are not looked at. Without
        // a "#Raw=" field the table counts as not raw. strtol stops at the first character that is
        // no digit, so "#Raw=1#x" gives 1.
        std::size_t raw = entry.find("#Raw=");
        return raw != std::string::npos &&
               std::strtol(entry.c_str() + raw + std::string("#Raw=").size(), nullptr, 10) != 0;
    }
    return false;
}

// The topic ends at the first separator: with '$' as separator, "Sq$P1$A" gives "Sq". Without a
// separator find returns npos and the whole name comes back.
std::string LegacyTableCache::extract_topic_name(const std::string &table_name) const {
    return table_name.substr(0, table_name.find(legacy_fileset_.separator_char()));
}

// The domain name starts after the last separator, so "Sq$P1$A" gives "A". Without a separator,
// npos + 1 wraps to 0 and the whole name comes back.
std::string LegacyTableCache::extract_domain_name(const std::string &table_name) const {
    return table_name.substr(table_name.rfind(legacy_fileset_.separator_char()) + 1);
}

uint32_t LegacyTableCache::read_domain_id(const std::string &statement) {
    Rows rows(legacy_fileset_.connection_set().connections());
    legacy_fileset_.connection_set().begin(statement, rows, true, true);
    // 0 can be a real ID, so this flag, not the value, tells whether there is an earlier row to
    // compare with.
    bool found = false;
    int64_t domain_id = 0;
    for (; !rows.at_end(); ++rows) {
        int64_t value = 0;
        rows.get(0, value);
        if (found && value != domain_id)
            throw apputils::ServiceException("read_domain_id", &QEL_LOG_ANY_FAILURE_s,
                                             "agree on one domain ID in the database tables");
        domain_id = value;
        found = true;
    }
    return static_cast<uint32_t>(domain_id);
}

void LegacyTableCache::get_tables_for_stream(const qel::routing::StreamInfo &stream_info,
                                             int32_t domain_id,
                                             std::vector<std::string> &table_names,
                                             std::vector<storage::EStorageFormat> &storage_formats,
                                             std::vector<bool> &raw_formats) const {
    const std::string stream_name = stream_info.stream_name();
    for (const auto &[table_name, entry] : cached_tables_) {
        // The topic name must match whole: "Sq" is another topic than "Square".
        if (extract_topic_name(table_name) != stream_name)
            continue;
        if (entry.domain_id() != static_cast<uint32_t>(domain_id)) {
            RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, RECORDER_LOG_REPLAY_TABLE_DISCARDED_ssdd,
                             table_name.c_str(), stream_name.c_str(),
                             static_cast<int>(entry.domain_id()), domain_id);
            continue;
        }
        // The three lists grow together, and only once both checks have passed, so the entries
        // added for one table sit at matching positions. LegacyTableCollection takes them as
        // parallel lists.
        table_names.push_back(table_name);
        storage_formats.push_back(entry.is_serialized() ? storage::EStorageFormat::XCDR()
                                                        : storage::EStorageFormat::DESERIALIZED());
        raw_formats.push_back(entry.raw_format());
    }
}

} // namespace qel::recording::legacy
