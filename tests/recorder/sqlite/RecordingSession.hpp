// A recording made by the built-in storage writer through the plug-in interface, with a shape
// stream whose rows the tests choose, and the helpers to look at the files it writes.
#pragma once

#include "RecordingDirectory.hpp"
#include "ShapeBatch.hpp"

#include "dds/Builtin.h"
#include "recorder/storage/StorageFactories.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel::recording::testing {

// Waits for the condition with a generous deadline.
template <typename Condition> bool eventually(Condition condition) {
    // The steady clock is not moved by changes to the system time, so the deadline holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so one that already holds returns without
    // sleeping, and one that comes true during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The caller has to check the result; running out of time does not fail the test by
            // itself.
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline config::SqliteOutputFileSetProperty fileset(const RecordingDirectory &dir) {
    config::SqliteOutputFileSetProperty property;
    property.workspace_dir(dir.path());
    return property;
}

// One stored row: its instance (the first octet of its handle), times in seconds and validity.
struct ShapeRow {
    // Rows with the same number belong to the same instance, since the rest of the handle does not
    // depend on the row.
    uint8_t instance;
    int32_t reception_sec;
    int32_t source_sec;
    // False stands for a sample without valid data, such as the one publish() stores for a
    // disposed publication.
    bool valid;
};

inline DDS_SampleInfo row_info(const ShapeRow &row) {
    DDS_SampleInfo sample_info = info(row.reception_sec, row.valid);
    // Replaces whatever source time info() has set, so that the two clocks can be chosen apart.
    sample_info.source_timestamp = {row.source_sec, 0};
    sample_info.instance_handle.keyHash.value[0] = row.instance;
    // A key hash is 16 octets long, and the handle has to be marked valid to count as naming an
    // instance.
    sample_info.instance_handle.keyHash.length = 16;
    sample_info.instance_handle.isValid = 1;
    return sample_info;
}

// A stream writer of the shape stream, with the native records the engine would hand over.
class ShapeStream {
public:
    // The writer is kept by reference and must outlive this object. The stream info and the
    // properties are filled before the stream writer is created from them, and stay alive as
    // members until it has been deleted.
    ShapeStream(QEL_RecordingServiceStorageWriter &writer, const char *name) : writer_(writer) {
        QEL_RoutingServiceStreamInfo_initialize(&info_, DDS_BOOLEAN_FALSE, name, "Shape", 0,
                                                type_.shape.get());
        QEL_RoutingServiceProperties_initialize(&properties_);
        QEL_RoutingServiceProperties_add(&properties_, "qel.recording_service.domain_id", "3");
        stream_ = writer.create_stream_writer(writer.storage_writer_data, &info_, &properties_);
    }
    // The stream writer goes first, while the info and properties it was created from still exist.
    // It is null when creation failed.
    ~ShapeStream() {
        if (stream_ != nullptr) {
            writer_.delete_stream_writer(&writer_, stream_);
        }
        QEL_RoutingServiceProperties_finalize(&properties_);
        QEL_RoutingServiceStreamInfo_finalize(&info_);
    }
    // The pointer stays owned by this object and must not be deleted by the caller.
    QEL_RecordingServiceStorageStreamWriter *get() const { return stream_; }

    // `count` rows of instance 0 whose reception time is `second`.
    void store(int32_t second, int count, bool valid = true) {
        // The source time is one second before the reception time, so tests can tell which clock
        // was stored.
        store(std::vector<ShapeRow>(count, ShapeRow{0, second, second - 1, valid}));
    }
    // One batch.
    void store(const std::vector<ShapeRow> &rows) {
        // Owns the samples until the store call has returned; the writer is handed bare pointers.
        std::vector<xtypes::testing::Sample> owned;
        std::vector<DDS_SampleInfo> infos;
        for (const ShapeRow &row : rows) {
            owned.push_back(xtypes::testing::newSample(type_.shape.get()));
            // The content is derived from the reception second, so rows of the same second carry
            // the same data.
            xtypes::testing::fillSample(owned.back().get(),
                                        static_cast<uint32_t>(row.reception_sec));
            infos.push_back(row_info(row));
        }
        // Pointers are collected in a second loop, once infos has stopped growing. Taken in the
        // first loop, they would dangle as soon as push_back moved the elements.
        std::vector<void *> samples;
        std::vector<void *> info_pointers;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            samples.push_back(owned[i].get());
            info_pointers.push_back(&infos[i]);
        }
        stream_->store(stream_->stream_writer_data, samples.data(), info_pointers.data(),
                       static_cast<int>(rows.size()));
    }

    // Declared before the other members, so the type is built before the constructor uses it and
    // is destroyed last.
    ShapeType type_;

private:
    QEL_RecordingServiceStorageWriter &writer_;
    QEL_RoutingServiceStreamInfo info_{};
    QEL_RoutingServiceProperties properties_{};
    QEL_RecordingServiceStorageStreamWriter *stream_ = nullptr;
};

// Stores one publication of `topic` at `second`, typed or not, alive or disposed, through a
// publication writer of its own.
inline void publish(QEL_RecordingServiceStorageWriter &writer, const char *topic, int32_t second,
                    const DDS_TypeCode *type, bool alive, uint8_t instance = 0) {
    QEL_RecordingServiceStoragePublicationWriter *publications =
        writer.create_publication_writer(writer.storage_writer_data);
    DDS_PublicationBuiltinTopicData publication;
    DDS_PublicationBuiltinTopicData_initialize(&publication);
    // The strings set by the initialization are released before they are replaced; the duplicates
    // are then freed by the finalize call below.
    DDS_String_free(publication.topic_name);
    DDS_String_free(publication.type_name);
    publication.topic_name = DDS_String_dup(topic);
    publication.type_name = DDS_String_dup("Shape");
    // The type is borrowed from the caller, and null makes an untyped publication.
    publication.type_code = const_cast<DDS_TypeCode *>(type);
    DDS_SampleInfo sample_info = row_info({instance, second, second - 1, alive});
    DDS_PublicationBuiltinTopicData *samples[] = {&publication};
    QEL_RoutingServiceSampleInfo infos[] = {&sample_info};
    publications->store(publications->stream_writer_data, samples, infos, 1);
    // Detaches the borrowed type, because finalizing would otherwise free a type code that the
    // caller still owns.
    publication.type_code = nullptr;
    DDS_PublicationBuiltinTopicData_finalize(&publication);
    writer.delete_publication_writer(&writer, publications);
}

// The stream names, marked when the stream has a type.
inline std::vector<std::string> names(const std::vector<qel::routing::StreamInfo *> &infos) {
    // A typed stream "Square" gives "Square:typed", an untyped one just "Square", so one
    // comparison covers both name and type.
    std::vector<std::string> result;
    for (const qel::routing::StreamInfo *info : infos) {
        result.push_back(info->stream_name() +
                         (info->type_info().type_representation() != nullptr ? ":typed" : ""));
    }
    return result;
}

class Recording : public ::testing::Test {
protected:
    // Has to be called before file() or current_file(), which go through built_in_.
    StorageWriterSharedPtr start(const config::SqliteOutputFileSetProperty &property,
                                 const config::InstanceIndexingProperty &indexing = {}) {
        factory_ = std::make_unique<storage::StorageWriterFactory>(
            config::StorageProperty().sqlite_fileset_storage(property).instance_indexing(indexing));
        QEL_RoutingServiceProperties_initialize(&none_);
        StorageWriterSharedPtr writer = factory_->create_storage_writer(none_);
        // A plain pointer to a writer owned elsewhere: the test must keep the returned shared
        // pointer while it uses the helpers.
        built_in_ = factory_->default_storage_writer();
        return writer;
    }
    void TearDown() override { QEL_RoutingServiceProperties_finalize(&none_); }

    // The recording directory's file, relative to the workspace.
    std::string file(const std::string &name) const {
        // Keeps the last part of the directory path: for "/w/rec" and "metadata.db" the result is
        // "rec/metadata.db", which can be passed to the helpers of dir_.
        return std::filesystem::path(built_in_->current_db_directory().str()).filename().string() +
               "/" + name;
    }
    std::string current_file() const {
        return std::filesystem::path(built_in_->current_user_data_file().str()).filename().string();
    }

    // Declared first and so destroyed last: the directory is removed after the factory is gone.
    RecordingDirectory dir_;
    std::unique_ptr<storage::StorageWriterFactory> factory_;
    QEL_RoutingServiceProperties none_{};
    sqlite::SQLiteStorageWriter *built_in_ = nullptr;
};

} // namespace qel::recording::testing
