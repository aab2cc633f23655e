/* A plain typed DDS program (types from idlc) whose reliability and durability the command line
 * chooses, so that the routing tests can show how a route's automatically configured QoS follows
 * the endpoints it serves. Every endpoint keeps all samples.
 *   QosPeer sub <domain> <topic> be|rel vol|tl <count>: prints "matched" once a writer matches its
 *     reader, then expects values 0..count-1 of id 1, each once and in order; prints what came;
 *     exit status 0 when all did (3: no writer matched within 60 s). With count 0 it only stays
 *     until SIGINT or SIGTERM.
 *   QosPeer pub <domain> <topic> be|rel vol|tl <count>: prints "found" once any reader matches,
 *     waits for a matched reader asking for the writer's own reliability and prints "matched"
 *     (exit status 3 when none within 60 s), writes
 *     values 0..count-1 of id 1, waits for their acknowledgments, prints "written" and stays until
 *     SIGINT or SIGTERM, so that its history stays for readers that join late. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "RouteTypes.h"
#include "TypedPeer.h"

static dds_qos_t *endpointQos(int reliable, int durable) {
    dds_qos_t *q = TypedPeer_endpointQos();
    if (!reliable)
        dds_qset_reliability(q, DDS_RELIABILITY_BEST_EFFORT, 0);
    if (durable) {
        dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
        dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_ALL, 0, DDS_LENGTH_UNLIMITED,
                                    DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    }
    return q;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, int reliable, int durable, int count) {
    dds_qos_t *q = endpointQos(reliable, durable);
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    if (!TypedPeer_awaitWriter(rd, end))
        return 3;
    if (count == 0) {
        TypedPeer_awaitStop();
        return 0;
    }
    int next = 0, bad = 0;
    while (dds_time() < end && next < count && bad == 0) {
        void *buf[64] = {0};
        dds_sample_info_t infos[64];
        int n = dds_take(rd, buf, infos, 64, 64);
        for (int i = 0; i < n; ++i) {
            const route_Appendable *s = buf[i];
            if (!infos[i].valid_data)
                continue;
            if (s->id == 1 && s->value == next)
                ++next;
            else
                ++bad;
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    printf("received %d of %d in order, %d else\n", next, count, bad);
    return next == count && bad == 0 ? 0 : 1;
}

/* Whether a matched reader asks for the writer's reliability. */
static int readerAsking(dds_entity_t wr, dds_reliability_kind_t kind) {
    dds_instance_handle_t handles[16];
    dds_return_t n = dds_get_matched_subscriptions(wr, handles, 16);
    int found = 0;
    for (dds_return_t i = 0; i < n && i < 16 && !found; ++i) {
        dds_builtintopic_endpoint_t *ep = dds_get_matched_subscription_data(wr, handles[i]);
        dds_reliability_kind_t asked;
        dds_duration_t blocking;
        if (ep == NULL)
            continue;
        found = dds_qget_reliability(ep->qos, &asked, &blocking) && asked == kind;
        dds_builtintopic_free_endpoint(ep);
    }
    return found;
}

static int publish(dds_entity_t pp, dds_entity_t tp, int reliable, int durable, int count) {
    dds_qos_t *q = endpointQos(reliable, durable);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    const dds_reliability_kind_t kind =
        reliable ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    if (!TypedPeer_awaitReaders(wr, 1))
        return 3;
    printf("found\n");
    fflush(stdout);
    while (!readerAsking(wr, kind) && dds_time() < end)
        dds_sleepfor(DDS_MSECS(10));
    if (!readerAsking(wr, kind)) {
        printf("no reader asking for this reliability matched\n");
        return 3;
    }
    printf("matched\n");
    fflush(stdout);
    route_Appendable s = {.id = 1, .name = "qos", .value = 0};
    for (; s.value < count; ++s.value) {
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    if (reliable && dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
        return 7;
    printf("written\n");
    fflush(stdout);
    TypedPeer_awaitStop();
    return 0;
}

int main(int argc, char **argv) {
    if (!TypedPeer_usable(argc == 7 && (strcmp(argv[1], "sub") == 0 || strcmp(argv[1], "pub") == 0),
                          "QosPeer sub|pub <domain> <topic> be|rel vol|tl <count>"))
        return TYPED_PEER_USAGE_STATUS;
    TypedPeer_stopOnSignals();
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &route_Appendable_desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    const int reliable = strcmp(argv[4], "rel") == 0;
    const int durable = strcmp(argv[5], "tl") == 0;
    const int count = atoi(argv[6]);
    int rc = strcmp(argv[1], "sub") == 0 ? subscribe(pp, tp, reliable, durable, count)
                                         : publish(pp, tp, reliable, durable, count);
    dds_delete(pp);
    return rc;
}
