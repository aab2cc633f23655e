// The queue and thread of an asynchronous writer: writes queue their serdata, made on the
// caller's thread, and the writer's thread hands them to Cyclone in the order they were written.
#pragma once

#include "CycloneDds.hpp"
#include "dds/Infrastructure.h"

struct DDS_DataWriterImpl;

namespace qel::dds {

struct RawSerdata;
struct AsyncPublication;

// What the writer's thread calls, on the writer.
struct AsyncPublicationSender {
    // Holds the writer for a few sends, and lets it go.
    void (*hold)(DDS_DataWriterImpl *w);
    void (*letGo)(DDS_DataWriterImpl *w);
    // Hands one sample to Cyclone, the writer held, consuming one reference; a Cyclone return
    // code.
    dds_return_t (*send)(DDS_DataWriterImpl *w, RawSerdata *d);
    // Once the samples taken together were handed over.
    void (*sent)(DDS_DataWriterImpl *w);
};

// Starts the writer's thread; NULL, logged, when it cannot.
AsyncPublication *asyncPublicationNew(DDS_DataWriterImpl *w, const AsyncPublicationSender &sender);
// Lets what is queued go first, as long as samples go (giving up once none went for `stall`),
// then ends the thread; the samples left are dropped and counted in a log line.
void asyncPublicationDelete(AsyncPublication *q, dds_duration_t stall);
// Queues the sample (taking the caller's reference); when the queue is full, waits at most
// `maxBlocking` for room and returns TIMEOUT with the sample not queued.
DDS_ReturnCode_t asyncPublicationPut(AsyncPublication *q, RawSerdata *d,
                                     dds_duration_t maxBlocking);
// Waits until everything queued before the call was handed to Cyclone; false when none went for
// `stall` or `deadline` passed first.
bool asyncPublicationDrain(AsyncPublication *q, dds_duration_t stall, dds_time_t deadline);
// True when a sample written now is queued without waiting.
bool asyncPublicationHasRoom(AsyncPublication *q);

} // namespace qel::dds
