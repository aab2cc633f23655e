/*
 * Turns the batches a route writes into store calls on a storage's native writers and reports how
 * many samples were kept. The engine enters through the function table that initialize_table
 * fills; write recovers the object from stream_writer_data, and store picks a path by the topic
 * the constructor chose. Discovery batches become built-in topic records, while user data passes
 * through as it came unless a sample is serialized, when decode_batch builds a replacement batch
 * first. The outcome of each store call is read right after it by stored_count. Records and
 * decoded samples live in holders reused between batches, so their contents last only until the
 * next one.
 */
#include "recorder/adapters/StorageAdapterWriter.hpp"

#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "ddsxml/XmlParser.h"
#include "qel/recording/storage/StorageForwarders.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicDataCdr.h"

#include <cstdio>

namespace qel::recording::adapters {

using apputils::ServiceException;

namespace {

// Both properties lead to domain_id_: a recorder uses the first to find its topic element in the
// XML, a converter must be given the second.
const char *const TOPIC_FQN_PROPERTY = "qel.recorder.topic.fqn";
const char *const REPLAY_DOMAIN_ID_PROPERTY = "qel.replay.topic.domain_id";

PropertySet to_property_set(const QEL_RoutingServiceProperties &native) {
    PropertySet properties;
    qel::routing::PropertyAdapter::add_properties_from_native(properties, native);
    return properties;
}

// A null name becomes an empty string, so the name comparisons and log texts that follow need no
// null check of their own.
std::string stream_name_of(const QEL_RoutingServiceStreamInfo &stream_info) {
    return stream_info.stream_name != nullptr ? stream_info.stream_name : "";
}

// A discovery stream, as its writer and the log lines about it name it.
struct DiscoveryStream {
    WriterTopic writer_type;
    const char *stream_name;
    // As in create_<kind>_writer.
    const char *kind;
    // As in Storage<type>Writer.
    const char *type;
};

constexpr DiscoveryStream PARTICIPANTS{WriterTopic::PARTICIPANT_WRITER, "DCPSParticipant",
                                       "participant", "Participant"};
constexpr DiscoveryStream PUBLICATIONS{WriterTopic::PUBLICATION_WRITER, "DCPSPublication",
                                       "publication", "Publication"};
constexpr DiscoveryStream SUBSCRIPTIONS{WriterTopic::SUBSCRIPTION_WRITER, "DCPSSubscription",
                                        "subscription", "Subscription"};

// Makes the writer of a discovery stream through `create` and keeps it with the parent's delete
// operation; a storage without that writer stores nothing of the stream, which is only worth a
// warning.
template <typename Writer>
std::shared_ptr<Writer> create_discovery_writer(const StorageWriterSharedPtr &storage_writer,
                                                Writer *(*create)(void *),
                                                const DiscoveryStream &stream) {
    const std::string kind = stream.kind;
    const std::string name = stream.stream_name;
    if (create == nullptr) {
        const std::string text = "create_" + kind +
                                 "_writer() function not defined. No stream writer will be "
                                 "created for the '" +
                                 name + "' built-in topic";
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
        return nullptr;
    }
    Writer *writer = create(storage_writer->storage_writer_data);
    if (writer == nullptr) {
        const std::string text =
            "Null Storage" + std::string(stream.type) +
            "Writer instance received. If you're using a C implementation, this could mean a "
            "failure in the creation function implementation (create_" +
            kind + "_writer).No data will be stored for the '" + name + "'topic.";
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
        return nullptr;
    }
    // The deleter gets a raw pointer, which does not keep the storage writer alive. Whoever holds
    // the result must hold the storage writer for longer, as StorageAdapterWriter does by
    // declaring storage_writer_ ahead of its stream writers.
    return std::shared_ptr<Writer>(writer, NativeStorageStreamWriterDeleter(storage_writer.get()));
}

// The record operations of each discovery topic.
template <typename Record, DDS_ReturnCode_t (*initialize_record)(Record *),
          DDS_ReturnCode_t (*finalize_record)(Record *),
          DDS_ReturnCode_t (*from_dynamic_data)(Record *, const DDS_DynamicData *)>
struct RecordOperations {
    // Wrapping the C functions as static members lets DiscoveryRecords be written once for the
    // three record types. The return code of finalize is dropped, as its callers are a destructor
    // and a reset that goes on regardless.
    static DDS_ReturnCode_t initialize(Record *r) { return initialize_record(r); }
    static void finalize(Record *r) { finalize_record(r); }
    static DDS_ReturnCode_t from(Record *r, const DDS_DynamicData *d) {
        return from_dynamic_data(r, d);
    }
};
// Left without a definition, so using a record type that has no specialization below fails at
// compile time.
template <typename Record> struct RecordOps;
template <>
struct RecordOps<DDS_ParticipantBuiltinTopicData>
    : RecordOperations<DDS_ParticipantBuiltinTopicData, &DDS_ParticipantBuiltinTopicData_initialize,
                       &DDS_ParticipantBuiltinTopicData_finalize,
                       &DDS_ParticipantBuiltinTopicData_from_dynamic_data> {};
template <>
struct RecordOps<DDS_PublicationBuiltinTopicData>
    : RecordOperations<DDS_PublicationBuiltinTopicData, &DDS_PublicationBuiltinTopicData_initialize,
                       &DDS_PublicationBuiltinTopicData_finalize,
                       &DDS_PublicationBuiltinTopicData_from_dynamic_data> {};
template <>
struct RecordOps<DDS_SubscriptionBuiltinTopicData>
    : RecordOperations<DDS_SubscriptionBuiltinTopicData,
                       &DDS_SubscriptionBuiltinTopicData_initialize,
                       &DDS_SubscriptionBuiltinTopicData_finalize,
                       &DDS_SubscriptionBuiltinTopicData_from_dynamic_data> {};

// How many of the `count` samples just handed to `writer` it stored. A batch not stored is not
// written, so the route's result and monitoring leave it out: a failed store is thrown with the
// error, a batch the storage dropped on purpose (it has said why once) is not worth one.
template <typename Writer>
int stored_count(const Writer &writer, int count, const std::string &stream_name) {
    using storage::detail::StoreResult;
    // The result belongs to the last store call on this writer, so this has to run after that call
    // and before the next one.
    switch (
        storage::detail::StorageGenericStreamWriterForwarder<Writer>::last_store_result(writer)) {
    case StoreResult::STORED:
        return count;
    case StoreResult::DROPPED:
        return 0;
    case StoreResult::FAILED:
        break;
    }
    // Placed after the switch, so a result outside the three enumerators also ends as a failure
    // instead of being counted as stored.
    throw ServiceException("store", &QEL_LOG_ANY_FAILURE_ss,
                           "store samples of stream: ", stream_name.c_str());
}

// Stores a batch of discovery samples as records through `writer`; returns the records stored.
// Without a writer of the stream the batch is dropped with a log line.
template <typename Writer, typename Record>
int store_discovery(const std::shared_ptr<Writer> &writer, DiscoveryRecords<Record> &records,
                    const DiscoveryStream &stream, const QEL_RoutingServiceSample *sample_list,
                    const QEL_RoutingServiceSampleInfo *info_list, int count,
                    const std::string &stream_name) {
    if (!writer) {
        const std::string text = "Invalid " + std::string(stream.kind) +
                                 " writer instance, cannot write '" + stream.stream_name +
                                 "' data samples";
        RECORDERLog_local(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
        return count;
    }
    // convert has to come first, because it fills what infos() and size() return. The size can be
    // below count: with 10 samples of which 2 cannot be read, the storage is handed 8, and 8 is
    // returned if it stores them.
    Record **batch = records.convert(sample_list, info_list, count, stream_name.c_str());
    writer->store(writer->stream_writer_data, batch, records.infos(), records.size());
    return stored_count(*writer, records.size(), stream_name);
}

} // namespace

// Finalizing releases what a record holds inside; the unique_ptr then frees the record itself.
// Every element of records_ has been initialized, since convert adds a record only after that
// succeeded.
template <typename Record> DiscoveryRecords<Record>::~DiscoveryRecords() {
    for (const std::unique_ptr<Record> &record : records_) {
        RecordOps<Record>::finalize(record.get());
    }
}

template <typename Record>
Record **DiscoveryRecords<Record>::convert(const QEL_RoutingServiceSample *sample_list,
                                           const QEL_RoutingServiceSampleInfo *info_list, int count,
                                           const char *stream_name) {
    batch_.clear();
    infos_.clear();
    for (int i = 0; i < count; ++i) {
        // The pool grows only when the records in use have reached its size, so it ends up as
        // large as the largest batch seen. The vector holds pointers to separately allocated
        // records, so growing it does not move a record that batch_ already points to.
        if (batch_.size() == records_.size()) {
            auto record = std::make_unique<Record>();
            if (RecordOps<Record>::initialize(record.get()) != DDS_RETCODE_OK) {
                throw ServiceException("convert", &QEL_LOG_INIT_FAILURE_s, "discovery record");
            }
            records_.push_back(std::move(record));
        }
        // A fresh record each time: what one sample set must not stay for the next.
        Record *record = records_[batch_.size()].get();
        RecordOps<Record>::finalize(record);
        RecordOps<Record>::initialize(record);
        if (RecordOps<Record>::from(record, static_cast<const DDS_DynamicData *>(sample_list[i])) !=
            DDS_RETCODE_OK) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_FAILURE_ss,
                                  "read discovery sample of stream: ", stream_name);
            // The record is not added to batch_, so the next sample takes the same slot. With
            // samples A, B, C and B unreadable, A uses record 0, B tries record 1, and C then
            // resets and uses record 1.
            continue;
        }
        batch_.push_back(record);
        // Pushed together with the record, so infos_[k] always describes batch_[k] even after a
        // sample was skipped. Without an info list the entries are null, which keeps both arrays
        // the same length.
        infos_.push_back(info_list != nullptr ? info_list[i] : nullptr);
    }
    // Taken after the loop because push_back may move the array. The pointer holds until the next
    // convert call, and the records stay owned by this object.
    return batch_.data();
}

// The steps run from cheap to binding: sink check, domain id, type check, and only then the
// storage's create call. An exception from an earlier step therefore leaves no stream writer
// behind in the storage.
StorageAdapterWriter::StorageAdapterWriter(const StorageWriterSharedPtr &storage_writer,
                                           const QEL_RoutingServiceStreamInfo &stream_info,
                                           const QEL_RoutingServiceProperties &properties,
                                           const StorageAdapterProperty &adapter_property,
                                           std::optional<storage::EStorageFormat> serialized_format,
                                           log::Progress *progress)
    : progress_(progress), storage_writer_(storage_writer),
      stream_name_(stream_name_of(stream_info)), role_(adapter_property.role()),
      serialized_format_(std::move(serialized_format)) {
    QEL_DDSCPP_EXPECTS(storage_writer.get() != NULL);
    // The built-in stream needs neither a domain id, a type nor a storage stream writer, so it
    // leaves before those checks could refuse it. Its table points to builtin_write, so store is
    // not reached and writer_type_ keeps its default unused.
    if (stream_name_ == StorageAdapterProperty::builtin_stream_name) {
        initialize_table(true);
        return;
    }
    initialize_table(false);
    const PropertySet route_properties = to_property_set(properties);
    // Only these two roles look for a domain id; with another role it stays 0. A converter fails
    // without its property, whereas a recorder without the topic property or without an XML root
    // simply keeps 0.
    if (role_ == ApplicationRoleKind::CONVERTER_APPLICATION) {
        read_domain_id(route_properties);
    } else if (role_ == ApplicationRoleKind::RECORD_APPLICATION) {
        const auto fqn = route_properties.find(TOPIC_FQN_PROPERTY);
        if (fqn != route_properties.end() && adapter_property.xml_root() != nullptr) {
            const QELXMLUTILSObject *topic =
                QELXMLUTILSObject_lookUp(adapter_property.xml_root(), fqn->second.c_str());
            // A name that was given but leads to no element is an error, unlike a missing name:
            // going on would label the stream with domain 0 instead of the topic's own.
            if (topic == nullptr) {
                throw ServiceException("StorageAdapterWriter", &QEL_LOG_ANY_FAILURE_ss,
                                       "find the topic element: ", fqn->second.c_str());
            }
            domain_id_ = config::XmlTopic::get_topic_property(topic).domain_id();
        }
    }
    // Storing samples needs their DDS type; a writer that could store nothing would report every
    // sample as stored, so the route's output is refused instead.
    if (stream_info.type_info.type_representation_kind != 0 ||
        stream_info.type_info.type_representation == nullptr) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_FAILURE_s,
                              "unsupported representation kind");
        throw ServiceException("StorageAdapterWriter", &QEL_LOG_ANY_FAILURE_ss,
                               "unsupported representation kind of stream: ", stream_name_.c_str());
    }
    // Only the pointer is kept. decoded_sample uses it when the first serialized sample arrives,
    // possibly long after this constructor, so the type must stay valid as long as the writer is
    // used.
    type_code_ = static_cast<const DDS_TypeCode *>(stream_info.type_info.type_representation);

    const QEL_RecordingServiceStorageWriter &writer = *storage_writer;
    // The match is on the exact stream name. A discovery writer may end up null here, and
    // store_discovery handles that per batch; a user data writer may not, which is why only the
    // last branch throws.
    if (stream_name_ == PARTICIPANTS.stream_name) {
        writer_type_ = PARTICIPANTS.writer_type;
        participant_writer_ =
            create_discovery_writer(storage_writer, writer.create_participant_writer, PARTICIPANTS);
    } else if (stream_name_ == PUBLICATIONS.stream_name) {
        writer_type_ = PUBLICATIONS.writer_type;
        publication_writer_ =
            create_discovery_writer(storage_writer, writer.create_publication_writer, PUBLICATIONS);
    } else if (stream_name_ == SUBSCRIPTIONS.stream_name) {
        writer_type_ = SUBSCRIPTIONS.writer_type;
        subscription_writer_ = create_discovery_writer(
            storage_writer, writer.create_subscription_writer, SUBSCRIPTIONS);
    } else {
        writer_type_ = WriterTopic::USER_DATA;
        PropertySet storage_properties;
        // The domain id travels to the storage as a property because the stream information is
        // passed on unchanged. Only user data streams receive it; the discovery create functions
        // take nothing but the storage's own data.
        add_to_properties(storage_properties, domain_id_property_name(), domain_id_);
        const NativeProperties native(storage_properties);
        QEL_RecordingServiceStorageStreamWriter *stream_writer =
            writer.create_stream_writer != nullptr
                ? writer.create_stream_writer(writer.storage_writer_data, &stream_info,
                                              native.get())
                : nullptr;
        // A storage without the create function and one whose function returned null end here
        // alike. store_user_data relies on this check, as it uses stream_writer_ without testing
        // it.
        if (stream_writer == nullptr) {
            throw ServiceException("valid_ptr_filter", &QEL_LOG_ANY_FAILURE_s,
                                   "received invalid stream writer pointer");
        }
        stream_writer_.reset(stream_writer, NativeStorageStreamWriterDeleter(storage_writer.get()));
    }
}

// Takes no storage writer, so storage_writer_ and the stream writers stay empty. Nothing reads
// them, because the table is set to the sink; another stream is refused since its samples would be
// accepted and lost.
StorageAdapterWriter::StorageAdapterWriter(const QEL_RoutingServiceStreamInfo &stream_info,
                                           const QEL_RoutingServiceProperties &,
                                           const StorageAdapterProperty &adapter_property)
    : stream_name_(stream_name_of(stream_info)), role_(adapter_property.role()) {
    if (stream_name_ != StorageAdapterProperty::builtin_stream_name) {
        throw ServiceException(
            "StorageAdapterWriter", &QEL_LOG_ANY_FAILURE_ss,
            "create the built-in stream sink for stream: ", stream_name_.c_str());
    }
    initialize_table(true);
}

// The holders come from DDS_DynamicData_new and are plain pointers, so they are deleted by hand;
// decoded_batch_ merely points to them or to the engine's samples. The members go afterwards in
// reverse order of declaration, which releases the stream writers before storage_writer_.
StorageAdapterWriter::~StorageAdapterWriter() {
    for (DDS_DynamicData *sample : decoded_samples_) {
        DDS_DynamicData_delete(sample);
    }
}

// Starts from an empty table, so an operation not set here is null and not left over. The table
// stores the address of this object, so the object must stay where it is while the engine holds
// base(); copying is deleted for the class.
void StorageAdapterWriter::initialize_table(bool sink) {
    base_ = QEL_RoutingServiceStreamWriterExt();
    base_.write = sink ? &StorageAdapterWriter::builtin_write : &StorageAdapterWriter::write;
    base_.update = &StorageAdapterWriter::update;
    base_.stream_writer_data = this;
}

void StorageAdapterWriter::read_domain_id(const PropertySet &properties) {
    const auto entry = properties.find(REPLAY_DOMAIN_ID_PROPERTY);
    if (entry == properties.end()) {
        throw ServiceException("StorageAdapterWriter", &QEL_LOG_GET_FAILURE_s,
                               "domain ID: route property qel.replay.topic.domain_id is missing");
    }
    // The parser reports bad text through the context and not through its return value, so the
    // flag has to be checked before the number is used. domain_id_ is assigned only after that.
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Long value = DDS_XMLHelper_str_to_int(entry->second.c_str(), &context);
    if (context.error) {
        throw ServiceException("StorageAdapterWriter", &QEL_LOG_ANY_FAILURE_ss,
                               "Failed to parse domain ID from string: ", entry->second.c_str());
    }
    domain_id_ = value;
}

// Entry point for the engine, which knows the object only as the untyped pointer set in
// initialize_table. The work runs inside the boundary helper with the engine's environment, so a
// C++ exception is not raised directly in the engine's call.
int StorageAdapterWriter::write(void *stream_writer_data,
                                const QEL_RoutingServiceSample *sample_list,
                                const QEL_RoutingServiceSampleInfo *info_list, int count,
                                QEL_RoutingServiceEnvironment *env) {
    // Declared outside the lambda and starting at 0: when store throws, the assignment never
    // happens and the batch counts as having stored nothing.
    int stored = 0;
    apputils::run_at_engine_boundary({"write", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_writer_data != NULL);
        stored = static_cast<StorageAdapterWriter *>(stream_writer_data)
                     ->store(sample_list, info_list, count);
    });
    return stored;
}

// Reports the whole batch as written, so the route sees no loss on a stream that is discarded on
// purpose.
int StorageAdapterWriter::builtin_write(void *, const QEL_RoutingServiceSample *,
                                        const QEL_RoutingServiceSampleInfo *, int count,
                                        QEL_RoutingServiceEnvironment *) {
    return count;
}

// Does nothing, so a change of route properties has no effect on a running writer; what the
// constructor read stays in force.
void StorageAdapterWriter::update(void *, const QEL_RoutingServiceProperties *,
                                  QEL_RoutingServiceEnvironment *) {}

// The topic was fixed at construction, so a writer takes the same path for each batch. Every
// discovery path pairs its own writer with its own record pool, since the record types differ.
int StorageAdapterWriter::store(const QEL_RoutingServiceSample *sample_list,
                                const QEL_RoutingServiceSampleInfo *info_list, int count) {
    switch (writer_type_) {
    case WriterTopic::PARTICIPANT_WRITER:
        return store_discovery(participant_writer_, participants_, PARTICIPANTS, sample_list,
                               info_list, count, stream_name_);
    case WriterTopic::PUBLICATION_WRITER:
        return store_discovery(publication_writer_, publications_, PUBLICATIONS, sample_list,
                               info_list, count, stream_name_);
    case WriterTopic::SUBSCRIPTION_WRITER:
        return store_discovery(subscription_writer_, subscriptions_, SUBSCRIPTIONS, sample_list,
                               info_list, count, stream_name_);
    case WriterTopic::USER_DATA:
        return store_user_data(sample_list, info_list, count);
    }
    return count;
}

int StorageAdapterWriter::store_user_data(const QEL_RoutingServiceSample *sample_list,
                                          const QEL_RoutingServiceSampleInfo *info_list,
                                          int count) {
    int stored = count;
    // A batch without serialized samples goes to the storage as the engine's own arrays, with no
    // copying. One serialized sample is enough to switch both lists, which must change together to
    // stay aligned.
    if (has_serialized_sample(sample_list, count)) {
        stored = decode_batch(sample_list, info_list, count);
        sample_list = decoded_batch_.data();
        info_list = decoded_infos_.data();
    }
    // From here on stored is the length of the list handed over, not count. Of 5 samples with 1
    // that cannot be decoded, the storage is given 4, and the route is told 4 at most.
    stream_writer_->store(stream_writer_->stream_writer_data, sample_list, info_list, stored);
    try {
        stored = stored_count(*stream_writer_, stored, stream_name_);
    } catch (const ServiceException &) {
        // A storage that cannot store (a full disk) fails every batch after the first: the
        // stream's failure is told once, and the route counts what each batch lost, which the
        // service reports when it stops.
        if (storing_failed_) {
            // Returning 0 keeps the loss visible in the route's count while no further error is
            // raised. The flag is never cleared, so a later failure stays quiet even if batches
            // were stored in between.
            return 0;
        }
        storing_failed_ = true;
        throw;
    }
    // Reached only when the store did not fail; a dropped batch arrives here with 0 and changes
    // nothing. The progress object is given this batch's share, not the running total.
    num_samples_written_ += static_cast<uint32_t>(stored);
    if (progress_ != nullptr) {
        progress_->advance(static_cast<uint64_t>(stored));
    }
    // The level test comes first so that the line is not formatted for each batch when local
    // logging is off. snprintf cuts a very long stream name to fit the buffer and still ends the
    // string.
    if (role_ == ApplicationRoleKind::CONVERTER_APPLICATION &&
        RECORDERLog_isEnabled(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_BIT_LOCAL)) {
        char line[512];
        std::snprintf(line, sizeof(line), "Stream [%s]: total samples written = %u\n",
                      stream_name_.c_str(), num_samples_written_);
        // Progress, shown at the default verbosity, and no failure: printed as it stands.
        log::print_string(QEL_LOG_BIT_EXCEPTION, line, RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER);
    }
    return stored;
}

// Stops at the first serialized sample, because decode_batch examines each one again anyway.
bool StorageAdapterWriter::has_serialized_sample(const QEL_RoutingServiceSample *sample_list,
                                                 int count) {
    for (int i = 0; i < count; ++i) {
        if (ROUTERDdsSerializedSample_is(sample_list[i])) {
            return true;
        }
    }
    return false;
}

bool StorageAdapterWriter::stored_serialized(const DDS_SerializedSample &sample) const {
    // A dispose or unregister carries only the key; the storage stores no sample bytes of it.
    if (!serialized_format_ || sample.key_only || sample.length < DDS_ENCAPSULATION_HEADER_SIZE) {
        return false;
    }
    // The encapsulation identifier is the first two bytes, high byte first whatever the byte order
    // of the machine or of the data after it. Bytes 0x00 0x01 give (0x00 << 8) | 0x01 = 1, the
    // little-endian plain CDR identifier.
    return serialized_format_->keeps_encapsulation(
        static_cast<uint16_t>((sample.buffer[0] << 8) | sample.buffer[1]));
}

// Fills the pool up to the index, so asking for index 3 of an empty pool makes holders 0 to 3. A
// holder made before a failure is already in decoded_samples_ and is deleted with the writer.
DDS_DynamicData *StorageAdapterWriter::decoded_sample(std::size_t index) {
    while (decoded_samples_.size() <= index) {
        DDS_DynamicData *holder =
            DDS_DynamicData_new(type_code_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (holder == nullptr) {
            throw ServiceException("decode_batch", &QEL_LOG_CREATION_FAILURE_s,
                                   "DynamicData sample");
        }
        decoded_samples_.push_back(holder);
    }
    return decoded_samples_[index];
}

int StorageAdapterWriter::decode_batch(const QEL_RoutingServiceSample *sample_list,
                                       const QEL_RoutingServiceSampleInfo *info_list, int count) {
    decoded_batch_.clear();
    decoded_infos_.clear();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // Starts as the sample that arrived. One that is already dynamic data, or serialized in a
        // form the storage keeps, goes into the batch unchanged, so the result can mix both kinds.
        QEL_RoutingServiceSample sample = sample_list[i];
        if (ROUTERDdsSerializedSample_is(sample) &&
            !stored_serialized(static_cast<const ROUTERDdsSerializedSample *>(sample)->sample)) {
            const DDS_SerializedSample &serialized =
                static_cast<const ROUTERDdsSerializedSample *>(sample)->sample;
            const char *bytes = reinterpret_cast<const char *>(serialized.buffer);
            // Holders are chosen by position in the incoming batch, so two samples of one batch
            // never share one. A sample skipped below leaves its holder unused until a later
            // batch.
            DDS_DynamicData *decoded = decoded_sample(i);
            // A key-only sample has just the key fields in its bytes, so reading it as a full
            // sample would not fit the layout; it needs the key variant.
            const DDS_ReturnCode_t rc =
                serialized.key_only
                    ? DDS_DynamicData_from_key_cdr_buffer(decoded, bytes, serialized.length)
                    : DDS_DynamicData_from_cdr_buffer(decoded, bytes, serialized.length);
            if (rc != DDS_RETCODE_OK) {
                // One malformed sample does not cost the rest of the batch.
                RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER,
                                      QEL_LOG_ANY_FAILURE_ss,
                                      "decode serialized sample of stream: ", stream_name_.c_str());
                continue;
            }
            sample = decoded;
        }
        // Sample and information are added in the same pass, so a skipped sample leaves no gap: if
        // the second of 3 fails, positions 0 and 1 hold the first and third.
        decoded_batch_.push_back(sample);
        decoded_infos_.push_back(info_list != nullptr ? info_list[i] : nullptr);
    }
    return static_cast<int>(decoded_batch_.size());
}

} // namespace qel::recording::adapters
