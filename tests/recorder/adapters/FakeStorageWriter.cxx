/*
 * Fills a C table of storage-writer callbacks with static functions that keep what they receive in
 * memory. The table carries this object's address, through which the create callbacks reach it and
 * make a Writer; that Writer's address is in turn the data pointer its store callback gets back.
 * Every store ends in one function that appends to the stream the Writer names. Table and Writers
 * belong to this object, so it must outlive whoever holds them.
 */
#include "FakeStorageWriter.hpp"

#include "qel/routing/RoutingService.hpp"

namespace qel::recording::testing {

FakeStorageWriter::FakeStorageWriter(bool with_publication_writer) {
    native_.create_stream_writer = &FakeStorageWriter::create_stream_writer;
    native_.create_participant_writer = &FakeStorageWriter::create_participant_writer;
    native_.create_publication_writer =
        with_publication_writer ? &FakeStorageWriter::create_publication_writer : nullptr;
    // Deleting only raises a counter: the Writer stays in writers_ until this object is destroyed.
    native_.delete_stream_writer = &FakeStorageWriter::delete_writer<QEL_RecordingServiceStorageStreamWriter>;
    native_.delete_participant_writer =
        &FakeStorageWriter::delete_writer<QEL_RecordingServiceStorageParticipantWriter>;
    native_.delete_publication_writer =
        &FakeStorageWriter::delete_writer<QEL_RecordingServiceStoragePublicationWriter>;
    // Frees nothing, because the table is a member of this object.
    native_.delete_instance = [](QEL_RecordingServiceStorageWriter *) {};
    native_.storage_writer_data = this;
}

StorageWriterSharedPtr FakeStorageWriter::native() {
    return StorageWriterSharedPtr(&native_, native_.delete_instance);
}

FakeStorageWriter::Writer *FakeStorageWriter::make_writer(const std::string &stream_name) {
    // Held by pointer so that growth of the vector does not move a Writer whose address was
    // already handed out.
    writers_.push_back(std::make_unique<Writer>());
    Writer *writer = writers_.back().get();
    writer->owner = this;
    writer->stream_name = stream_name;
    writer->base.stream_writer_data = writer;
    // Creates the entry at once, so a stream that never gets a sample still shows up, with no
    // batches.
    streams[stream_name];
    return writer;
}

QEL_RecordingServiceStorageStreamWriter *
FakeStorageWriter::create_stream_writer(void *data, const QEL_RoutingServiceStreamInfo *stream_info,
                                        const QEL_RoutingServiceProperties *properties) {
    auto *self = static_cast<FakeStorageWriter *>(data);
    Writer *writer = self->make_writer(stream_info->stream_name);
    qel::routing::PropertyAdapter::add_properties_from_native(
        self->streams[writer->stream_name].properties, *properties);
    writer->base.store = &FakeStorageWriter::store;
    return &writer->base;
}

QEL_RecordingServiceStorageParticipantWriter *FakeStorageWriter::create_participant_writer(void *data) {
    Writer *writer = static_cast<FakeStorageWriter *>(data)->make_writer("DCPSParticipant");
    // Reuses the stream writer's storage, so the data pointer set in make_writer must sit at the
    // same place in both structures.
    auto *typed = reinterpret_cast<QEL_RecordingServiceStorageParticipantWriter *>(&writer->base);
    typed->store = &FakeStorageWriter::store_participants;
    return typed;
}

QEL_RecordingServiceStoragePublicationWriter *FakeStorageWriter::create_publication_writer(void *data) {
    Writer *writer = static_cast<FakeStorageWriter *>(data)->make_writer("DCPSPublication");
    auto *typed = reinterpret_cast<QEL_RecordingServiceStoragePublicationWriter *>(&writer->base);
    typed->store = &FakeStorageWriter::store_publications;
    return typed;
}

void FakeStorageWriter::store(void *writer_data, const QEL_RoutingServiceSample samples[],
                              const QEL_RoutingServiceSampleInfo infos[], int count) {
    auto *writer = static_cast<Writer *>(writer_data);
    Stream &stream = writer->owner->streams[writer->stream_name];
    // Copies the sample pointers, not the data behind them. A call with 3 samples adds one batch
    // of 3, and infos gets its match at the same index.
    stream.batches.emplace_back(samples, samples + count);
    stream.infos.emplace_back(infos, infos + count);
}

void FakeStorageWriter::store_participants(void *writer_data, DDS_ParticipantBuiltinTopicData **samples,
                                           const QEL_RoutingServiceSampleInfo infos[], int count) {
    store(writer_data, reinterpret_cast<QEL_RoutingServiceSample *>(samples), infos, count);
}

void FakeStorageWriter::store_publications(void *writer_data, DDS_PublicationBuiltinTopicData **samples,
                                           const QEL_RoutingServiceSampleInfo infos[], int count) {
    store(writer_data, reinterpret_cast<QEL_RoutingServiceSample *>(samples), infos, count);
}


} // namespace qel::recording::testing
