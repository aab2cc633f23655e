/*
 * Implements the stream readers and writers of the cache adapter. Creation registers the type,
 * allocates and fills the object and attaches it to its port; a reader then also joins the port's
 * notification list, and deletion undoes these steps in reverse. Writers put data, disposals and
 * unregistrations into the port's history cache, and readers read, take and return loans on that
 * same cache through shared history-cache functions. A writer and a reader meet only through the
 * port, which both find by connection name plus stream name.
 */
#include "dds/SampleInfo.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/cacheAdapter/CacheAdapter.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "router/ddsAdapter/HistoryCacheStreamReader.h"
#include "xtypes/DynamicDataCdr.h"

#include <cstdio>
#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CACHE_ADAPTER

namespace {

// The native code is the DDS return code when a write fails; the creation and deletion paths pass
// fixed values.
void setError(QEL_RoutingServiceEnvironment *env, const char *text, int nativeCode) {
    ROUTERHistoryCacheStreamReader_setError(env, text, nativeCode, SUBMODULE);
}

// Turns the object's address into text, which serves as the reader's key in the notification list.
// Two live objects cannot share an address, and a deleted reader's key has left the list before
// its memory is freed.
std::string uniqueIdOf(const void *object) {
    char text[64];
    std::snprintf(text, sizeof(text), "%p", object);
    return text;
}

/* The first step of every stream reader and writer creation; the session is the connection's
 * own and not used. */
const DDS_TypeCode *registerStreamType(ROUTERCacheConnection *connection, void *sessionData,
                                       const QEL_RoutingServiceStreamInfo *streamInfo,
                                       QEL_RoutingServiceEnvironment *env) {
    // These checks serve the callers too: both creation functions use the connection and the
    // stream name only after a type has come back from here.
    ROUTERLog_preconditionNull(SUBMODULE, connection, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, sessionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo->stream_name, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    // A missing type name or type representation is caught inside the registration and arrives
    // here as null. The type returned may be an earlier definition of the same name.
    const DDS_TypeCode *type = ROUTERCacheAdapter_registerType(
        connection->adapter, streamInfo->type_info.type_name,
        static_cast<const DDS_TypeCode *>(streamInfo->type_info.type_representation));
    if (type == nullptr) {
        setError(env, "Type registration error", 0);
    }
    return type;
}

/* ---- Stream readers -------------------------------------------------------------------------- */

ROUTERCacheStreamReader *readerOf(void *data) {
    // The data pointer is the one that creation stored in stream_reader_data, namely the reader
    // object itself.
    return static_cast<ROUTERCacheStreamReader *>(data);
}

// The four reading callbacks below end here and differ only in the selector and the take flag. The
// cache belongs to the port, so readers of the same stream work on one history.
void readOrTake(void *data, QEL_RoutingServiceSample **samples,
                QEL_RoutingServiceSampleInfo **infos, int *count,
                const QEL_RoutingServiceSelectorState *selector, bool take,
                QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, data, return );
    ROUTERHistoryCacheStreamReader_readOrTake(readerOf(data)->port->cache, samples, infos, count,
                                              selector, take, SUBMODULE, env);
}

// A null selector marks the plain variants; the two selector variants pass on the one they are
// given.
void take(void *data, QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos,
          int *count, QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, nullptr, true, env);
}

void read(void *data, QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos,
          int *count, QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, nullptr, false, env);
}

void takeWithSelector(void *data, QEL_RoutingServiceSample **samples,
                      QEL_RoutingServiceSampleInfo **infos, int *count,
                      const QEL_RoutingServiceSelectorState *selector,
                      QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, selector, true, env);
}

void readWithSelector(void *data, QEL_RoutingServiceSample **samples,
                      QEL_RoutingServiceSampleInfo **infos, int *count,
                      const QEL_RoutingServiceSelectorState *selector,
                      QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, selector, false, env);
}

// Loans go back to the cache they came from. Until then that cache cannot be deleted, and its port
// is kept in memory.
void returnLoan(void *data, QEL_RoutingServiceSample *samples, QEL_RoutingServiceSampleInfo *infos,
                int count, QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, data, return );
    ROUTERHistoryCacheStreamReader_returnLoan(readerOf(data)->port->cache, samples, infos, count,
                                              SUBMODULE, env);
}

/* ---- Stream writers -------------------------------------------------------------------------- */

/* A sample of a DDS input that passes samples through arrives serialized: it is decoded. */
DDS_DynamicData *decodedCopy(const DDS_TypeCode *type, const void *sample) {
    // The caller owns the result and must delete it. Decoding uses the writer's registered type,
    // so the bytes have to match that definition.
    const auto *serialized = static_cast<const ROUTERDdsSerializedSample *>(sample);
    DDS_DynamicData *decoded = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    // A failed allocation and a failed decoding both give null, which the write reports as a bad
    // parameter for that one sample.
    if (decoded == nullptr ||
        DDS_DynamicData_from_cdr_buffer(decoded,
                                        reinterpret_cast<const char *>(serialized->sample.buffer),
                                        serialized->sample.length) != DDS_RETCODE_OK) {
        DDS_DynamicData_delete(decoded);
        return nullptr;
    }
    return decoded;
}

} // namespace

int ROUTERCacheStreamWriter_write(void *streamWriterData, const QEL_RoutingServiceSample *samples,
                                  const QEL_RoutingServiceSampleInfo *infos, int count,
                                  struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, samples, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    // A negative count is refused; a count of zero passes, skips the loop and returns 0.
    ROUTERLog_precondition(SUBMODULE, count < 0, return 0);
    auto *self = static_cast<ROUTERCacheStreamWriter *>(streamWriterData);
    int written = 0;
    for (int i = 0; i < count; ++i) {
        // Sample infos are optional, as a whole or one by one. A sample without one counts as
        // valid data and is added with a null timestamp.
        const auto *info =
            infos != nullptr ? static_cast<const DDS_SampleInfo *>(infos[i]) : nullptr;
        // Stays null for a sample that is already dynamic data, so the deletion further down
        // concerns only a copy made here and not the caller's sample.
        DDS_DynamicData *decoded = nullptr;
        const void *sample = samples[i];
        if (ROUTERDdsSerializedSample_is(sample)) {
            sample = decoded = decodedCopy(self->type, sample);
        }
        const auto *data = static_cast<const DDS_DynamicData *>(sample);
        const DDS_Time_t *stamp = info != nullptr ? &info->source_timestamp : nullptr;
        DDS_ReturnCode_t rc = DDS_RETCODE_OK;
        const char *step = "write";
        // Catches both a null entry in the array and a serialized sample that could not be
        // decoded.
        if (data == nullptr) {
            rc = DDS_RETCODE_BAD_PARAMETER;
        } else if (info == nullptr || info->valid_data) {
            rc = DDS_HistoryCache_add_sample(self->port->cache, data, stamp);
            // Adds 1 only on success and only for data. Given one data sample, one disposal and
            // one undecodable sample, the function returns 1 and sets an error.
            written += rc == DDS_RETCODE_OK;
        } else if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
            step = "add dispose to remote writer queue";
            rc = DDS_HistoryCache_add_dispose(self->port->cache, data, stamp);
        } else if (info->instance_state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE) {
            step = "add unregister to remote writer queue";
            rc = DDS_HistoryCache_add_unregister(self->port->cache, data, stamp);
        }
        DDS_DynamicData_delete(decoded);
        /* A sample the cache did not keep is an error of the write, not a silent loss. */
        if (rc != DDS_RETCODE_OK) {
            setError(env, step, rc);
        }
    }
    return written;
}

QEL_RoutingServiceStreamReaderExt *
ROUTERCacheConnection_createStreamReader(void *connectionData, void *sessionData,
                                         const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                         const struct QEL_RoutingServiceProperties *,
                                         const QEL_RoutingServiceStreamReaderListenerExt *listener,
                                         struct QEL_RoutingServiceEnvironment *env) {
    // Checked here because registerStreamType does not see the listener, which is copied by value
    // below.
    ROUTERLog_preconditionNull(SUBMODULE, listener, return nullptr);
    auto *connection = static_cast<ROUTERCacheConnection *>(connectionData);
    const DDS_TypeCode *type = registerStreamType(connection, sessionData, streamInfo, env);
    if (type == nullptr) {
        return nullptr;
    }
    auto *self = qel::osapi::allocateObject<ROUTERCacheStreamReader>(ROUTERLog_path(SUBMODULE));
    if (self == nullptr) {
        setError(env, "Reader creation error", 0);
        return nullptr;
    }
    self->connection = connection;
    // A copy, so the caller's structure need not outlive this call; notifyReaders copies it again
    // for each notification.
    self->listener = *listener;
    self->_uniqueId = uniqueIdOf(self);
    // With connection name "cacheAdapterConnection1" and stream "Square" the port name is
    // "cacheAdapterConnection1Square". It is stored because detaching needs the same text.
    self->_uniqueStreamName = connection->_name + streamInfo->stream_name;
    // The table and the port must be complete before the reader joins the notification list:
    // joining calls its listener at once, and the listener may read straight away.
    self->_parent.take = take;
    self->_parent.read = read;
    self->_parent.take_w_selector = takeWithSelector;
    self->_parent.read_w_selector = readWithSelector;
    self->_parent.return_loan = returnLoan;
    self->_parent.stream_reader_data = self;
    self->port =
        ROUTERCacheConnection_attachStreamToPort(connection, self->_uniqueStreamName, type);
    if (self->port == nullptr) {
        setError(env, "attach stream reader to port", 1);
        qel::osapi::freeObject(self);
        return nullptr;
    }
    if (!ROUTERCacheStreamPortInfo_addStreamReaderToNotificationList(self->port, self)) {
        setError(env, "add stream reader to list", 1);
        // Gives back the attachment just made; otherwise the port's count would stay too high and
        // the port would outlive its last user.
        ROUTERCacheConnection_detachStreamFromPort(connection, self->_uniqueStreamName);
        qel::osapi::freeObject(self);
        return nullptr;
    }
    return &self->_parent;
}

void ROUTERCacheConnection_deleteStreamReader(void *connectionData,
                                              QEL_RoutingServiceStreamReaderExt *streamReader,
                                              struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return );
    auto *self = readerOf(streamReader->stream_reader_data);
    // Comes before detaching, because the notification list lies in the port and detaching may
    // delete the port. It also waits until no other thread's notification can still call this
    // reader.
    if (!ROUTERCacheStreamPortInfo_removeStreamReaderFromNotificationList(self->port, self)) {
        setError(env, "remove stream reader from list", 1);
        return;
    }
    // From here on self->port may be dangling, so only the connection and the stored name are
    // used. If either step fails, the error is set and the reader is not freed.
    if (!ROUTERCacheConnection_detachStreamFromPort(self->connection, self->_uniqueStreamName)) {
        setError(env, "detach stream from port", 1);
        return;
    }
    qel::osapi::freeObject(self);
}

QEL_RoutingServiceStreamWriterExt *ROUTERCacheConnection_createStreamWriter(
    void *connectionData, void *sessionData, const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *, struct QEL_RoutingServiceEnvironment *env) {
    // The properties must be present although nothing is read from them here; the writer listener
    // is ignored.
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    auto *connection = static_cast<ROUTERCacheConnection *>(connectionData);
    const DDS_TypeCode *type = registerStreamType(connection, sessionData, streamInfo, env);
    if (type == nullptr) {
        return nullptr;
    }
    auto *self = qel::osapi::allocateObject<ROUTERCacheStreamWriter>(ROUTERLog_path(SUBMODULE));
    if (self == nullptr) {
        setError(env, "Writer creation error", 0);
        return nullptr;
    }
    self->connection = connection;
    // Points into the adapter's registry and is not owned; the write callback decodes serialized
    // samples with it.
    self->type = type;
    self->_uniqueStreamName = connection->_name + streamInfo->stream_name;
    self->_parent.write = ROUTERCacheStreamWriter_write;
    self->_parent.stream_writer_data = self;
    // A writer may come before any reader: attaching creates the port if needed, and what is
    // written waits in its history, within the configured depth.
    self->port =
        ROUTERCacheConnection_attachStreamToPort(connection, self->_uniqueStreamName, type);
    // Nothing else has been set up at this point, so freeing the object undoes the creation.
    if (self->port == nullptr) {
        setError(env, "attach stream writer to port", 1);
        qel::osapi::freeObject(self);
        return nullptr;
    }
    return &self->_parent;
}

void ROUTERCacheConnection_deleteStreamWriter(void *connectionData,
                                              QEL_RoutingServiceStreamWriterExt *streamWriter,
                                              struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamWriter, return );
    auto *self = static_cast<ROUTERCacheStreamWriter *>(streamWriter->stream_writer_data);
    // If readers or other writers remain, the port and the samples already written stay available
    // to them; if this was the last user, the history goes with the port.
    if (!ROUTERCacheConnection_detachStreamFromPort(self->connection, self->_uniqueStreamName)) {
        setError(env, "detach stream from port", 1);
        return;
    }
    qel::osapi::freeObject(self);
}
