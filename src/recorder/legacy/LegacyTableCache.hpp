// The user-data tables of a recording made by an older recorder: found once, with how each
// stores its samples and the domain it belongs to, then handed out stream by stream.
#pragma once

#include "qel/routing/RoutingService.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/storage/StorageFormat.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qel::recording::legacy {

class TableEntry {
public:
    TableEntry() = default;
    TableEntry(bool is_serialized, uint32_t domain_id, bool raw_format)
        : is_serialized_(is_serialized), domain_id_(domain_id), raw_format_(raw_format) {}

    bool is_serialized() const { return is_serialized_; }
    void is_serialized(bool value) { is_serialized_ = value; }
    uint32_t domain_id() const { return domain_id_; }
    void domain_id(uint32_t value) { domain_id_ = value; }
    bool raw_format() const { return raw_format_; }
    void raw_format(bool value) { raw_format_ = value; }

private:
    bool is_serialized_ = false;
    uint32_t domain_id_ = 0;
    bool raw_format_ = false;
};

class LegacyTableCache {
public:
    LegacyTableCache(const config::StorageProperty &storage_property, LegacyFileSet &file_set);
    virtual ~LegacyTableCache() = default;
    LegacyTableCache(const LegacyTableCache &) = delete;
    LegacyTableCache &operator=(const LegacyTableCache &) = delete;

    // Finds every user-data table of the recording. Throws qel::apputils::ServiceException when
    // a table's domain cannot be told.
    virtual void cache_tables();
    // Appends the name, storage format and raw flag of every table of the stream in the domain,
    // in ascending name order; tables of the stream in other domains are left out, with a warning.
    void get_tables_for_stream(const qel::routing::StreamInfo &stream_info, int32_t domain_id,
                               std::vector<std::string> &table_names,
                               std::vector<storage::EStorageFormat> &storage_formats,
                               std::vector<bool> &raw_formats) const;

    // A user-data table is named "<topic><separator>…<separator><domain name>".
    std::string extract_domain_name(const std::string &table_name) const;
    std::string extract_topic_name(const std::string &table_name) const;
    bool detect_raw_format(const std::string &table_name);

protected:
    virtual bool detect_is_serialized(const std::string &table_name) = 0;
    virtual uint32_t detect_domain_id(const std::string &topic_name, const std::string &domain_name,
                                      const std::string &table_name) = 0;
    // The one domain ID every row of `statement` carries; 0 without rows. Rows that disagree
    // are refused.
    uint32_t read_domain_id(const std::string &statement);

    config::StorageProperty storage_property_;
    LegacyFileSet &legacy_fileset_;
    std::map<std::string, TableEntry> cached_tables_;

private:
    // The domain ID of the mapping entry for `domain_name`; false when it has none.
    bool mapped_domain_id(const std::string &domain_name, uint32_t &domain_id) const;
};

// Tables of 4.x and 5.0.x recorders.
class LegacyTableCache500 : public LegacyTableCache {
public:
    using LegacyTableCache::LegacyTableCache;

protected:
    bool detect_is_serialized(const std::string &table_name) override;
    uint32_t detect_domain_id(const std::string &topic_name, const std::string &domain_name,
                              const std::string &table_name) override;
};

// Tables of 5.1 and later 5.x recorders.
class LegacyTableCache51Plus : public LegacyTableCache {
public:
    using LegacyTableCache::LegacyTableCache;

protected:
    bool detect_is_serialized(const std::string &table_name) override;
    uint32_t detect_domain_id(const std::string &topic_name, const std::string &domain_name,
                              const std::string &table_name) override;
};

} // namespace qel::recording::legacy
