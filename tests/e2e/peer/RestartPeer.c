/* A typed DDS program (types from idlc) that keeps writing while whatever is between it and its
 * subscriber stops and starts again, and the subscriber that tells what came across.
 *   RestartPeer pub <domain> <topic> <pause-us>: a reliable, transient-local, keep-all writer;
 *     once a reader matches it prints "matched", then writes value v to instance id v % 3 + 1
 *     (tag "tag-<id>", text "text-<v>"), pausing pause-us microseconds after each write, until
 *     SIGINT or SIGTERM; then prints "wrote=<n>", waits for acknowledgments and exits, which
 *     unregisters its instances (it never disposes).
 *   RestartPeer sub <domain> <topic>: a reliable, transient-local, keep-all reader; prints
 *     "matched" once a writer matches it, "alive" once every instance has a sample, and, as
 *     they happen, "gone <id>" when an instance loses its writers and "back <id>" when it is
 *     alive again. On SIGINT or SIGTERM it prints
 *     "samples=<n> duplicates=<n> bad=<n> disposed=<n> missing=<n> states=<per instance>", where
 *     bad counts samples no value written gives, missing the values below the largest received
 *     that never came, and states the instance states each instance went through (A alive,
 *     U without writers, D disposed; a repeat of the same state is not written again). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "LifecycleTypes.h"
#include "TypedPeer.h"

#define INSTANCES 3
#define MAX_VALUES 1000000
#define MAX_STATES 32

static void fill(lifecycle_Tagged *s, int value) {
    s->id = value % INSTANCES + 1;
    snprintf(s->tag, sizeof(s->tag), "tag-%d", (int)s->id);
    s->value = value;
    snprintf(s->text, sizeof(s->text), "text-%d", value);
}

static dds_qos_t *durableQos(void) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_ALL, 0, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    return q;
}

static int publish(dds_entity_t pp, dds_entity_t tp, int pauseUs) {
    dds_qos_t *q = durableQos();
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!TypedPeer_awaitReaders(wr, 1))
        return 3;
    printf("matched\n");
    fflush(stdout);
    int v = 0;
    lifecycle_Tagged s;
    while (!TypedPeer_stopRequested() && v < MAX_VALUES) {
        fill(&s, v);
        if (dds_write(wr, &s) < 0)
            return 4;
        ++v;
        dds_sleepfor(DDS_USECS(pauseUs));
    }
    printf("wrote=%d\n", v);
    fflush(stdout);
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

/* What the subscriber saw of one instance. */
typedef struct Instance {
    int seen;
    char states[MAX_STATES + 1];
} Instance;

static void addState(Instance *instance, char state) {
    const size_t n = strlen(instance->states);
    if ((n == 0 || instance->states[n - 1] != state) && n < MAX_STATES)
        instance->states[n] = state;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp) {
    dds_qos_t *q = durableQos();
    int status = 0;
    const dds_entity_t rd =
        TypedPeer_matchedReaderWithQos(pp, tp, q, dds_time() + TYPED_PEER_DEADLINE, &status);
    if (status != 0)
        return status;
    char *once = calloc(MAX_VALUES, 1);
    if (once == NULL)
        return 2;
    Instance instances[INSTANCES];
    memset(instances, 0, sizeof instances);
    int samples = 0, duplicates = 0, bad = 0, disposed = 0, largest = -1, alive = 0;
    while (!TypedPeer_stopRequested()) {
        void *buf[16] = {0};
        dds_sample_info_t infos[16];
        const int n = dds_take(rd, buf, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            const lifecycle_Tagged *s = buf[i];
            const int k = (int)s->id - 1;
            char tag[12];
            snprintf(tag, sizeof tag, "tag-%d", (int)s->id);
            if (k < 0 || k >= INSTANCES || strcmp(s->tag, tag) != 0) {
                ++bad;
                continue;
            }
            Instance *instance = &instances[k];
            const char state = infos[i].instance_state == DDS_IST_ALIVE                ? 'A'
                               : infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED ? 'D'
                                                                                       : 'U';
            const size_t before = strlen(instance->states);
            const char last = before > 0 ? instance->states[before - 1] : 0;
            addState(instance, state);
            disposed += state == 'D' && last != 'D';
            if (state == 'U' && last == 'A')
                printf("gone %d\n", k + 1);
            if (state == 'A' && last == 'U')
                printf("back %d\n", k + 1);
            if (infos[i].valid_data) {
                lifecycle_Tagged expected;
                fill(&expected, s->value);
                if (s->value < 0 || s->value >= MAX_VALUES || expected.id != s->id ||
                    strcmp(expected.text, s->text) != 0) {
                    ++bad;
                    continue;
                }
                ++samples;
                duplicates += once[s->value];
                once[s->value] = 1;
                largest = s->value > largest ? s->value : largest;
                if (!instance->seen && ++alive == INSTANCES)
                    printf("alive\n");
                instance->seen = 1;
            }
            fflush(stdout);
        }
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    int missing = 0;
    for (int v = 0; v <= largest; ++v)
        missing += !once[v];
    free(once);
    printf("samples=%d duplicates=%d bad=%d disposed=%d missing=%d states=", samples, duplicates,
           bad, disposed, missing);
    for (int k = 0; k < INSTANCES; ++k)
        printf("%s%s", k > 0 ? "," : "", instances[k].states);
    printf("\n");
    fflush(stdout);
    return 0;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 3, 0}, {"sub", 2, 0}};
    const char *const usage = "RestartPeer pub <domain> <topic> <pause-us> | "
                              "RestartPeer sub <domain> <topic>";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    int pauseUs = 0;
    if (mode < 0 || (mode == 0 && !TypedPeer_number(argv[4], &pauseUs))) {
        return TYPED_PEER_USAGE_STATUS;
    }
    TypedPeer_stopOnSignals();
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &lifecycle_Tagged_desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    const int rc = mode == 0 ? publish(pp, tp, pauseUs) : subscribe(pp, tp);
    dds_delete(pp);
    return rc;
}
