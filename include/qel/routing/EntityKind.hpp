// The kinds of the routing engine's entities, as the C++ interface names them.
#pragma once

namespace qel::routing {

// COUNT is the nil kind.
enum class EntityKind {
    SERVICE = 0,
    DOMAIN_ROUTE = 1,
    CONNECTION = 2,
    SESSION = 3,
    AUTO_TOPIC_ROUTE = 4,
    TOPIC_ROUTE = 5,
    INPUT = 6,
    OUTPUT = 7,
    COUNT = 8
};

} // namespace qel::routing
