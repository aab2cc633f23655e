/*
 * Converts the short storage element a user writes, "csv", into the general plug-in form, changing
 * the DOM in place. The entry point builds the known kinds; a kind whose element occurs under an
 * accepted parent first declares its plug-in beside the service, then replaces its elements one at
 * a time. The child values go into a map owned by the kind, a plug-in reference with properties is
 * built from that map, and the user's element is freed. A failed DOM call raises a
 * ServiceException and leaves the changes made so far in the tree.
 */
#include "recorder/config/StorageUtilsXmlSupport.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/config/XmlVocabulary.hpp"
#include "xml/Parser.h"

#include <memory>
#include <vector>

namespace qel::recording::config {

// The declaration and the references must agree on this name: it is the "name" of the generated
// library and the part before "::" in each plug-in reference.
const char *const STORAGE_UTILS_PLUGIN_LIBRARY_XML_NAME = "StorageUtilsLib";
const char *const STORAGE_UTILS_LIBRARY_NAME = "qelstorageutils";
const char *const STORAGE_UTILS_PROPERTY_PREFIX = "qel.recording.utils_storage.";

namespace {

const char *const SAVE_INSTRUCTION = "qel-object-save";

// Appends a new element `tag` to `parent`. User values are set through the DOM afterwards, so
// that no value is ever read as markup and none is cut.
QELXMLUTILSObject *append_element(QELXMLUTILSObject *parent, const char *tag, const char *context) {
    // The tag is parsed as markup, so it has to be a valid XML element name; callers here pass
    // constants and never user text.
    const std::string text = std::string("<") + tag + "/>";
    // The parsed element is a DOM of its own. The deleter frees it on return and on a throw, and
    // is not run for a null pointer.
    std::unique_ptr<QELXMLUTILSObject, void (*)(QELXMLUTILSObject *)> element(
        QELXMLUTILSParser_parseString(text.c_str()), QELXMLUTILSParser_freeDom);
    // The parent gets its own copy, which is what callers receive and fill in. A failed parse and
    // a failed copy both end up as null here and share one error.
    QELXMLUTILSObject *copy =
        element != nullptr ? QELXMLUTILSObject_copyAsChild(parent, element.get()) : nullptr;
    if (copy == nullptr) {
        throw apputils::ServiceException(context, &QEL_LOG_ADD_FAILURE_s,
                                         (std::string("<") + tag + "> to XML DOM").c_str());
    }
    return copy;
}

// Empty text is skipped and leaves the element without any text, so a property with an empty value
// still gets its "value" element.
void set_text(QELXMLUTILSObject *element, const std::string &text, const char *context) {
    if (!text.empty() && !QELXMLUTILSObject_setText(element, text.c_str())) {
        throw apputils::ServiceException(context, &QEL_LOG_ADD_FAILURE_s,
                                         (std::string("text of <") +
                                          QELXMLUTILSObject_getTagName(element) + ">")
                                             .c_str());
    }
}

void set_attribute(QELXMLUTILSObject *element, const char *name, const std::string &value,
                   const char *context) {
    if (!QELXMLUTILSObject_setAttribute(element, name, value.c_str())) {
        throw apputils::ServiceException(context, &QEL_LOG_ADD_FAILURE_s,
                                         (std::string("'") + name + "' attribute").c_str());
    }
}

QELXMLUTILSObject *append_text_element(QELXMLUTILSObject *parent, const char *tag,
                                       const std::string &text, const char *context) {
    QELXMLUTILSObject *element = append_element(parent, tag, context);
    set_text(element, text, context);
    return element;
}

// Searches depth first in document order for the next element with this tag after "after".
// "passed" is shared by the whole recursion and says whether "after" has already been met; a
// caller that wants the first match starts with it true.
QELXMLUTILSObject *find_descendant(const QELXMLUTILSObject *element, const std::string &tag,
                                   const QELXMLUTILSObject *after, bool &passed) {
    for (QELXMLUTILSObject *c = QELXMLUTILSObject_getFirstChild(element); c != nullptr;
         c = QELXMLUTILSObject_getNextSibling(c)) {
        if (tag == QELXMLUTILSObject_getTagName(c)) {
            if (passed) {
                return c;
            }
            // A match before or at "after" is not returned. With matches A, B, C and "after" being
            // B, A leaves the flag false, B sets it, and C is returned.
            passed = c == after;
        }
        // The children are searched even when the element itself carries the tag, so a match
        // nested inside a rejected one is still found.
        if (QELXMLUTILSObject *found = find_descendant(c, tag, after, passed)) {
            return found;
        }
    }
    return nullptr;
}

bool parent_matches(const QELXMLUTILSObject *element, StorageUtilsPluginParentTagType type,
                    const std::string &custom_tag) {
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    // An element without a parent gets an empty tag, which fails the storage comparisons instead
    // of dereferencing null.
    const std::string tag = parent != nullptr ? QELXMLUTILSObject_getTagName(parent) : "";
    switch (type) {
    case StorageUtilsPluginParentTagType::STORAGE_TAG:
        return tag == "storage";
    case StorageUtilsPluginParentTagType::INPUT_STORAGE_TAG:
        return tag == INPUT_STORAGE_TAG;
    case StorageUtilsPluginParentTagType::OUTPUT_STORAGE_TAG:
        return tag == OUTPUT_STORAGE_TAG;
    case StorageUtilsPluginParentTagType::ALL_STORAGE_TAGS:
        // This is a substring test, so a parent called "my_storage_area" would also be accepted.
        return tag.find("storage") != std::string::npos;
    }
    // Reached only when the type holds a value outside the four enumerators, for example after a
    // cast from an integer.
    throw apputils::ServiceException("get_xml_storage_custom_tag_node", &QEL_LOG_ANY_FAILURE_ss,
                                     "invalid parent tag type specified for ", custom_tag.c_str());
}

} // namespace

// ---- Storage-utils kinds ---------------------------------------------------------------------

StorageUtilsProperty::StorageUtilsProperty(const std::string &storage_plugin_name,
                                           const std::string &custom_tag,
                                           StorageUtilsPluginType plugin_type,
                                           StorageUtilsPluginParentTagType parent_tag_type)
    : storage_plugin_name_(storage_plugin_name), custom_tag_(custom_tag),
      parent_tag_type_(parent_tag_type) {
    // The entry point name is built from the plug-in name and must match a function exported by
    // the library: "CsvStorageWriter" as a writer gives "CsvStorageWriter_get_storage_writer". A
    // type other than the writer gets the reader suffix.
    plugin_storage_.dynamic_library(STORAGE_UTILS_LIBRARY_NAME)
        .create_function(storage_plugin_name +
                         (plugin_type == StorageUtilsPluginType::STORAGE_UTILS_WRITER_PLUGIN
                              ? "_get_storage_writer"
                              : "_get_storage_reader"));
}

void StorageUtilsProperty::insert_plugin_w_properties(QELXMLUTILSObject *service_object) {
    // The library goes under the parent of the service, as a sibling of it, so the service element
    // has to be attached to a document root at this point.
    generate_plugin_library_tag(QELXMLUTILSObject_getParent(service_object));
    generate_plugin_tag(service_object);
}

// Makes sure the library and this kind's plug-in are declared once. Both lookups come before any
// insertion, so converting a second service under the same root reuses what the first one added.
void StorageUtilsProperty::generate_plugin_library_tag(QELXMLUTILSObject *root) const {
    const char *context = "generate_plugin_library_tag";
    QELXMLUTILSObject *library = nullptr;
    for (QELXMLUTILSObject *c = QELXMLUTILSObject_getFirstChildWithTag(root, "plugin_library");
         c != nullptr; c = QELXMLUTILSObject_getNextSiblingWithTag(c, "plugin_library")) {
        // A library of this name that is already in the document is reused and does not receive
        // the save instruction, which is set only on one created below.
        if (attribute(c, NAME_TAG) == STORAGE_UTILS_PLUGIN_LIBRARY_XML_NAME) {
            library = c;
            break;
        }
    }
    if (library == nullptr) {
        library = append_element(root, "plugin_library", context);
        set_attribute(library, "name", STORAGE_UTILS_PLUGIN_LIBRARY_XML_NAME, context);
        // A library the system added is not the user's: saving the configuration leaves it out.
        if (!QELXMLUTILSObject_addProcessingInstruction(library, SAVE_INSTRUCTION, "0")) {
            throw apputils::ServiceException(context, &QEL_LOG_ADD_FAILURE_s,
                                             "save processing instruction to <plugin_library>");
        }
    }
    for (QELXMLUTILSObject *c = QELXMLUTILSObject_getFirstChildWithTag(library, PLUGIN_TAG.c_str());
         c != nullptr; c = QELXMLUTILSObject_getNextSiblingWithTag(c, PLUGIN_TAG.c_str())) {
        const char *name = QELXMLUTILSObject_getAttribute(c, NAME_TAG.c_str());
        // The scan stops with an error at a plug-in without a name, even if a later one would have
        // matched.
        if (name == nullptr) {
            throw apputils::ServiceException(context, &QEL_LOG_NULL_OBJECT, "'name' attribute");
        }
        // An existing declaration wins as it stands: its library file and create function are
        // neither compared nor updated.
        if (storage_plugin_name_ == name) {
            return;
        }
    }
    QELXMLUTILSObject *plugin = append_element(library, PLUGIN_TAG.c_str(), context);
    set_attribute(plugin, "name", storage_plugin_name_, context);
    append_text_element(plugin, DLL_TAG.c_str(), plugin_storage_.dynamic_library(), context);
    append_text_element(plugin, CREATE_FUNCTION_TAG.c_str(), plugin_storage_.create_function(),
                        context);
}

// Collects the values of one custom element. Only children listed in the two maps are looked up;
// other children are ignored, and absent ones produce no property.
void StorageUtilsProperty::read_values(const QELXMLUTILSObject *custom_element) {
    // Without this, a value from the previous element would leak into the next one that leaves the
    // same child out.
    tag_values_.clear();
    for (const auto &[tag, property] : tag_to_property_) {
        if (const QELXMLUTILSObject *value = child(custom_element, tag)) {
            tag_values_[tag] = QELXMLUTILSObject_getText(value);
        }
    }
    // Runs after the plain texts on purpose: a tag found in both maps first gets its raw text and
    // then has it replaced by the computed value.
    for (const auto &[tag, processor] : tag_to_processor_) {
        if (const QELXMLUTILSObject *value = child(custom_element, tag)) {
            tag_values_[tag] = processor(value);
        }
    }
}

void StorageUtilsProperty::generate_plugin_tag(QELXMLUTILSObject *service_object) {
    const char *context = "generate_plugin_tag";
    // The search starts again from the service element each time, because the previous match no
    // longer exists. The loop ends only because each pass removes the element it has converted.
    for (QELXMLUTILSObject *custom = StorageUtilsXmlSupport::get_xml_storage_custom_tag_node(
             service_object, custom_tag_, parent_tag_type_);
         custom != nullptr; custom = StorageUtilsXmlSupport::get_xml_storage_custom_tag_node(
                                service_object, custom_tag_, parent_tag_type_)) {
        read_values(custom);
        // Fetched before the custom element is freed, and used as the place where the plug-in
        // reference is appended, after the existing children.
        QELXMLUTILSObject *storage = QELXMLUTILSObject_getParent(custom);
        QELXMLUTILSObject *plugin = append_element(storage, STORAGE_PLUGIN_TAG.c_str(), context);
        // The reference has the form library::plug-in, here "StorageUtilsLib::CsvStorageWriter",
        // matching the names written by the declaration step.
        set_attribute(plugin, STORAGE_PLUGIN_ATTR.c_str(),
                      std::string(STORAGE_UTILS_PLUGIN_LIBRARY_XML_NAME) + "::" +
                          storage_plugin_name_,
                      context);
        QELXMLUTILSObject *value =
            append_element(append_element(plugin, "property", context), "value", context);
        // The map is sorted by tag, so properties come out in alphabetical order of the user's
        // tags, not in the order they were written.
        for (const auto &[tag, text] : tag_values_) {
            QELXMLUTILSObject *element = append_element(value, "element", context);
            // A tag "file_basename" becomes the property
            // "qel.recording.utils_storage.output_file_basename". The at() call throws for a tag
            // that has a processor but no property name, so a processed tag needs an entry in both
            // maps.
            append_text_element(element, "name",
                                STORAGE_UTILS_PROPERTY_PREFIX + tag_to_property_.at(tag), context);
            append_text_element(element, "value", text, context);
        }
        // Done last, since the values were copied out beforehand and nothing below uses the
        // element. It must also leave the tree here, or the search would find it again.
        QELXMLUTILSParser_freeDom(custom);
    }
}

CsvOutputStorageProperty::CsvOutputStorageProperty()
    : StorageUtilsProperty("CsvStorageWriter", "csv",
                           StorageUtilsPluginType::STORAGE_UTILS_WRITER_PLUGIN,
                           StorageUtilsPluginParentTagType::OUTPUT_STORAGE_TAG) {
    // Keys are the child tags a user writes, values the property names without the common prefix.
    // A new plain option needs only a line here.
    tag_to_property_ = {
        {"workspace_dir", "output_dir_path"},
        {"file_basename", "output_file_basename"},
        {"merge_files", "merge_output_files"},
        {"default_member_value", "csv.empty_member_value"},
        {"enum_as_string", "csv.enum_as_string"},
        {"include_source_timestamp", "csv.include_source_timestamp"},
        {"unbounded_seq_size_limits", "csv.unbounded_seq_size_limits"},
    };
    // This child holds nested elements instead of plain text, so its value has to be computed.
    tag_to_processor_["unbounded_seq_size_limits"] = process_unbounded_seq_size_limits;
}

// Flattens the nested limits into one string. Expressions "a.b" with max_size 10 and "c" with
// max_size 5 give "a.b=10,c=5,", with the trailing comma kept; no expression at all gives an empty
// string. The size is copied as text and not checked to be a number.
std::string
CsvOutputStorageProperty::process_unbounded_seq_size_limits(const QELXMLUTILSObject *element) {
    const char *context = "process_unbounded_seq_size_limits";
    std::string limits;
    for (const QELXMLUTILSObject *expression =
             QELXMLUTILSObject_getFirstChildWithTag(element, "field_name_expr");
         expression != nullptr;) {
        const char *max_size = QELXMLUTILSObject_getAttribute(expression, "max_size");
        if (max_size == nullptr) {
            throw apputils::ServiceException(context, &QEL_LOG_PARSER_FAILURE_s,
                                             "missing max_size attribute");
        }
        limits += std::string(QELXMLUTILSObject_getText(expression)) + "=" + max_size + ",";
        // Takes the next sibling of whatever tag, not the next one with the right tag, so that a
        // foreign element after an expression is reported instead of skipped.
        expression = QELXMLUTILSObject_getNextSibling(expression);
        if (expression != nullptr &&
            std::string("field_name_expr") != QELXMLUTILSObject_getTagName(expression)) {
            throw apputils::ServiceException(context, &QEL_LOG_PARSER_FAILURE_s,
                                             "invalid element after <field_name_expr>");
        }
    }
    return limits;
}

// ---- Conversion ------------------------------------------------------------------------------

QELXMLUTILSObject *StorageUtilsXmlSupport::get_xml_storage_custom_tag_node(
    const QELXMLUTILSObject *service_object, const std::string &custom_tag,
    StorageUtilsPluginParentTagType parent_tag_type) {
    // Holds the last match whose parent was refused. Each round walks the tree again from the top
    // and resumes just behind it, until a parent fits or the matches run out.
    const QELXMLUTILSObject *after = nullptr;
    for (;;) {
        bool passed = after == nullptr;
        QELXMLUTILSObject *found = find_descendant(service_object, custom_tag, after, passed);
        if (found == nullptr || parent_matches(found, parent_tag_type, custom_tag)) {
            return found;
        }
        after = found;
    }
}

void StorageUtilsXmlSupport::convert_user_tags_to_plugin(QELXMLUTILSObject *service_object) {
    // The kinds keep the values of the element being converted: one set per call.
    std::vector<std::unique_ptr<StorageUtilsProperty>> kinds;
    // A further kind of storage element is supported by adding its class to this list.
    kinds.push_back(std::make_unique<CsvOutputStorageProperty>());
    for (const auto &kind : kinds) {
        // Checked first so that a configuration without the element is left untouched, with no
        // plug-in library added to it.
        if (get_xml_storage_custom_tag_node(service_object, kind->custom_tag(),
                                            kind->parent_tag_type()) != nullptr) {
            kind->insert_plugin_w_properties(service_object);
        }
    }
}

} // namespace qel::recording::config
