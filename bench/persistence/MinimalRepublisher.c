/* qel_persist_anchor <domain> <topic>
 *
 * The persistence benchmark's anchor: the least a process can do on Cyclone's C API to keep an
 * application's TRANSIENT samples for late joiners, in memory. Serialized samples are taken from
 * a reader of the application's writer (dds_takecdr) and handed unchanged to a TRANSIENT_LOCAL,
 * keep-last-1 writer (dds_forwardcdr), whose history late joiners get; the writer batches, and its
 * batch goes out once the reader is empty. The reader is reliable, TRANSIENT and keep-all with
 * the platform's default sample limit, as the service's reader is. Its own writer offers less
 * than TRANSIENT, so the reader never takes back what it wrote.
 *
 * Prints "running" once its reader and writer exist, and at SIGINT or SIGTERM how many samples it
 * re-published and how many it failed to. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "PersistPayload.h"
#include "dds/dds.h"
#include "dds/ddsi/ddsi_serdata.h"

#define BATCH 256
#define READER_MAX_SAMPLES 4096

static volatile sig_atomic_t gStop = 0;

static void onSignal(int sig) {
    (void)sig;
    gStop = 1;
}

struct Republisher {
    dds_entity_t reader;
    dds_entity_t writer;
    long long republished;
    long long failed;
};

/* Takes and re-publishes until the reader has nothing more to give, then flushes the writer. */
static void drain(struct Republisher *r) {
    struct ddsi_serdata *samples[BATCH];
    dds_sample_info_t infos[BATCH];
    dds_return_t n;
    while (!gStop && (n = dds_takecdr(r->reader, samples, BATCH, infos, DDS_ANY_STATE)) > 0) {
        for (dds_return_t i = 0; i < n; ++i) {
            /* Unregistrations of the application's instances are not kept: only data is. */
            if (infos[i].valid_data) {
                dds_return_t rc;
                /* A full writer blocks for its max_blocking_time: try again, lose nothing. */
                while ((rc = dds_forwardcdr(r->writer, ddsi_serdata_ref(samples[i]))) ==
                           DDS_RETCODE_TIMEOUT &&
                       !gStop) {
                }
                if (rc == DDS_RETCODE_OK)
                    ++r->republished;
                else
                    ++r->failed;
            }
            ddsi_serdata_unref(samples[i]);
        }
    }
    dds_write_flush(r->writer);
}

int main(int argc, char **argv) {
    if (argc != 3 || getenv("CYCLONEDDS_URI") == NULL) {
        fprintf(stderr, "usage: qel_persist_anchor <domain> <topic> (with CYCLONEDDS_URI set)\n");
        return 64;
    }
    dds_entity_t pp = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
    dds_entity_t tp = pp < 0 ? pp : dds_create_topic(pp, &PersistPayload_desc, argv[2], NULL, NULL);
    if (tp < 0)
        return 2;
    struct Republisher r = {0, 0, 0, 0};
    dds_qos_t *q = dds_create_qos();
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_history(q, DDS_HISTORY_KEEP_LAST, 1);
    dds_qset_writer_data_lifecycle(q, false);
    /* Samples taken together leave together (Cyclone reads its switch when it creates a writer). */
    dds_write_set_batch(true);
    r.writer = dds_create_writer(pp, tp, q, NULL);
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT);
    dds_qset_history(q, DDS_HISTORY_KEEP_ALL, 0);
    dds_qset_resource_limits(q, READER_MAX_SAMPLES, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    r.reader = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    dds_entity_t ws = dds_create_waitset(pp);
    dds_entity_t ready = dds_create_readcondition(r.reader, DDS_NOT_READ_SAMPLE_STATE);
    if (r.writer < 0 || r.reader < 0 || ws < 0 || ready < 0 || dds_waitset_attach(ws, ready, 0) < 0)
        return 2;

    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    printf("running\n");
    fflush(stdout);
    while (!gStop) {
        if (dds_waitset_wait(ws, NULL, 0, DDS_MSECS(100)) > 0)
            drain(&r);
    }
    printf("republished %lld failed %lld\n", r.republished, r.failed);
    fflush(stdout);
    dds_delete(pp);
    return r.failed == 0 ? 0 : 1;
}
