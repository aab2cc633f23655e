/* What the example publisher and subscriber share: their command line, the QoS of their
 * endpoints, the participant and topic they start with, and the payload each sample carries. */
#ifndef ExampleOptions_h
#define ExampleOptions_h

#include <stdint.h>

#include "ExampleTypes.h"
#include "dds/dds.h"

struct ExampleOptions {
    uint32_t domain;
    dds_durability_kind_t durability;
    const char *durabilityName;
    uint32_t count;
    uint32_t size;
    const char *topic;
    /* The publisher waits for this many subscribers before it writes. */
    uint32_t readers;
    /* How long a program waits for what it expects, in seconds. */
    uint32_t timeout;
};

/* Fills *options from the command line; prints the usage (to stderr when the command line is
 * wrong) and returns 0 when the program must stop: *status then holds its exit status. */
int ExampleOptions_parse(struct ExampleOptions *options, int argc, char **argv, const char *usage,
                         int *status);

/* Reliable, keep-all, the durability asked for; unregistering does not dispose. The caller
 * deletes it. */
dds_qos_t *ExampleOptions_qos(const struct ExampleOptions *options);

/* A participant on the options' domain with their topic in *topic; a negative value, reported
 * on stderr, when either cannot be created. */
dds_entity_t ExampleOptions_open(const struct ExampleOptions *options, dds_entity_t *topic);

/* Byte `index` of the payload of sample `id`. */
uint8_t ExampleOptions_payloadByte(int32_t id, uint32_t index);

#endif /* ExampleOptions_h */
