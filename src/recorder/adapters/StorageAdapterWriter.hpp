// The engine's stream writer of a storage output connection: each batch a route writes becomes
// one store call of the storage, through a stream writer made for the stream or, for the three
// discovery streams, through the storage's discovery writers. Its other form is the sink of the
// replay's built-in stream, which accepts everything and stores nothing.
#pragma once

#include "dds/Builtin.h"
#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/adapters/StorageAdapterProperty.hpp"
#include "recorder/log/Progress.hpp"
#include "recorder/storage/StorageFormat.hpp"
#include "recorder/storage/StorageProperties.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DDS_DynamicData;
struct DDS_SerializedSample;
struct DDS_TypeCode;

namespace qel::recording::adapters {

// Discovery samples arrive as dynamic data of the platform's built-in types; a storage receives
// the records. Records are reused from batch to batch.
template <typename Record> class DiscoveryRecords {
public:
    DiscoveryRecords() = default;
    ~DiscoveryRecords();
    DiscoveryRecords(const DiscoveryRecords &) = delete;
    DiscoveryRecords &operator=(const DiscoveryRecords &) = delete;
    // The batch as records; a sample that cannot be read is left out with its information.
    Record **convert(const QEL_RoutingServiceSample *sample_list,
                     const QEL_RoutingServiceSampleInfo *info_list, int count,
                     const char *stream_name);
    const QEL_RoutingServiceSampleInfo *infos() const { return infos_.data(); }
    int size() const { return static_cast<int>(batch_.size()); }

private:
    std::vector<std::unique_ptr<Record>> records_;
    std::vector<Record *> batch_;
    std::vector<QEL_RoutingServiceSampleInfo> infos_;
};

enum class WriterTopic {
    PARTICIPANT_WRITER = 0,
    PUBLICATION_WRITER = 1,
    SUBSCRIPTION_WRITER = 2,
    USER_DATA = 3
};

class StorageAdapterWriter {
public:
    // A writer of the stream into `storage_writer`. Throws when the stream cannot be stored:
    // no DDS type, a domain id that cannot be read, a topic the XML does not hold, no stream
    // writer from the storage. `serialized_format`: the format of a storage that takes samples
    // still serialized (the built-in one) and keeps those of an encapsulation the format keeps
    // as they arrived; any other storage (none given) receives every sample decoded.
    // `progress`, when given, is told of the samples stored.
    StorageAdapterWriter(const StorageWriterSharedPtr &storage_writer,
                         const QEL_RoutingServiceStreamInfo &stream_info,
                         const QEL_RoutingServiceProperties &properties,
                         const StorageAdapterProperty &adapter_property,
                         std::optional<storage::EStorageFormat> serialized_format = std::nullopt,
                         log::Progress *progress = nullptr);
    // The sink of the built-in stream; any other stream throws.
    StorageAdapterWriter(const QEL_RoutingServiceStreamInfo &stream_info,
                         const QEL_RoutingServiceProperties &properties,
                         const StorageAdapterProperty &adapter_property);
    virtual ~StorageAdapterWriter();
    StorageAdapterWriter(const StorageAdapterWriter &) = delete;
    StorageAdapterWriter &operator=(const StorageAdapterWriter &) = delete;

    QEL_RoutingServiceStreamWriterExt *base() { return &base_; }
    WriterTopic writer_type() const { return writer_type_; }
    int32_t domain_id() const { return domain_id_; }
    uint32_t num_samples_written() const { return num_samples_written_; }

    static int write(void *stream_writer_data, const QEL_RoutingServiceSample *sample_list,
                     const QEL_RoutingServiceSampleInfo *info_list, int count,
                     QEL_RoutingServiceEnvironment *env);
    static void update(void *stream_writer_data, const QEL_RoutingServiceProperties *properties,
                       QEL_RoutingServiceEnvironment *env);

private:
    static int builtin_write(void *stream_writer_data, const QEL_RoutingServiceSample *sample_list,
                             const QEL_RoutingServiceSampleInfo *info_list, int count,
                             QEL_RoutingServiceEnvironment *env);
    void initialize_table(bool sink);
    void read_domain_id(const PropertySet &properties);
    // The batch to the storage; the number of samples stored. A failed store throws.
    int store(const QEL_RoutingServiceSample *sample_list,
              const QEL_RoutingServiceSampleInfo *info_list, int count);
    int store_user_data(const QEL_RoutingServiceSample *sample_list,
                        const QEL_RoutingServiceSampleInfo *info_list, int count);
    static bool has_serialized_sample(const QEL_RoutingServiceSample *sample_list, int count);
    // Whether the storage keeps this sample, which arrived serialized, as its bytes.
    bool stored_serialized(const DDS_SerializedSample &sample) const;
    // Decodes the samples that arrived serialized (pass-through routes) into dynamic data of the
    // stream's type, unless the storage keeps them as they are, into the decoded batch; returns
    // its length (a sample that cannot be decoded is left out).
    int decode_batch(const QEL_RoutingServiceSample *sample_list,
                     const QEL_RoutingServiceSampleInfo *info_list, int count);
    // The reused holder of the batch's `index`th decoded sample, made on first use.
    DDS_DynamicData *decoded_sample(std::size_t index);

    QEL_RoutingServiceStreamWriterExt base_;
    // Keeps the parent alive until its stream writers below have been released through it.
    log::Progress *progress_ = nullptr;
    StorageWriterSharedPtr storage_writer_;
    std::shared_ptr<QEL_RecordingServiceStorageStreamWriter> stream_writer_;
    std::shared_ptr<QEL_RecordingServiceStorageParticipantWriter> participant_writer_;
    std::shared_ptr<QEL_RecordingServiceStoragePublicationWriter> publication_writer_;
    std::shared_ptr<QEL_RecordingServiceStorageSubscriptionWriter> subscription_writer_;
    std::string stream_name_;
    const DDS_TypeCode *type_code_ = nullptr;
    uint32_t num_samples_written_ = 0;
    // A batch of the stream's samples failed to be stored, which has been told.
    bool storing_failed_ = false;
    int32_t domain_id_ = 0;
    ApplicationRoleKind role_;
    WriterTopic writer_type_ = WriterTopic::PARTICIPANT_WRITER;
    std::optional<storage::EStorageFormat> serialized_format_;
    // Reused holders for decoded samples, and the batch handed to the storage.
    std::vector<DDS_DynamicData *> decoded_samples_;
    std::vector<QEL_RoutingServiceSample> decoded_batch_;
    std::vector<QEL_RoutingServiceSampleInfo> decoded_infos_;
    DiscoveryRecords<DDS_ParticipantBuiltinTopicData> participants_;
    DiscoveryRecords<DDS_PublicationBuiltinTopicData> publications_;
    DiscoveryRecords<DDS_SubscriptionBuiltinTopicData> subscriptions_;
};

} // namespace qel::recording::adapters
