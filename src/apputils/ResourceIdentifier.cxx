/*
 * Wraps the native resource identifier so that its failure results become ServiceException and its
 * memory follows the object's lifetime. Each constructor initializes the native structure before
 * anything else touches it, and the destructor finalizes it. Elements are added through the (kind,
 * name) overload of add, which the cursor overload and append also end in.
 */
#include "apputils/ResourceIdentifier.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "apputils/Messages.h"

namespace qel::apputils {

namespace {

void initialize(APPUTILSResourceIdentifier &native) {
    if (!APPUTILSResourceIdentifier_initialize(&native)) {
        throw ServiceException("ResourceIdentifier", &QEL_LOG_INIT_FAILURE_s,
                               "native resource identifier");
    }
}

// Building a std::string from a null pointer is undefined, so a missing text becomes "".
std::string text_or_empty(const char *text) {
    return text != nullptr ? text : "";
}

} // namespace

ResourceIdentifier::ResourceIdentifier() {
    initialize(native_);
}

ResourceIdentifier::ResourceIdentifier(const std::string &kind, const std::string &name) {
    initialize(native_);
    try {
        add(kind, name);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the native
        // structure is released here before the error goes on.
        APPUTILSResourceIdentifier_finalize(&native_);
        throw;
    }
}

ResourceIdentifier::ResourceIdentifier(const ResourceIdentifier &other) {
    initialize(native_);
    *this = other;
}

ResourceIdentifier &ResourceIdentifier::operator=(const ResourceIdentifier &other) {
    // Copies into a structure that is already initialized, which is why the copy constructor
    // initializes first.
    if (!APPUTILSResourceIdentifier_copy(&native_, &other.native_)) {
        throw ServiceException("ResourceIdentifier", &QEL_LOG_INIT_FAILURE_s,
                               "native resource identifier");
    }
    return *this;
}

ResourceIdentifier::~ResourceIdentifier() {
    APPUTILSResourceIdentifier_finalize(&native_);
}

void ResourceIdentifier::parse(const std::string &text) {
    if (!APPUTILSResourceIdentifier_parse(&native_, text.c_str())) {
        throw ServiceException("parse", &QEL_SERVICE_LOG_MALFORMED_RESOURCE_IDENTIFIER_s,
                               text.c_str());
    }
}

void ResourceIdentifier::add(const std::string &kind, const std::string &name) {
    if (!APPUTILSResourceIdentifier_add(&native_, kind.c_str(), name.c_str())) {
        throw ServiceException("add", &QEL_LOG_ADD_FAILURE_s, "relative resource");
    }
}

void ResourceIdentifier::add(const RelativeResource &relative_resource) {
    add(relative_resource.kind(), relative_resource.name());
}

ResourceIdentifier &ResourceIdentifier::append(const ResourceIdentifier &other) {
    // Built aside: a failure leaves this identifier whole, and appending it to itself works.
    ResourceIdentifier result(*this);
    // The cursor walks the other identifier's own elements while only the local copy grows, so the
    // walk ends even when both are the same object.
    for (RelativeResource it = other.begin(); it != other.end(); ++it) {
        result.add(it);
    }
    return *this = result;
}

std::string ResourceIdentifier::custom_method() const {
    return text_or_empty(APPUTILSResourceIdentifier_getCustomMethod(&native_));
}

std::string ResourceIdentifier::fully_qualified_kind() const {
    return text_or_empty(APPUTILSResourceIdentifier_getFullyQualifiedKind(&native_));
}

} // namespace qel::apputils
