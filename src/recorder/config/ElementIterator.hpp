// Walks the children of one element that carry one tag.
#pragma once

#include "xml/Object.h"

#include <string>

namespace qel::recording::config {

class ElementIterator {
public:
    // `element_name` is held by reference: pass one of the process-wide tag constants.
    ElementIterator(const QELXMLUTILSObject *parent_object, const std::string &element_name);

    QELXMLUTILSObject *operator*() const { return current_element_xml_; }
    ElementIterator &operator++();
    ElementIterator operator++(int);
    bool at_end() const { return current_element_xml_ == nullptr; }

private:
    QELXMLUTILSObject *current_element_xml_;
    const std::string &element_name_;
};

} // namespace qel::recording::config
