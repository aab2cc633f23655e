// Setters of the columns of tables written by 5.1 and later recorders that the current layout's
// setters do not serve: keys as four integers, transport information as text, the domain id.
#pragma once

#include "recorder/legacy/LegacyValueProvider.hpp"

#include "xtypes/TypeObject.h"

#include <cstdint>
#include <memory>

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
    // The publication's type from the type-code column, for a row whose type-object column gave
    // none: a recording that has both may hold its type code in a form only its recorder read.
    void set_publicationdata_typecode(DDS_SampleInfo &info, QEL_RoutingServiceSample sample,
                                      const storage::OctetVector &value, void *);

    // A stream of the publication discovery table (sample: qel::routing::StreamInfo). The type
    // becomes a type code the stream information's owner deletes; an empty value leaves it.
    QEL_LEGACY_STRING_SETTER(set_streaminfo_publication_topic_name)
    QEL_LEGACY_STRING_SETTER(set_streaminfo_publication_type_name)
    void set_streaminfo_publication_type_object(DDS_SampleInfo &info,
                                                QEL_RoutingServiceSample sample,
                                                const storage::OctetVector &value, void *);
    // Older recorders' own type-code format is not known: the column must hold a type object.
    void set_streaminfo_publication_type_code(DDS_SampleInfo &info, QEL_RoutingServiceSample sample,
                                              const storage::OctetVector &value, void *);

private:
    void set_stream_type(QEL_RoutingServiceSample sample, const storage::OctetVector &value,
                         const char *function);

    uint32_t read_domain_id_ = 0;
    std::unique_ptr<DDS_TypeObjectFactory, void (*)(DDS_TypeObjectFactory *)> type_object_factory_{
        DDS_TypeObjectFactory_new(), DDS_TypeObjectFactory_delete};
};

} // namespace qel::recording::legacy
