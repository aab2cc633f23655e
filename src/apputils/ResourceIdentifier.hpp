// Resource identifiers of administration and monitoring: (kind, name) elements, outermost first,
// and an optional custom method, over the platform's native identifier.
#pragma once

#include "apputils/ResourceIdentifier.h"

#include <ostream>
#include <string>

namespace qel::apputils {

// A cursor on one element of an identifier; it owns nothing and is valid while the identifier is
// unchanged. The nil cursor is the end of every identifier.
class RelativeResource {
public:
    explicit RelativeResource(const APPUTILSRelativeResource *element = nullptr)
        : element_(element) {}

    static const RelativeResource &nil() {
        static const RelativeResource nil_cursor;
        return nil_cursor;
    }

    // "" on the nil cursor.
    std::string name() const { return text(APPUTILSRelativeResource_getName(element_)); }
    std::string kind() const { return text(APPUTILSRelativeResource_getKind(element_)); }
    RelativeResource &operator++() {
        element_ = APPUTILSRelativeResource_getNext(element_);
        return *this;
    }
    bool operator==(const RelativeResource &other) const { return element_ == other.element_; }
    bool operator!=(const RelativeResource &other) const { return element_ != other.element_; }

private:
    static std::string text(const char *value) { return value != nullptr ? value : ""; }

    const APPUTILSRelativeResource *element_;
};

class ResourceIdentifier {
public:
    ResourceIdentifier();
    ResourceIdentifier(const std::string &kind, const std::string &name);
    // A copy keeps the custom method too.
    ResourceIdentifier(const ResourceIdentifier &other);
    ResourceIdentifier &operator=(const ResourceIdentifier &other);
    ~ResourceIdentifier();

    // Replaces the identifier by the parsed text; a malformed text leaves it unchanged.
    void parse(const std::string &text);
    void add(const std::string &kind, const std::string &name);
    void add(const RelativeResource &relative_resource);
    // Adds the other identifier's elements (not its custom method), first to last.
    ResourceIdentifier &append(const ResourceIdentifier &other);
    ResourceIdentifier &operator+=(const ResourceIdentifier &other) { return append(other); }

    RelativeResource begin() const {
        return RelativeResource(APPUTILSResourceIdentifier_getFirst(&native_));
    }
    RelativeResource last() const {
        return RelativeResource(APPUTILSResourceIdentifier_getLast(&native_));
    }
    const RelativeResource &end() const { return RelativeResource::nil(); }

    // "" when there is none.
    std::string custom_method() const;
    // Every kind behind a "/", e.g. "/recording_services/storage"; "" when empty.
    std::string fully_qualified_kind() const;

    const APPUTILSResourceIdentifier &native() const { return native_; }

private:
    APPUTILSResourceIdentifier native_ = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
};

// The text form (may be null).
inline const char *to_native_string(const ResourceIdentifier &id) {
    return APPUTILSResourceIdentifier_to_string(&id.native());
}
inline std::string to_string(const ResourceIdentifier &id) {
    const char *text = to_native_string(id);
    return text != nullptr ? text : "";
}
inline std::ostream &operator<<(std::ostream &out, const ResourceIdentifier &id) {
    return out << to_string(id);
}

} // namespace qel::apputils
