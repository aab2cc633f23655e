// A parsed XML text whose elements the readers are given, freed with the object.
#pragma once

#include "xml/Object.h"

#include <string>

namespace qel::recording::testing {

class XmlSnippet {
public:
    explicit XmlSnippet(const std::string &text);
    ~XmlSnippet();
    XmlSnippet(const XmlSnippet &) = delete;
    XmlSnippet &operator=(const XmlSnippet &) = delete;

    QELXMLUTILSObject *root() const { return root_; }
    // The first element with the tag, searched depth first from the root.
    QELXMLUTILSObject *find(const std::string &tag) const;

private:
    QELXMLUTILSObject *root_;
};

} // namespace qel::recording::testing
