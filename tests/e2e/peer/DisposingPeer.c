/* A TRANSIENT application that writes every instance several times and disposes some, and the
 * subscriber that checks what arrived of it (types from idlc):
 *   DisposingPeer pub <domain> <topic> <instances> <rounds> <disposes> <readers>: a reliable
 *     keep-all TRANSIENT writer (unregistering does not dispose) waits until `readers` readers
 *     matched it, writes rounds 0..rounds-1 of instances 0..instances-1 (value v = round *
 *     instances + id, tag "t<id>", text "v<v>"), disposes instances 0..disposes-1, waits for the
 *     acknowledgments, prints "acknowledged" and exits (which unregisters the rest).
 *   DisposingPeer sub <domain> <topic> <instances> <rounds> <disposes>: a reliable keep-all
 *     transient-local reader prints "matched" once a writer matched it, then takes until every
 *     value came and instances 0..disposes-1 are disposed and the others alive, and then for
 *     two more seconds without a sample (a value that comes again is counted); it prints
 *     "values=<n> again=<n> bad=<n> disposed=<n> alive=<n> stale=<n>" (stale: an instance not
 *     disposed that does not end alive at its last round's value) and exits 0 when that is all
 *     as written. "pub-measured" and "sub-measured" use the mutable type of the same layout,
 *     "pub-plain" and "sub-plain" the final one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LifecycleTypes.h"
#include "TypedPeer.h"

#define MAX_INSTANCES 1000
#define MAX_VALUES 100000

static void fill(lifecycle_Tagged *s, int instances, int value) {
    s->id = value % instances;
    snprintf(s->tag, sizeof(s->tag), "t%d", (int)s->id);
    s->value = value;
    snprintf(s->text, sizeof(s->text), "v%d", value);
}

static int publish(dds_entity_t pp, dds_entity_t tp, int instances, int rounds, int disposes,
                   int readers) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT);
    const dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    dds_publication_matched_status_t st = {0};
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (dds_get_publication_matched_status(wr, &st) == 0 &&
           st.current_count < (uint32_t)readers && dds_time() < end)
        dds_sleepfor(DDS_MSECS(10));
    if (st.current_count < (uint32_t)readers)
        return 3;
    printf("matched\n");
    fflush(stdout);
    lifecycle_Tagged s;
    for (int v = 0; v < instances * rounds; ++v) {
        fill(&s, instances, v);
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    for (int id = 0; id < disposes; ++id) {
        fill(&s, instances, id);
        if (dds_dispose(wr, &s) < 0)
            return 5;
    }
    if (dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
        return 7;
    printf("acknowledged\n");
    fflush(stdout);
    return 0;
}

struct Seen {
    int values, again, bad;
    unsigned char seen[MAX_VALUES];
    int last[MAX_INSTANCES];
    dds_instance_state_t state[MAX_INSTANCES];
};

static void note(struct Seen *seen, const lifecycle_Tagged *s, const dds_sample_info_t *info,
                 int instances, int rounds) {
    if (s->id < 0 || s->id >= instances) {
        ++seen->bad;
        return;
    }
    seen->state[s->id] = info->instance_state;
    if (!info->valid_data)
        return;
    lifecycle_Tagged expected;
    fill(&expected, instances, s->value);
    if (s->value < 0 || s->value >= instances * rounds || expected.id != s->id ||
        strcmp(expected.tag, s->tag) != 0 || strcmp(expected.text, s->text) != 0) {
        printf("unexpected sample %d \"%s\" %d \"%s\"\n", (int)s->id, s->tag, (int)s->value,
               s->text);
        ++seen->bad;
        return;
    }
    if (seen->seen[s->value])
        ++seen->again;
    else
        ++seen->values;
    seen->seen[s->value] = 1;
    seen->last[s->id] = s->value;
}

/* How many instances end as written: disposed below `disposes`, alive at their last round's
 * value above. */
static void count(const struct Seen *seen, int instances, int rounds, int disposes, int *disposed,
                  int *alive, int *stale) {
    *disposed = *alive = *stale = 0;
    for (int id = 0; id < instances; ++id) {
        if (id < disposes)
            *disposed += seen->state[id] == DDS_IST_NOT_ALIVE_DISPOSED;
        else if (seen->state[id] == DDS_IST_ALIVE &&
                 seen->last[id] == (rounds - 1) * instances + id)
            ++*alive;
        else
            ++*stale;
    }
}

/* The values that did not come, as ranges, the first few: where a loss lies tells its cause. */
static void missing(const struct Seen *seen, int instances, int rounds) {
    int shown = 0;
    for (int v = 0; v < instances * rounds && shown < 24; ++v) {
        if (seen->seen[v])
            continue;
        int last = v;
        while (last + 1 < instances * rounds && !seen->seen[last + 1])
            ++last;
        printf("%s%d", shown == 0 ? "missing:" : ",", v);
        if (last > v)
            printf("-%d", last);
        ++shown;
        v = last;
    }
    if (shown > 0)
        printf("\n");
}
static int subscribe(dds_entity_t pp, dds_entity_t tp, int instances, int rounds, int disposes) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    static struct Seen seen;
    int disposed = 0, alive = 0, stale = 0;
    dds_time_t quietSince = 0;
    for (;;) {
        void *buf[64] = {0};
        dds_sample_info_t infos[64];
        const int n = dds_take(rd, buf, infos, 64, 64);
        for (int i = 0; i < n; ++i)
            note(&seen, buf[i], &infos[i], instances, rounds);
        if (n > 0) {
            dds_return_loan(rd, buf, n);
            quietSince = 0;
            continue;
        }
        count(&seen, instances, rounds, disposes, &disposed, &alive, &stale);
        const int complete = seen.values == instances * rounds && disposed == disposes &&
                             alive == instances - disposes;
        const dds_time_t now = dds_time();
        if (complete && quietSince == 0)
            quietSince = now;
        if ((complete && now - quietSince > DDS_SECS(2)) || now > end)
            break;
        dds_sleepfor(DDS_MSECS(5));
    }
    printf("values=%d again=%d bad=%d disposed=%d alive=%d stale=%d\n", seen.values, seen.again,
           seen.bad, disposed, alive, stale);
    missing(&seen, instances, rounds);
    fflush(stdout);
    return seen.values == instances * rounds && seen.again == 0 && seen.bad == 0 &&
                   disposed == disposes && alive == instances - disposes
               ? 0
               : 1;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 6, 0}, {"sub", 5, 0}};
    const char *const usage = "DisposingPeer pub <domain> <topic> <instances> <rounds> "
                              "<disposes> <readers> | sub <domain> <topic> <instances> <rounds> "
                              "<disposes>";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    int instances = 0, rounds = 0, disposes = 0, readers = 1;
    if (!TypedPeer_number(argv[4], &instances) || instances < 1 || instances > MAX_INSTANCES ||
        !TypedPeer_number(argv[5], &rounds) || rounds < 1 || instances * rounds > MAX_VALUES ||
        !TypedPeer_number(argv[6], &disposes) || disposes < 0 || disposes > instances ||
        (mode == 0 && (!TypedPeer_number(argv[7], &readers) || readers < 1)))
        return TypedPeer_usage(usage);
    dds_entity_t tp = 0;
    /* The types have the same C layout. */
    const char *const suffix = TypedPeer_suffix(argv[1]);
    const dds_entity_t pp =
        TypedPeer_open(argv[2],
                       strcmp(suffix, "measured") == 0 ? &lifecycle_Measured_desc
                       : strcmp(suffix, "plain") == 0  ? &lifecycle_Plain_desc
                                                       : &lifecycle_Tagged_desc,
                       argv[3], &tp);
    if (pp < 0)
        return 1;
    const int status = mode == 0 ? publish(pp, tp, instances, rounds, disposes, readers)
                                 : subscribe(pp, tp, instances, rounds, disposes);
    dds_delete(pp);
    return status;
}
