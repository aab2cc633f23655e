/*
 * Moves settings and object lifetimes across the C interface of the storage plug-in. The add
 * functions turn values into text in a property map and get_from_properties parses them back, so
 * both ends must use the name functions for the keys. NativeProperties holds the engine's own form
 * of such a map for as long as the object lives. The deleters keep a plain pointer to the parent
 * storage object and call the functions in its structure, so the parent has to outlive every
 * object freed through them.
 */
#include "recorder/storage/StorageProperties.hpp"

#include "dds/core/Exception.hpp"
#include "qel/routing/RoutingService.hpp"

#include <sstream>

namespace qel::recording {

NativeProperties::NativeProperties(const PropertySet &properties) {
    QEL_RoutingServiceProperties_initialize(&native_);
    // A destructor does not run for an object whose constructor throws, so a list filled only in
    // part has to be finalized here before the exception goes on.
    try {
        qel::routing::PropertyAdapter::add_properties_to_native(native_, properties);
    } catch (...) {
        QEL_RoutingServiceProperties_finalize(&native_);
        throw;
    }
}

NativeProperties::~NativeProperties() {
    QEL_RoutingServiceProperties_finalize(&native_);
}

std::string domain_id_property_name() {
    return "qel.recording_service.domain_id";
}
std::string start_timestamp_property_name() {
    return "qel.recording_service.start_timestamp";
}
std::string end_timestamp_property_name() {
    return "qel.recording_service.end_timestamp";
}
std::string jump_timestamp_property_name() {
    return "qel.recording_service.jump_timestamp";
}
std::string sample_order_property_name() {
    return "qel.recording_service.playback_settings.sample_order";
}
std::string reverse_mode_property_name() {
    return "qel.recording_service.playback_settings.reverse_mode";
}
std::string serialized_samples_property_name() {
    return "qel.recording_service.serialized_samples";
}

std::string instance_keys_property_name() {
    return "qel.recording_service.instance_keys";
}

std::string read_ahead_property_name() {
    return "qel.recording_service.read_ahead";
}

namespace {

template <typename T>
void add_formatted(PropertySet &properties, const std::string &name, const T &value) {
    if (properties.count(name) != 0) {
        return;
    }
    // Strings pass through the same stream as numbers: writing keeps a text whole, spaces
    // included, and an empty text is stored as an empty value.
    std::ostringstream text;
    if (!(text << value)) {
        throw dds::core::Error("!add value for property with name=" + name);
    }
    properties.emplace(name, text.str());
}

} // namespace

void add_to_properties(PropertySet &properties, const std::string &name, int value) {
    add_formatted(properties, name, value);
}

void add_to_properties(PropertySet &properties, const std::string &name, long value) {
    add_formatted(properties, name, value);
}

void add_to_properties(PropertySet &properties, const std::string &name, const std::string &value) {
    add_formatted(properties, name, value);
}

// The body is visible in this source file only, so other files can link just the types
// instantiated explicitly below; a further type needs a line of its own there.
template <typename T>
T get_from_properties(const PropertySet &properties, const std::string &name) {
    const auto found = properties.find(name);
    if (found == properties.end()) {
        throw dds::core::Error("!found property with name=" + name);
    }
    std::istringstream text(found->second);
    T value{};
    // Leading white space is skipped and parsing stops at the first character that does not fit:
    // "42abc" gives 42, while "abc", an empty value or a number too large for T sets the fail
    // state and throws.
    if (!(text >> value)) {
        throw dds::core::Error("!parse value from property with name=" + name);
    }
    return value;
}

template int get_from_properties<int>(const PropertySet &, const std::string &);
template long get_from_properties<long>(const PropertySet &, const std::string &);

bool is_discovery_stream(const std::string &stream_name) {
    // The match is exact, case included, so a name with anything added to it counts as an ordinary
    // stream.
    return stream_name == "DCPSParticipant" || stream_name == "DCPSPublication" ||
           stream_name == "DCPSSubscription";
}

NativeStorageStreamWriterDeleter::NativeStorageStreamWriterDeleter(
    QEL_RecordingServiceStorageWriter *storage_writer_parent)
    : storage_writer_parent_(storage_writer_parent) {
    // The call operators use the parent without testing it, so a null parent has to be caught when
    // the deleter is made.
    QEL_DDSCPP_EXPECTS(storage_writer_parent != NULL);
}

void NativeStorageStreamWriterDeleter::operator()(
    QEL_RecordingServiceStorageStreamWriter *writer) const {
    if (writer != nullptr) {
        // Called without testing the function pointer, unlike the three discovery writers below: a
        // parent whose stream writers are freed here must have set delete_stream_writer.
        storage_writer_parent_->delete_stream_writer(storage_writer_parent_, writer);
    }
}

void NativeStorageStreamWriterDeleter::operator()(
    QEL_RecordingServiceStorageParticipantWriter *writer) const {
    // The delete functions of the discovery writers are optional in the parent. When this one is
    // null the call does nothing and leaves the object to the plug-in.
    if (writer != nullptr && storage_writer_parent_->delete_participant_writer != nullptr) {
        storage_writer_parent_->delete_participant_writer(storage_writer_parent_, writer);
    }
}

void NativeStorageStreamWriterDeleter::operator()(
    QEL_RecordingServiceStoragePublicationWriter *writer) const {
    if (writer != nullptr && storage_writer_parent_->delete_publication_writer != nullptr) {
        storage_writer_parent_->delete_publication_writer(storage_writer_parent_, writer);
    }
}

void NativeStorageStreamWriterDeleter::operator()(
    QEL_RecordingServiceStorageSubscriptionWriter *writer) const {
    if (writer != nullptr && storage_writer_parent_->delete_subscription_writer != nullptr) {
        storage_writer_parent_->delete_subscription_writer(storage_writer_parent_, writer);
    }
}

NativeStorageStreamReaderDeleter::NativeStorageStreamReaderDeleter(
    QEL_RecordingServiceStorageReader *storage_reader_parent)
    : storage_reader_parent_(storage_reader_parent) {
    QEL_DDSCPP_EXPECTS(storage_reader_parent != NULL);
}

void NativeStorageStreamReaderDeleter::operator()(
    QEL_RecordingServiceStorageStreamReader *reader) const {
    if (reader != nullptr) {
        storage_reader_parent_->delete_stream_reader(storage_reader_parent_, reader);
    }
}

NativeStorageStreamInfoReaderDeleter::NativeStorageStreamInfoReaderDeleter(
    QEL_RecordingServiceStorageReader *storage_reader_parent)
    : storage_reader_parent_(storage_reader_parent) {
    QEL_DDSCPP_EXPECTS(storage_reader_parent != NULL);
}

void NativeStorageStreamInfoReaderDeleter::operator()(
    QEL_RecordingServiceStorageStreamInfoReader *reader) const {
    if (reader != nullptr) {
        storage_reader_parent_->delete_stream_info_reader(storage_reader_parent_, reader);
    }
}

} // namespace qel::recording
