/*
 * Lets the engine write through an older stream writer handle. initialize ties the record to its
 * handle and adapter and installs the operations; a later call goes from the writer's data pointer
 * to the older table. The record holds no samples, and the handle is deleted elsewhere, by the
 * connection.
 */
#include "router/legacy/LegacyAdapter.h"

#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_LEGACY_ADAPTER

namespace {

ROUTERLegacyStreamWriter *selfOf(void *streamWriterData) {
    return static_cast<ROUTERLegacyStreamWriter *>(streamWriterData);
}

// Returns the older plug-in's result unchanged, or 0 without calling it when the writer data is
// null.
int ROUTERLegacyStreamWriter_write(void *streamWriterData,
                                   const QEL_RoutingServiceSample *sampleList,
                                   const QEL_RoutingServiceSampleInfo *infoList, int count,
                                   struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return 0);
    ROUTERLegacyStreamWriter *self = selfOf(streamWriterData);
    return self->adapter->legacyAdapter->stream_writer_write(self->legacyStreamWriter, sampleList,
                                                             infoList, count, env);
}

void ROUTERLegacyStreamWriter_update(void *streamWriterData,
                                     const struct QEL_RoutingServiceProperties *properties,
                                     struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamWriterData, return );
    ROUTERLegacyStreamWriter *self = selfOf(streamWriterData);
    self->adapter->legacyAdapter->stream_writer_update(self->legacyStreamWriter, properties, env);
}

} // namespace

extern "C" {

// The adapter must already hold its older table, because that table decides here which operations
// the writer offers.
void ROUTERLegacyStreamWriter_initialize(struct ROUTERLegacyStreamWriter *self,
                                         QEL_RoutingServiceStreamWriter legacyStreamWriter,
                                         struct ROUTERLegacyAdapter *adapter) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, adapter, return );
    const QEL_RoutingServiceAdapterPlugin *legacy = adapter->legacyAdapter;
    self->adapter = adapter;
    self->legacyStreamWriter = legacyStreamWriter;
    // A missing older operation becomes a null slot, so the wrappers can call theirs without
    // testing it.
    self->_parent.write =
        legacy->stream_writer_write != nullptr ? ROUTERLegacyStreamWriter_write : nullptr;
    self->_parent.update =
        legacy->stream_writer_update != nullptr ? ROUTERLegacyStreamWriter_update : nullptr;
    // Must be the record itself, since selfOf casts it back and deleteStreamWriter frees it.
    self->_parent.stream_writer_data = self;
}

} // extern "C"
