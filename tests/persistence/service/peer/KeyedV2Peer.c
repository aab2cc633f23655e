/* A typed Cyclone program whose type has the name of PersistPeer's persist::Keyed but other
 * members ({@key long id; double weight;}), with PERSISTENT endpoints.
 *   KeyedV2Peer pub <domain> <topic> <n>: once a reader matches, writes id=1..n (weight id/4),
 *     waits for the acknowledgments and exits.
 *   KeyedV2Peer sub <domain> <topic> <n>: a late joiner; exits 0 once ids 1..n arrived with their
 *     weights (within 60 s). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KeyedV2.h"
#include "TypedPeer.h"

static dds_qos_t *persistentQos(void) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_PERSISTENT);
    return q;
}

static int publish(dds_entity_t pp, dds_entity_t tp, int n) {
    dds_qos_t *q = persistentQos();
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!TypedPeer_awaitReaders(wr, 1))
        return 3;
    for (int id = 1; id <= n; ++id) {
        persist_Keyed s = {id, id / 4.0};
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, int n) {
    dds_qos_t *q = persistentQos();
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    int valid = 0, bad = 0;
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (valid < n && dds_time() < end) {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        int got = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < got; ++i) {
            const persist_Keyed *s = samples[i];
            if (!infos[i].valid_data)
                continue;
            printf("valid %d %g\n", s->id, s->weight);
            if (s->id < 1 || s->id > n || s->weight != s->id / 4.0)
                ++bad;
            else
                ++valid;
        }
        if (got > 0)
            dds_return_loan(rd, samples, got);
        else
            dds_sleepfor(DDS_MSECS(10));
    }
    fflush(stdout);
    return valid == n && bad == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 3, 0}, {"sub", 3, 0}};
    const int mode =
        TypedPeer_mode(argc, argv, modes, 2, "KeyedV2Peer pub|sub <domain> <topic> <n>");
    int n = 0;
    if (mode < 0 || !TypedPeer_number(argv[4], &n))
        return TYPED_PEER_USAGE_STATUS;
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &persist_Keyed_desc, argv[3], &tp);
    if (pp < 0)
        return 8;
    const int rc = mode == 0 ? publish(pp, tp, n) : subscribe(pp, tp, n);
    dds_delete(pp);
    return rc;
}
