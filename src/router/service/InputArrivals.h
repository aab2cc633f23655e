/* How samples arrive on a route's input, for the threads that tell of them: a sample that comes
 * alone (the ping of a request-reply, a sensor's periodic reading) is forwarded at once on the
 * thread that received it, while a stream's samples go to the session thread, which sends them in
 * batches.
 *
 * The first sample of each packet of a stream comes after a quiet time too (the time the packet
 * took to arrive), but forwarded on its own it leaves in a packet of its own, and the rest of its
 * packet waits for that write on the receiving thread. So once a sample that came alone is
 * followed at once by another, the input streams, and the first sample of its next packet goes
 * to the session thread with the rest; a sample that comes alone and is not followed at once ends
 * the stream, so that after a stream only the first lone sample is handed off. */
#ifndef router_service_InputArrivals_h
#define router_service_InputArrivals_h

#include "qel/dds/DdsScalars.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A sample comes alone when the input was quiet for at least this long before it, in
 * nanoseconds. The samples of one packet follow each other within a few microseconds; the next
 * ping of a request-reply through two routes comes a round trip (some 50 us on loopback) after the
 * previous one, and a longer quiet time sent it to the session thread, a thread hand-off that
 * doubled the round trip. */
#define ROUTER_INPUT_ARRIVALS_QUIET_NS 15000

/* One word, so that any thread may note an arrival atomically: when the handling of the last one
 * ended, in steady-clock nanoseconds, shifted left past two marks. Zeroed: nothing arrived. */
struct ROUTERInputArrivals {
    DDS_UnsignedLongLong _word;
};

/* Notes an arrival at `now` (steady-clock nanoseconds): 1 when its sample comes alone and the
 * input is not streaming. `*noted` gets what the arrival left, for
 * ROUTERInputArrivals_noteForwarded. */
int ROUTERInputArrivals_note(struct ROUTERInputArrivals *self, DDS_UnsignedLongLong now,
                             DDS_UnsignedLongLong *noted);
/* The sample of the arrival that left `noted` was forwarded by the thread that received it, which
 * was busy with it until `now`: the quiet before the next arrival counts from then, since the
 * rest of a packet is handled only after it, on that thread. Changes nothing when another arrival
 * was noted meanwhile. */
void ROUTERInputArrivals_noteForwarded(struct ROUTERInputArrivals *self, DDS_UnsignedLongLong noted,
                                       DDS_UnsignedLongLong now);

#ifdef __cplusplus
}
#endif

#endif /* router_service_InputArrivals_h */
