/*
 * Gives the engine an extended stream reader that works on an older reader handle, and carries
 * data notifications the other way. Calls from the engine go from the reader's data pointer to the
 * older table with the older handle. Notifications enter through a legacy listener whose data is
 * the bridge reader, and leave through a copy of the engine's listener. When a listener is wanted,
 * it is set before the older reader is created, and initialize follows once the handle is known.
 */
#include "router/legacy/LegacyAdapter.h"

#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_LEGACY_ADAPTER

namespace {

ROUTERLegacyStreamReader *selfOf(void *streamReaderData) {
    return static_cast<ROUTERLegacyStreamReader *>(streamReaderData);
}

/* The older read lends samples the engine gives back: it is the engine's take. */
void ROUTERLegacyStreamReader_take(void *streamReaderData, QEL_RoutingServiceSample **sampleList,
                                   QEL_RoutingServiceSampleInfo **infoList, int *count,
                                   struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLegacyStreamReader *self = selfOf(streamReaderData);
    self->adapter->legacyAdapter->stream_reader_read(self->legacyStreamReader, sampleList, infoList,
                                                     count, env);
}

// The lists and count must be those obtained from take, as they go back unchanged to the plug-in
// that lent them.
void ROUTERLegacyStreamReader_returnLoan(void *streamReaderData,
                                         QEL_RoutingServiceSample *sampleList,
                                         QEL_RoutingServiceSampleInfo *infoList, int count,
                                         struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLegacyStreamReader *self = selfOf(streamReaderData);
    self->adapter->legacyAdapter->stream_reader_return_loan(self->legacyStreamReader, sampleList,
                                                            infoList, count, env);
}

void ROUTERLegacyStreamReader_update(void *streamReaderData,
                                     const struct QEL_RoutingServiceProperties *properties,
                                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLegacyStreamReader *self = selfOf(streamReaderData);
    self->adapter->legacyAdapter->stream_reader_update(self->legacyStreamReader, properties, env);
}

} // namespace

extern "C" {

// May run repeatedly on one record, as it does for discovery readers, so each operation slot is
// written either way, with null where the older table has no such operation.
void ROUTERLegacyStreamReader_initialize(struct ROUTERLegacyStreamReader *self,
                                         QEL_RoutingServiceStreamReader legacyStreamReader,
                                         struct ROUTERLegacyAdapter *adapter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, adapter, return );
    const QEL_RoutingServiceAdapterPlugin *legacy = adapter->legacyAdapter;
    self->adapter = adapter;
    self->legacyStreamReader = legacyStreamReader;
    self->_parent.take =
        legacy->stream_reader_read != nullptr ? ROUTERLegacyStreamReader_take : nullptr;
    self->_parent.return_loan = legacy->stream_reader_return_loan != nullptr
                                    ? ROUTERLegacyStreamReader_returnLoan
                                    : nullptr;
    self->_parent.update =
        legacy->stream_reader_update != nullptr ? ROUTERLegacyStreamReader_update : nullptr;
    self->_parent.stream_reader_data = self;
}

void ROUTERLegacyStreamReader_setListener(
    struct ROUTERLegacyStreamReader *self,
    const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, listener, return );
    // Copied by value, so the caller's structure may go after this call; what its listener_data
    // points to must still outlive the notifications.
    self->listener._parent = *listener;
    // The older plug-in hands this pointer back on each notification, so the record has to stay at
    // this address while the older reader exists.
    self->listener.legacyListener.listener_data = self;
    self->listener.legacyListener.on_data_available =
        ROUTERLegacyStreamReader_legacyOnDataAvailable;
}

/* Any thread of the older plug-in: the engine's listener only wakes the engine. */
void ROUTERLegacyStreamReader_legacyOnDataAvailable(QEL_RoutingServiceStreamReader,
                                                    void *listenerData) try {
    ROUTERLog_preconditionNull(SUBMODULE, listenerData, return );
    ROUTERLegacyStreamReader *self = selfOf(listenerData);
    // The older handle is ignored: the engine knows only the extended reader. The cast from the
    // record is valid because _parent is its first member.
    self->listener._parent.on_data_available(
        static_cast<QEL_RoutingServiceStreamReaderExt *>(self->_parent.stream_reader_data),
        self->listener._parent.listener_data);
}
// Stops a C++ exception from crossing into the older plug-in's C code: it is logged and the
// function returns normally.
ROUTER_C_BOUNDARY()

} // extern "C"
