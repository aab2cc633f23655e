#include "recorder/legacy/FieldValueProvider51Plus.hpp"

#include "log/Messages.h"
#include "recorder/legacy/LegacyMessages.hpp"
#include "recorder/legacy/LegacyRecords.hpp"

#include <cstdlib>
#include <sstream>

namespace qel::recording::legacy {

#define QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, n)                                       \
    void FieldValueProvider51Plus::set_##prefix##_##n(                                             \
        DDS_SampleInfo &, QEL_RoutingServiceSample sample, int64_t value, void *) {                \
        assign_low32(as_##record(sample).member.value[n], value);                                  \
    }
#define QEL_LEGACY51PLUS_KEY_BODIES(prefix, record, member)                                        \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 0)                                           \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 1)                                           \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 2)                                           \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 3)
QEL_LEGACY51PLUS_KEYS(QEL_LEGACY51PLUS_KEY_BODIES)
#undef QEL_LEGACY51PLUS_KEY_BODIES
#undef QEL_LEGACY51PLUS_KEY_WORD

void FieldValueProvider51Plus::set_participantdata_transport_info(DDS_SampleInfo &,
                                                                  QEL_RoutingServiceSample sample,
                                                                  const std::string &value,
                                                                  void *) {
    DDS_TransportInfoSeq &transports = as_participant(sample).transport_info;
    std::istringstream in(value);
    std::string class_id, size;
    // Only the read of a class id ends the list: the last size needs no ';'.
    for (DDS_Long n = 1; std::getline(in, class_id, ',') && !in.eof(); ++n) {
        std::getline(in, size, ';');
        if (!DDS_TransportInfoSeq_ensure_length(&transports, n, n)) {
            LegacyLog_exception(QEL_LOG_ANY_FAILURE_s, "ensure length of transport info sequence");
            return;
        }
        DDS_TransportInfo_t &info = *DDS_TransportInfoSeq_get_reference(&transports, n - 1);
        info.class_id = static_cast<DDS_Long>(std::strtol(class_id.c_str(), nullptr, 10));
        info.message_size_max = static_cast<DDS_Long>(std::strtol(size.c_str(), nullptr, 10));
    }
}

void FieldValueProvider51Plus::set_metadata_domain_id(DDS_SampleInfo &, QEL_RoutingServiceSample,
                                                      int64_t value, void *) {
    assign_low32(read_domain_id_, value);
}

} // namespace qel::recording::legacy
