#include "apputils/util/VersionableComponent.hpp"

#include "dds/core/Exception.hpp"

#include <cctype>

namespace qel::apputils::util {

namespace {

// A decimal number of at most 255 after optional blanks; false when there is none.
bool read_number(const std::string &text, size_t &pos, uint8_t &value) {
    while (pos < text.size() && std::isblank(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    unsigned number = 0;
    const size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        number = number * 10 + static_cast<unsigned>(text[pos] - '0');
        if (number > 255) {
            return false;
        }
        ++pos;
    }
    value = static_cast<uint8_t>(number);
    return pos > start;
}

} // namespace

ComponentVersion::ComponentVersion(const std::string &text) {
    size_t pos = 0;
    bool valid = read_number(text, pos, major_);
    while (valid && pos < text.size() && std::isblank(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    valid = valid && pos < text.size() && text[pos++] == '.' && read_number(text, pos, minor_);
    if (!valid) {
        throw dds::core::InvalidArgumentError("VersionableComponent: invalid version string: " +
                                              text);
    }
}

ComponentVersion::operator std::string() const {
    return std::to_string(major_) + "." + std::to_string(minor_);
}

template <typename Version>
void VersionableComponent<Version>::verify_version(const Version &stored) const {
    if (stored > version_) {
        throw dds::core::IllegalOperationError(
            "VersionableComponent: " + component_name_ +
            ": detected newer version. The current version of the " + "component in this tool (" +
            std::string(version_) + ") is unable to read the newer " + component_name_ +
            " version (" + std::string(stored) + ") found ");
    }
}

template class VersionableComponent<ComponentVersion>;

} // namespace qel::apputils::util
