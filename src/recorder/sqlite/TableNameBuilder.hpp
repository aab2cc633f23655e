// The table name of a recorded stream.
#pragma once

#include "apputils/util/VersionableComponent.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qel::recording::sqlite {

// "<stream name>@<domain id>". The name is stored as it is; statements quote it.
class TableNameBuilder {
public:
    static constexpr char SEPARATOR = '@';
    static apputils::util::ComponentVersion VERSION() { return {1, 0}; }

    virtual ~TableNameBuilder() = default;
    virtual std::string build(const std::string &stream_name, int32_t domain_id) const;
};

// The discovery tables are named after their topics.
class DiscoveryTableNameBuilder : public TableNameBuilder {
public:
    std::string build(const std::string &stream_name, int32_t domain_id) const override;
};

class TableNameBuilderFactory : public apputils::util::DefaultVersionableComponent {
public:
    static apputils::util::ComponentVersion CURRENT_VERSION() { return TableNameBuilder::VERSION(); }

    // Names of the current version, for writing.
    TableNameBuilderFactory();
    // Names of a stored version, for reading; a newer one is refused.
    explicit TableNameBuilderFactory(const apputils::util::ComponentVersion &working_version);

    std::shared_ptr<TableNameBuilder> create() const;
    std::shared_ptr<TableNameBuilder> create(const apputils::util::ComponentVersion &version) const;
    std::shared_ptr<TableNameBuilder> create_discovery() const;
    std::shared_ptr<TableNameBuilder>
    create_discovery(const apputils::util::ComponentVersion &version) const;

private:
    apputils::util::ComponentVersion working_version_;
};

} // namespace qel::recording::sqlite
