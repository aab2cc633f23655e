/* A PERSISTENT application that streams, and the late joiner that counts what came, for the
 * persistence service stopped, killed and started again under it (types from idlc):
 *   StreamPeer pub <domain> <topic> <total> <batch> [first]: a reliable PERSISTENT keep-all
 *     writer (its durability service keep-all too) writes, once a reader matched, value
 *     v = first (0 by default), ... total-1 to instance v % 7 (tag "t<id>", text "v<v>"), and
 *     counts from `first` in what it prints. After every `batch` writes it waits
 *     up to a second for acknowledgments; when they came and a later wait's came too with the same
 *     readers matched throughout (a reader being deleted counts as having acknowledged
 *     everything) it prints "acked <n>": the first n values reached a reader that was alive. A
 * write refused for a reader that no longer acknowledges is tried again. It ends on SIGINT or
 * SIGTERM, or once everything is acknowledged, printing "readers <n> matched in all" and "done
 * <written>". StreamPeer count <domain>
 * <topic> <total> [least]: a PERSISTENT late joiner; once at least `least` (default 1) distinct
 * values came and none for two seconds (none at all for 15 s, or after 60 s) it prints "got=<n>
 * duplicates=<n> bad=<n> disorder=<n> missing=<ranges>": the distinct values taken, the values
 * taken again, samples no value written gives (any field other than `fill` makes it), samples of an
 * instance older than one taken before, and the values below `total` that never came (as "a-b"
 * ranges, "-" for none). StreamPeer stuck <domain> <topic> <limit>: a PERSISTENT reliable keep-all
 * late joiner that holds at most `limit` samples and never takes one, so that its writers wait for
 * acknowledgments that do not come; it prints "matched" once a writer matched and ends on SIGINT or
 * SIGTERM. The readers of "count-<partition>" and "stuck-<partition>" read in that partition.
 * "tpub" and "tcount" are "pub" and "count" with TRANSIENT endpoints. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LifecycleTypes.h"
#include "TypedPeer.h"

#define INSTANCES 7
#define MAX_RANGES 10000

/* TRANSIENT instead of PERSISTENT, for the modes "tpub" and "tcount". */
static int transient = 0;

static dds_qos_t *persistentQos(void) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, transient ? DDS_DURABILITY_TRANSIENT : DDS_DURABILITY_PERSISTENT);
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_ALL, 0, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    return q;
}

static void fill(lifecycle_Tagged *s, int value) {
    s->id = value % INSTANCES;
    snprintf(s->tag, sizeof(s->tag), "t%d", (int)s->id);
    s->value = value;
    snprintf(s->text, sizeof(s->text), "v%d", value);
}

/* Whether a reader is matched and none came or went since the last call. */
static int sameReaders(dds_entity_t wr) {
    dds_publication_matched_status_t st;
    return dds_get_publication_matched_status(wr, &st) == 0 && st.current_count > 0 &&
           st.current_count_change == 0;
}

static int publish(dds_entity_t pp, dds_entity_t tp, int first, int total, int batch) {
    int status = 0;
    const dds_entity_t wr = TypedPeer_matchedWriterWithQos(pp, tp, persistentQos(), &status);
    if (status != 0)
        return status;
    printf("matched\n");
    fflush(stdout);
    int v = first;
    int acked = first;
    /* Acknowledged up to here, unless a reader went meanwhile: Cyclone releases the wait for a
     * reader being deleted before it reports the reader gone, so an acknowledgment counts only
     * once a later one came with the same readers still there. */
    int pending = -1;
    lifecycle_Tagged s;
    sameReaders(wr);
    while (!TypedPeer_stopRequested() && (v < total || acked < total)) {
        if (v < total) {
            fill(&s, v);
            const dds_return_t rc = dds_write(wr, &s);
            if (rc == DDS_RETCODE_TIMEOUT)
                continue;
            if (rc < 0)
                return 4;
            ++v;
        }
        if (v % batch != 0 && v < total)
            continue;
        if (dds_wait_for_acks(wr, DDS_SECS(1)) != 0)
            continue;
        if (!sameReaders(wr)) {
            pending = -1;
            continue;
        }
        if (pending > acked) {
            acked = pending;
            printf("acked %d\n", acked);
            fflush(stdout);
        }
        pending = v;
    }
    dds_publication_matched_status_t matched;
    if (dds_get_publication_matched_status(wr, &matched) == 0)
        printf("readers %u matched in all\n", matched.total_count);
    printf("done %d\n", v);
    fflush(stdout);
    return 0;
}

/* Prints the values below `total` that never came as ranges. */
static void printMissing(const unsigned char *seen, int total) {
    int ranges = 0;
    printf(" missing=");
    for (int v = 0; v < total; ++v) {
        if (seen[v])
            continue;
        int end = v;
        while (end + 1 < total && !seen[end + 1])
            ++end;
        if (ranges < MAX_RANGES)
            printf("%s%d-%d", ranges > 0 ? "," : "", v, end);
        ++ranges;
        v = end;
    }
    printf("%s\n", ranges == 0 ? "-" : (ranges > MAX_RANGES ? ",..." : ""));
}

static int count(dds_entity_t sub, dds_entity_t tp, int total, int least) {
    dds_qos_t *q = persistentQos();
    dds_entity_t rd = dds_create_reader(sub, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    unsigned char *seen = calloc((size_t)total, 1);
    int last[INSTANCES];
    for (int i = 0; i < INSTANCES; ++i)
        last[i] = -1;
    int got = 0, duplicates = 0, bad = 0, disorder = 0;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    dds_time_t quietSince = dds_time();
    while (dds_time() < end && (got < least || dds_time() - quietSince < DDS_SECS(2)) &&
           (got + bad > 0 || dds_time() - quietSince < DDS_SECS(15))) {
        void *samples[64] = {NULL};
        dds_sample_info_t infos[64];
        const int n = dds_take(rd, samples, infos, 64, 64);
        if (n <= 0) {
            dds_sleepfor(DDS_MSECS(20));
            continue;
        }
        quietSince = dds_time();
        for (int i = 0; i < n; ++i) {
            if (!infos[i].valid_data)
                continue;
            const lifecycle_Tagged *s = samples[i];
            char text[24], tag[16];
            snprintf(text, sizeof(text), "v%d", (int)s->value);
            snprintf(tag, sizeof(tag), "t%d", (int)s->id);
            if (s->value < 0 || s->value >= total || s->id != s->value % INSTANCES ||
                strcmp(s->tag, tag) != 0 || strcmp(s->text, text) != 0) {
                ++bad;
                continue;
            }
            if (seen[s->value])
                ++duplicates;
            else
                ++got;
            seen[s->value] = 1;
            if (s->value < last[s->id])
                ++disorder;
            last[s->id] = s->value;
        }
        dds_return_loan(rd, samples, n);
    }
    printf("got=%d duplicates=%d bad=%d disorder=%d", got, duplicates, bad, disorder);
    printMissing(seen, total);
    fflush(stdout);
    free(seen);
    return 0;
}

static int stuck(dds_entity_t sub, dds_entity_t tp, int limit) {
    dds_qos_t *q = persistentQos();
    dds_qset_resource_limits(q, limit, DDS_LENGTH_UNLIMITED, limit);
    const dds_entity_t rd = dds_create_reader(sub, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0 || !TypedPeer_awaitWriter(rd, dds_time() + TYPED_PEER_DEADLINE))
        return 2;
    TypedPeer_awaitStop();
    return 0;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {
        {"pub", 5, 1}, {"count", 4, 1}, {"stuck", 3, 0}, {"tpub", 5, 1}, {"tcount", 4, 1}};
    const char *const usage = "StreamPeer (t)pub <domain> <topic> <total> <batch> [first] | "
                              "(t)count <domain> <topic> <total> [least] | "
                              "stuck <domain> <topic> <limit>";
    int mode = TypedPeer_mode(argc, argv, modes, 5, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    if (mode > 2) {
        transient = 1;
        mode -= 3;
    }
    const int publishing = mode == 0;
    int total = 0, batch = 1, first = 0, least = 1;
    if (!TypedPeer_number(argv[4], &total) || total < 1 ||
        (publishing && (!TypedPeer_number(argv[5], &batch) || batch < 1)) ||
        (publishing && argc == 7 &&
         (!TypedPeer_number(argv[6], &first) || first < 0 || first >= total)) ||
        (mode == 1 && argc == 6 && !TypedPeer_number(argv[5], &least)))
        return TypedPeer_usage(usage);
    TypedPeer_stopOnSignals();
    dds_entity_t tp = 0;
    const dds_entity_t pp = TypedPeer_open(argv[2], &lifecycle_Tagged_desc, argv[3], &tp);
    if (pp < 0)
        return 1;
    const int status = publishing  ? publish(pp, tp, first, total, batch)
                       : mode == 1 ? count(TypedPeer_subscriber(pp, argv[1]), tp, total, least)
                                   : stuck(TypedPeer_subscriber(pp, argv[1]), tp, total);
    dds_delete(pp);
    return status;
}
