// A storage writer that keeps what it is asked to store, to watch the storage adapter's writers
// from the storage's side.
#pragma once

#include "qel/recording/storage/StoragePlugin.h"
#include "recorder/storage/StorageProperties.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::testing {

class FakeStorageWriter {
public:
    // Null create members leave the storage without that discovery writer.
    explicit FakeStorageWriter(bool with_publication_writer = true);

    // Shared the way the factories hand storage writers out: freed by `delete_instance`.
    StorageWriterSharedPtr native();

    struct Stream {
        std::map<std::string, std::string> properties;
        std::vector<std::vector<QEL_RoutingServiceSample>> batches;
        std::vector<std::vector<QEL_RoutingServiceSampleInfo>> infos;
    };
    std::map<std::string, Stream> streams; // by stream name, discovery streams included
    int deleted_writers = 0;

private:
    struct Writer {
        QEL_RecordingServiceStorageStreamWriter base; // first: the C structure's address
        FakeStorageWriter *owner;
        std::string stream_name;
    };

    static QEL_RecordingServiceStorageStreamWriter *
    create_stream_writer(void *data, const QEL_RoutingServiceStreamInfo *stream_info,
                         const QEL_RoutingServiceProperties *properties);
    static QEL_RecordingServiceStorageParticipantWriter *create_participant_writer(void *data);
    static QEL_RecordingServiceStoragePublicationWriter *create_publication_writer(void *data);
    static void store(void *writer_data, const QEL_RoutingServiceSample samples[],
                      const QEL_RoutingServiceSampleInfo infos[], int count);
    static void store_participants(void *writer_data, DDS_ParticipantBuiltinTopicData **samples,
                                   const QEL_RoutingServiceSampleInfo infos[], int count);
    static void store_publications(void *writer_data, DDS_PublicationBuiltinTopicData **samples,
                                   const QEL_RoutingServiceSampleInfo infos[], int count);
    template <typename Child> static void delete_writer(void *storage_writer, Child *) {
        ++static_cast<FakeStorageWriter *>(
              static_cast<QEL_RecordingServiceStorageWriter *>(storage_writer)->storage_writer_data)
              ->deleted_writers;
    }
    Writer *make_writer(const std::string &stream_name);

    QEL_RecordingServiceStorageWriter native_{};
    std::vector<std::unique_ptr<Writer>> writers_;
};

} // namespace qel::recording::testing
