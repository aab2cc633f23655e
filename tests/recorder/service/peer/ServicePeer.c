/* A plain typed DDS program (types from idlc) that the recording service's tests run as a
 * separate process, so that the service learns the type from discovery alone.
 *   ServicePeer pub <domain> <count> <period ms> [besteffort]: once a reader matches, writes
 *     the "Reading" samples seq 0..count-1, <period ms> apart (0: as fast as it can), with a
 *     reliable keep-all writer unless asked for best effort; prints "written", waits for the
 *     acknowledgments (prints "acknowledged") and for the readers to go (at most 60 s); exit
 *     status 0 when all went well.
 *   ServicePeer sub <domain> <count> [transientlocal]: a reliable keep-all reader of "Reading"
 *     (volatile unless asked for transient local); prints "ready",
 *     then checks that the samples seq 0..count-1 arrive once each, in order within each
 *     instance (id = seq % 3), with every field as the publisher wrote it; prints
 *     "received <count>" and exits 0, else prints what differed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ServiceTypes.h"
#include "TypedPeer.h"

#define HISTORY_MAX 4

/* The sample the publisher writes for `seq`, every field derived from it; the history and name
 * buffers are the caller's. */
static void expected(int64_t seq, svc_Reading *r, int16_t *history, char *name, size_t size) {
    memset(r, 0, sizeof(*r));
    r->id = (int32_t)(seq % 3);
    r->seq = seq;
    snprintf(name, size, "reading-%lld", (long long)seq);
    r->name = name;
    r->value = (double)seq * 0.5 + 0.25;
    r->flag = seq % 2 == 0;
    r->level = (svc_Level)(seq % 3);
    r->where.x = (double)seq;
    r->where.y = -(double)seq * 2.0 - 0.5;
    uint32_t length = (uint32_t)(seq % (HISTORY_MAX + 1));
    for (uint32_t i = 0; i < length; ++i)
        history[i] = (int16_t)(seq * 10 + i);
    r->history._length = r->history._maximum = length;
    r->history._buffer = history;
    for (int i = 0; i < 4; ++i)
        r->raw[i] = (uint8_t)(seq + i);
}

/* The first field of `got` that differs from what `seq` gives, or NULL. */
static const char *difference(const svc_Reading *got, int64_t seq) {
    svc_Reading want;
    int16_t history[HISTORY_MAX];
    char name[32];
    expected(seq, &want, history, name, sizeof(name));
    if (got->seq != want.seq)
        return "seq";
    if (got->id != want.id)
        return "id";
    if (got->name == NULL || strcmp(got->name, want.name) != 0)
        return "name";
    if (got->value != want.value)
        return "value";
    if (got->flag != want.flag)
        return "flag";
    if (got->level != want.level)
        return "level";
    if (got->where.x != want.where.x || got->where.y != want.where.y)
        return "where";
    if (got->history._length != want.history._length ||
        (want.history._length > 0 &&
         memcmp(got->history._buffer, history, want.history._length * sizeof(int16_t)) != 0))
        return "history";
    if (memcmp(got->raw, want.raw, sizeof(want.raw)) != 0)
        return "raw";
    return NULL;
}

static int publish(dds_entity_t pp, dds_entity_t tp, long count, long periodMs, int bestEffort) {
    dds_qos_t *q = TypedPeer_endpointQos();
    if (bestEffort)
        dds_qset_reliability(q, DDS_RELIABILITY_BEST_EFFORT, 0);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!TypedPeer_awaitReaders(wr, 1))
        return 3;
    for (long seq = 0; seq < count; ++seq) {
        if (seq > 0 && periodMs > 0)
            dds_sleepfor(DDS_MSECS(periodMs));
        svc_Reading r;
        int16_t history[HISTORY_MAX];
        char name[32];
        expected(seq, &r, history, name, sizeof(name));
        if (dds_write(wr, &r) < 0)
            return 4;
    }
    printf("written\n");
    fflush(stdout);
    return TypedPeer_finish(wr);
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, long count, int transientLocal) {
    dds_qos_t *q = TypedPeer_endpointQos();
    if (transientLocal)
        dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    printf("ready\n");
    fflush(stdout);
    /* DDS orders samples within an instance only: each id's next seq, and how many came. */
    int64_t next[3] = {0, 1, 2};
    long received = 0;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (received < count && dds_time() < end) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        int n = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            if (!infos[i].valid_data)
                continue;
            const svc_Reading *got = samples[i];
            int64_t *want = got->id >= 0 && got->id < 3 ? &next[got->id] : &next[0];
            const char *field = *want < count ? difference(got, *want) : "seq";
            if (field != NULL) {
                printf("sample %ld: %s differs (id %d, seq %lld, expected seq %lld)\n", received,
                       field, got->id, (long long)got->seq, (long long)*want);
                dds_return_loan(rd, samples, n);
                return 5;
            }
            *want += 3;
            ++received;
        }
        if (n > 0)
            dds_return_loan(rd, samples, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    printf("received %ld\n", received);
    return received == count ? 0 : 6;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 4, 1}, {"sub", 3, 1}};
    const char *const usage = "ServicePeer pub <domain> <count> <period ms> [besteffort] | "
                              "sub <domain> <count> [transientlocal]";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    /* The last argument, when there is one beyond the numbers, names the QoS change. */
    const int numbers = mode == 0 ? 2 : 1;
    const char *const option = mode == 0 ? "besteffort" : "transientlocal";
    const int withOption = argc == 4 + numbers;
    int values[2] = {0, 0};
    for (int i = 0; i < numbers; ++i) {
        if (!TypedPeer_number(argv[3 + i], &values[i])) {
            return TypedPeer_usage(usage);
        }
    }
    if (withOption && strcmp(argv[3 + numbers], option) != 0) {
        return TypedPeer_usage(usage);
    }
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &svc_Reading_desc, "Reading", &tp);
    if (pp < 0)
        return 2;
    int status = mode == 0 ? publish(pp, tp, values[0], values[1], withOption)
                           : subscribe(pp, tp, values[0], withOption);
    dds_delete(pp);
    return status;
}
