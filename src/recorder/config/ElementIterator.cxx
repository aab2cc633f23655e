/*
 * Finds the first child with the wanted tag on construction and steps from sibling to sibling, a
 * null element marking the end; a parent without such children starts at the end.
 */
#include "recorder/config/ElementIterator.hpp"

#include "dds/core/Exception.hpp"

namespace qel::recording::config {

ElementIterator::ElementIterator(const QELXMLUTILSObject *parent_object,
                                 const std::string &element_name)
    : current_element_xml_(nullptr), element_name_(element_name) {
    QEL_DDSCPP_EXPECTS(parent_object != NULL);
    current_element_xml_ =
        QELXMLUTILSObject_getFirstChildWithTag(parent_object, element_name_.c_str());
}

ElementIterator &ElementIterator::operator++() {
    // Advancing at the end breaks a precondition; the postfix form is covered too, as it calls
    // this one.
    QEL_DDSCPP_EXPECTS(!at_end());
    current_element_xml_ =
        QELXMLUTILSObject_getNextSiblingWithTag(current_element_xml_, element_name_.c_str());
    return *this;
}

ElementIterator ElementIterator::operator++(int) {
    ElementIterator before = *this;
    ++*this;
    return before;
}

} // namespace qel::recording::config
