// Names recorder entities as the routing engine knows them after the transformation, and
// engine entities as the recorder knows them.
#pragma once

#include "qel/routing/EntityKind.hpp"
#include "recorder/config/EntityKind.hpp"

#include <map>
#include <string>

namespace qel::recording::config {

class XmlRouterAdapter {
public:
    typedef apputils::EntityId<qel::routing::EntityKind> RouterEntityId;

    static const std::string DOMAIN_ROUTE_NAME;

    static const XmlRouterAdapter &instance();

    // True for the storage connections of the record, replay and converter roles.
    static bool is_storage_kind(const std::string &name);
    // The recorder kind of an engine entity; the nil kind when it has none.
    static EntityKind find(qel::routing::EntityKind kind, const std::string &full_name);

    // The recorder entity of an engine entity; the nil id for built-in entities and for
    // domain routes, inputs and outputs.
    EntityId to_recorder_entity(qel::routing::EntityKind kind, const std::string &full_name) const;
    // The engine entity of a recorder entity (not the nil kind).
    RouterEntityId from_recorder_entity(EntityKind kind, const std::string &full_name) const;

private:
    XmlRouterAdapter();

    std::map<EntityKind, qel::routing::EntityKind> recorder_to_router_kind_;
};

} // namespace qel::recording::config
