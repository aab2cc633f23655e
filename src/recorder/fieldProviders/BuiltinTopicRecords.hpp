// The record of a built-in discovery topic behind a sample of its stream.
#pragma once

#include "dds/Builtin.h"
#include "qel/routing/AdapterPlugin.h"

namespace qel::recording::storage {

inline DDS_ParticipantBuiltinTopicData &as_participant(QEL_RoutingServiceSample sample) {
    return *static_cast<DDS_ParticipantBuiltinTopicData *>(sample);
}
inline DDS_PublicationBuiltinTopicData &as_publication(QEL_RoutingServiceSample sample) {
    return *static_cast<DDS_PublicationBuiltinTopicData *>(sample);
}
inline DDS_SubscriptionBuiltinTopicData &as_subscription(QEL_RoutingServiceSample sample) {
    return *static_cast<DDS_SubscriptionBuiltinTopicData *>(sample);
}

} // namespace qel::recording::storage
