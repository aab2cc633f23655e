/*
 * Parses and prints major.minor versions and refuses stored data whose version is newer than the
 * component's own. The text constructor calls read_number() once for each side of the dot and
 * narrows the results to 8 bits only after both passed its limit.
 */
#include "apputils/util/VersionableComponent.hpp"

#include "dds/core/Exception.hpp"

#include <cctype>

namespace qel::apputils::util {

namespace {

// A decimal number of at most 255 after optional blanks; false when there is none.
bool read_number(const std::string &text, std::size_t &position, unsigned int &value) {
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    const std::size_t start = position;
    value = 0;
    // Stopping as soon as the value passes 255 keeps long digit runs from overflowing: the largest
    // value reached is 255 * 10 + 9 = 2559.
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])) &&
           value <= 255) {
        value = value * 10 + static_cast<unsigned int>(text[position] - '0');
        ++position;
    }
    return position > start && value <= 255;
}

} // namespace

ComponentVersion::ComponentVersion(const std::string &text) {
    std::size_t position = 0;
    unsigned int major = 0;
    unsigned int minor = 0;
    bool valid = read_number(text, position, major);
    // Blanks are allowed before the dot as well as before each number, so "1 . 2" reads as 1.2.
    while (valid && position < text.size() &&
           std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    // What follows the minor number is not looked at.
    valid = valid && position < text.size() && text[position] == '.' &&
            read_number(text, ++position, minor);
    if (!valid) {
        throw dds::core::InvalidArgumentError("VersionableComponent: invalid version string: " +
                                              text);
    }
    major_ = static_cast<uint8_t>(major);
    minor_ = static_cast<uint8_t>(minor);
}

ComponentVersion::operator std::string() const {
    return std::to_string(major_) + "." + std::to_string(minor_);
}

// Equal and older versions pass. Numbers are compared, not text: with 1.9 here, a stored 1.10 is
// refused.
template <typename Version>
void VersionableComponent<Version>::verify_version(const Version &stored) const {
    if (stored > version_) {
        throw dds::core::IllegalOperationError(
            "VersionableComponent: " + component_name_ +
            ": detected newer version. The current version of the component in this tool (" +
            std::string(version_) + ") is unable to read the newer " + component_name_ +
            " version (" + std::string(stored) + ") found ");
    }
}

// The header declares this instantiation extern, so the definition here is the one other sources
// link to.
template class VersionableComponent<ComponentVersion>;

} // namespace qel::apputils::util
