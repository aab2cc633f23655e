/* The application side of the persistence benchmark, on plain Cyclone DDS with idlc types:
 *   qel_persist_bench send <domain> <topic> <n> <size> <readers> transient|persistent:
 *     once `readers` readers match its writer, writes n samples of `size` payload octets (each its
 *     own instance, seq 0..n-1), waits until every reader acknowledged them and exits without
 *     disposing them (else a late joiner would rightly get only the disposes). Prints the time it
 *     started writing (ns) and its samples per second.
 *   qel_persist_bench receive <domain> <topic> <n> app|other: an on-line reader that
 *     counts the distinct samples of the application's writer (`app`) or of every other writer
 *     (`other`: the persistence service's). Prints the time the last of the n arrived (ns) and
 *     how many arrived; gives up once nothing new came for 10 s. It is TRANSIENT_LOCAL, so that
 *     what a writer sent before it matched this reader still arrives.
 *   qel_persist_bench join <domain> <topic> <n> [transient|transient_local]: a late joiner,
 *     TRANSIENT unless told otherwise (the anchor's writer offers TRANSIENT_LOCAL only); prints
 *     the seconds until it has n distinct samples, how many it got, and the seconds until the
 *     first arrived (what discovery and matching took).
 * The application's writer carries user data of its own, by which `receive` tells it apart. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PersistPayload.h"
#include "dds/dds.h"

#define DEADLINE DDS_SECS(120)
#define IDLE DDS_SECS(10)
#define BATCH 256
#define FIELDS_SIZE 12 /* id, seq and the baggage's length */
#define MAX_KNOWN 16

static const char APP_MARK[] = "qel-persist-bench-app";

static dds_qos_t *endpointQos(dds_durability_kind_t kind) {
    dds_qos_t *q = dds_create_qos();
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_history(q, DDS_HISTORY_KEEP_ALL, 0);
    dds_qset_durability(q, kind);
    return q;
}

static int awaitReaders(dds_entity_t wr, int readers) {
    dds_publication_matched_status_t st;
    dds_time_t end = dds_time() + DEADLINE;
    do {
        dds_get_publication_matched_status(wr, &st);
        if ((int)st.current_count >= readers)
            return 1;
        dds_sleepfor(DDS_MSECS(10));
    } while (dds_time() < end);
    return 0;
}

/* Whether the matched writer `ih` is the application's, by its user data; remembered per writer. */
struct Writers {
    dds_instance_handle_t handle[MAX_KNOWN];
    int app[MAX_KNOWN];
    int count;
};

static int isApp(dds_entity_t rd, struct Writers *w, dds_instance_handle_t ih) {
    for (int i = 0; i < w->count; ++i)
        if (w->handle[i] == ih)
            return w->app[i];
    int app = 0;
    dds_builtintopic_endpoint_t *ep = dds_get_matched_publication_data(rd, ih);
    if (ep != NULL) {
        void *data = NULL;
        size_t size = 0;
        app = dds_qget_userdata(ep->qos, &data, &size) && size == sizeof(APP_MARK) - 1 &&
              memcmp(data, APP_MARK, size) == 0;
        dds_free(data);
        dds_builtintopic_free_endpoint(ep);
    }
    if (w->count < MAX_KNOWN) {
        w->handle[w->count] = ih;
        w->app[w->count] = app;
        ++w->count;
    }
    return app;
}

/* Takes until n distinct samples (by seq) of the writers `wanted` selects arrived, or nothing new
 * came for IDLE; the count, and in *last the time the last of them arrived. wanted: 1 the
 * application's writer, 0 the others, -1 any. */
static int takeDistinct(dds_entity_t rd, int n, int wanted, dds_time_t *first, dds_time_t *last) {
    unsigned char *seen = calloc((size_t)n / 8 + 1, 1);
    struct Writers writers = {.count = 0};
    int got = 0;
    dds_time_t lastNew = dds_time();
    void *samples[BATCH] = {NULL};
    dds_sample_info_t infos[BATCH];
    while (seen != NULL && got < n && dds_time() - lastNew < IDLE) {
        int k = dds_take(rd, samples, infos, BATCH, BATCH);
        for (int i = 0; i < k; ++i) {
            const PersistPayload *s = samples[i];
            if (!infos[i].valid_data || s->seq >= (uint32_t)n ||
                (wanted >= 0 && isApp(rd, &writers, infos[i].publication_handle) != wanted) ||
                (seen[s->seq / 8] & (1u << (s->seq % 8))) != 0)
                continue;
            seen[s->seq / 8] |= (unsigned char)(1u << (s->seq % 8));
            if (got++ == 0 && first != NULL)
                *first = dds_time();
            lastNew = dds_time();
        }
        if (k > 0)
            dds_return_loan(rd, samples, k);
        else
            dds_sleepfor(DDS_USECS(100));
    }
    free(seen);
    *last = lastNew;
    return got;
}

static int sendAll(dds_entity_t pp, dds_entity_t tp, int n, int size, int readers,
                   dds_durability_kind_t kind) {
    dds_qos_t *q = endpointQos(kind);
    dds_qset_writer_data_lifecycle(q, false);
    dds_qset_userdata(q, APP_MARK, sizeof(APP_MARK) - 1);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0 || !awaitReaders(wr, readers))
        return 2;
    const uint32_t baggage = size > FIELDS_SIZE ? (uint32_t)(size - FIELDS_SIZE) : 0;
    PersistPayload s = {0, 0, {baggage, baggage, calloc(baggage + 1, 1), false}};
    int rc = 0;
    const dds_time_t start = dds_time();
    for (int i = 0; i < n && rc == 0; ++i) {
        s.id = (uint32_t)i;
        s.seq = (uint32_t)i;
        if (dds_write(wr, &s) < 0)
            rc = 4;
    }
    if (rc == 0 && dds_wait_for_acks(wr, DEADLINE) < 0)
        rc = 5;
    const double seconds = (double)(dds_time() - start) / 1e9;
    printf("%lld %.0f\n", (long long)start, rc == 0 ? n / seconds : 0.0);
    free(s.baggage._buffer);
    return rc;
}

int main(int argc, char **argv) {
    if (argc < 5)
        return 9;
    const dds_domainid_t domain = (dds_domainid_t)atoi(argv[2]);
    const int n = atoi(argv[4]);
    dds_entity_t pp = dds_create_participant(domain, NULL, NULL);
    dds_entity_t tp = dds_create_topic(pp, &PersistPayload_desc, argv[3], NULL, NULL);
    if (pp < 0 || tp < 0 || n < 1)
        return 8;
    int rc = 9;
    dds_time_t last = 0;
    if (strcmp(argv[1], "send") == 0 && argc >= 8) {
        rc = sendAll(pp, tp, n, atoi(argv[5]), atoi(argv[6]),
                     strcmp(argv[7], "persistent") == 0 ? DDS_DURABILITY_PERSISTENT
                                                        : DDS_DURABILITY_TRANSIENT);
    } else if (strcmp(argv[1], "receive") == 0 && argc >= 6) {
        dds_qos_t *q = endpointQos(DDS_DURABILITY_TRANSIENT_LOCAL);
        dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
        dds_delete_qos(q);
        const int got = rd < 0 ? 0 : takeDistinct(rd, n, strcmp(argv[5], "app") == 0, NULL, &last);
        printf("%lld %d\n", (long long)last, got);
        rc = got == n ? 0 : 1;
    } else if (strcmp(argv[1], "join") == 0) {
        const dds_time_t start = dds_time();
        dds_qos_t *q = endpointQos(argc >= 6 && strcmp(argv[5], "transient_local") == 0
                                       ? DDS_DURABILITY_TRANSIENT_LOCAL
                                       : DDS_DURABILITY_TRANSIENT);
        dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
        dds_delete_qos(q);
        dds_time_t first = start;
        const int got = rd < 0 ? 0 : takeDistinct(rd, n, -1, &first, &last);
        printf("%.3f %d %.3f\n", (double)(last - start) / 1e9, got, (double)(first - start) / 1e9);
        rc = got == n ? 0 : 1;
    }
    dds_delete(pp);
    return rc;
}
