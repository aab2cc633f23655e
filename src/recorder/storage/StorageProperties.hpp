// What travels with the storage plug-in interface: the property names given to the create
// operations, helpers over a property map, and the deleters that free C storage objects through
// their parent.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"

#include <memory>
#include <string>

namespace qel::recording {

std::string domain_id_property_name();
std::string start_timestamp_property_name();
std::string end_timestamp_property_name();
std::string jump_timestamp_property_name();
std::string sample_order_property_name();
std::string reverse_mode_property_name();
// "1" when the stream's samples may be handed out as the bytes they were stored in (a
// StoredSerializedSample) rather than decoded: their route writes them to DDS as they are.
std::string serialized_samples_property_name();
// "1" when the stream's disposes and unregisters are published, which needs their instances' keys:
// a recording keeps them hashed only, and the storage finds them in the instances' samples.
std::string instance_keys_property_name();
// "1" when the stream's rows are read ahead of their replay on threads of the storage's own, so
// that the thread that replays them only paces and publishes.
std::string read_ahead_property_name();

// Adds the value as text unless the name is present already (the first value stays).
void add_to_properties(PropertySet &properties, const std::string &name, int value);
void add_to_properties(PropertySet &properties, const std::string &name, long value);
void add_to_properties(PropertySet &properties, const std::string &name, const std::string &value);
// The value parsed as the standard streams parse it (leading digits); dds::core::Error when
// the property is missing or does not start with a number.
template <typename T> T get_from_properties(const PropertySet &properties, const std::string &name);

// Whether the stream is one of the three discovery streams.
bool is_discovery_stream(const std::string &stream_name);

// The engine's property list of a map, released with the object. Throws what the engine's
// property adapter throws when an entry cannot be added.
class NativeProperties {
public:
    explicit NativeProperties(const PropertySet &properties);
    ~NativeProperties();
    NativeProperties(const NativeProperties &) = delete;
    NativeProperties &operator=(const NativeProperties &) = delete;
    const QEL_RoutingServiceProperties *get() const { return &native_; }

private:
    QEL_RoutingServiceProperties native_;
};

typedef std::shared_ptr<QEL_RecordingServiceStorageWriter> StorageWriterSharedPtr;
typedef std::shared_ptr<QEL_RecordingServiceStorageReader> StorageReaderSharedPtr;

// Free a stream writer or reader through the parent that created it, which receives its own
// structure's address; a null object is ignored.
class NativeStorageStreamWriterDeleter {
public:
    explicit NativeStorageStreamWriterDeleter(QEL_RecordingServiceStorageWriter *parent);
    void operator()(QEL_RecordingServiceStorageStreamWriter *writer) const;
    void operator()(QEL_RecordingServiceStorageParticipantWriter *writer) const;
    void operator()(QEL_RecordingServiceStoragePublicationWriter *writer) const;
    void operator()(QEL_RecordingServiceStorageSubscriptionWriter *writer) const;

private:
    QEL_RecordingServiceStorageWriter *storage_writer_parent_;
};

class NativeStorageStreamReaderDeleter {
public:
    explicit NativeStorageStreamReaderDeleter(QEL_RecordingServiceStorageReader *parent);
    void operator()(QEL_RecordingServiceStorageStreamReader *reader) const;

private:
    QEL_RecordingServiceStorageReader *storage_reader_parent_;
};

class NativeStorageStreamInfoReaderDeleter {
public:
    explicit NativeStorageStreamInfoReaderDeleter(QEL_RecordingServiceStorageReader *parent);
    void operator()(QEL_RecordingServiceStorageStreamInfoReader *reader) const;

private:
    QEL_RecordingServiceStorageReader *storage_reader_parent_;
};

} // namespace qel::recording
