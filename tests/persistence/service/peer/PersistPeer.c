/* A plain typed Cyclone DDS program (types from idlc) with TRANSIENT endpoints (PERSISTENT with a
 * last argument "persistent"), run by the persisted-topic tests as a separate process.
 *   PersistPeer pub <domain> <topic> <n> <readers>: when that many readers match, writes id=0 and
 * id=1..n (name "s<id>", value 10*id), disposes id 0, waits for the acknowledgments and exits.
 *   PersistPeer persistent <domain> <topic> <n> <readers>: as pub with a PERSISTENT writer.
 *   PersistPeer end <domain> <topic> <n> <readers> <later>: as pub, but prints "written" after
 *     the writes and disposes id 0 only once `later` more readers have matched.
 *   PersistPeer stay <domain> <topic> <n> <readers>: as pub, then prints "disposed" and stays
 *     alive (60 s).
 *   PersistPeer other <domain> <topic> <n> <readers>: the same with the type persist::Other
 *     (id, weight id/2, note "n"), no dispose.
 *   PersistPeer hold <domain> <topic> <n> <readers> <later>: when that many readers match,
 *     writes id=1..n as pub does (no dispose) and prints "writer <its GUID in hex>" and
 *     "written"; when `later` more readers have matched, writes id=n+1..2n and prints "more";
 *     then stays alive (60 s).
 *   PersistPeer volatile <domain> <topic> <n> 0: a VOLATILE writer of persist::Keyed writes
 *     id=1..n and exits.
 *   PersistPeer unreliable <domain> <topic> <n> 0: a BEST_EFFORT writer (which a reliable reader
 *     cannot match) writes id=1..n, prints "written" and stays alive (60 s).
 *   PersistPeer life <domain> <topic> <n> <readers>: a writer of persist::Named (keys
 *     "instance-with-a-long-name-<i>", longer than 16 octets) writes i=1..n thirty times, last
 *     with value 10*i,
 *     disposes 1 and 2, unregisters 3, disposes 4 and writes it again with 41, writes 5 again
 *     with 51, and exits (its deletion unregisters the rest, disposing nothing).
 *   PersistPeer states <domain> <topic> <n> <expected>: a late joiner of persist::Named; expects
 *     for each i=1..n the instance state and last value `expected` lists as "<i>:A<value>"
 *     (alive), "<i>:D" (disposed), "<i>:U<value>" (no writers) or "<i>:*<value>" (any state),
 *     comma-separated; prints every sample and exits 0 once they hold and nothing changed them
 *     for a second (within 60 s).
 *   PersistPeer deep <domain> <topic> <n> <readers> <depth>: a writer whose durability service
 *     keeps the last `depth` samples of each instance writes id=1..n five times (value
 *     10*id + round, round 4..0) and exits.
 *   PersistPeer limited <domain> <topic> <n> <readers> <per-instance> <instances>: a writer whose
 *     durability service keeps all samples within those resource limits (max_samples_per_instance
 *     and max_instances) writes id=1..n four times (value 10*id + round) and exits.
 *   PersistPeer count <domain> <topic> <total>: a late joiner; prints "valid <id> <value> <name>"
 *     for each valid sample and exits 0 once exactly `total` valid samples arrived and no more
 *     came for a second (within 60 s).
 *   PersistPeer rounds <domain> <topic> <n> <readers> <rounds>: when that many readers match,
 *     writes id=1..n `rounds` times (value 10*id + round, rounds counting down), waits for the
 *     acknowledgments and exits, disposing nothing.
 *   PersistPeer part <domain> <topic> <total> <partition>: as count, in the partition given.
 *   PersistPeer instances <domain> <topic> <expected>: a late joiner; prints "instance <id>
 *     <A|D|U>" for each sample (the instance state it came with) and exits 0 once exactly
 *     `expected` instances were seen, alive or not, and nothing more came for a second (within
 *     60 s).
 *   PersistPeer sub <domain> <topic> <n> dispose|alive|any: a late joiner; expects ids 1..n
 *     with their values and id 0 either disposed or alive with its value (any: either); prints
 *     what it got and exits 0 when all of it arrived (within 60 s). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KeyedPublisher.h"
#include "PersistTypes.h"
#include "TypedPeer.h"

/* TRANSIENT unless the last argument is "persistent". */
static dds_durability_kind_t g_durability = DDS_DURABILITY_TRANSIENT;

static dds_qos_t *transientQos(void) {
    return KeyedPublisher_qos(g_durability);
}

static int publishAndStay(dds_entity_t pp, dds_entity_t tp, int n, int readers) {
    int rc = KeyedPublisher_publish(pp, tp, n, readers, 0, g_durability);
    if (rc != 0)
        return rc;
    printf("disposed\n");
    fflush(stdout);
    dds_sleepfor(TYPED_PEER_DEADLINE);
    return 0;
}

/* Writes id=first..last (name "s<id>", value 10*id) and waits for the acknowledgments. */
static int writeRange(dds_entity_t wr, int first, int last) {
    for (int id = first; id <= last; ++id) {
        persist_Keyed s = {id, "", 10 * id};
        snprintf(s.name, sizeof(s.name), "s%d", id);
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

static int publishAndHold(dds_entity_t pp, dds_entity_t tp, int n, int readers, int later) {
    dds_qos_t *q = transientQos();
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    int rc;
    if (!KeyedPublisher_awaitReaders(wr, readers))
        return 3;
    if ((rc = writeRange(wr, 1, n)) != 0)
        return rc;
    dds_guid_t guid;
    if (dds_get_guid(wr, &guid) < 0)
        return 2;
    printf("writer ");
    for (int i = 0; i < 16; ++i)
        printf("%02x", guid.v[i]);
    printf("\nwritten\n");
    fflush(stdout);
    if (!KeyedPublisher_awaitReaders(wr, readers + later))
        return 3;
    if ((rc = writeRange(wr, n + 1, 2 * n)) != 0)
        return rc;
    printf("more\n");
    fflush(stdout);
    dds_sleepfor(TYPED_PEER_DEADLINE);
    return 0;
}

static int publishOther(dds_entity_t pp, dds_entity_t tp, int n, int readers) {
    dds_qos_t *q = transientQos();
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!KeyedPublisher_awaitReaders(wr, readers))
        return 3;
    for (int id = 1; id <= n; ++id) {
        persist_Other s = {id, id / 2.0, "n"};
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

static int publishVolatile(dds_entity_t pp, dds_entity_t tp, int n) {
    dds_qos_t *q = KeyedPublisher_qos(DDS_DURABILITY_VOLATILE);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    for (int id = 1; id <= n; ++id) {
        persist_Keyed s = {id, "v", id};
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    return 0;
}

/* expectDispose: 1 disposed, 0 alive, -1 either. */
static int subscribe(dds_entity_t pp, dds_entity_t tp, int n, int expectDispose) {
    dds_qos_t *q = transientQos();
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    int *seen = calloc((size_t)n + 1, sizeof(int));
    int valid = 0, zeroAlive = 0, zeroDisposed = 0, bad = 0;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (dds_time() < end && !(valid == n && (expectDispose < 0 ? zeroDisposed || zeroAlive
                                                : expectDispose   ? zeroDisposed
                                                                  : zeroAlive))) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        int got = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < got; ++i) {
            const persist_Keyed *s = samples[i];
            if (!infos[i].valid_data) {
                printf("disposed %d\n", s->id);
                zeroDisposed += s->id == 0 && infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED;
                continue;
            }
            printf("valid %d %s %d\n", s->id, s->name, s->value);
            char name[32];
            snprintf(name, sizeof(name), "s%d", s->id);
            if (s->id < 0 || s->id > n || s->value != 10 * s->id || strcmp(s->name, name) != 0) {
                ++bad;
            } else if (s->id == 0) {
                zeroAlive = 1;
            } else if (!seen[s->id]++) {
                ++valid;
            }
        }
        if (got > 0)
            dds_return_loan(rd, samples, got);
        else
            dds_sleepfor(DDS_MSECS(10));
    }
    free(seen);
    fflush(stdout);
    int ok = valid == n && bad == 0 &&
             (expectDispose < 0 ? zeroDisposed || zeroAlive
              : expectDispose   ? zeroDisposed && !zeroAlive
                                : zeroAlive);
    return ok ? 0 : 1;
}

static void lifeName(int i, char *out, size_t size) {
    snprintf(out, size, "instance-with-a-long-name-%d", i);
}

static int publishLife(dds_entity_t pp, dds_entity_t tp, int n, int readers) {
    dds_qos_t *q = transientQos();
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!KeyedPublisher_awaitReaders(wr, readers))
        return 3;
    persist_Named s;
    for (int round = 29; round >= 0; --round) {
        for (int i = 1; i <= n; ++i) {
            lifeName(i, s.name, sizeof(s.name));
            s.value = 10 * i + 1000 * round;
            if (dds_write(wr, &s) < 0)
                return 4;
        }
    }
    struct {
        int i, value;
        enum { WRITE, DISPOSE, UNREGISTER } what;
    } steps[] = {{1, 0, DISPOSE}, {2, 0, DISPOSE}, {3, 0, UNREGISTER},
                 {4, 0, DISPOSE}, {4, 41, WRITE},  {5, 51, WRITE}};
    for (size_t k = 0; k < sizeof(steps) / sizeof(steps[0]); ++k) {
        lifeName(steps[k].i, s.name, sizeof(s.name));
        s.value = steps[k].value;
        dds_return_t rc = steps[k].what == WRITE     ? dds_write(wr, &s)
                          : steps[k].what == DISPOSE ? dds_dispose(wr, &s)
                                                     : dds_unregister_instance(wr, &s);
        if (rc < 0)
            return 5;
    }
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

/* One instance as a late joiner sees it: its state and last value (-1: none yet). */
struct LifeInstance {
    int state, value;
};

static int lifeMatches(const struct LifeInstance *got, int n, const char *expected) {
    const char *p = expected;
    for (int i = 1; i <= n; ++i) {
        int id = 0, value = 0, used = 0;
        char kind = 0;
        if (sscanf(p, "%d:%c%n", &id, &kind, &used) != 2 || id != i)
            return 0;
        p += used;
        if (kind != 'D') {
            if (sscanf(p, "%d%n", &value, &used) != 1)
                return 0;
            p += used;
        }
        const struct LifeInstance *g = &got[i];
        if (kind == 'D'   ? g->state != DDS_IST_NOT_ALIVE_DISPOSED
            : kind == 'A' ? g->state != DDS_IST_ALIVE || g->value != value
            : kind == 'U' ? g->state != DDS_IST_NOT_ALIVE_NO_WRITERS || g->value != value
                          : g->state == 0 || g->value != value)
            return 0;
        if (*p == ',')
            ++p;
    }
    return 1;
}

static int watchStates(dds_entity_t pp, dds_entity_t tp, int n, const char *expected) {
    dds_qos_t *q = transientQos();
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    struct LifeInstance *got = calloc((size_t)n + 1, sizeof(*got));
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    dds_time_t settled = 0; /* when the expected states last began to hold */
    int ok = 0;
    while (!ok && dds_time() < end) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        int count = dds_take(rd, samples, infos, 16, 16);
        for (int k = 0; k < count; ++k) {
            const persist_Named *s = samples[k];
            int i = 0;
            if (sscanf(s->name, "instance-with-a-long-name-%d", &i) != 1 || i < 1 || i > n)
                continue;
            got[i].state = (int)infos[k].instance_state;
            if (infos[k].valid_data)
                got[i].value = s->value;
            printf("sample %d valid=%d state=%d value=%d\n", i, (int)infos[k].valid_data,
                   (int)infos[k].instance_state, infos[k].valid_data ? s->value : 0);
        }
        if (count > 0) {
            dds_return_loan(rd, samples, count);
            settled = 0;
        } else {
            dds_sleepfor(DDS_MSECS(10));
        }
        if (!lifeMatches(got, n, expected))
            settled = 0;
        else if (settled == 0)
            settled = dds_time();
        else
            ok = dds_time() - settled > DDS_SECS(1);
    }
    for (int i = 1; i <= n; ++i)
        printf("final %d state=%d value=%d\n", i, got[i].state, got[i].value);
    fflush(stdout);
    free(got);
    return ok ? 0 : 1;
}

/* Writes id=1..n `rounds` times (value 10*id + round, rounds counting down) from a writer with
 * the durability service `q` sets, once `readers` readers matched. */
static int publishRounds(dds_entity_t pp, dds_entity_t tp, dds_qos_t *q, int n, int readers,
                         int rounds) {
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!KeyedPublisher_awaitReaders(wr, readers))
        return 3;
    for (int round = rounds - 1; round >= 0; --round) {
        for (int id = 1; id <= n; ++id) {
            persist_Keyed s = {id, "", 10 * id + round};
            if (dds_write(wr, &s) < 0)
                return 4;
        }
    }
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

static int publishDeep(dds_entity_t pp, dds_entity_t tp, int n, int readers, int depth) {
    dds_qos_t *q = transientQos();
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_LAST, depth, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    return publishRounds(pp, tp, q, n, readers, 5);
}

static int publishLimited(dds_entity_t pp, dds_entity_t tp, int n, int readers, int perInstance,
                          int instances) {
    dds_qos_t *q = transientQos();
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_ALL, 0, DDS_LENGTH_UNLIMITED, instances,
                                perInstance);
    return publishRounds(pp, tp, q, n, readers, 4);
}

static int publishUnreliable(dds_entity_t pp, dds_entity_t tp, int n) {
    dds_qos_t *q = transientQos();
    dds_qset_reliability(q, DDS_RELIABILITY_BEST_EFFORT, 0);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    for (int id = 1; id <= n; ++id) {
        persist_Keyed s = {id, "", 10 * id};
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    printf("written\n");
    fflush(stdout);
    dds_sleepfor(TYPED_PEER_DEADLINE);
    return 0;
}

/* `partition` NULL: the default partition. */
static int countSamples(dds_entity_t pp, dds_entity_t tp, int total, const char *partition) {
    dds_qos_t *q = transientQos();
    dds_entity_t sub = pp;
    if (partition != NULL) {
        dds_qos_t *sq = dds_create_qos();
        dds_qset_partition1(sq, partition);
        sub = dds_create_subscriber(pp, sq, NULL);
        dds_delete_qos(sq);
    }
    dds_entity_t rd = dds_create_reader(sub, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    int valid = 0;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    dds_time_t quietSince = dds_time();
    while (dds_time() < end && !(valid >= total && dds_time() - quietSince > DDS_SECS(1))) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        int got = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < got; ++i) {
            const persist_Keyed *s = samples[i];
            if (infos[i].valid_data) {
                printf("valid %d %d %s\n", s->id, s->value, s->name);
                ++valid;
            }
        }
        if (got > 0) {
            dds_return_loan(rd, samples, got);
            quietSince = dds_time();
        } else {
            dds_sleepfor(DDS_MSECS(10));
        }
    }
    printf("count %d\n", valid);
    fflush(stdout);
    return valid == total ? 0 : 1;
}

#define MAX_INSTANCES 1024

static int countInstances(dds_entity_t pp, dds_entity_t tp, int expected) {
    dds_qos_t *q = transientQos();
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    char seen[MAX_INSTANCES] = {0};
    int instances = 0, outOfRange = 0;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    dds_time_t quietSince = dds_time();
    while (dds_time() < end && !(instances >= expected && dds_time() - quietSince > DDS_SECS(1))) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        int got = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < got; ++i) {
            const persist_Keyed *s = samples[i];
            const char state = infos[i].instance_state == DDS_IST_ALIVE                ? 'A'
                               : infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED ? 'D'
                                                                                       : 'U';
            printf("instance %d %c\n", s->id, state);
            if (s->id < 0 || s->id >= MAX_INSTANCES) {
                ++outOfRange;
            } else if (!seen[s->id]) {
                seen[s->id] = 1;
                ++instances;
            }
        }
        if (got > 0) {
            dds_return_loan(rd, samples, got);
            quietSince = dds_time();
        } else {
            dds_sleepfor(DDS_MSECS(10));
        }
    }
    printf("instances %d\n", instances);
    fflush(stdout);
    return instances == expected && outOfRange == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    enum {
        PUB,
        PERSISTENT,
        END,
        STAY,
        OTHER,
        HOLD,
        VOLATILE,
        LIFE,
        STATES,
        DEEP,
        LIMITED,
        COUNT,
        PART,
        INSTANCES,
        ROUNDS,
        SUB,
        UNRELIABLE
    };
    /* A last "persistent" makes the endpoints PERSISTENT for every mode that takes it. */
    static const TypedPeerMode modes[] = {
        {"pub", 5, 1},       {"persistent", 5, 1}, {"end", 5, 0},      {"stay", 5, 1},
        {"other", 5, 1},     {"hold", 5, 0},       {"volatile", 5, 1}, {"life", 5, 1},
        {"states", 5, 1},    {"deep", 5, 0},       {"limited", 6, 0},  {"count", 3, 0},
        {"part", 4, 0},      {"instances", 3, 0},  {"rounds", 6, 1},   {"sub", 5, 1},
        {"unreliable", 4, 0}};
    static const char *const ends[] = {"alive", "dispose", "any"};
    const char *const usage = "PersistPeer <mode> <domain> <topic> <n> ... (see PersistPeer.c)";
    const int mode =
        TypedPeer_mode(argc, argv, modes, (int)(sizeof modes / sizeof modes[0]), usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    /* The numbers after the topic: n (or the total), then readers, then later, depth or the
     * resource limits; states' expectation, sub's ending, part's partition and a last
     * "persistent" are words. */
    int numbers[4] = {0, 0, 0, 0};
    int ok = 1;
    for (int i = 4; ok && i < argc; ++i) {
        if ((mode == STATES || mode == SUB || mode == PART) && i == 5)
            continue;
        if (i == argc - 1 && argc - 2 == modes[mode].arguments && modes[mode].optional == 1) {
            ok = strcmp(argv[i], "persistent") == 0;
            g_durability = DDS_DURABILITY_PERSISTENT;
            continue;
        }
        ok = TypedPeer_number(argv[i], &numbers[i - 4]);
    }
    const int ending = mode == SUB ? TypedPeer_choice(argv[5], ends, 3) : 0;
    if (!ok || ending < 0) {
        return TypedPeer_usage(usage);
    }
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2],
                                     mode == OTHER                    ? &persist_Other_desc
                                     : mode == LIFE || mode == STATES ? &persist_Named_desc
                                                                      : &persist_Keyed_desc,
                                     argv[3], &tp);
    if (pp < 0)
        return 8;
    const int n = numbers[0];
    int rc = 9;
    switch (mode) {
    case PUB:
        rc = KeyedPublisher_publish(pp, tp, n, numbers[1], 0, g_durability);
        break;
    case PERSISTENT:
        rc = KeyedPublisher_publish(pp, tp, n, numbers[1], 0, DDS_DURABILITY_PERSISTENT);
        break;
    case END:
        rc = KeyedPublisher_publish(pp, tp, n, numbers[1], numbers[2], g_durability);
        break;
    case STAY:
        rc = publishAndStay(pp, tp, n, numbers[1]);
        break;
    case OTHER:
        rc = publishOther(pp, tp, n, numbers[1]);
        break;
    case HOLD:
        rc = publishAndHold(pp, tp, n, numbers[1], numbers[2]);
        break;
    case VOLATILE:
        rc = publishVolatile(pp, tp, n);
        break;
    case LIFE:
        rc = publishLife(pp, tp, n, numbers[1]);
        break;
    case STATES:
        rc = watchStates(pp, tp, n, argv[5]);
        break;
    case DEEP:
        rc = publishDeep(pp, tp, n, numbers[1], numbers[2]);
        break;
    case LIMITED:
        rc = publishLimited(pp, tp, n, numbers[1], numbers[2], numbers[3]);
        break;
    case COUNT:
        rc = countSamples(pp, tp, n, NULL);
        break;
    case PART:
        rc = countSamples(pp, tp, n, argv[5]);
        break;
    case INSTANCES:
        rc = countInstances(pp, tp, n);
        break;
    case ROUNDS:
        rc = publishRounds(pp, tp, transientQos(), n, numbers[1], numbers[2]);
        break;
    case SUB:
        rc = subscribe(pp, tp, n, ending == 2 ? -1 : ending);
        break;
    case UNRELIABLE:
        rc = publishUnreliable(pp, tp, n);
        break;
    }
    dds_delete(pp);
    return rc;
}
