// The discovery records the setters of legacy columns write into, and how they write the
// 32-bit members that older recorders stored as INTEGER columns.
#pragma once

#include "dds/Builtin.h"
#include "qel/routing/AdapterPlugin.h"

#include <cstdint>

namespace qel::recording::legacy {

inline DDS_ParticipantBuiltinTopicData &as_participant(QEL_RoutingServiceSample sample) {
    return *static_cast<DDS_ParticipantBuiltinTopicData *>(sample);
}
inline DDS_PublicationBuiltinTopicData &as_publication(QEL_RoutingServiceSample sample) {
    return *static_cast<DDS_PublicationBuiltinTopicData *>(sample);
}
inline DDS_SubscriptionBuiltinTopicData &as_subscription(QEL_RoutingServiceSample sample) {
    return *static_cast<DDS_SubscriptionBuiltinTopicData *>(sample);
}

// A 32-bit member takes the low 32 bits of the column value.
template <typename T> void assign_low32(T &member, int64_t value) {
    static_assert(sizeof(T) == 4);
    member = static_cast<T>(static_cast<uint32_t>(value));
}

} // namespace qel::recording::legacy
