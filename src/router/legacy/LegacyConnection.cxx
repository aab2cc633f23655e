/*
 * Carries out the engine's connection calls on the matching operations of an older adapter table.
 * fillTable installs the wrappers, and the engine then reaches them through the connection table,
 * whose data pointer leads back to the bridge's connection record. Creating a session, reader or
 * writer allocates a bridge record, asks the older plug-in for a handle and ties the two together;
 * deletion undoes both, handle first. Discovery readers instead reuse two wrappers embedded in the
 * connection. The older table is reached through the shared adapter record, so that record has to
 * outlive the connections and what they create.
 */
#include "osapi/ObjectLifeCycle.hpp"
#include "router/legacy/LegacyAdapter.h"

#include "osapi/Heap.h"
#include "router/log/RouterLog.h"

// Two bits, 0x10000 and 0x20000: either one in the engine's sub-module mask lets these messages
// through.
#define SUBMODULE ROUTER_SUBMODULE_MASK_LEGACY_ADAPTER

namespace {

// The cast holds because fillTable stores the connection record itself as connection_data; any
// other pointer in that slot would break every wrapper below.
ROUTERLegacyConnection *selfOf(void *connectionData) {
    return static_cast<ROUTERLegacyConnection *>(connectionData);
}

// The table is looked up through the adapter on each call and not cached, so the adapter and its
// older table must still exist whenever a wrapper runs, deletions included.
const QEL_RoutingServiceAdapterPlugin *legacyOf(const ROUTERLegacyConnection *self) {
    return self->adapter->legacyAdapter;
}

/* The engine passes the connection itself as session data when the connection makes no
 * sessions; the older plug-in then gets no session. */
QEL_RoutingServiceSession legacySessionOf(ROUTERLegacyConnection *self, void *sessionData) {
    // This test has to come before the cast below: a connection record is not a
    // ROUTERLegacySession, and reading legacySession from it would hand the older plug-in some
    // unrelated field as a session.
    if (sessionData == nullptr || sessionData == self) {
        return nullptr;
    }
    // Any other pointer must be the session_data set by createSession, which is the session record
    // itself.
    return static_cast<ROUTERLegacySession *>(sessionData)->legacySession;
}

/* The deletion operations of sessions, readers and writers share one shape: the connection's
 * handle, then the object's. */
typedef void (*DeleteHandleFcn)(QEL_RoutingServiceConnection connection, void *handle,
                                QEL_RoutingServiceEnvironment *env);

/* 1 when an older create gave a handle without an error. Otherwise the failure is logged and a
 * handle given anyway is deleted: the older plug-in never keeps an object the engine does not
 * know. */
int created(ROUTERLegacyConnection *self, void *handle, DeleteHandleFcn deleteOperation,
            const char *what, QEL_RoutingServiceEnvironment *env) {
    // Both conditions count. A handle with an error set in env is a failure and goes on to be
    // deleted below; a null handle is a failure even when env holds no error, and then there is
    // nothing to delete.
    if (handle != nullptr && !QEL_RoutingServiceEnvironment_error_occurred(env)) {
        return 1;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, what);
    // The delete operation gets no null handle from here, and it must itself be non-null, which
    // the callers ensure by working only with create and delete pairs.
    if (handle != nullptr) {
        deleteOperation(self->legacyConnection, handle, env);
    }
    // Only the older plug-in's object has been dealt with; the bridge record allocated for it
    // still belongs to the caller, which frees it on a 0.
    return 0;
}

/* The bridge's record goes whatever the older plug-in reports. */
void deleteAndFree(ROUTERLegacyConnection *self, void *handle, DeleteHandleFcn deleteOperation,
                   const char *failure, void *record, QEL_RoutingServiceEnvironment *env) {
    // The handle goes before the record. For a reader the record holds the legacyListener whose
    // address the older plug-in was given, so it must stay valid until the older delete has
    // returned.
    deleteOperation(self->legacyConnection, handle, env);
    // The error is logged but left in env, so the engine can still see it after the call.
    if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, failure);
    }
    QELOsapiHeap_free(record);
}

// Works from the session record alone, with no connection at hand, which is why the session keeps
// its own adapter pointer. The older operation is called without a null test because createSession
// installs this wrapper only when session_update exists.
void ROUTERLegacySession_update(void *sessionData,
                                const struct QEL_RoutingServiceProperties *properties,
                                struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, sessionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    auto *session = static_cast<ROUTERLegacySession *>(sessionData);
    session->adapter->legacyAdapter->session_update(session->legacySession, properties, env);
}

// Makes the older session and its bridge record as one step: the caller gets either a complete
// session or null with neither left behind. The result points into the record, which lives until
// deleteSession.
QEL_RoutingServiceSessionExt *
ROUTERLegacyConnection_createSession(void *connectionData,
                                     const struct QEL_RoutingServiceProperties *properties,
                                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    const QEL_RoutingServiceAdapterPlugin *legacy = legacyOf(self);
    ROUTERLegacySession *session = nullptr;
    QEL_RoutingServiceSession handle = nullptr;
    // The record is allocated before the older plug-in is called, so running out of memory here
    // leaves no older session to undo.
    if ((session = qel::osapi::allocateObject<ROUTERLegacySession>(ROUTERLog_path(SUBMODULE))) ==
        nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "allocate space for ROUTERLegacySession");
        return nullptr;
    }
    // created() judges by the error state of env, so an error left from an earlier call would make
    // it reject and delete a good session.
    QEL_RoutingServiceEnvironment_clear_error(env);
    handle = legacy->connection_create_session(self->legacyConnection, properties, env);
    // On failure created() has already deleted any handle that was given, so only the bridge
    // record remains to be freed.
    if (!created(self, handle, legacy->connection_delete_session, "legacy session", env)) {
        QELOsapiHeap_free(session);
        return nullptr;
    }
    session->legacySession = handle;
    session->adapter = self->adapter;
    // Update is optional: without the older operation this wrapper is not installed, so it never
    // calls through a null pointer.
    if (legacy->session_update != nullptr) {
        session->_parent.update = ROUTERLegacySession_update;
    }
    // deleteSession, update and legacySessionOf all get back to the record through this pointer.
    session->_parent.session_data = session;
    return &session->_parent;
}

// The record is found through session_data. The table passed in is part of that record, so the
// session pointer is dangling once this returns.
void ROUTERLegacyConnection_deleteSession(void *connectionData,
                                          QEL_RoutingServiceSessionExt *session,
                                          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, session, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERLegacyConnection *self = selfOf(connectionData);
    auto *bridge = static_cast<ROUTERLegacySession *>(session->session_data);
    deleteAndFree(self, bridge->legacySession, legacyOf(self)->connection_delete_session,
                  "delete legacy session", bridge, env);
}

// Follows the same steps as createSession, with a listener added. The reader's address is fixed
// from the moment the listener is installed, because the older plug-in receives pointers into the
// record; it must not be moved or copied afterwards.
QEL_RoutingServiceStreamReaderExt *
ROUTERLegacyConnection_createStreamReader(void *connectionData, void *sessionData,
                                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                          const struct QEL_RoutingServiceProperties *properties,
                                          const QEL_RoutingServiceStreamReaderListenerExt *listener,
                                          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    const QEL_RoutingServiceAdapterPlugin *legacy = legacyOf(self);
    // created() needs this operation to dispose of a handle that came with an error. fillTable
    // already installs the wrapper only when both operations exist, so this guards against a table
    // that changed since.
    ROUTERLog_preconditionNull(SUBMODULE, legacy->connection_delete_stream_reader, return nullptr);
    ROUTERLegacyStreamReader *reader = nullptr;
    QEL_RoutingServiceStreamReader handle = nullptr;
    if ((reader = qel::osapi::allocateObject<ROUTERLegacyStreamReader>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "allocate space for ROUTERLegacyStreamReader");
        return nullptr;
    }
    // The listener is set up before the older create, since the address of its legacyListener is
    // an argument of that call and the structure must be filled by then.
    if (listener != nullptr) {
        ROUTERLegacyStreamReader_setListener(reader, listener);
    }
    QEL_RoutingServiceEnvironment_clear_error(env);
    // Without an engine listener the older plug-in gets null and not an empty structure, whose
    // callback would be unset.
    handle = legacy->connection_create_stream_reader(
        self->legacyConnection, legacySessionOf(self, sessionData), streamInfo, properties,
        listener != nullptr ? &reader->listener.legacyListener : nullptr, env);
    if (!created(self, handle, legacy->connection_delete_stream_reader, "legacy stream reader",
                 env)) {
        QELOsapiHeap_free(reader);
        return nullptr;
    }
    // Comes after the create because it needs the handle. It leaves the listener installed above
    // untouched.
    ROUTERLegacyStreamReader_initialize(reader, handle, self->adapter);
    return &reader->_parent;
}

// Meant only for readers from createStreamReader. The discovery wrappers are embedded in the
// connection record, so passing one here would try to free memory that was never allocated on its
// own.
void ROUTERLegacyConnection_deleteStreamReader(void *connectionData,
                                               QEL_RoutingServiceStreamReaderExt *streamReader,
                                               struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERLegacyConnection *self = selfOf(connectionData);
    auto *reader = static_cast<ROUTERLegacyStreamReader *>(streamReader->stream_reader_data);
    deleteAndFree(self, reader->legacyStreamReader, legacyOf(self)->connection_delete_stream_reader,
                  "delete legacy stream reader", reader, env);
}

/* Older writers report no output stream requests: the engine's listener is not used. */
QEL_RoutingServiceStreamWriterExt *ROUTERLegacyConnection_createStreamWriter(
    void *connectionData, void *sessionData, const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *, struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    const QEL_RoutingServiceAdapterPlugin *legacy = legacyOf(self);
    // Required for the same reason as for readers: a handle returned together with an error has to
    // be deleted.
    ROUTERLog_preconditionNull(SUBMODULE, legacy->connection_delete_stream_writer, return nullptr);
    ROUTERLegacyStreamWriter *writer = nullptr;
    QEL_RoutingServiceStreamWriter handle = nullptr;
    if ((writer = qel::osapi::allocateObject<ROUTERLegacyStreamWriter>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "allocate space for ROUTERLegacyStreamWriter");
        return nullptr;
    }
    // A stale error would make created() delete a writer that was made correctly.
    QEL_RoutingServiceEnvironment_clear_error(env);
    // A session_data equal to the connection becomes a null session here, as it does for readers.
    handle = legacy->connection_create_stream_writer(
        self->legacyConnection, legacySessionOf(self, sessionData), streamInfo, properties, env);
    if (!created(self, handle, legacy->connection_delete_stream_writer, "legacy stream writer",
                 env)) {
        QELOsapiHeap_free(writer);
        return nullptr;
    }
    // Only now does the writer's table become usable: its data pointer and operations are set from
    // the handle and the adapter.
    ROUTERLegacyStreamWriter_initialize(writer, handle, self->adapter);
    return &writer->_parent;
}

// The writer table lies inside the record that is freed here, so the engine must not use
// streamWriter after the call.
void ROUTERLegacyConnection_deleteStreamWriter(void *connectionData,
                                               QEL_RoutingServiceStreamWriterExt *streamWriter,
                                               struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamWriter, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERLegacyConnection *self = selfOf(connectionData);
    auto *writer = static_cast<ROUTERLegacyStreamWriter *>(streamWriter->stream_writer_data);
    deleteAndFree(self, writer->legacyStreamWriter, legacyOf(self)->connection_delete_stream_writer,
                  "delete legacy stream writer", writer, env);
}

/* Nothing is allocated: each call re-initializes the connection's own wrapper on the handle
 * the older plug-in gives now. */
QEL_RoutingServiceStreamReaderExt *
discoveryReader(ROUTERLegacyConnection *self, ROUTERLegacyStreamReader *reader,
                QEL_RoutingServiceConnection_GetDiscoveryReaderFcn get, const char *failure,
                struct QEL_RoutingServiceEnvironment *env) {
    // Cleared first because the test after the call would otherwise take an older error for a
    // failure of this one.
    QEL_RoutingServiceEnvironment_clear_error(env);
    QEL_RoutingServiceStreamReader handle = get(self->legacyConnection, env);
    // The error is tested before the handle. A handle that comes with an error is dropped without
    // being deleted, as discovery handles stay with the older plug-in.
    if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, failure);
        return nullptr;
    }
    // No handle and no error is treated as having no discovery reader, so nothing is logged.
    if (handle == nullptr) {
        return nullptr;
    }
    // If the plug-in gives handle A on one call and B on the next, both calls return the same
    // address, and a pointer kept from the first call then works on B.
    ROUTERLegacyStreamReader_initialize(reader, handle, self->adapter);
    return &reader->_parent;
}

// Uses a wrapper separate from the output one, so both discovery readers can be in use at once.
QEL_RoutingServiceStreamReaderExt *
ROUTERLegacyConnection_getInputStreamDiscoveryReader(void *connectionData,
                                                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    return discoveryReader(self, &self->inputDiscoveryReader,
                           legacyOf(self)->connection_get_input_stream_discovery_reader,
                           "error getting input discovery stream reader", env);
}

QEL_RoutingServiceStreamReaderExt *
ROUTERLegacyConnection_getOutputStreamDiscoveryReader(void *connectionData,
                                                      struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    return discoveryReader(self, &self->outputDiscoveryReader,
                           legacyOf(self)->connection_get_output_stream_discovery_reader,
                           "error getting output discovery stream reader", env);
}

// The result and any error in env go back exactly as the older plug-in left them; only the
// connection data is translated to the older handle.
QEL_RoutingServiceTypeRepresentation ROUTERLegacyConnection_copyTypeRepresentation(
    void *connectionData, int kind, const QEL_RoutingServiceTypeRepresentation representation,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    return legacyOf(self)->connection_copy_type_representation(self->legacyConnection, kind,
                                                               representation, env);
}

void ROUTERLegacyConnection_deleteTypeRepresentation(
    void *connectionData, int kind, QEL_RoutingServiceTypeRepresentation representation,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLegacyConnection *self = selfOf(connectionData);
    legacyOf(self)->connection_delete_type_representation(self->legacyConnection, kind,
                                                          representation, env);
}

// Calls the older update without testing it for null, relying on fillTable to install this wrapper
// only when the operation exists.
void ROUTERLegacyConnection_update(void *connectionData,
                                   const struct QEL_RoutingServiceProperties *properties,
                                   struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    ROUTERLegacyConnection *self = selfOf(connectionData);
    legacyOf(self)->connection_update(self->legacyConnection, properties, env);
}

} // namespace

extern "C" {

// The adapter must be set in the record before this call, since the older table is read through
// it. Slots are set but never cleared, so those for operations the older table lacks keep the
// value they had on entry.
void ROUTERLegacyConnection_fillTable(struct ROUTERLegacyConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    const QEL_RoutingServiceAdapterPlugin *legacy = legacyOf(self);
    QEL_RoutingServiceConnectionExt *table = &self->_parent;
    /* Create and delete count only as a pair: the engine would otherwise make objects it
     * cannot delete. */
    if (legacy->connection_create_session != nullptr &&
        legacy->connection_delete_session != nullptr) {
        // With a create but no delete in the older table, both slots stay unset, and the engine
        // sees a connection without sessions.
        table->create_session = ROUTERLegacyConnection_createSession;
        table->delete_session = ROUTERLegacyConnection_deleteSession;
    }
    if (legacy->connection_create_stream_reader != nullptr &&
        legacy->connection_delete_stream_reader != nullptr) {
        table->create_stream_reader = ROUTERLegacyConnection_createStreamReader;
        table->delete_stream_reader = ROUTERLegacyConnection_deleteStreamReader;
    }
    if (legacy->connection_create_stream_writer != nullptr &&
        legacy->connection_delete_stream_writer != nullptr) {
        table->create_stream_writer = ROUTERLegacyConnection_createStreamWriter;
        table->delete_stream_writer = ROUTERLegacyConnection_deleteStreamWriter;
    }
    if (legacy->connection_get_input_stream_discovery_reader != nullptr) {
        table->get_input_stream_discovery_reader =
            ROUTERLegacyConnection_getInputStreamDiscoveryReader;
    }
    if (legacy->connection_get_output_stream_discovery_reader != nullptr) {
        table->get_output_stream_discovery_reader =
            ROUTERLegacyConnection_getOutputStreamDiscoveryReader;
    }
    if (legacy->connection_copy_type_representation != nullptr) {
        table->copy_type_representation = ROUTERLegacyConnection_copyTypeRepresentation;
    }
    if (legacy->connection_delete_type_representation != nullptr) {
        table->delete_type_representation = ROUTERLegacyConnection_deleteTypeRepresentation;
    }
    if (legacy->connection_to_string != nullptr) {
        table->to_string = ROUTERLegacyConnection_toString;
    }
    if (legacy->connection_update != nullptr) {
        table->update = ROUTERLegacyConnection_update;
    }
    // The wrappers cast this pointer straight back to the connection record, so it must be self
    // and the record must not move afterwards.
    table->connection_data = self;
}

// The string is handed on as it comes: the bridge neither copies nor frees it.
const char *ROUTERLegacyConnection_toString(void *connectionData,
                                            struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, connectionData, return nullptr);
    ROUTERLegacyConnection *self = selfOf(connectionData);
    return legacyOf(self)->connection_to_string(self->legacyConnection, env);
}

} // extern "C"
