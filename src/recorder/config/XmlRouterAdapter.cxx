/*
 * Translates entity names and kinds between the recorder and the routing engine, in both
 * directions. The engine's names carry a domain route level right after the service, which one
 * direction inserts and the other drops. Storages and participants are both connections to the
 * engine, so going back the kind alone is not enough and the name decides. A single immutable
 * adapter holds the kind map.
 */
#include "recorder/config/XmlRouterAdapter.hpp"

#include "apputils/EntityFullNameIterator.hpp"
#include "dds/core/Exception.hpp"

namespace qel::recording::config {

namespace {

const char *const STORAGE_CONNECTION_NAME = "qel.recorder.adapter.storage";
const char *const CONVERTER_INPUT_CONNECTION_NAME = "input_storage";
const char *const CONVERTER_OUTPUT_CONNECTION_NAME = "output_storage";
const char *const BUILTIN_NAME = "qel.recorder.builtin";

} // namespace

const std::string XmlRouterAdapter::DOMAIN_ROUTE_NAME = "DomainRoute";

XmlRouterAdapter::XmlRouterAdapter()
    : recorder_to_router_kind_{
          {EntityKind::SERVICE, qel::routing::EntityKind::SERVICE},
          {EntityKind::STORAGE, qel::routing::EntityKind::CONNECTION},
          {EntityKind::PARTICIPANT, qel::routing::EntityKind::CONNECTION},
          {EntityKind::SESSION, qel::routing::EntityKind::SESSION},
          {EntityKind::TOPIC_GROUP, qel::routing::EntityKind::AUTO_TOPIC_ROUTE},
          {EntityKind::TOPIC, qel::routing::EntityKind::TOPIC_ROUTE},
      } {}

// Built on first use and const from then on, so callers share it without locking.
const XmlRouterAdapter &XmlRouterAdapter::instance() {
    static const XmlRouterAdapter adapter;
    return adapter;
}

// Matches anywhere in the text, so it accepts a full name as well as a single component.
bool XmlRouterAdapter::is_storage_kind(const std::string &name) {
    return name.find(STORAGE_CONNECTION_NAME) != std::string::npos ||
           name.find(CONVERTER_INPUT_CONNECTION_NAME) != std::string::npos ||
           name.find(CONVERTER_OUTPUT_CONNECTION_NAME) != std::string::npos;
}

EntityKind XmlRouterAdapter::find(qel::routing::EntityKind kind, const std::string &full_name) {
    switch (kind) {
    case qel::routing::EntityKind::SERVICE:
        return EntityKind::SERVICE;
    case qel::routing::EntityKind::CONNECTION:
        return is_storage_kind(full_name) ? EntityKind::STORAGE : EntityKind::PARTICIPANT;
    case qel::routing::EntityKind::SESSION:
        return EntityKind::SESSION;
    case qel::routing::EntityKind::AUTO_TOPIC_ROUTE:
        return EntityKind::TOPIC_GROUP;
    case qel::routing::EntityKind::TOPIC_ROUTE:
        return EntityKind::TOPIC;
    // Kinds with no recorder counterpart, such as domain routes, end here.
    default:
        return EntityKind::COUNT;
    }
}

// Walks the components of the engine name and rebuilds it without the second one.
// "Rec::DomainRoute::S::T" becomes "Rec::S::T".
EntityId XmlRouterAdapter::to_recorder_entity(qel::routing::EntityKind kind,
                                              const std::string &full_name) const {
    const EntityKind recorder_kind = find(kind, full_name);
    if (recorder_kind == EntityKind::COUNT) {
        return EntityId::nil();
    }
    std::string name;
    int index = 0;
    for (apputils::EntityFullNameIterator it(full_name); !it.is_end(); ++it, ++index) {
        if (index == 1) {
            continue; // the domain route
        }
        const std::string component = *it;
        // One built-in component anywhere after the domain route makes the whole entity nil, so
        // nothing below a built-in session is reported either.
        if (component.find(BUILTIN_NAME) != std::string::npos) {
            return EntityId::nil();
        }
        // The adapter's connection name is not shown to the recorder: a storage of "Rec" ends as
        // "Rec::", with an empty last component.
        if (is_storage_kind(component)) {
            name += "::";
            break;
        }
        if (!name.empty()) {
            name += "::";
        }
        // Matching uses the plain component, but the escaped form goes into the name so that it
        // can be split again.
        name += it.escaped();
    }
    return EntityId(name, recorder_kind);
}

XmlRouterAdapter::RouterEntityId
XmlRouterAdapter::from_recorder_entity(EntityKind kind, const std::string &full_name) const {
    // The nil kind has no entry in the map, so passing it breaks this precondition.
    const auto mapped = recorder_to_router_kind_.find(kind);
    QEL_DDSCPP_EXPECTS(mapped != recorder_to_router_kind_.end());
    std::string name;
    bool first = true;
    for (apputils::EntityFullNameIterator it(full_name); !it.is_end(); ++it) {
        if (!first) {
            name += "::";
        }
        name += it.escaped();
        // Puts the domain route behind the service, the first component: the session "Rec::S"
        // becomes "Rec::DomainRoute::S". A service stays as it is, and a storage gets its route
        // below.
        if (first && kind != EntityKind::SERVICE && kind != EntityKind::STORAGE) {
            name += "::" + DOMAIN_ROUTE_NAME;
        }
        first = false;
    }
    // A storage is named by its service, so "Rec" becomes
    // "Rec::DomainRoute::qel.recorder.adapter.storage".
    if (kind == EntityKind::STORAGE) {
        name += "::" + DOMAIN_ROUTE_NAME + "::" + STORAGE_CONNECTION_NAME;
    }
    return RouterEntityId(name, mapped->second);
}

} // namespace qel::recording::config
