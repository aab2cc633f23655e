/* The application of a deployment of the services (types from idlc), and its readers.
 *
 * DeploymentPeer app <domain> <topic> <instances> <rounds> transient|persistent <readers>
 * autodispose|keep: a reliable keep-all writer, once <readers> readers matched (prints
 * "matched"), writes rounds 0..rounds-1 of the instances (DeploymentValues.h) in three parts,
 * each instance in the parts deploymentWritten gives it; after each of the first two parts it
 * prints "part <n> written" and goes on at SIGUSR1, the last part once <readers> readers are
 * matched again, so that whoever runs it acts on the services mid-stream. Then it disposes the
 * instances deploymentEnd gives 'D', unregisters those it gives 'U', waits for acknowledgments
 * (prints "acknowledged") and exits, which unregisters the rest; with "autodispose" its unregisters
 * and its exit dispose (the DDS default), with "keep" they do not.
 *
 * DeploymentPeer view <domain> <topic> <instances> <least>: a reliable keep-all transient-local
 * reader prints "matched" once a writer matched it, takes what comes, printing the instances'
 * states ("now=", deploymentView_printStates) whenever a take finds no more after some came, and,
 * once it took at least <least> samples and none came for two seconds (or at SIGINT or SIGTERM, or
 * after 90 s), prints what it saw (deploymentView_print) and exits 0.
 *
 * DeploymentPeer stuck <domain> <topic>: a reliable keep-all transient-local reader that holds at
 * most one sample and never takes it, so that the writers it matches wait for acknowledgments
 * that do not come; it prints "matched" once a writer matched it and ends at SIGINT or SIGTERM.
 *
 * "view-<partition>" and "stuck-<partition>" read in that partition. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DeploymentTypes.h"
#include "DeploymentValues.h"
#include "TypedPeer.h"

static volatile sig_atomic_t resumed = 0;

static void resume(int signalNumber) {
    (void)signalNumber;
    resumed = 1;
}

/* Strings and sequences of s point into *e, which outlives the write. */
static void fill(deploy_Gauge *s, DeploymentValues *e) {
    s->id = e->id;
    snprintf(s->site, sizeof s->site, "%s", e->site);
    s->value = e->value;
    s->level = e->level;
    snprintf(s->note, sizeof s->note, "%s", e->note);
    s->marks._length = s->marks._maximum = e->markCount;
    s->marks._buffer = e->marks;
    s->marks._release = false;
}

static int awaitReaders(dds_entity_t wr, int readers) {
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    dds_publication_matched_status_t st;
    while (dds_get_publication_matched_status(wr, &st) == 0 && (int)st.current_count < readers) {
        if (dds_time() > end)
            return 0;
        dds_sleepfor(DDS_MSECS(10));
    }
    return 1;
}

static int awaitResume(int part) {
    printf("part %d written\n", part);
    fflush(stdout);
    const dds_time_t end = dds_time() + 2 * TYPED_PEER_DEADLINE;
    while (!resumed && dds_time() < end)
        dds_sleepfor(DDS_MSECS(10));
    const int was = resumed;
    resumed = 0;
    return was;
}

static int publish(dds_entity_t pp, dds_entity_t tp, int instances, int rounds,
                   dds_durability_kind_t durability, int readers, int autodispose) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, durability);
    dds_qset_writer_data_lifecycle(q, autodispose);
    const dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!awaitReaders(wr, readers))
        return 3;
    printf("matched\n");
    fflush(stdout);
    deploy_Gauge s;
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && !awaitResume(part))
            return 8;
        /* The second part goes while a service is away; a service started again has matched
         * before the last, as at the start. */
        if (part == 2 && !awaitReaders(wr, readers))
            return 3;
        for (int r = part * rounds / 3; r < (part + 1) * rounds / 3; ++r)
            for (int k = 0; k < instances; ++k) {
                if (!deploymentWritten(k, part))
                    continue;
                DeploymentValues e = deploymentValues(k, deploymentValue(instances, k, r));
                fill(&s, &e);
                if (dds_write(wr, &s) < 0)
                    return 4;
            }
    }
    for (int k = 0; k < instances; ++k) {
        DeploymentValues e = deploymentValues(k, 0);
        fill(&s, &e);
        if (deploymentEnd(k) == 'D' && dds_dispose(wr, &s) < 0)
            return 5;
        if (deploymentEnd(k) == 'U' && dds_unregister_instance(wr, &s) < 0)
            return 6;
    }
    if (dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
        return 7;
    printf("acknowledged\n");
    fflush(stdout);
    return 0;
}

static char letterOf(dds_instance_state_t state) {
    return state == DDS_IST_ALIVE ? 'A' : state == DDS_IST_NOT_ALIVE_DISPOSED ? 'D' : 'U';
}

static int exactly(const deploy_Gauge *s) {
    const DeploymentValues e = deploymentValues(s->id, s->value);
    int same = strcmp(s->site, e.site) == 0 && s->level == e.level &&
               strcmp(s->note, e.note) == 0 && s->marks._length == e.markCount;
    for (uint32_t i = 0; same && i < e.markCount; ++i)
        same = s->marks._buffer[i] == e.marks[i];
    return same;
}

static int view(dds_entity_t sub, dds_entity_t tp, int instances, int least) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    const dds_time_t end = dds_time() + 3 * TYPED_PEER_DEADLINE / 2;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(sub, tp, q, end, &status);
    if (status != 0)
        return status;
    static DeploymentView seen;
    deploymentView_init(&seen, instances);
    /* Ends only when a take found nothing, so that what arrived before a stop is counted. */
    dds_time_t quietSince = dds_time();
    int told = 1; /* the states taken so far were printed */
    for (;;) {
        void *buf[64] = {0};
        dds_sample_info_t infos[64];
        const int n = dds_take(rd, buf, infos, 64, 64);
        for (int i = 0; i < n; ++i) {
            const deploy_Gauge *s = buf[i];
            const DeploymentValues e = deploymentValues(s->id, 0);
            const int known = s->id >= 0 && s->id < instances && strcmp(s->site, e.site) == 0;
            deploymentView_note(&seen, known ? s->id : -1, letterOf(infos[i].instance_state),
                                infos[i].valid_data, s->value, exactly(s));
        }
        if (n > 0) {
            dds_return_loan(rd, buf, n);
            quietSince = dds_time();
            told = 0;
            continue;
        }
        if (!told) {
            printf("now=");
            deploymentView_printStates(&seen);
            printf("\n");
            fflush(stdout);
            told = 1;
        }
        if (TypedPeer_stopRequested() || dds_time() >= end ||
            (seen.samples >= least && dds_time() - quietSince >= DDS_SECS(2)))
            break;
        dds_sleepfor(DDS_MSECS(20));
    }
    deploymentView_print(&seen);
    return 0;
}

static int stuck(dds_entity_t sub, dds_entity_t tp) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_resource_limits(q, 1, DDS_LENGTH_UNLIMITED, 1);
    const dds_entity_t rd = dds_create_reader(sub, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0 || !TypedPeer_awaitWriter(rd, dds_time() + TYPED_PEER_DEADLINE))
        return 2;
    TypedPeer_awaitStop();
    return 0;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"app", 7, 0}, {"view", 4, 0}, {"stuck", 2, 0}};
    static const char *const durabilities[] = {"transient", "persistent"};
    static const char *const ends[] = {"keep", "autodispose"};
    const char *const usage = "DeploymentPeer app <domain> <topic> <instances> <rounds> "
                              "transient|persistent <readers> autodispose|keep | view <domain> "
                              "<topic> <instances> <least> | stuck <domain> <topic>";
    const int mode = TypedPeer_mode(argc, argv, modes, 3, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    int instances = 0, rounds = 0, readers = 0, least = 0;
    const int durability = mode == 0 ? TypedPeer_choice(argv[6], durabilities, 2) : 0;
    const int autodispose = mode == 0 ? TypedPeer_choice(argv[8], ends, 2) : 0;
    if (mode < 2 && (!TypedPeer_number(argv[4], &instances) || instances < 1 ||
                     instances > DEPLOYMENT_MAX_INSTANCES || durability < 0 || autodispose < 0 ||
                     !(mode == 0 ? TypedPeer_number(argv[5], &rounds) && rounds >= 3 &&
                                       TypedPeer_number(argv[7], &readers)
                                 : TypedPeer_number(argv[5], &least)))) {
        return TypedPeer_usage(usage);
    }
    if (mode == 0)
        signal(SIGUSR1, resume);
    else
        TypedPeer_stopOnSignals();
    dds_entity_t tp;
    const dds_entity_t pp = TypedPeer_open(argv[2], &deploy_Gauge_desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    const int rc =
        mode == 0   ? publish(pp, tp, instances, rounds,
                            durability == 0 ? DDS_DURABILITY_TRANSIENT : DDS_DURABILITY_PERSISTENT,
                              readers, autodispose)
        : mode == 1 ? view(TypedPeer_subscriber(pp, argv[1]), tp, instances, least)
                    : stuck(TypedPeer_subscriber(pp, argv[1]), tp);
    dds_delete(pp);
    return rc;
}
