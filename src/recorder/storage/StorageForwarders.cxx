/*
 * Puts C++ storage writers and readers behind C structures of function pointers. Each forwarder
 * derives from its C structure and stores its own address in the data member, which the static
 * functions receive back and cast to reach the C++ object. The C++ calls run inside
 * run_at_engine_boundary, and results leave through variables or out parameters set beforehand or
 * on success. Create functions wrap a new child together with its parent, and deleting the child's
 * structure gives the child back to that parent, so children must be deleted before the writer or
 * reader that made them. A process-wide set of live stream writers lets a caller ask how the last
 * batch ended.
 */
#include "qel/recording/storage/StorageForwarders.hpp"

#include "apputils/EngineBoundary.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/storage/BatchDropped.hpp"
#include "recorder/storage/StorageProperties.hpp"

#include <mutex>
#include <unordered_set>

namespace qel::recording::storage::detail {

namespace {

// Null properties give an empty set, so the create functions can be called without any.
PropertySet to_property_set(const QEL_RoutingServiceProperties *native) {
    PropertySet properties;
    if (native != nullptr) {
        qel::routing::PropertyAdapter::add_properties_from_native(properties, *native);
    }
    return properties;
}

// The cast from void adjusts no address, so F must be exactly the type whose `this` the
// constructor stored in the data member.
template <typename F> F *forwarder(void *data) {
    return static_cast<F *>(data);
}

// Wraps what a C++ create returned in a new forwarder F; null stays null, so that no forwarder
// (and no deleter) is ever built around a missing object. The child is held until the forwarder
// takes it: a new-expression allocates before it evaluates its arguments, so a failed allocation
// leaves the child held, and it goes back to its parent.
template <typename F, typename Deleter, typename Child, typename Parent>
F *wrap(Child *child, Parent *parent) {
    if (child == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Child, Deleter> held(child, Deleter(parent));
    return new F(held.release(), parent);
}

// The C structures of the stream writer forwarders alive: the writers whose last batch's fate
// is known. Never destroyed, as a forwarder may outlive the statics.
class OwnStreamWriters {
public:
    // Only the address is kept; it is compared later and not followed through this set.
    void enter(const void *writer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        writers_.insert(writer);
    }
    // Must run before the writer's memory is released: a later structure at the same address would
    // otherwise be taken for a live forwarder.
    void leave(const void *writer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        writers_.erase(writer);
    }
    // The lock ends with the call, so a true answer holds only while the caller keeps the writer
    // from being deleted.
    bool holds(const void *writer) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return writers_.count(writer) != 0;
    }

private:
    // Guards writers_; mutable so that the const query can lock it too.
    mutable std::mutex mutex_;
    std::unordered_set<const void *> writers_;
};

// The static is only the pointer, whose first initialization is thread-safe in C++; no destructor
// runs for the set at exit.
OwnStreamWriters &own_stream_writers() {
    static OwnStreamWriters *const writers = new OwnStreamWriters();
    return *writers;
}

} // namespace

// ---- Deleters ------------------------------------------------------------------------------

template <typename Parent, typename Child, void (Parent::*release)(Child *)>
ChildDeleter<Parent, Child, release>::ChildDeleter(Parent *parent) : parent_(parent) {
    // The parent is the one object the child can be given back to, so it must be known when the
    // deleter is made.
    QEL_DDSCPP_EXPECTS(parent != NULL);
}

// The constructor is defined in this source file, so each combination used elsewhere must be
// instantiated here. The release function is part of the type, which keeps the two kinds of reader
// child apart although they share a parent class.
template class ChildDeleter<StorageWriter, StorageStreamWriter,
                            &StorageWriter::delete_stream_writer>;
template class ChildDeleter<StorageReader, StorageStreamReader,
                            &StorageReader::delete_stream_reader>;
template class ChildDeleter<StorageReader, StorageStreamInfoReader,
                            &StorageReader::delete_stream_info_reader>;

// ---- Stream writers ------------------------------------------------------------------------

template <typename C>
StorageGenericStreamWriterForwarder<C>::StorageGenericStreamWriterForwarder(
    StorageStreamWriter *writer, StorageWriter *parent)
    : C(), storage_stream_writer_(writer, StorageStreamWriterDeleter(parent)) {
    this->store = &StorageGenericStreamWriterForwarder::store_fwd;
    this->stream_writer_data = this;
    // Entered last: if the insertion throws, the member that already holds the child gives it
    // back, and no entry remains for a destructor that will not run. The address entered is that
    // of the C base, the one callers hold and ask about.
    own_stream_writers().enter(static_cast<const C *>(this));
}

template <typename C>
StorageGenericStreamWriterForwarder<C>::~StorageGenericStreamWriterForwarder() {
    // Runs before the members are destroyed, so the address is out of the set before the C++
    // writer goes back to its parent.
    own_stream_writers().leave(static_cast<const C *>(this));
}

template <typename C>
template <typename S, typename I>
void StorageGenericStreamWriterForwarder<C>::store_fwd(void *data, S samples, I infos, int count) {
    // Copies the caller's arrays into the forwarder's lists, which are reused from batch to batch,
    // and records how the store ended. The lists and the result have no lock here, so calls on one
    // writer must not overlap.
    auto *self = forwarder<StorageGenericStreamWriterForwarder>(data);
    // Set before anything can throw: an exception other than BatchDropped, from the copies or from
    // the store, leaves FAILED standing.
    self->last_result_ = StoreResult::FAILED;
    apputils::run_at_engine_boundary({"store"}, [&] {
        // A negative count is taken as 0. Converted directly, -1 would become the largest size_t
        // and the copy would run far past the array. With 0 the C++ writer is still called, with
        // empty lists.
        const std::size_t size = count > 0 ? static_cast<std::size_t>(count) : 0;
        self->sample_seq_.assign(samples, samples + size);
        // Without infos the list is emptied, or the infos of the previous batch would go with
        // these samples. Three samples and null infos therefore reach the writer as lists of 3 and
        // 0 entries.
        if (infos != nullptr) {
            self->info_seq_.assign(infos, infos + size);
        } else {
            self->info_seq_.clear();
        }
        // A dropped batch is caught inside the boundary call, so it becomes a result of its own
        // and does not reach the boundary as an error.
        try {
            self->storage_stream_writer_->store(self->sample_seq_, self->info_seq_);
            self->last_result_ = StoreResult::STORED;
        } catch (const BatchDropped &) {
            self->last_result_ = StoreResult::DROPPED;
        }
    });
}

template <typename C>
StoreResult StorageGenericStreamWriterForwarder<C>::last_store_result(const C &writer) {
    // A structure that is not in the set was not made by a forwarder here, so the cast below would
    // be invalid for it. Its outcome is unknown and is reported as STORED.
    if (!own_stream_writers().holds(&writer)) {
        return StoreResult::STORED;
    }
    return static_cast<const StorageGenericStreamWriterForwarder &>(writer).last_result_;
}

// The member definitions are in this source file, so each C structure that is to have a forwarder
// needs its line here, or its users do not link.
template class StorageGenericStreamWriterForwarder<QEL_RecordingServiceStorageStreamWriter>;
template class StorageGenericStreamWriterForwarder<QEL_RecordingServiceStorageParticipantWriter>;
template class StorageGenericStreamWriterForwarder<QEL_RecordingServiceStoragePublicationWriter>;
template class StorageGenericStreamWriterForwarder<QEL_RecordingServiceStorageSubscriptionWriter>;

// ---- Storage writer ------------------------------------------------------------------------

namespace {

// The discovery writer `create` makes, behind the C structure `C`.
template <typename C, auto create> C *create_discovery_writer_fwd(void *data) {
    StorageWriter *writer = forwarder<StorageWriterForwarder>(data)->storage_writer();
    // Stays null when the create function gives null or when something throws before the
    // assignment.
    C *result = nullptr;
    apputils::run_at_engine_boundary({"create_discovery_writer"}, [&] {
        // `create` is a template argument, not a captured value, because the C structure takes a
        // plain function pointer with no room for extra state.
        result = wrap<StorageGenericStreamWriterForwarder<C>, StorageStreamWriterDeleter>(
            (writer->*create)(), writer);
    });
    return result;
}

// The child deletes use only the object: their first argument may be the data member or the
// parent structure.
template <typename C> void delete_writer_fwd(void *, C *writer) {
    // The cast back to the forwarder is essential: the C structure has no destructor that would
    // take the writer out of the set and give the C++ child to its parent. Deleting null does
    // nothing.
    delete static_cast<StorageGenericStreamWriterForwarder<C> *>(writer);
}

} // namespace

// The base is value-initialized first, so an operation of the C structure that is not assigned
// below stays null.
StorageWriterForwarder::StorageWriterForwarder(StorageWriter *writer)
    : QEL_RecordingServiceStorageWriter(), storage_writer_(writer) {
    create_stream_writer = &create_stream_writer_fwd;
    create_participant_writer =
        &create_discovery_writer_fwd<QEL_RecordingServiceStorageParticipantWriter,
                                     &StorageWriter::create_participant_writer>;
    create_publication_writer =
        &create_discovery_writer_fwd<QEL_RecordingServiceStoragePublicationWriter,
                                     &StorageWriter::create_publication_writer>;
    create_subscription_writer =
        &create_discovery_writer_fwd<QEL_RecordingServiceStorageSubscriptionWriter,
                                     &StorageWriter::create_subscription_writer>;
    // Each delete must be instantiated for the same C structure as its create, since it casts to
    // the forwarder of that structure.
    delete_stream_writer = &delete_writer_fwd<QEL_RecordingServiceStorageStreamWriter>;
    delete_participant_writer = &delete_writer_fwd<QEL_RecordingServiceStorageParticipantWriter>;
    delete_publication_writer = &delete_writer_fwd<QEL_RecordingServiceStoragePublicationWriter>;
    delete_subscription_writer = &delete_writer_fwd<QEL_RecordingServiceStorageSubscriptionWriter>;
    delete_instance = &delete_instance_fwd;
    storage_writer_data = this;
}

// The stream info and its name must be set, as the name is read before the boundary call starts.
// Null properties are allowed.
QEL_RecordingServiceStorageStreamWriter *StorageWriterForwarder::create_stream_writer_fwd(
    void *data, const QEL_RoutingServiceStreamInfo *native_stream_info,
    const QEL_RoutingServiceProperties *properties) {
    // A discovery stream has its own writers: asking for a user-data writer is the caller's error.
    QEL_DDSCPP_EXPECTS(
        !qel::recording::is_discovery_stream(std::string(native_stream_info->stream_name)));
    StorageWriter *writer = forwarder<StorageWriterForwarder>(data)->storage_writer_.get();
    QEL_RecordingServiceStorageStreamWriter *result = nullptr;
    apputils::run_at_engine_boundary({"create_stream_writer"}, [&] {
        // This stream info and the property set last only for the call, so a C++ writer has to
        // copy what it wants to keep of them.
        const qel::routing::StreamInfo stream_info(*native_stream_info);
        result = wrap<StorageStreamWriterForwarder, StorageStreamWriterDeleter>(
            writer->create_stream_writer(stream_info, to_property_set(properties)), writer);
    });
    return result;
}

// The stream writers' deleters hold a plain pointer to the C++ writer, so the stream writers must
// be gone before this runs.
void StorageWriterForwarder::delete_instance_fwd(QEL_RecordingServiceStorageWriter *writer) {
    delete static_cast<StorageWriterForwarder *>(writer);
}

// ---- Stream readers ------------------------------------------------------------------------

StorageStreamReaderForwarder::StorageStreamReaderForwarder(StorageStreamReader *reader,
                                                           StorageReader *parent)
    : QEL_RecordingServiceStorageStreamReader(),
      storage_stream_reader_(reader, StorageStreamReaderDeleter(parent)) {
    read = &read_fwd;
    return_loan = &return_loan_fwd;
    finished = &finished_fwd;
    reset = &reset_fwd;
    stream_reader_data = this;
}

// Lends the forwarder's own lists to the caller, without copying. The arrays are valid until the
// loan is returned or the next read refills the lists. A single count covers both, so the C++
// reader must supply an info for each sample.
void StorageStreamReaderForwarder::read_fwd(void *data, QEL_RoutingServiceSample **samples,
                                            QEL_RoutingServiceSampleInfo **infos, int *count,
                                            const QEL_RecordingServiceSelectorState *selector) {
    auto *self = forwarder<StorageStreamReaderForwarder>(data);
    apputils::run_at_engine_boundary({"read"}, [&] {
        self->storage_stream_reader_->read(self->sample_seq_, self->info_seq_,
                                           SelectorState(*selector));
        *count = static_cast<int>(self->sample_seq_.size());
        // On an empty read only the count is written, and the two array pointers keep what the
        // caller had in them. If the read throws, none of the three is written.
        if (*count >= 1) {
            *samples = self->sample_seq_.data();
            *infos = self->info_seq_.data();
        }
    });
}

// The loan is the forwarder's own lists, whatever arrays the caller hands back.
void StorageStreamReaderForwarder::return_loan_fwd(void *data, QEL_RoutingServiceSample *,
                                                   QEL_RoutingServiceSampleInfo *, int) {
    auto *self = forwarder<StorageStreamReaderForwarder>(data);
    apputils::run_at_engine_boundary({"return_loan"}, [&] {
        // The C++ reader gets the lists back while they are still filled, and only then are they
        // cleared. If it throws, they stay as they were.
        self->storage_stream_reader_->return_loan(self->sample_seq_, self->info_seq_);
        self->sample_seq_.clear();
        self->info_seq_.clear();
    });
}

int StorageStreamReaderForwarder::finished_fwd(void *data) {
    // Starts as 0, so a call that throws does not count as finished.
    int finished = 0;
    apputils::run_at_engine_boundary({"finished"}, [&] {
        finished = forwarder<StorageStreamReaderForwarder>(data)->storage_stream_reader_->finished()
                       ? 1
                       : 0;
    });
    return finished;
}

void StorageStreamReaderForwarder::reset_fwd(void *data) {
    apputils::run_at_engine_boundary({"reset"}, [&] {
        forwarder<StorageStreamReaderForwarder>(data)->storage_stream_reader_->reset();
    });
}

StorageStreamInfoReaderForwarder::StorageStreamInfoReaderForwarder(StorageStreamInfoReader *reader,
                                                                   StorageReader *parent)
    : QEL_RecordingServiceStorageStreamInfoReader(),
      storage_stream_reader_(reader, StorageStreamInfoReaderDeleter(parent)) {
    read = &read_fwd;
    return_loan = &return_loan_fwd;
    get_service_start_time = &get_service_start_time_fwd;
    get_service_stop_time = &get_service_stop_time_fwd;
    finished = &finished_fwd;
    reset = &reset_fwd;
    stream_reader_data = this;
}

// Hands out an array of pointers to C records, built from the C++ stream infos of this read. The
// C++ loan and the records are kept together until give_loan_back releases both.
void StorageStreamInfoReaderForwarder::read_fwd(void *data, QEL_RoutingServiceStreamInfo ***infos,
                                                int *count,
                                                const QEL_RecordingServiceSelectorState *selector) {
    auto *self = forwarder<StorageStreamInfoReaderForwarder>(data);
    apputils::run_at_engine_boundary({"read"}, [&] {
        self->storage_stream_reader_->read(self->sample_seq_, SelectorState(*selector));
        // Nothing was read, so no records are built and the caller's array pointer is left alone.
        if (self->sample_seq_.empty()) {
            *count = 0;
            return;
        }
        try {
            self->lend_native_records();
        } catch (...) {
            // The caller gets nothing of a loan it cannot read whole: the C++ loan goes back.
            self->give_loan_back();
            // The boundary still has to see the error; the count and the array have not been
            // written by then.
            throw;
        }
        *count = static_cast<int>(self->sample_seq_.size());
        *infos = self->native_sample_seq_.data();
    });
}

void StorageStreamInfoReaderForwarder::lend_native_records() {
    // Records that point into the loaned C++ values, which outlive the loan.
    native_infos_.assign(sample_seq_.size(), QEL_RoutingServiceStreamInfo());
    // All lists get their full size before the loop, because addresses of their elements are
    // stored. Growing them later could move the records and the names. For two streams,
    // native_sample_seq_[1] points to native_infos_[1], whose stream_name points into
    // native_names_[1].
    native_names_.resize(sample_seq_.size());
    native_sample_seq_.resize(sample_seq_.size());
    for (std::size_t i = 0; i < sample_seq_.size(); ++i) {
        const qel::routing::StreamInfo &info = *sample_seq_[i];
        QEL_RoutingServiceStreamInfo &native = native_infos_[i];
        // The name is copied to give the record a writable string of its own, while the type
        // information is only borrowed from the C++ value.
        native_names_[i] = info.stream_name();
        native.stream_name = native_names_[i].data();
        native.type_info = info.type_info().native();
        native.disposed = info.disposed() ? 1 : 0;
        native_sample_seq_[i] = &native;
    }
}

// Ends a loan, both when the caller returns it and when building the records fails halfway. The
// reader needs the list intact, so it goes first. Clearing the rest invalidates every record
// pointer handed out.
void StorageStreamInfoReaderForwarder::give_loan_back() {
    storage_stream_reader_->return_loan(sample_seq_);
    sample_seq_.clear();
    native_sample_seq_.clear();
    native_infos_.clear();
    native_names_.clear();
}

// The caller's array and count are ignored: what goes back is the loan the forwarder itself holds.
void StorageStreamInfoReaderForwarder::return_loan_fwd(void *data, QEL_RoutingServiceStreamInfo **,
                                                       int) {
    auto *self = forwarder<StorageStreamInfoReaderForwarder>(data);
    apputils::run_at_engine_boundary({"return_loan"}, [&] { self->give_loan_back(); });
}

long long StorageStreamInfoReaderForwarder::get_service_start_time_fwd(void *data) {
    // Stays 0 when the C++ call throws, so 0 does not prove that a start time was recorded.
    long long time = 0;
    apputils::run_at_engine_boundary({"get_service_start_time"}, [&] {
        time = forwarder<StorageStreamInfoReaderForwarder>(data)
                   ->storage_stream_reader_->service_start_time();
    });
    return time;
}

long long StorageStreamInfoReaderForwarder::get_service_stop_time_fwd(void *data) {
    long long time = 0;
    apputils::run_at_engine_boundary({"get_service_stop_time"}, [&] {
        time = forwarder<StorageStreamInfoReaderForwarder>(data)
                   ->storage_stream_reader_->service_stop_time();
    });
    return time;
}

int StorageStreamInfoReaderForwarder::finished_fwd(void *data) {
    int finished = 0;
    apputils::run_at_engine_boundary({"finished"}, [&] {
        finished =
            forwarder<StorageStreamInfoReaderForwarder>(data)->storage_stream_reader_->finished()
                ? 1
                : 0;
    });
    return finished;
}

void StorageStreamInfoReaderForwarder::reset_fwd(void *data) {
    apputils::run_at_engine_boundary({"reset"}, [&] {
        forwarder<StorageStreamInfoReaderForwarder>(data)->storage_stream_reader_->reset();
    });
}

// ---- Storage reader ------------------------------------------------------------------------

StorageReaderForwarder::StorageReaderForwarder(StorageReader *reader)
    : QEL_RecordingServiceStorageReader(), storage_reader_(reader) {
    // The children made through these functions refer to the C++ reader as their parent, so this
    // structure has to outlive them.
    create_stream_info_reader = &create_stream_info_reader_fwd;
    delete_stream_info_reader = &delete_stream_info_reader_fwd;
    create_stream_reader = &create_stream_reader_fwd;
    delete_stream_reader = &delete_stream_reader_fwd;
    delete_instance = &delete_instance_fwd;
    storage_reader_data = this;
}

// The property set is a temporary of the create call; the C++ reader must copy what it needs
// later.
QEL_RecordingServiceStorageStreamInfoReader *StorageReaderForwarder::create_stream_info_reader_fwd(
    void *data, const QEL_RoutingServiceProperties *properties) {
    StorageReader *reader = forwarder<StorageReaderForwarder>(data)->storage_reader_.get();
    QEL_RecordingServiceStorageStreamInfoReader *result = nullptr;
    apputils::run_at_engine_boundary({"create_stream_info_reader"}, [&] {
        result = wrap<StorageStreamInfoReaderForwarder, StorageStreamInfoReaderDeleter>(
            reader->create_stream_info_reader(to_property_set(properties)), reader);
    });
    return result;
}

void StorageReaderForwarder::delete_stream_info_reader_fwd(
    void *, QEL_RecordingServiceStorageStreamInfoReader *reader) {
    // Valid only for structures made by create_stream_info_reader_fwd, as the cast assumes their
    // forwarder type.
    delete static_cast<StorageStreamInfoReaderForwarder *>(reader);
}

QEL_RecordingServiceStorageStreamReader *StorageReaderForwarder::create_stream_reader_fwd(
    void *data, const QEL_RoutingServiceStreamInfo *native_stream_info,
    const QEL_RoutingServiceProperties *properties) {
    StorageReader *reader = forwarder<StorageReaderForwarder>(data)->storage_reader_.get();
    QEL_RecordingServiceStorageStreamReader *result = nullptr;
    apputils::run_at_engine_boundary({"create_stream_reader"}, [&] {
        // Built inside the boundary call, so an exception from the conversion is treated like one
        // from the reader.
        const qel::routing::StreamInfo stream_info(*native_stream_info);
        result = wrap<StorageStreamReaderForwarder, StorageStreamReaderDeleter>(
            reader->create_stream_reader(stream_info, to_property_set(properties)), reader);
    });
    return result;
}

void StorageReaderForwarder::delete_stream_reader_fwd(
    void *, QEL_RecordingServiceStorageStreamReader *reader) {
    delete static_cast<StorageStreamReaderForwarder *>(reader);
}

void StorageReaderForwarder::delete_instance_fwd(QEL_RecordingServiceStorageReader *reader) {
    // Must come after the deletes of the stream and stream info readers, whose deleters still call
    // the C++ reader.
    delete static_cast<StorageReaderForwarder *>(reader);
}

} // namespace qel::recording::storage::detail
