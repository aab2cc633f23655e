// Versions major.minor of the on-disk components of a recording, and the refusal to read a
// stored version newer than the one this code writes.
#pragma once

#include <cstdint>
#include <string>

namespace qel::apputils::util {

class ComponentVersion {
public:
    ComponentVersion() = default;
    ComponentVersion(uint8_t major, uint8_t minor) : major_(major), minor_(minor) {}
    // "<major>.<minor>" in decimal, each at most 255; dds::core::InvalidArgumentError otherwise.
    explicit ComponentVersion(const std::string &text);

    uint8_t get_major() const { return major_; }
    uint8_t get_minor() const { return minor_; }
    operator std::string() const;
    std::string to_string() const { return *this; }

    friend bool operator>(const ComponentVersion &left, const ComponentVersion &right) {
        return left.major_ > right.major_ ||
               (left.major_ == right.major_ && left.minor_ > right.minor_);
    }
    friend bool operator==(const ComponentVersion &left, const ComponentVersion &right) {
        return left.major_ == right.major_ && left.minor_ == right.minor_;
    }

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
    // dds::core::IllegalOperationError when `stored` is newer than what this code reads.
    void verify_version(const Version &stored) const;

private:
    std::string component_name_;
    Version version_;
};

typedef VersionableComponent<ComponentVersion> DefaultVersionableComponent;

extern template class VersionableComponent<ComponentVersion>;

} // namespace qel::apputils::util
