// The columns of a table written by a 4.x or 5.0 recorder, in the order they are selected, each
// with the setter that writes its value into the sample information or the sample.
#pragma once

#include "qel/routing/RoutingService.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/legacy/TypeDeserializer.hpp"

#include <string>

namespace qel::recording::legacy {

class FieldProvider500 : public storage::FieldProvider {
public:
    // A user-data table of the stream; `deserializer` is the table's and outlives the map.
    FieldProvider500(const qel::routing::StreamInfo &stream_info,
                     storage::EStorageFormat storage_format, LegacyFileSet &file_set,
                     TypeDeserializer &deserializer);
    // "DCPSParticipant", "DCPSPublication" or "DCPSSubscription".
    FieldProvider500(const std::string &stream_name, LegacyFileSet &file_set);

    void prepare_participant_fields(storage::FieldCollection &fields);
    void prepare_publication_fields(storage::FieldCollection &fields);
    void prepare_subscription_fields(storage::FieldCollection &fields);
    void prepare_user_type_fields(storage::EStorageFormat storage_format,
                                  storage::FieldCollection &fields, TypeDeserializer &deserializer);

private:
    // The sample-information block every table ends or starts with; the publication table names
    // its reception sequence number column "reception_seq_nr".
    void prepare_sample_info_fields(storage::FieldCollection &fields,
                                    const char *reception_seq_nr_column);
};

} // namespace qel::recording::legacy
