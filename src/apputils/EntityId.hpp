// The identity of a configured entity: its "::"-joined full name and its kind.
#pragma once

#include "apputils/EntityFullNameIterator.hpp"

#include <string>

namespace qel::apputils {

// `Kind` is an enumeration whose value COUNT is its nil kind.
template <typename Kind>
class EntityId {
public:
    EntityId(const std::string &full_name, Kind kind) : full_name_(full_name), kind_(kind) {}

    const std::string &full_name() const { return full_name_; }
    Kind kind() const { return kind_; }
    // The last component, without enclosing quotes.
    std::string name() const {
        EntityFullNameIterator it(full_name_);
        return *it.last();
    }
    // Everything before the "::" that precedes the last component.
    std::string parent_name() const {
        EntityFullNameIterator it(full_name_);
        return it.last().parent();
    }
    bool is_nil() const { return kind_ == Kind::COUNT; }
    static const EntityId &nil() {
        static const EntityId nil_id("", Kind::COUNT);
        return nil_id;
    }

    friend bool operator==(const EntityId &left, const EntityId &right) {
        return left.kind_ == right.kind_ && left.full_name_ == right.full_name_;
    }

private:
    std::string full_name_;
    Kind kind_;
};

} // namespace qel::apputils
