// The tags, entity kinds and resource names of each role.
#include "recorder/config/XmlSupport.hpp"

namespace qel::recording::config {

namespace {

// One role's three views of the same entries: tag to kind, kind to resource name and resource name
// to kind. The add step in make_tables writes all three together, and that keeps them consistent.
// A default-constructed object has empty maps, so each lookup in it misses.
struct RoleTables {
    XmlSupport::EntityKindMap kinds;
    XmlSupport::EntityKindToResourceMap resources;
    XmlSupport::ResourceKindToEntityMap entities;
};

// Builds the tables of one role. Roles differ in the tag and resource name of their service and in
// whether participants exist; the storage, session, topic group and topic entries are shared by
// them.
RoleTables make_tables(const std::string &service_tag, const std::string &service_resource,
                       bool with_participants) {
    RoleTables tables;
    // Assignment through operator[] replaces an earlier entry with the same key, so tags, kinds
    // and resource names must each be unique within a role. A repeated kind, for example, would
    // leave two tags but only one resource.
    const auto add = [&tables](const std::string &tag, EntityKind kind,
                               const std::string &resource) {
        tables.kinds[tag] = kind;
        tables.resources[kind] = resource;
        tables.entities[resource] = kind;
    };
    add(service_tag, EntityKind::SERVICE, service_resource);
    add(XmlSupport::storage_tag(), EntityKind::STORAGE, "storage");
    if (with_participants) {
        add(XmlSupport::participant_tag(), EntityKind::PARTICIPANT, "domain_participants");
    }
    add(XmlSupport::session_tag(), EntityKind::SESSION, "sessions");
    add(XmlSupport::topic_group_tag(), EntityKind::TOPIC_GROUP, "topic_groups");
    add(XmlSupport::topic_tag(), EntityKind::TOPIC, "topics");
    return tables;
}

// The tables are built on the first call, whatever role is asked for, and live until the program
// ends, so the map references handed out by the public accessors stay valid.
const RoleTables &tables(ApplicationRoleKind role) {
    static const RoleTables record =
        make_tables(XmlSupport::recording_service_tag(), "recording_services", true);
    static const RoleTables replay =
        make_tables(XmlSupport::replay_service_tag(), "replay_services", true);
    static const RoleTables converter = make_tables(XmlSupport::converter_tag(), "converters", false);
    // Answers for COUNT and any other value without a table, so that callers get a missed lookup
    // instead of an error.
    static const RoleTables none;
    switch (role) {
    case ApplicationRoleKind::RECORD_APPLICATION:
        return record;
    case ApplicationRoleKind::REPLAY_APPLICATION:
        return replay;
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        return converter;
    default:
        return none;
    }
}

} // namespace

// A function-local static is built when first asked for, so a tag can be used even while another
// file's globals are still being initialized. Each call returns the same string.
#define QEL_RECORDING_TAG(function, text)                                                          \
    const std::string &XmlSupport::function() {                                                    \
        static const std::string tag = text;                                                       \
        return tag;                                                                                \
    }
QEL_RECORDING_TAG(recording_service_tag, "recording_service")
QEL_RECORDING_TAG(replay_service_tag, "replay_service")
QEL_RECORDING_TAG(converter_tag, "converter")
QEL_RECORDING_TAG(storage_tag, "storage")
QEL_RECORDING_TAG(participant_tag, "domain_participant")
QEL_RECORDING_TAG(session_tag, "session")
QEL_RECORDING_TAG(topic_group_tag, "topic_group")
QEL_RECORDING_TAG(topic_tag, "topic")
QEL_RECORDING_TAG(playback_tag, "playback")
#undef QEL_RECORDING_TAG

ApplicationRoleKind XmlSupport::application_role(const QELXMLUTILSObject *element) {
    // A null element becomes the empty tag, which matches no service and so ends in COUNT.
    const std::string tag = element != nullptr ? QELXMLUTILSObject_getTagName(element) : "";
    if (tag == recording_service_tag()) {
        return ApplicationRoleKind::RECORD_APPLICATION;
    }
    if (tag == replay_service_tag()) {
        return ApplicationRoleKind::REPLAY_APPLICATION;
    }
    if (tag == converter_tag()) {
        return ApplicationRoleKind::CONVERTER_APPLICATION;
    }
    return ApplicationRoleKind::COUNT;
}

EntityKind XmlSupport::entity_kind(const QELXMLUTILSObject *element, ApplicationRoleKind role) {
    const EntityKindMap &kinds = entity_kind_map(role);
    // The same tag can give different results by role: "domain_participant" is PARTICIPANT for the
    // record role but COUNT for the converter, whose table lacks it.
    const auto found = kinds.find(element != nullptr ? QELXMLUTILSObject_getTagName(element) : "");
    return found != kinds.end() ? found->second : EntityKind::COUNT;
}

const XmlSupport::EntityKindMap &XmlSupport::entity_kind_map(ApplicationRoleKind role) {
    return tables(role).kinds;
}

const XmlSupport::EntityKindToResourceMap &
XmlSupport::entity_kind_to_resource_map(ApplicationRoleKind role) {
    return tables(role).resources;
}

const XmlSupport::ResourceKindToEntityMap &
XmlSupport::resource_kind_to_entity_map(ApplicationRoleKind role) {
    return tables(role).entities;
}

std::string XmlSupport::entity_tag_name(EntityKind kind, ApplicationRoleKind role) {
    // The map is keyed by tag, so finding a kind means a linear scan. SERVICE in the replay role
    // gives "replay_service"; PARTICIPANT in the converter role runs off the end.
    for (const auto &[tag, tag_kind] : entity_kind_map(role)) {
        if (tag_kind == kind) {
            return tag;
        }
    }
    return "";
}

QELXMLUTILSObject *XmlSupport::find_first_entity(const QELXMLUTILSObject *parent,
                                                 const std::string &tag) {
    return QELXMLUTILSObject_getFirstChildWithTag(parent, tag.c_str());
}

QELXMLUTILSObject *XmlSupport::find_entity(const QELXMLUTILSObject *parent,
                                           const std::string &name) {
    return QELXMLUTILSObject_lookUp(parent, name.c_str());
}

QELXMLUTILSObject *XmlSupport::look_up_service(const QELXMLUTILSObject *root,
                                               const std::string &service_name) {
    // The name lookup may hit an element of another kind. Its tag then gives role COUNT, the empty
    // table gives kind COUNT, and the result is null; no further element of that name is tried.
    QELXMLUTILSObject *element = find_entity(root, service_name);
    if (element == nullptr ||
        entity_kind(element, application_role(element)) != EntityKind::SERVICE) {
        return nullptr;
    }
    return element;
}

} // namespace qel::recording::config
