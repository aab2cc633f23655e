/*
 * Splits a "::"-joined name into components by moving two offsets over the caller's string: where
 * the current component starts and where it ends. Construction and operator++ set the start and
 * let scan_forward find the end, while last finds the start by scanning back from the end of the
 * name. Both scans jump over quoted stretches, so a "::" inside double quotes separates nothing.
 */
#include "apputils/EntityFullNameIterator.hpp"

#include "apputils/log/ServiceLog.hpp"

namespace qel::apputils {

namespace {

const char *const SEPARATOR = "::";

void warn_unbalanced() {
    log::log_utility_warning("detected unbalanced escaped name. Missing closing '\"'", "?");
}

} // namespace

std::string unescape_name_component(const std::string &component) {
    if (component.size() >= 2 && component.front() == '"' && component.back() == '"') {
        return component.substr(1, component.size() - 2);
    }
    return component;
}

EntityFullNameIterator::EntityFullNameIterator(const std::string &full_name)
    : full_name_(full_name) {
    scan_forward();
}

void EntityFullNameIterator::scan_forward() {
    // For a::"b::c" the first scan stops at 1; operator++ then starts at 3, and the jump over the
    // quotes ends at 9, the size.
    std::size_t pos = substring_pos_;
    while (pos < full_name_.size()) {
        if (full_name_[pos] == '"') {
            const std::size_t closing = full_name_.find('"', pos + 1);
            if (closing == std::string::npos) {
                warn_unbalanced();
                // A quote without a partner counts as an ordinary character, so a later "::" still
                // separates.
                ++pos;
                continue;
            }
            pos = closing + 1;
            continue;
        }
        if (full_name_.compare(pos, 2, SEPARATOR) == 0) {
            break;
        }
        ++pos;
    }
    next_substring_pos_ = pos;
}

std::string EntityFullNameIterator::operator*() const {
    return unescape_name_component(escaped());
}

std::string EntityFullNameIterator::escaped() const {
    return full_name_.substr(substring_pos_, next_substring_pos_ - substring_pos_);
}

EntityFullNameIterator &EntityFullNameIterator::operator++() {
    substring_pos_ = next_substring_pos_;
    // At the end of the name this compares an empty rest, so a further increment stays there.
    if (full_name_.compare(substring_pos_, 2, SEPARATOR) == 0) {
        substring_pos_ += 2;
    }
    scan_forward();
    return *this;
}

EntityFullNameIterator &EntityFullNameIterator::last() {
    std::size_t start = 0;
    std::size_t pos = full_name_.size();
    while (pos > 0) {
        const std::size_t index = pos - 1;
        if (full_name_[index] == '"') {
            const std::size_t opening =
                index == 0 ? std::string::npos : full_name_.rfind('"', index - 1);
            if (opening == std::string::npos) {
                warn_unbalanced();
                pos = index;
                continue;
            }
            // Continues left of the opening quote: in a::"b::c" from 8 to 3, where the "::" at 1
            // gives start 3.
            pos = opening;
            continue;
        }
        if (index > 0 && full_name_.compare(index - 1, 2, SEPARATOR) == 0) {
            start = index + 1;
            break;
        }
        pos = index;
    }
    substring_pos_ = start;
    next_substring_pos_ = full_name_.size();
    return *this;
}

std::string EntityFullNameIterator::parent() const {
    if (substring_pos_ < 2) {
        return "";
    }
    return full_name_.substr(0, substring_pos_ - 2);
}

} // namespace qel::apputils
