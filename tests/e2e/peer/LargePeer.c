/* A typed DDS program (types from idlc) that publishes samples of several sizes, one of them large,
 * and one that checks every value that arrives of them.
 *   LargePeer pub <domain> <values>: when a reader matches, writes instance 1 with no values,
 *     instance 2 with <values> values and instance 3 with 16 values, then disposes instance 2;
 *     waits for the acknowledgments and exits. Value i of instance n is largeValue(n, i), and each
 *     sample's tail is its count of values.
 *   LargePeer sub <domain> <values>: a reliable, keep-all, transient-local reader prints
 *     "matched" once a writer matches it, then expects each of those samples once, every value
 *     in its place, and instance 2 disposed. Prints "samples=<n> bad=<n> disposed=<0|1>" and
 *     exits 0 when all of that arrived. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LargeTypes.h"
#include "TypedPeer.h"

#define INSTANCES 3

static uint32_t countOf(int id, uint32_t large) {
    return id == 1 ? 0 : id == 2 ? large : 16;
}

/* Not a repeating pattern: a piece read twice or out of place shows. */
static int32_t largeValue(int id, uint32_t i) {
    return (int32_t)((uint32_t)id * 2654435761u ^ (i * 40503u + (i >> 10)));
}

static int publish(dds_entity_t pp, dds_entity_t tp, uint32_t large) {
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    large_Blob s;
    memset(&s, 0, sizeof s);
    s.values._buffer = calloc(large > 16 ? large : 16, sizeof(int32_t));
    if (s.values._buffer == NULL)
        return 4;
    for (int id = 1; id <= INSTANCES; ++id) {
        s.id = id;
        s.values._length = s.values._maximum = countOf(id, large);
        for (uint32_t i = 0; i < s.values._length; ++i)
            s.values._buffer[i] = largeValue(id, i);
        s.tail = (int32_t)s.values._length;
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    s.id = 2;
    if (dds_dispose(wr, &s) < 0)
        return 5;
    free(s.values._buffer);
    return dds_wait_for_acks(wr, DDS_SECS(60)) < 0 ? 7 : 0;
}

static int intact(const large_Blob *s, uint32_t large) {
    if (s->id < 1 || s->id > INSTANCES || s->values._length != countOf(s->id, large) ||
        s->tail != (int32_t)s->values._length)
        return 0;
    for (uint32_t i = 0; i < s->values._length; ++i) {
        if (s->values._buffer[i] != largeValue(s->id, i)) {
            printf("instance %d: value %u differs\n", (int)s->id, i);
            return 0;
        }
    }
    return 1;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, uint32_t large) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    int seen[INSTANCES + 1] = {0};
    int samples = 0, bad = 0, disposed = 0;
    while (dds_time() < end && (samples < INSTANCES || !disposed)) {
        void *buf[4] = {0};
        dds_sample_info_t infos[4];
        const int n = dds_take(rd, buf, infos, 4, 4);
        for (int i = 0; i < n; ++i) {
            const large_Blob *s = buf[i];
            if (s->id == 2 && infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED)
                disposed = 1;
            if (!infos[i].valid_data)
                continue;
            if (!intact(s, large) || seen[s->id]++) {
                ++bad;
                continue;
            }
            ++samples;
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    printf("samples=%d bad=%d disposed=%d\n", samples, bad, disposed);
    return samples == INSTANCES && bad == 0 && disposed ? 0 : 1;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 2, 0}, {"sub", 2, 0}};
    const char *const usage = "LargePeer pub|sub <domain> <values>";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    int large = 0;
    if (!TypedPeer_number(argv[3], &large) || large < 0)
        return TypedPeer_usage(usage);
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &large_Blob_desc, "Large", &tp);
    if (pp < 0)
        return 2;
    const int rc =
        mode == 0 ? publish(pp, tp, (uint32_t)large) : subscribe(pp, tp, (uint32_t)large);
    dds_delete(pp);
    return rc;
}
