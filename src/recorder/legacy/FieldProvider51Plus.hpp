// The columns of a table written by a 5.1 or later recorder, in the order they are selected:
// only those the table has, each with the setter that writes its value back.
#pragma once

#include "qel/routing/RoutingService.hpp"
#include "recorder/config/XmlVocabulary.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/legacy/TypeDeserializer.hpp"

#include <string>

namespace qel::recording::legacy {

class FieldValueProvider51Plus;

class FieldProvider51Plus : public storage::FieldProvider {
public:
    // A user-data table of the stream; `deserializer` is the table's and outlives the map.
    // Throws qel::apputils::ServiceException when the table lacks the timestamp column of the
    // replay order.
    FieldProvider51Plus(const qel::routing::StreamInfo &stream_info,
                        storage::EStorageFormat storage_format, TypeDeserializer &deserializer,
                        LegacyFileSet &file_set, bool use_raw_cdr_format,
                        config::SampleOrder sample_order);
    // "DCPSParticipant", "DCPSPublication" or "DCPSSubscription".
    FieldProvider51Plus(const std::string &stream_name, LegacyFileSet &file_set);

    void prepare_participant_fields(storage::FieldCollection &fields);
    void prepare_publication_fields(storage::FieldCollection &fields);
    void prepare_subscription_fields(storage::FieldCollection &fields);
    void prepare_user_type_fields(storage::EStorageFormat storage_format,
                                  storage::FieldCollection &fields, TypeDeserializer &deserializer);

private:
    FieldValueProvider51Plus &provider();
    void prepare_leading_sample_info_fields(storage::FieldCollection &fields,
                                            const std::string &table);
    void prepare_trailing_sample_info_fields(storage::FieldCollection &fields,
                                             const std::string &table);

    LegacyFileSet &legacy_fileset_;
    bool use_raw_cdr_format_;
    config::SampleOrder sample_order_;
};

} // namespace qel::recording::legacy
