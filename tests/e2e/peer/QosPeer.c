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
 *     SIGINT or SIGTERM, so that its history stays for readers that join late.
 *   With "lifecycle <pause-us>" after the count, pub writes value v to instance id v % 3 + 1
 *     with name "n-<v>", pausing pause-us microseconds after each write, and then disposes
 *     instance 1 and unregisters instance 2. sub
 *     then expects each value once with those fields, in order per instance, and the instances'
 *     final states (prints them, one letter per instance: A alive, D disposed, U unregistered;
 *     DUA is what pub leaves). */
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

#define LIFECYCLE_INSTANCES 3

static void fillLifecycle(route_Appendable *s, int value) {
    s->id = value % LIFECYCLE_INSTANCES + 1;
    snprintf(s->name, sizeof(s->name), "n-%d", value);
    s->value = value;
}

static char stateLetter(dds_instance_state_t state) {
    return state == DDS_IST_ALIVE ? 'A' : state == DDS_IST_NOT_ALIVE_DISPOSED ? 'D' : 'U';
}

/* Each value once, with its fields, in order per instance, and the instances' final states. */
static int subscribeLifecycle(dds_entity_t rd, int count, dds_time_t end) {
    char *seen = calloc((size_t)count, 1);
    int last[LIFECYCLE_INSTANCES + 1] = {-1, -1, -1, -1};
    char states[LIFECYCLE_INSTANCES + 1] = "???";
    int received = 0, bad = 0;
    if (seen == NULL)
        return 2;
    while (dds_time() < end && bad == 0 && (received < count || strcmp(states, "DUA") != 0)) {
        void *buf[64] = {0};
        dds_sample_info_t infos[64];
        int n = dds_take(rd, buf, infos, 64, 64);
        for (int i = 0; i < n; ++i) {
            const route_Appendable *s = buf[i];
            route_Appendable expected;
            if (s->id >= 1 && s->id <= LIFECYCLE_INSTANCES)
                states[s->id - 1] = stateLetter(infos[i].instance_state);
            if (!infos[i].valid_data)
                continue;
            if (s->value < 0 || s->value >= count || seen[s->value]) {
                ++bad;
                continue;
            }
            fillLifecycle(&expected, s->value);
            if (s->id != expected.id || strcmp(s->name, expected.name) != 0 ||
                s->value < last[s->id]) {
                ++bad;
                continue;
            }
            seen[s->value] = 1;
            last[s->id] = s->value;
            ++received;
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    free(seen);
    printf("received %d of %d, %d else, states %s\n", received, count, bad, states);
    return received == count && bad == 0 && strcmp(states, "DUA") == 0 ? 0 : 1;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, int reliable, int durable, int count,
                     int lifecycle) {
    dds_qos_t *q = endpointQos(reliable, durable);
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    if (count == 0) {
        TypedPeer_awaitStop();
        return 0;
    }
    if (lifecycle)
        return subscribeLifecycle(rd, count, end);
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

/* Values written one by one with a pause after each, then an instance disposed and one
 * unregistered. */
static int publishLifecycle(dds_entity_t wr, int count, int pauseUs) {
    route_Appendable s;
    for (int v = 0; v < count; ++v) {
        fillLifecycle(&s, v);
        if (dds_write(wr, &s) < 0)
            return 4;
        if (pauseUs > 0)
            dds_sleepfor(DDS_USECS(pauseUs));
    }
    fillLifecycle(&s, 0);
    if (dds_dispose(wr, &s) < 0)
        return 5;
    fillLifecycle(&s, 1);
    if (dds_unregister_instance(wr, &s) < 0)
        return 6;
    return 0;
}

/* Once a reader asking for the writer's reliability matched, values 0..count-1: of id 1 at once,
 * or as "lifecycle" says. */
static int publishMatched(dds_entity_t wr, dds_reliability_kind_t kind, int count, int lifecycle,
                          int pauseUs) {
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (!readerAsking(wr, kind) && dds_time() < end)
        dds_sleepfor(DDS_MSECS(10));
    if (!readerAsking(wr, kind)) {
        printf("no reader asking for this reliability matched\n");
        return 3;
    }
    printf("matched\n");
    fflush(stdout);
    if (lifecycle)
        return publishLifecycle(wr, count, pauseUs);
    route_Appendable s = {.id = 1, .name = "qos", .value = 0};
    for (; s.value < count; ++s.value) {
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    return 0;
}

static int publish(dds_entity_t pp, dds_entity_t tp, int reliable, int durable, int count,
                   int lifecycle, int pauseUs) {
    dds_qos_t *q = endpointQos(reliable, durable);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!TypedPeer_awaitReaders(wr, 1))
        return 3;
    printf("found\n");
    fflush(stdout);
    int rc = publishMatched(wr, reliable ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT,
                            count, lifecycle, pauseUs);
    if (rc != 0)
        return rc;
    if (reliable && dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
        return 7;
    printf("written\n");
    fflush(stdout);
    TypedPeer_awaitStop();
    return 0;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"sub", 7, 2}, {"pub", 7, 2}};
    static const char *const reliabilities[] = {"be", "rel"};
    static const char *const durabilities[] = {"vol", "tl"};
    const char *const usage = "QosPeer sub|pub <domain> <topic> be|rel vol|tl <count> "
                              "[lifecycle <pause-us>]";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    const int lifecycle = argc == 9;
    const int reliable = TypedPeer_choice(argv[4], reliabilities, 2);
    const int durable = TypedPeer_choice(argv[5], durabilities, 2);
    int count = 0, pauseUs = 0;
    if (argc == 8 || reliable < 0 || durable < 0 || !TypedPeer_number(argv[6], &count) ||
        (lifecycle &&
         (strcmp(argv[7], "lifecycle") != 0 || !TypedPeer_number(argv[8], &pauseUs)))) {
        return TypedPeer_usage(usage);
    }
    TypedPeer_stopOnSignals();
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &route_Appendable_desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    int rc = mode == 0 ? subscribe(pp, tp, reliable, durable, count, lifecycle)
                       : publish(pp, tp, reliable, durable, count, lifecycle, pauseUs);
    dds_delete(pp);
    return rc;
}
