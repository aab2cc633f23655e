// Versions of the on-disk components of a recording, and the refusal to read a component
// stored by a newer version than the one this code writes.
#pragma once

#include <cstdint>
#include <string>

namespace qel::apputils::util {

// major.minor, ordered by major then minor.
class ComponentVersion {
public:
    ComponentVersion() = default;
    ComponentVersion(uint8_t major, uint8_t minor) : major_(major), minor_(minor) {}
    // "<major>.<minor>" (blanks before either number allowed, anything after the minor number
    // ignored); dds::core::InvalidArgumentError for any other text.
    explicit ComponentVersion(const std::string &text);

    uint8_t get_major() const { return major_; }
    uint8_t get_minor() const { return minor_; }
    bool operator>(const ComponentVersion &other) const {
        return major_ > other.major_ || (major_ == other.major_ && minor_ > other.minor_);
    }
    bool operator==(const ComponentVersion &other) const {
        return major_ == other.major_ && minor_ == other.minor_;
    }
    operator std::string() const;

private:
    uint8_t major_ = 0;
    uint8_t minor_ = 0;
};

template <typename Version> class VersionableComponent {
public:
    VersionableComponent(const std::string &component_name, const Version &version)
        : component_name_(component_name), version_(version) {}
    virtual ~VersionableComponent() = default;

    const std::string &component_name() const { return component_name_; }
    const Version &version() const { return version_; }
    // dds::core::IllegalOperationError when the stored version is newer than this one.
    void verify_version(const Version &stored) const;

private:
    std::string component_name_;
    Version version_;
};

extern template class VersionableComponent<ComponentVersion>;
using DefaultVersionableComponent = VersionableComponent<ComponentVersion>;

} // namespace qel::apputils::util
