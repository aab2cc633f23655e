/*
 * Feeds XML text to one parser and hands back the user object that the registered class made for
 * its tag. The constructor registers the class and loads the built-in profiles into the document,
 * and every later parse goes into that same document. A parse therefore has to tell its own new
 * objects from those already there, which it does by position among the root's children.
 */
#include "ElementParser.hpp"

#include "ddsxml/QosProvider.h"

#include <gtest/gtest.h>

namespace qel::persistence::testing {

ElementParser::ElementParser(const char *tag, DDS_XMLExtensionClass_NewObjectFnc newObject,
                             DDS_XMLExtensionClass_DeleteObjectFnc deleteObject,
                             DDS_XMLExtensionClass_OnStartElementFnc onStart,
                             DDS_XMLExtensionClass_OnEndElementFnc onEnd)
    : tag_(tag), parser_(DDS_XMLParser_new()),
      class_(DDS_XMLExtensionClass_new(tag, newObject, deleteObject, nullptr)) {
    DDS_XMLExtensionClass_set_element_handlers(class_, onStart, onEnd);
    EXPECT_EQ(DDS_XMLParser_register_extension_class(parser_, class_), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_QosProvider_load_builtin_profilesI(parser_, &root_), DDS_RETCODE_OK);
}

ElementParser::~ElementParser() {
    // The document goes first, while the parser and the class its objects came from still exist;
    // the class is unregistered before it is deleted.
    DDS_XMLParser_free_dom(parser_, root_);
    DDS_XMLParser_unregister_extension_class(parser_, class_);
    DDS_XMLExtensionClass_delete(class_);
    DDS_XMLParser_delete(parser_);
}

void *ElementParser::parseObject(const std::string &body) {
    // Remembers the last child before the parse. With three children present, the search below
    // starts at the fourth, so an earlier object of the same tag is not returned again.
    DDS_XMLObject *before = nullptr;
    for (DDS_XMLObject *child = DDS_XMLObject_get_first_child(root_); child != nullptr;
         child = DDS_XMLObject_get_next_sibling(child)) {
        before = child;
    }
    const std::string text = "<dds>\n" + body + "</dds>";
    if (DDS_XMLParser_parse_string(parser_, &root_, text.c_str()) != DDS_RETCODE_OK) {
        return nullptr;
    }
    // The first new object of the tag.
    DDS_XMLObject *child = before != nullptr ? DDS_XMLObject_get_next_sibling(before)
                                             : DDS_XMLObject_get_first_child(root_);
    for (; child != nullptr; child = DDS_XMLObject_get_next_sibling(child)) {
        if (tag_ == DDS_XMLObject_get_tag_name(child)) {
            return DDS_XMLObject_get_user_object(child);
        }
    }
    return nullptr;
}

} // namespace qel::persistence::testing
