// What the readers of older recordings take from a stream's information.
#pragma once

#include "qel/routing/RoutingService.hpp"
#include "xtypes/TypeCode.h"

namespace qel::recording::legacy {

// The stream's type: its type information's representation, a type code.
const DDS_TypeCode *stream_type(const qel::routing::StreamInfo &stream_info);
// Whether the stream's type has keys; a kind of type that cannot have keys has none. Throws
// qel::apputils::ServiceException from `context` when the type cannot tell.
bool stream_keyed(const qel::routing::StreamInfo &stream_info, const char *context);

} // namespace qel::recording::legacy
