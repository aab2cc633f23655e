// C++ storages presented as the C structures of the plug-in interface. Each forwarder is at the
// same time its C structure (its first base), whose functions call the C++ object and catch what
// it throws, so that no exception leaves a C entry point. The forwarders' code is in the
// recording library.
//
// A C++ storage plug-in library exports C create functions that return forwarders:
//
//     extern "C" QEL_RecordingServiceStorageWriter *
//     MyStorage_create_writer(const QEL_RoutingServiceProperties *native) {
//         try {
//             qel::recording::PropertySet properties;
//             qel::routing::PropertyAdapter::add_properties_from_native(properties, *native);
//             return new qel::recording::storage::detail::StorageWriterForwarder(
//                 new MyStorageWriter(properties));
//         } catch (...) {
//             return nullptr; // a failed creation
//         }
//     }
//
// The recording service deletes a forwarder (and with it the storage object) through the
// structure's delete_instance, and the children through their parent's delete operations.
// What a forwarder's C functions do:
// - create_*: the C++ create, its result wrapped in a new forwarder (whose structure they
//   return). Whatever the C++ object throws, or a null result, gives NULL, the exception's text
//   logged; the object a create made is never lost: when it cannot be wrapped, it goes to its
//   parent's delete. A user-data writer asked for a discovery stream fails the precondition
//   (dds::core::PreconditionNotMetError, thrown to the caller).
// - store: the C arrays as the C++ vectors (an empty information list for NULL informations).
// - read: the C++ read into the forwarder's own lists, which then are the loan; the count and
//   arrays are set only once the loan is complete. A read that throws leaves them as the caller
//   set them; a stream-information loan whose C records cannot be made goes back to the C++
//   reader at once.
// - return_loan: gives the forwarder's own lists back, whatever arrays the caller passes.
// - finished, the times: the C++ result; 0 when it throws.
// - delete_*: delete the forwarder; the C++ child goes to its parent's delete operation.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qel::recording::storage::detail {

// Hands a child object to the parent that created it; a null child, which the forwarders never
// build around, is ignored rather than thrown about, as a deleter runs inside a destructor.
template <typename Parent, typename Child, void (Parent::*release)(Child *)> class ChildDeleter {
public:
    // `parent` is not null.
    explicit ChildDeleter(Parent *parent);
    void operator()(Child *child) const {
        if (child != nullptr) {
            (parent_->*release)(child);
        }
    }

private:
    Parent *parent_;
};

using StorageStreamWriterDeleter =
    ChildDeleter<StorageWriter, StorageStreamWriter, &StorageWriter::delete_stream_writer>;
using StorageStreamReaderDeleter =
    ChildDeleter<StorageReader, StorageStreamReader, &StorageReader::delete_stream_reader>;
using StorageStreamInfoReaderDeleter =
    ChildDeleter<StorageReader, StorageStreamInfoReader, &StorageReader::delete_stream_info_reader>;

// What became of a stream writer's last batch: stored, failed (the writer threw), or dropped on
// purpose by a storage that no longer records (it has said why once).
enum class StoreResult { STORED, FAILED, DROPPED };

// A stream writer forwarder for the user-data structure or one of the three discovery ones.
template <typename C> class StorageGenericStreamWriterForwarder : public C {
public:
    // Takes `writer` (not null), handed to `parent` (not null, outliving the forwarder) when the
    // forwarder goes, also when the constructor throws.
    StorageGenericStreamWriterForwarder(StorageStreamWriter *writer, StorageWriter *parent);
    ~StorageGenericStreamWriterForwarder();
    StorageGenericStreamWriterForwarder(const StorageGenericStreamWriterForwarder &) = delete;
    StorageGenericStreamWriterForwarder &
    operator=(const StorageGenericStreamWriterForwarder &) = delete;
    StorageStreamWriter *stream_writer() const { return storage_stream_writer_.get(); }
    // What became of the last batch of `writer`. The C interface cannot tell; a forwarder
    // knows from what its C++ writer throws. STORED for a writer that is not a forwarder (a C
    // plug-in's): while it lives, each forwarder is entered in a process-wide set.
    static StoreResult last_store_result(const C &writer);

private:
    template <typename S, typename I>
    static void store_fwd(void *data, S samples, I infos, int count);

    std::shared_ptr<StorageStreamWriter> storage_stream_writer_;
    StoreResult last_result_ = StoreResult::STORED;
    std::vector<void *> sample_seq_;
    std::vector<void *> info_seq_;
};

typedef StorageGenericStreamWriterForwarder<QEL_RecordingServiceStorageStreamWriter>
    StorageStreamWriterForwarder;
typedef StorageGenericStreamWriterForwarder<QEL_RecordingServiceStorageParticipantWriter>
    StorageParticipantWriterForwarder;
typedef StorageGenericStreamWriterForwarder<QEL_RecordingServiceStoragePublicationWriter>
    StoragePublicationWriterForwarder;
typedef StorageGenericStreamWriterForwarder<QEL_RecordingServiceStorageSubscriptionWriter>
    StorageSubscriptionWriterForwarder;

class StorageWriterForwarder : public QEL_RecordingServiceStorageWriter {
public:
    // Takes the writer (made with new), deleted with the forwarder, also when the constructor
    // throws.
    explicit StorageWriterForwarder(StorageWriter *writer);
    StorageWriter *storage_writer() const { return storage_writer_.get(); }

private:
    static QEL_RecordingServiceStorageStreamWriter *
    create_stream_writer_fwd(void *data, const QEL_RoutingServiceStreamInfo *native_stream_info,
                             const QEL_RoutingServiceProperties *properties);
    static void delete_instance_fwd(QEL_RecordingServiceStorageWriter *writer);

    std::shared_ptr<StorageWriter> storage_writer_;
};

class StorageStreamReaderForwarder : public QEL_RecordingServiceStorageStreamReader {
public:
    // Takes the reader, handed to `parent` (not null, outliving the forwarder) when the
    // forwarder goes, also when the constructor throws.
    StorageStreamReaderForwarder(StorageStreamReader *reader, StorageReader *parent);
    StorageStreamReader *stream_reader() const { return storage_stream_reader_.get(); }

private:
    static void read_fwd(void *data, QEL_RoutingServiceSample **samples,
                         QEL_RoutingServiceSampleInfo **infos, int *count,
                         const QEL_RecordingServiceSelectorState *selector);
    static void return_loan_fwd(void *data, QEL_RoutingServiceSample *,
                                QEL_RoutingServiceSampleInfo *, int);
    static int finished_fwd(void *data);
    static void reset_fwd(void *data);

    std::shared_ptr<StorageStreamReader> storage_stream_reader_;
    std::vector<void *> sample_seq_;
    std::vector<void *> info_seq_;
};

class StorageStreamInfoReaderForwarder : public QEL_RecordingServiceStorageStreamInfoReader {
public:
    // As the stream reader forwarder's.
    StorageStreamInfoReaderForwarder(StorageStreamInfoReader *reader, StorageReader *parent);
    StorageStreamInfoReader *stream_reader() const { return storage_stream_reader_.get(); }

private:
    static void read_fwd(void *data, QEL_RoutingServiceStreamInfo ***infos, int *count,
                         const QEL_RecordingServiceSelectorState *selector);
    static void return_loan_fwd(void *data, QEL_RoutingServiceStreamInfo **, int);
    static long long get_service_start_time_fwd(void *data);
    static long long get_service_stop_time_fwd(void *data);
    static int finished_fwd(void *data);
    static void reset_fwd(void *data);
    // Fills the C records of the loaned descriptions; throws when memory runs out.
    void lend_native_records();
    // Returns the C++ loan and empties the lists.
    void give_loan_back();

    std::shared_ptr<StorageStreamInfoReader> storage_stream_reader_;
    std::vector<qel::routing::StreamInfo *> sample_seq_;
    // The C records of the loaned descriptions: the C++ values do not hold one.
    std::vector<QEL_RoutingServiceStreamInfo> native_infos_;
    std::vector<std::string> native_names_;
    std::vector<QEL_RoutingServiceStreamInfo *> native_sample_seq_;
};

class StorageReaderForwarder : public QEL_RecordingServiceStorageReader {
public:
    // Takes the reader (made with new), deleted with the forwarder, also when the constructor
    // throws.
    explicit StorageReaderForwarder(StorageReader *reader);
    StorageReader *storage_reader() const { return storage_reader_.get(); }

private:
    static QEL_RecordingServiceStorageStreamInfoReader *
    create_stream_info_reader_fwd(void *data, const QEL_RoutingServiceProperties *properties);
    static void delete_stream_info_reader_fwd(void *,
                                              QEL_RecordingServiceStorageStreamInfoReader *reader);
    static QEL_RecordingServiceStorageStreamReader *
    create_stream_reader_fwd(void *data, const QEL_RoutingServiceStreamInfo *native_stream_info,
                             const QEL_RoutingServiceProperties *properties);
    static void delete_stream_reader_fwd(void *, QEL_RecordingServiceStorageStreamReader *reader);
    static void delete_instance_fwd(QEL_RecordingServiceStorageReader *reader);

    std::shared_ptr<StorageReader> storage_reader_;
};

} // namespace qel::recording::storage::detail
