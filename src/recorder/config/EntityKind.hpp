// The kinds of the recorder's configured entities.
#pragma once

#include "apputils/EntityId.hpp"

namespace qel::recording::config {

// COUNT is the nil kind.
enum class EntityKind {
    SERVICE = 0,
    STORAGE = 1,
    PARTICIPANT = 2,
    SESSION = 3,
    TOPIC_GROUP = 4,
    TOPIC = 5,
    COUNT = 6
};

typedef apputils::EntityId<EntityKind> EntityId;

} // namespace qel::recording::config
