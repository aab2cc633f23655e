// Parses XML snippets with the real DDS XML parser and a configuration element class registered
// at the document's top level, so that each element's handlers can be tested on their own.
#pragma once

#include "ddsxml/XmlParser.h"

#include <string>

namespace qel::persistence::testing {

class ElementParser {
public:
    ElementParser(const char *tag, DDS_XMLExtensionClass_NewObjectFnc newObject,
                  DDS_XMLExtensionClass_DeleteObjectFnc deleteObject,
                  DDS_XMLExtensionClass_OnStartElementFnc onStart,
                  DDS_XMLExtensionClass_OnEndElementFnc onEnd);
    ~ElementParser();
    ElementParser(const ElementParser &) = delete;
    ElementParser &operator=(const ElementParser &) = delete;

    // Parses "<dds>" + body + "</dds>" (the body starts on line 2); the first object of the
    // class's tag as the object type, or nullptr when the parse failed.
    template <typename T> T *parse(const std::string &body) {
        return static_cast<T *>(parseObject(body));
    }
    DDS_XMLObject *root() const { return root_; }

private:
    void *parseObject(const std::string &body);

    std::string tag_;
    DDS_XMLParser *parser_;
    DDS_XMLExtensionClass *class_;
    DDS_XMLObject *root_ = nullptr;
};

} // namespace qel::persistence::testing
