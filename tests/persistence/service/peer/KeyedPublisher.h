/* The publisher of persist::Keyed that the persisted-topic tests run, in the peer program and in
 * the test's own process. Plain Cyclone C: Cyclone's headers and our DDS layer's do not compile in
 * one translation unit. */
#ifndef KeyedPublisher_h
#define KeyedPublisher_h

#include "dds/dds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The peers' endpoint QoS (TypedPeer_endpointQos) with that durability. The caller deletes it. */
dds_qos_t *KeyedPublisher_qos(dds_durability_kind_t kind);
/* 1 once `readers` readers have matched the writer, 0 when they did not within the deadline. */
int KeyedPublisher_awaitReaders(dds_entity_t wr, int readers);
/* A writer of that durability, once `readers` readers matched it, writes id=0 and id=1..n (name
 * "s<id>", value 10*id) and disposes id 0, when `later` is more than 0 only after printing
 * "written" and once that many more readers matched; then it waits for the acknowledgments. 0,
 * or the peer's exit status of the step that failed. */
int KeyedPublisher_publish(dds_entity_t pp, dds_entity_t tp, int n, int readers, int later,
                           dds_durability_kind_t kind);

#ifdef __cplusplus
}
#endif

#endif /* KeyedPublisher_h */
