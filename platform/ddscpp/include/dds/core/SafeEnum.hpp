// An enumeration kept in its own scope: `def` holds the nested `enum type`.
#pragma once

namespace dds::core {

template <typename def, typename inner = typename def::type>
class safe_enum : public def {
public:
    typedef typename def::type type;

    safe_enum(type value) : value_(value) {} // implicit, as enumerators convert to it
    inner underlying() const { return value_; }

    friend bool operator==(const safe_enum &left, const safe_enum &right) {
        return left.value_ == right.value_;
    }
    friend bool operator!=(const safe_enum &left, const safe_enum &right) {
        return left.value_ != right.value_;
    }
    friend bool operator<(const safe_enum &left, const safe_enum &right) {
        return left.value_ < right.value_;
    }

private:
    inner value_;
};

} // namespace dds::core
