// Rewrites the short storage-utils elements of a converter's output storage (such as `csv`)
// into a storage plug-in declaration and a plug-in reference with properties.
#pragma once

#include "recorder/config/StorageProperty.hpp"
#include "xml/Object.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace qel::recording::config {

enum class StorageUtilsPluginType { STORAGE_UTILS_WRITER_PLUGIN = 0, STORAGE_UTILS_READER_PLUGIN = 1 };

// Under which element a custom tag is accepted.
enum class StorageUtilsPluginParentTagType {
    STORAGE_TAG = 0,
    INPUT_STORAGE_TAG = 1,
    OUTPUT_STORAGE_TAG = 2,
    ALL_STORAGE_TAGS = 3
};

extern const char *const STORAGE_UTILS_PLUGIN_LIBRARY_XML_NAME;
extern const char *const STORAGE_UTILS_LIBRARY_NAME;
extern const char *const STORAGE_UTILS_PROPERTY_PREFIX;

class StorageUtilsProperty {
public:
    typedef std::map<std::string, std::string> TagValues;
    // Computes the value of a child from the child element.
    typedef std::function<std::string(const QELXMLUTILSObject *)> TagProcessor;

    virtual ~StorageUtilsProperty() = default;

    const std::string &custom_tag() const { return custom_tag_; }
    StorageUtilsPluginParentTagType parent_tag_type() const { return parent_tag_type_; }
    std::map<std::string, std::string> tag_to_property() const { return tag_to_property_; }

    // Declares the plug-in in the document and replaces every custom element below the service
    // element by a plug-in reference.
    void insert_plugin_w_properties(QELXMLUTILSObject *service_object);

protected:
    StorageUtilsProperty(const std::string &storage_plugin_name, const std::string &custom_tag,
                         StorageUtilsPluginType plugin_type,
                         StorageUtilsPluginParentTagType parent_tag_type);

    std::map<std::string, std::string> tag_to_property_;
    std::unordered_map<std::string, TagProcessor> tag_to_processor_;

private:
    void generate_plugin_library_tag(QELXMLUTILSObject *root) const;
    void generate_plugin_tag(QELXMLUTILSObject *service_object);
    void read_values(const QELXMLUTILSObject *custom_element);

    TagValues tag_values_;
    std::string storage_plugin_name_;
    PluginStorageProperty plugin_storage_;
    std::string custom_tag_;
    StorageUtilsPluginParentTagType parent_tag_type_;
};

// `csv`: written by the storage-utils CSV writer.
class CsvOutputStorageProperty : public StorageUtilsProperty {
public:
    CsvOutputStorageProperty();
    // "expr=size," for each `field_name_expr` child, in order.
    static std::string process_unbounded_seq_size_limits(const QELXMLUTILSObject *element);
};

class StorageUtilsXmlSupport {
public:
    static void convert_user_tags_to_plugin(QELXMLUTILSObject *service_object);
    // The first descendant with the custom tag whose parent is of the given kind, or null.
    static QELXMLUTILSObject *
    get_xml_storage_custom_tag_node(const QELXMLUTILSObject *service_object,
                                    const std::string &custom_tag,
                                    StorageUtilsPluginParentTagType parent_tag_type);
};

} // namespace qel::recording::config
