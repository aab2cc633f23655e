/*
 * Answers the two questions that depend on the recorder generation: whether a table holds
 * serialized samples, and which domain ID it belongs to. The first is told by the presence of one
 * column, named differently in each generation. For the second, a SELECT is put together here and
 * run by read_domain_id of the base class, which refuses rows that disagree.
 */
#include "apputils/SQLiteConnection.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/legacy/LegacyTableCache.hpp"

namespace qel::recording::legacy {

using apputils::sql_identifier;
using apputils::sql_string_literal;

bool LegacyTableCache500::detect_is_serialized(const std::string &table_name) {
    return legacy_fileset_.check_column_exists(table_name, "serialized_sample");
}

uint32_t LegacyTableCache500::detect_domain_id(const std::string &topic_name,
                                               const std::string &domain_name,
                                               const std::string &) {
    // Both conditions are needed: one topic may be published in several domains, and their rows
    // would carry different IDs.
    return read_domain_id("SELECT domain_id FROM DCPSPublication WHERE topic_name = " +
                          sql_string_literal(topic_name) +
                          " AND domain = " + sql_string_literal(domain_name));
}

bool LegacyTableCache51Plus::detect_is_serialized(const std::string &table_name) {
    return legacy_fileset_.check_column_exists(table_name, "qel_serialized_sample");
}

uint32_t LegacyTableCache51Plus::detect_domain_id(const std::string &topic_name,
                                                  const std::string &domain_name,
                                                  const std::string &table_name) {
    const LegacyFileSet &files = legacy_fileset_;
    // Sources go from the most specific to the least: the table's own column, publications of this
    // topic and domain, then participants of the domain. Columns are checked first because SQLite
    // rejects a statement that names an unknown one.
    if (files.check_column_exists(table_name, "Metadata_domain_id"))
        return read_domain_id("SELECT Metadata_domain_id FROM " + sql_identifier(table_name) +
                              " LIMIT 1");
    if (files.check_column_exists("DCPSPublication", "Metadata_domain_id") &&
        files.check_column_exists("DCPSPublication", "Metadata_domain_name") &&
        files.check_column_exists("DCPSPublication", "PublicationData_topic_name"))
        return read_domain_id(
            "SELECT Metadata_domain_id FROM DCPSPublication WHERE PublicationData_topic_name = " +
            sql_string_literal(topic_name) +
            " AND Metadata_domain_name = " + sql_string_literal(domain_name));
    if (files.check_column_exists("DCPSParticipant", "Metadata_domain_id") &&
        files.check_column_exists("DCPSParticipant", "Metadata_domain_name"))
        return read_domain_id(
            "SELECT Metadata_domain_id FROM DCPSParticipant WHERE Metadata_domain_name = " +
            sql_string_literal(domain_name));
    const std::string text = "find domain ID information in the database tables.\n"
                             "    Domain name = " +
                             domain_name + "\n    Topic name = " + topic_name + "\n";
    // cache_tables catches this and throws its own message about the domain mapping instead.
    throw apputils::ServiceException("detect_domain_id", &QEL_LOG_ANY_FAILURE_s, text.c_str());
}

} // namespace qel::recording::legacy
