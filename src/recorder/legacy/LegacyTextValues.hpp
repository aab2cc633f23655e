// The text forms in which older recorders stored numbers, lists and QoS values. A recording is
// an input file: text that does not parse is logged and leaves the field as it was.
#pragma once

#include "dds/Builtin.h"

#include <cstdint>
#include <string>

namespace qel::recording::legacy {

// A signed 64-bit decimal number; false, with a warning, when the text holds none.
bool parse_int64(const std::string &text, int64_t &value);
// Entries "<name>?,<value>?,<propagate>;", each asserted into `property`; `failure` names the
// policy in the error logged for an entry that cannot be added.
void parse_property_list(const std::string &text, DDS_PropertyQosPolicy &property,
                         const char *failure);
// Names each followed by ';'; text after the last ';' is ignored.
void parse_partition_list(const std::string &text, DDS_PartitionQosPolicy &partition);
// Decimal octets each followed by '.': at most the GUID's 16 octets are taken.
void parse_guid(const std::string &text, DDS_GUID_t &guid);
// Four "<label>=<value>," items (content-filtered topic, related topic, filter class,
// expression), then the parameters each followed by ',' between '[' and ']'.
void parse_content_filter(const std::string &text, DDS_ContentFilterProperty_t &filter);

} // namespace qel::recording::legacy
