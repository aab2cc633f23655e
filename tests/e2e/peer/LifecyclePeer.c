/* A typed DDS program (types from idlc) that takes instances through their whole life, and one
 * that checks what arrives of them.
 *   LifecyclePeer pub-tagged|pub-measured <domain> <topic> <samples> <pause-us>: when a reader
 *     matches, writes samples 0..samples-1, sample v of instance id = v % 5 + 1 (tag "tag-<id>",
 *     value v, text "text-<v>"), pausing pause-us microseconds after each write; then disposes
 *     instance 1, unregisters instance 2, and unregisters instance 3 from a writer that
 *     disposes what it unregisters (one message: dispose and unregister), pausing likewise;
 *     waits for acknowledgments and exits, which unregisters instances 1, 4 and 5.
 *   LifecyclePeer churn-tagged|churn-measured <domain> <topic> <samples> [<pause-us>]: writes
 *     the same samples, five at a time, each five from a writer of its own that is deleted once
 *     they are acknowledged (which unregisters all five instances at once); a pause is
 *     accepted and not used.
 *   LifecyclePeer sub-tagged|sub-measured <domain> <topic> <samples> [<states>]: a reliable,
 *     keep-all, transient-local reader prints "matched" once a writer matches it, then expects
 *     every sample once with its fields and the instances' final states, one letter per
 *     instance (A alive, D disposed, U unregistered; by default DUDUU, what pub leaves). Prints
 *     "samples=<n> bad=<n> states=<letters>" and exits 0 when all of that arrived. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LifecycleTypes.h"
#include "TypedPeer.h"

#define INSTANCES 5
#define MAX_SAMPLES 10000

static void fill(lifecycle_Tagged *s, int value) {
    s->id = value % INSTANCES + 1;
    snprintf(s->tag, sizeof(s->tag), "tag-%d", (int)s->id);
    s->value = value;
    snprintf(s->text, sizeof(s->text), "text-%d", value);
}

static void pauseFor(int us) {
    if (us > 0)
        dds_sleepfor(DDS_USECS(us));
}

/* Both types have the same C layout. */
static int publish(dds_entity_t pp, dds_entity_t tp, int samples, int us) {
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_writer_data_lifecycle(q, true);
    dds_entity_t disposing = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (disposing < 0 || !TypedPeer_awaitReaders(disposing, 1))
        return 3;
    lifecycle_Tagged s;
    for (int v = 0; v < samples; ++v) {
        fill(&s, v);
        if (dds_write(s.id == 3 ? disposing : wr, &s) < 0)
            return 4;
        pauseFor(us);
    }
    fill(&s, 0);
    if (dds_dispose(wr, &s) < 0)
        return 5;
    pauseFor(us);
    fill(&s, 1);
    if (dds_unregister_instance(wr, &s) < 0)
        return 6;
    pauseFor(us);
    fill(&s, 2);
    if (dds_unregister_instance(disposing, &s) < 0)
        return 6;
    if (dds_wait_for_acks(wr, DDS_SECS(30)) < 0 || dds_wait_for_acks(disposing, DDS_SECS(30)) < 0)
        return 7;
    return 0;
}

static int churn(dds_entity_t pp, dds_entity_t tp, int samples) {
    lifecycle_Tagged s;
    for (int v = 0; v < samples;) {
        int status;
        dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
        if (status != 0)
            return status;
        for (int n = 0; n < INSTANCES && v < samples; ++n, ++v) {
            fill(&s, v);
            if (dds_write(wr, &s) < 0)
                return 4;
        }
        if (dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
            return 7;
        dds_delete(wr);
    }
    return 0;
}

struct Seen {
    int samples, bad;
    unsigned char once[MAX_SAMPLES];
    dds_instance_state_t state[INSTANCES + 1];
};

static void note(struct Seen *seen, const lifecycle_Tagged *s, const dds_sample_info_t *info,
                 int samples) {
    if (s->id < 1 || s->id > INSTANCES) {
        ++seen->bad;
        return;
    }
    char tag[16];
    snprintf(tag, sizeof(tag), "tag-%d", (int)s->id);
    if (strcmp(s->tag, tag) != 0) {
        printf("instance %d has tag \"%s\"\n", (int)s->id, s->tag);
        ++seen->bad;
    }
    seen->state[s->id] = info->instance_state;
    if (!info->valid_data)
        return;
    lifecycle_Tagged expected;
    fill(&expected, s->value);
    if (s->value < 0 || s->value >= samples || seen->once[s->value] || expected.id != s->id ||
        strcmp(expected.text, s->text) != 0) {
        printf("unexpected sample %d \"%s\" %d \"%s\"\n", (int)s->id, s->tag, (int)s->value,
               s->text);
        ++seen->bad;
        return;
    }
    seen->once[s->value] = 1;
    ++seen->samples;
}

static char letterOf(dds_instance_state_t state) {
    return state == DDS_IST_ALIVE                  ? 'A'
           : state == DDS_IST_NOT_ALIVE_DISPOSED   ? 'D'
           : state == DDS_IST_NOT_ALIVE_NO_WRITERS ? 'U'
                                                   : '-';
}

static int complete(const struct Seen *seen, int samples, const char *states) {
    if (seen->samples != samples)
        return 0;
    for (int id = 1; id <= INSTANCES; ++id)
        if (letterOf(seen->state[id]) != states[id - 1])
            return 0;
    return 1;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, int samples, const char *expected) {
    if (strlen(expected) != INSTANCES)
        return TYPED_PEER_USAGE_STATUS;
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    static struct Seen seen;
    while (dds_time() < end && !complete(&seen, samples, expected)) {
        void *buf[64] = {0};
        dds_sample_info_t infos[64];
        int n = dds_take(rd, buf, infos, 64, 64);
        for (int i = 0; i < n; ++i)
            note(&seen, buf[i], &infos[i], samples);
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    char states[INSTANCES + 1];
    for (int id = 1; id <= INSTANCES; ++id)
        states[id - 1] = letterOf(seen.state[id]);
    states[INSTANCES] = '\0';
    printf("samples=%d bad=%d states=%s\n", seen.samples, seen.bad, states);
    fflush(stdout);
    return complete(&seen, samples, expected) && seen.bad == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 4, 1}, {"churn", 4, 1}, {"sub", 4, 1}};
    static const char *const types[] = {"tagged", "measured"};
    const char *const usage = "LifecyclePeer pub|churn|sub-tagged|measured <domain> <topic> "
                              "<samples> [<pause-us>|<states>]";
    const int mode = TypedPeer_mode(argc, argv, modes, 3, usage);
    const int type = mode >= 0 ? TypedPeer_choice(TypedPeer_suffix(argv[1]), types, 2) : -1;
    int samples = 0, pauseUs = 0;
    if (type < 0 || !TypedPeer_number(argv[4], &samples) || samples < 1 || samples > MAX_SAMPLES ||
        (mode == 0 && argc == 6 && !TypedPeer_number(argv[5], &pauseUs))) {
        return mode < 0 ? TYPED_PEER_USAGE_STATUS : TypedPeer_usage(usage);
    }
    const dds_topic_descriptor_t *desc =
        type == 1 ? &lifecycle_Measured_desc : &lifecycle_Tagged_desc;
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    int rc = mode == 0   ? publish(pp, tp, samples, pauseUs)
             : mode == 1 ? churn(pp, tp, samples)
                         : subscribe(pp, tp, samples, argc == 6 ? argv[5] : "DUDUU");
    dds_delete(pp);
    return rc;
}
