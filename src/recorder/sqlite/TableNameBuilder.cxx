/*
 * Builds the table names of recorded streams and hands out the builders through a factory. The
 * factory checks a version before it creates a builder, but the version does not choose between
 * builders: that depends on which create method is called.
 */
#include "recorder/sqlite/TableNameBuilder.hpp"

namespace qel::recording::sqlite {

// Stream "Square" in domain 5 gives "Square@5".
std::string TableNameBuilder::build(const std::string &stream_name, int32_t domain_id) const {
    return stream_name + SEPARATOR + std::to_string(domain_id);
}

// The domain is ignored, so one name in two domains gives the same table.
std::string DiscoveryTableNameBuilder::build(const std::string &stream_name, int32_t) const {
    return stream_name;
}

TableNameBuilderFactory::TableNameBuilderFactory()
    : VersionableComponent("Table Name Builder component", CURRENT_VERSION()),
      working_version_(CURRENT_VERSION()) {}

TableNameBuilderFactory::TableNameBuilderFactory(
    const apputils::util::ComponentVersion &working_version)
    : VersionableComponent("Table Name Builder component", CURRENT_VERSION()),
      working_version_(working_version) {
    // A refused version fails here, before create is ever called.
    verify_version(working_version_);
}

// Every version up to the current one builds the same names.
std::shared_ptr<TableNameBuilder> TableNameBuilderFactory::create() const {
    return create(working_version_);
}

std::shared_ptr<TableNameBuilder>
TableNameBuilderFactory::create(const apputils::util::ComponentVersion &version) const {
    // Checked again because callers can pass a version other than the constructor's.
    verify_version(version);
    return std::make_shared<TableNameBuilder>();
}

std::shared_ptr<TableNameBuilder> TableNameBuilderFactory::create_discovery() const {
    return create_discovery(working_version_);
}

std::shared_ptr<TableNameBuilder>
TableNameBuilderFactory::create_discovery(const apputils::util::ComponentVersion &version) const {
    verify_version(version);
    return std::make_shared<DiscoveryTableNameBuilder>();
}

} // namespace qel::recording::sqlite
