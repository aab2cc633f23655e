/*
 * Reads a stream's type code and whether that type has keys out of its stream information.
 */
#include "recorder/legacy/LegacyStreams.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

namespace qel::recording::legacy {

const DDS_TypeCode *stream_type(const qel::routing::StreamInfo &stream_info) {
    return static_cast<const DDS_TypeCode *>(stream_info.type_info().type_representation());
}

bool stream_keyed(const qel::routing::StreamInfo &stream_info, const char *context) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_Boolean keyed = DDS_TypeCode_is_keyed(stream_type(stream_info), &ex);
    // A bad kind means a type to which keys do not apply, which is an answer and not a failure;
    // other exceptions are thrown with the topic's name.
    if (ex == DDS_BADKIND_USER_EXCEPTION_CODE)
        return false;
    if (ex != DDS_NO_EXCEPTION_CODE)
        throw apputils::ServiceException(
            context, &QEL_LOG_ANY_FAILURE_ss,
            "get keyed type status for topic: ", stream_info.stream_name().c_str());
    return keyed;
}

} // namespace qel::recording::legacy
