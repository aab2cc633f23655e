// Setters of the columns of tables written by 5.1 and later recorders that the current layout's
// setters do not serve: keys as four integers, transport information as text, the domain id.
#pragma once

#include "recorder/legacy/LegacyValueProvider.hpp"

#include <cstdint>

namespace qel::recording::legacy {

// (setter prefix, record, key member): word N of the key from an INTEGER column.
#define QEL_LEGACY51PLUS_KEYS(X)                                                                   \
    X(participantdata_key, participant, key)                                                       \
    X(publication_key, publication, key)                                                           \
    X(publication_participant_key, publication, participant_key)                                   \
    X(publication_publisher_key, publication, publisher_key)                                       \
    X(subscription_key, subscription, key)                                                         \
    X(subscription_participant_key, subscription, participant_key)                                 \
    X(subscription_subscriber_key, subscription, subscriber_key)

#define QEL_LEGACY51PLUS_KEY_SETTERS(prefix, record, member)                                       \
    QEL_LEGACY_INT64_SETTER(set_##prefix##_0)                                                      \
    QEL_LEGACY_INT64_SETTER(set_##prefix##_1)                                                      \
    QEL_LEGACY_INT64_SETTER(set_##prefix##_2)                                                      \
    QEL_LEGACY_INT64_SETTER(set_##prefix##_3)

class FieldValueProvider51Plus : public LegacyValueProvider {
public:
    using LegacyValueProvider::LegacyValueProvider;

    QEL_LEGACY51PLUS_KEYS(QEL_LEGACY51PLUS_KEY_SETTERS)
    // Entries "<class id>,<maximum message size>;".
    QEL_LEGACY_STRING_SETTER(set_participantdata_transport_info)
    // Kept, not written: the domain id the row was recorded in.
    QEL_LEGACY_INT64_SETTER(set_metadata_domain_id)
    uint32_t read_domain_id() const { return read_domain_id_; }

private:
    uint32_t read_domain_id_ = 0;
};

} // namespace qel::recording::legacy
