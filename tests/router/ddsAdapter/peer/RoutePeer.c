/* A plain typed DDS program (types from idlc) that the routing tests run as a separate process,
 * so that the service learns its types from discovery alone.
 *   RoutePeer pub-appendable|pub-mutable <domain> <topic>: when a reader matches, writes
 *     id=1..3 (name "n<id>", value 10*id), disposes id 2, unregisters id 3, waits for
 *     acknowledgments and for the readers to go (at most 60 s).
 *   RoutePeer sub-appendable|sub-mutable <domain> <topic>: prints "matched" once a writer
 *     matches its reader (exit status 3 when none does within 60 s), then expects those three
 * samples, the dispose and the unregister; prints what it got; exit status 0 when all arrived with
 * their values. RoutePeer count-appendable|count-mutable <domain> <topic>: prints how many samples
 * it received in 5 s. RoutePeer stream-appendable|stream-mutable <domain> <topic>: writes 100
 * samples a second (id 1, name "stream", value counting up) until SIGINT or SIGTERM, then deletes
 * its participant, so that its writer leaves cleanly, and exits 0. RoutePeer
 * burst-appendable|burst-mutable <domain> <topic> <count>: when a reader matches, writes values
 * 0..count-1 of id 1 as fast as the readers take them (reliable, keep-all), then finishes as pub
 * does. RoutePeer expect-appendable|expect-mutable <domain> <topic> <count>: prints "matched" once
 * a writer matches its reliable keep-all reader, then expects values 0..count-1 of id 1 in order;
 * prints how many arrived; exit status 0 when all did, each once. RoutePeer
 * history-appendable|history-mutable <domain> <topic>: a reliable, transient-local, keep-last-5
 * writer writes values 1..10 of ids 1 and 2 at once, prints "written" and stays until SIGINT or
 * SIGTERM. RoutePeer late-appendable|late-mutable <domain> <topic>: a reliable, transient-local
 * reader that expects values 6..10 of ids 1 and 2 and nothing earlier; exit status 0 when so.
 * RoutePeer order-shape <domain> <topic> <colors>: a reliable keep-all reader of ShapeType with
 * room for 16 samples prints "matched", then expects, for each of `colors` colors, x counting up
 * from 0 until x = -1 ends the color; prints how many came in order per color; exit status 0
 * when every color ended with nothing missing, repeated or out of order. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "RouteTypes.h"
#include "TypedPeer.h"

/* Both types have the same C layout. */
static int publish(dds_entity_t pp, dds_entity_t tp) {
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    route_Appendable s;
    for (int id = 1; id <= 3; ++id) {
        s.id = id;
        snprintf(s.name, sizeof(s.name), "n%d", id);
        s.value = 10 * id;
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    s.id = 2;
    if (dds_dispose(wr, &s) < 0)
        return 5;
    s.id = 3;
    if (dds_unregister_instance(wr, &s) < 0)
        return 6;
    return TypedPeer_finish(wr);
}

/* On a fixed schedule, so that a late wake-up does not lower the rate. */
static int stream(dds_entity_t pp, dds_entity_t tp) {
    TypedPeer_stopOnSignals();
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    printf("streaming\n");
    fflush(stdout);
    route_Appendable s = {.id = 1, .name = "stream", .value = 0};
    const dds_time_t start = dds_time();
    while (!TypedPeer_stopRequested()) {
        if (dds_write(wr, &s) < 0)
            return 4;
        ++s.value;
        const dds_duration_t wait = start + (dds_time_t)s.value * DDS_MSECS(10) - dds_time();
        if (wait > 0)
            dds_sleepfor(wait);
    }
    return 0;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, int seconds) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    int got[4] = {0}, disposed = 0, unregistered = 0, bad = 0, samples = 0;
    dds_time_t end = dds_time() + (seconds > 0 ? DDS_SECS(seconds) : TYPED_PEER_DEADLINE);
    if (seconds == 0 && !TypedPeer_awaitWriter(rd, end))
        return 3;
    while (dds_time() < end &&
           (seconds > 0 || !(got[1] && got[2] && got[3] && disposed && unregistered))) {
        void *buf[16] = {0};
        dds_sample_info_t infos[16];
        int n = dds_take(rd, buf, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            const route_Appendable *s = buf[i];
            if (infos[i].valid_data) {
                char name[32];
                snprintf(name, sizeof(name), "n%d", (int)s->id);
                printf("sample %d %s %d\n", (int)s->id, s->name, (int)s->value);
                ++samples;
                if (s->id >= 1 && s->id <= 3 && strcmp(s->name, name) == 0 &&
                    s->value == 10 * s->id)
                    got[s->id] = 1;
                else
                    ++bad;
            }
            if (infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED && s->id == 2)
                disposed = 1;
            if (infos[i].instance_state == DDS_IST_NOT_ALIVE_NO_WRITERS && s->id == 3)
                unregistered = 1;
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    printf("got=%d%d%d disposed=%d unregistered=%d bad=%d samples=%d\n", got[1], got[2], got[3],
           disposed, unregistered, bad, samples);
    fflush(stdout);
    if (seconds > 0)
        return 0;
    return (got[1] && got[2] && got[3] && disposed && unregistered && !bad) ? 0 : 1;
}

static int burst(dds_entity_t pp, dds_entity_t tp, int count) {
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    route_Appendable s = {.id = 1, .name = "burst", .value = 0};
    for (; s.value < count; ++s.value) {
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    return TypedPeer_finish(wr);
}

/* Takes whatever arrives until `done` says so or the deadline passes; `each` sees every valid
 * sample. */
static void takeUntil(dds_entity_t rd, int (*done)(void *),
                      void (*each)(void *, const route_Appendable *), void *state) {
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (dds_time() < end && !done(state)) {
        void *buf[64] = {0};
        dds_sample_info_t infos[64];
        int n = dds_take(rd, buf, infos, 64, 64);
        for (int i = 0; i < n; ++i) {
            if (infos[i].valid_data)
                each(state, buf[i]);
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
}

struct Expected {
    int count, next, bad;
};

static int allArrived(void *state) {
    const struct Expected *e = state;
    return e->next >= e->count || e->bad > 0;
}

static void nextInOrder(void *state, const route_Appendable *s) {
    struct Expected *e = state;
    if (s->id == 1 && s->value == e->next)
        ++e->next;
    else
        ++e->bad;
}

static int expect(dds_entity_t pp, dds_entity_t tp, int count) {
    dds_qos_t *q = TypedPeer_endpointQos();
    int status = 0;
    const dds_entity_t rd =
        TypedPeer_matchedReaderWithQos(pp, tp, q, dds_time() + TYPED_PEER_DEADLINE, &status);
    if (status != 0)
        return status;
    struct Expected e = {count, 0, 0};
    takeUntil(rd, allArrived, nextInOrder, &e);
    printf("received %d of %d in order, %d out of order\n", e.next, count, e.bad);
    return e.next == count && e.bad == 0 ? 0 : 1;
}

struct ColorOrder {
    char color[33];
    int next;
    int ended;
};

/* The x of each color counts up from 0 until -1 ends it. */
static int shapes(dds_entity_t pp, dds_entity_t tp, int colors) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_resource_limits(q, 16, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0 || colors < 1 || colors > 4)
        return 2;
    if (!TypedPeer_awaitWriter(rd, dds_time() + TYPED_PEER_DEADLINE))
        return 3;
    struct ColorOrder seen[4];
    int known = 0, ended = 0, bad = 0;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (dds_time() < end && ended < colors && bad == 0) {
        void *buf[16] = {0};
        dds_sample_info_t infos[16];
        int n = dds_take(rd, buf, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            const ShapeType *s = buf[i];
            if (!infos[i].valid_data)
                continue;
            int c = 0;
            while (c < known && strcmp(seen[c].color, s->color) != 0)
                ++c;
            if (c == known && known == colors) {
                ++bad;
                continue;
            }
            if (c == known) {
                snprintf(seen[c].color, sizeof(seen[c].color), "%s", s->color);
                seen[c].next = 0;
                seen[c].ended = 0;
                ++known;
            }
            if (seen[c].ended) {
                ++bad;
            } else if (s->x == -1) {
                seen[c].ended = 1;
                ++ended;
            } else if (s->x == seen[c].next) {
                ++seen[c].next;
            } else {
                ++bad;
            }
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        if (n <= 0)
            dds_sleepfor(DDS_MSECS(5));
    }
    for (int c = 0; c < known; ++c)
        printf("%s: %d in order%s\n", seen[c].color, seen[c].next, seen[c].ended ? "" : ", no end");
    printf("%d out of order\n", bad);
    return ended == colors && bad == 0 ? 0 : 1;
}

static int history(dds_entity_t pp, dds_entity_t tp) {
    TypedPeer_stopOnSignals();
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_history(q, DDS_HISTORY_KEEP_LAST, 5);
    /* What Cyclone keeps for readers that join late. */
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_LAST, 5, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    route_Appendable s = {.name = "history"};
    for (s.value = 1; s.value <= 10; ++s.value) {
        for (s.id = 1; s.id <= 2; ++s.id) {
            if (dds_write(wr, &s) < 0)
                return 4;
        }
    }
    printf("written\n");
    fflush(stdout);
    while (!TypedPeer_stopRequested())
        dds_sleepfor(DDS_MSECS(10));
    return 0;
}

/* Per id, the values 6..10 seen as bits. */
struct Latest {
    int seen[3], bad;
};

static int lastFiveArrived(void *state) {
    const struct Latest *l = state;
    return (l->seen[1] == 0x1f && l->seen[2] == 0x1f) || l->bad > 0;
}

static void lastFive(void *state, const route_Appendable *s) {
    struct Latest *l = state;
    if ((s->id == 1 || s->id == 2) && s->value >= 6 && s->value <= 10)
        l->seen[s->id] |= 1 << (s->value - 6);
    else
        ++l->bad;
}

static int late(dds_entity_t pp, dds_entity_t tp) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    struct Latest l = {{0, 0, 0}, 0};
    takeUntil(rd, lastFiveArrived, lastFive, &l);
    printf("id 1: %x, id 2: %x, earlier or unknown: %d\n", l.seen[1], l.seen[2], l.bad);
    return l.seen[1] == 0x1f && l.seen[2] == 0x1f && l.bad == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    enum { PUB, SUB, COUNT, STREAM, BURST, EXPECT, HISTORY, LATE, ORDER };
    static const TypedPeerMode modes[] = {{"pub", 2, 0},     {"sub", 2, 0},   {"count", 2, 0},
                                          {"stream", 2, 0},  {"burst", 3, 0}, {"expect", 3, 0},
                                          {"history", 2, 0}, {"late", 2, 0},  {"order", 3, 0}};
    static const char *const types[] = {"appendable", "mutable", "shape"};
    static const dds_topic_descriptor_t *const descs[] = {&route_Appendable_desc,
                                                          &route_Mutable_desc, &ShapeType_desc};
    const char *const usage = "RoutePeer pub|sub|count|stream|burst|expect|history|late-appendable|"
                              "mutable, order-shape <domain> <topic> [<count>]";
    const int mode =
        TypedPeer_mode(argc, argv, modes, (int)(sizeof modes / sizeof modes[0]), usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    /* Shapes are read in order only, and only shapes are. */
    const int type = TypedPeer_choice(TypedPeer_suffix(argv[1]), types, 3);
    int count = 0;
    if (type < 0 || (type == 2) != (mode == ORDER) ||
        (argc == 5 && !TypedPeer_number(argv[4], &count))) {
        return TypedPeer_usage(usage);
    }
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], descs[type], argv[3], &tp);
    if (pp < 0)
        return 2;
    int rc = mode == PUB       ? publish(pp, tp)
             : mode == SUB     ? subscribe(pp, tp, 0)
             : mode == STREAM  ? stream(pp, tp)
             : mode == BURST   ? burst(pp, tp, count)
             : mode == EXPECT  ? expect(pp, tp, count)
             : mode == HISTORY ? history(pp, tp)
             : mode == LATE    ? late(pp, tp)
             : mode == ORDER   ? shapes(pp, tp, count)
                               : subscribe(pp, tp, 5);
    dds_delete(pp);
    return rc;
}
