// Walks the components of a "::"-joined entity name; a component in double quotes may itself
// hold "::".
#pragma once

#include <cstddef>
#include <string>

namespace qel::apputils {

class EntityFullNameIterator {
public:
    // Positioned on the first component; `full_name` must outlive the iterator.
    explicit EntityFullNameIterator(const std::string &full_name);

    // The current component without enclosing quotes.
    std::string operator*() const;
    // The current component as stored.
    std::string escaped() const;
    EntityFullNameIterator &operator++();
    bool is_end() const { return substring_pos_ == full_name_.size(); }
    // Positions on the last component.
    EntityFullNameIterator &last();
    // The text before the "::" that precedes the current component; "" on the first.
    std::string parent() const;

private:
    void scan_forward();

    const std::string &full_name_;
    std::size_t substring_pos_ = 0;
    std::size_t next_substring_pos_ = 0;
};

// The component without its enclosing double quotes.
std::string unescape_name_component(const std::string &component);

} // namespace qel::apputils
