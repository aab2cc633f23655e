// Loads the XML configuration of one recording-side role: default, user and given files,
// $(VAR) expansion, validation against the role's schema, merging; and turns it into the
// routing engine's configuration with the role's stylesheet.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "recorder/config/EntityKind.hpp"
#include "xml/Object.h"
#include "xml/Transformer.h"
#include "xml/Validator.h"

#include <map>
#include <memory>
#include <string>

namespace qel::recording::config {

class XmlSupport {
public:
    typedef std::map<std::string, EntityKind> EntityKindMap;
    typedef std::map<EntityKind, std::string> EntityKindToResourceMap;
    typedef std::map<std::string, EntityKind> ResourceKindToEntityMap;

    static const std::string default_recording_configuration_file_name;
    static const std::string user_recording_configuration_file_name;
    static const std::string default_replay_configuration_file_name;
    static const std::string user_replay_configuration_file_name;
    static const std::string default_converter_configuration_file_name;
    static const std::string user_converter_configuration_file_name;

    // Registers the recorder's common schema definitions (and the engine's it includes).
    static void initialize_globals();
    static void finalize_globals();

    explicit XmlSupport(const ServiceProperty &property);
    ~XmlSupport();
    XmlSupport(const XmlSupport &) = delete;
    XmlSupport &operator=(const XmlSupport &) = delete;

    // The default files unless ignored, then the property's files.
    void parse_and_process_config_files(const ServiceProperty &property);
    void load_default_files();
    // One file or a ';'-separated list, loaded as one document.
    void parse_file(const std::string &file_name);
    void parse_string_array(const char *const *strings, int count);
    // Expands and validates one freshly parsed document.
    void process_loaded_xml_files(QELXMLUTILSObject *document);
    void validate(const QELXMLUTILSObject *element);
    // Checks the QoS of `service` and of the QoS libraries as the QoS parser does, naming the
    // file and line of what it refuses: the parser itself sees them only in the generated
    // configuration, whose text has other lines and no file.
    void check_qos(const QELXMLUTILSObject *service) const;

    QELXMLUTILSObject *xml_root() const { return xml_root_; }
    ApplicationRoleKind application_role() const { return config_role_; }

    // The role's stylesheet applied to the merged document with the role's parameters.
    std::shared_ptr<QELXMLUTILSObject> transform_to_router_xml();
    // The upgrade stylesheet of the XML-converter role applied to the merged document.
    std::shared_ptr<QELXMLUTILSObject> transform_to_recorder_xml();
    static std::shared_ptr<char> convert_xml_to_string(const QELXMLUTILSObject *element);

    // The service element of that name below the root, or null.
    static QELXMLUTILSObject *look_up_service(const QELXMLUTILSObject *root,
                                              const std::string &service_name);
    // The role of a service element from its tag; COUNT for any other tag.
    static ApplicationRoleKind application_role(const QELXMLUTILSObject *element);
    static EntityKind entity_kind(const QELXMLUTILSObject *element, ApplicationRoleKind role);
    static const EntityKindMap &entity_kind_map(ApplicationRoleKind role);
    static const EntityKindToResourceMap &entity_kind_to_resource_map(ApplicationRoleKind role);
    static const ResourceKindToEntityMap &resource_kind_to_entity_map(ApplicationRoleKind role);
    // The tag of the kind in the role; "" when the role has none.
    static std::string entity_tag_name(EntityKind kind, ApplicationRoleKind role);
    static QELXMLUTILSObject *find_first_entity(const QELXMLUTILSObject *parent,
                                                const std::string &tag);
    static QELXMLUTILSObject *find_entity(const QELXMLUTILSObject *parent, const std::string &name);

    static const std::string &recording_service_tag();
    static const std::string &replay_service_tag();
    static const std::string &converter_tag();
    static const std::string &storage_tag();
    static const std::string &participant_tag();
    static const std::string &session_tag();
    static const std::string &topic_group_tag();
    static const std::string &topic_tag();
    static const std::string &playback_tag();

private:
    std::shared_ptr<QELXMLUTILSObject> transform(const QELXMLUTILSTransformerParam *params,
                                                 int count, const char *from, const char *to,
                                                 const char *context);
    void merge(QELXMLUTILSObject *document, const std::string &source_name);

    QELXMLUTILSObject *xml_root_ = nullptr;
    std::shared_ptr<QELXMLUTILSValidator> recorder_xsd_validator_;
    std::shared_ptr<QELXMLUTILSTransformer> transformer_;
    ApplicationRoleKind config_role_;
    bool validate_on_parse_;
    const ServiceProperty::UserEnvironment &user_env_;
};

} // namespace qel::recording::config
