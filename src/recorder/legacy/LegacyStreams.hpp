// What the readers of older recordings take from a stream's information.
#pragma once

#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/fieldProviders/FieldModel.hpp"
#include "xtypes/TypeCode.h"

#include <string>

namespace qel::recording::legacy {

// The stream's type: its type information's representation, a type code.
const DDS_TypeCode *stream_type(const qel::routing::StreamInfo &stream_info);
// Whether the stream's type has keys; a kind of type that cannot have keys has none. Throws
// qel::apputils::ServiceException from `context` when the type cannot tell.
bool stream_keyed(const qel::routing::StreamInfo &stream_info, const char *context);

// Appends the columns of the discovery table `stream_name` ("DCPSParticipant",
// "DCPSPublication" or "DCPSSubscription") through the column map's builder of that table.
template <typename Map>
void prepare_discovery_fields(Map &map, const std::string &stream_name,
                              storage::FieldCollection &fields) {
    QEL_DDSCPP_EXPECTS(stream_name.compare(DDS_PARTICIPANT_TOPIC_NAME) == 0 ||
                       stream_name.compare(DDS_PUBLICATION_TOPIC_NAME) == 0 ||
                       stream_name.compare(DDS_SUBSCRIPTION_TOPIC_NAME) == 0);
    if (stream_name == DDS_PARTICIPANT_TOPIC_NAME)
        map.prepare_participant_fields(fields);
    else if (stream_name == DDS_PUBLICATION_TOPIC_NAME)
        map.prepare_publication_fields(fields);
    else
        map.prepare_subscription_fields(fields);
}

} // namespace qel::recording::legacy
