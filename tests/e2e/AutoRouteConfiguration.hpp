// The routing service configuration the end-to-end tests run: one auto route that carries every
// topic of domain `from` to domain `to`, reliable and keep-all on both sides, whose writer does
// not dispose what it unregisters.
#pragma once

#include <string>

namespace qel::testing {

// `routeExtra` goes into the auto route before its input, `writerExtra` into the output's
// writer QoS after its history, `outputExtra` into the output before its writer QoS,
// `inputExtra` into the input before its reader QoS.
inline std::string autoRouteConfiguration(int from, int to, const std::string &routeExtra = "",
                                          const std::string &writerExtra = "",
                                          const std::string &outputExtra = "",
                                          const std::string &inputExtra = "") {
    return "<dds><routing_service name=\"s\"><domain_route name=\"D\">"
           "<participant name=\"from\"><domain_id>" +
           std::to_string(from) +
           "</domain_id></participant>"
           "<participant name=\"to\"><domain_id>" +
           std::to_string(to) +
           "</domain_id></participant>"
           "<session name=\"S\"><auto_topic_route name=\"Everything\">" +
           routeExtra +
           "<input participant=\"from\"><allow_topic_name_filter>*</allow_topic_name_filter>" +
           inputExtra +
           "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
           "<output participant=\"to\"><allow_topic_name_filter>*</allow_topic_name_filter>" +
           outputExtra +
           "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>" +
           writerExtra +
           "<writer_data_lifecycle>"
           "<autodispose_unregistered_instances>false</autodispose_unregistered_instances>"
           "</writer_data_lifecycle></datawriter_qos></output>"
           "</auto_topic_route></session></domain_route></routing_service></dds>";
}

} // namespace qel::testing
