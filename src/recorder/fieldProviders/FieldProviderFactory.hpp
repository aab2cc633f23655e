// The current column model of recorded streams and the factory that makes it, a versioned
// component of the recording.
#pragma once

#include "apputils/util/VersionableComponent.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"

namespace qel::recording::storage {

// User-data streams: 27 sample-information columns with the sample column seventh. The three
// discovery streams ("DCPSParticipant", "DCPSPublication", "DCPSSubscription"): their members
// between the first three and the last 24 sample-information columns.
class FieldProvider_2_0 : public FieldProvider {
public:
    // The stream's type code is its type information's representation.
    FieldProvider_2_0(const qel::routing::StreamInfo &stream_info,
                      const EStorageFormat &storage_format);
    ~FieldProvider_2_0() override = default;

    static qel::apputils::util::ComponentVersion VERSION() { return {2, 0}; }

private:
    void prepare_user_type_fields(EStorageFormat storage_format, FieldCollection &fields);
    void prepare_participant_fields(FieldCollection &fields);
    void prepare_publication_fields(FieldCollection &fields);
    void prepare_subscription_fields(FieldCollection &fields);
};

class FieldProviderFactory : public qel::apputils::util::DefaultVersionableComponent {
public:
    static constexpr const char *VERSIONABLE_COMPONENT_NAME_STR = "Field Provider component";

    FieldProviderFactory();
    ~FieldProviderFactory() override = default;

    static qel::apputils::util::ComponentVersion CURRENT_VERSION() {
        return FieldProvider_2_0::VERSION();
    }

    // A new provider the caller owns.
    FieldProvider *create(const qel::routing::StreamInfo &stream_info,
                          const EStorageFormat &storage_format) const;
    // The same, for a recording whose stored component version is `version`: a version newer
    // than this one is refused (dds::core::IllegalOperationError).
    FieldProvider *create(const qel::apputils::util::ComponentVersion &version,
                          const qel::routing::StreamInfo &stream_info,
                          const EStorageFormat &storage_format) const;
};

} // namespace qel::recording::storage
