/* The application of the persistence benchmark, on plain Cyclone DDS with idlc types:
 *   qel_persist_bench rate <domain> <topic> <n> <readers>: a TRANSIENT writer; once `readers`
 *     readers match it, writes n samples (100 instances) and prints the samples per second until
 *     every reader acknowledged them.
 *   qel_persist_bench read <domain> <topic> <n>: the on-line reader of `rate` (VOLATILE); exits
 *     once it has n samples.
 *   qel_persist_bench publish <domain> <topic> <n> transient|persistent: writes n instances once
 *     one reader (the service's) matched, waits for its acknowledgments and exits without
 *     disposing them (else a late joiner would rightly get only the disposes).
 *   qel_persist_bench join <domain> <topic> <n>: a TRANSIENT late joiner; prints the seconds
 *     until it has n samples. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PersistTypes.h"
#include "dds/dds.h"

#define DEADLINE DDS_SECS(120)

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

/* Takes until `n` samples arrived or the deadline passed; the count. */
static int takeAll(dds_entity_t rd, int n) {
    int got = 0;
    dds_time_t end = dds_time() + DEADLINE;
    void *samples[256] = {NULL};
    dds_sample_info_t infos[256];
    while (got < n && dds_time() < end) {
        int k = dds_take(rd, samples, infos, 256, 256);
        for (int i = 0; i < k; ++i)
            got += infos[i].valid_data ? 1 : 0;
        if (k > 0)
            dds_return_loan(rd, samples, k);
        else
            dds_sleepfor(DDS_USECS(200));
    }
    return got;
}

static int writeAll(dds_entity_t wr, int n, int instances) {
    persist_Keyed s;
    for (int i = 0; i < n; ++i) {
        s.id = instances > 0 ? i % instances : i;
        snprintf(s.name, sizeof(s.name), "s%d", i);
        s.value = i;
        if (dds_write(wr, &s) < 0)
            return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 5)
        return 9;
    const dds_domainid_t domain = (dds_domainid_t)atoi(argv[2]);
    const int n = atoi(argv[4]);
    dds_entity_t pp = dds_create_participant(domain, NULL, NULL);
    dds_entity_t tp = dds_create_topic(pp, &persist_Keyed_desc, argv[3], NULL, NULL);
    if (pp < 0 || tp < 0)
        return 8;
    int rc = 0;
    if (strcmp(argv[1], "rate") == 0 && argc >= 6) {
        dds_qos_t *q = endpointQos(DDS_DURABILITY_TRANSIENT);
        dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
        dds_delete_qos(q);
        if (wr < 0 || !awaitReaders(wr, atoi(argv[5])))
            rc = 2;
        const dds_time_t start = dds_time();
        if (rc == 0 && (!writeAll(wr, n, 100) || dds_wait_for_acks(wr, DEADLINE) < 0))
            rc = 4;
        const double seconds = (double)(dds_time() - start) / 1e9;
        printf("%.0f\n", rc == 0 ? n / seconds : 0.0);
    } else if (strcmp(argv[1], "read") == 0) {
        dds_qos_t *q = endpointQos(DDS_DURABILITY_VOLATILE);
        dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
        dds_delete_qos(q);
        rc = rd >= 0 && takeAll(rd, n) >= n ? 0 : 1;
    } else if (strcmp(argv[1], "publish") == 0 && argc >= 6) {
        dds_qos_t *q = endpointQos(strcmp(argv[5], "persistent") == 0 ? DDS_DURABILITY_PERSISTENT
                                                                         : DDS_DURABILITY_TRANSIENT);
        dds_qset_writer_data_lifecycle(q, false);
        dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
        dds_delete_qos(q);
        if (wr < 0 || !awaitReaders(wr, 1) || !writeAll(wr, n, 0) ||
            dds_wait_for_acks(wr, DDS_SECS(60)) < 0)
            rc = 2;
    } else if (strcmp(argv[1], "join") == 0) {
        const dds_time_t start = dds_time();
        dds_qos_t *q = endpointQos(DDS_DURABILITY_TRANSIENT);
        dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
        dds_delete_qos(q);
        const int got = rd < 0 ? 0 : takeAll(rd, n);
        printf("%.3f %d\n", (double)(dds_time() - start) / 1e9, got);
        rc = got >= n ? 0 : 1;
    } else {
        rc = 9;
    }
    dds_delete(pp);
    return rc;
}
