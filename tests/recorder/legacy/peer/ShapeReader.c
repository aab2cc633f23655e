/* A plain typed DDS program (types from idlc) that reads what a replay of a generated older
 * recording publishes.
 *   ShapeReader <domain> <count>: reads "Shape" (reliable, keep-all, transient-local) until
 *     <count> samples arrived, printing "sample <id> <color> <x>" for each in arrival order;
 *     exit status 0 when they all came within the deadline. */
#include <stdio.h>
#include <stdlib.h>

#include "LegacyShape.h"
#include "TypedPeer.h"

static int readShapes(dds_entity_t pp, dds_entity_t tp, int count) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    printf("reading\n");
    fflush(stdout);
    int got = 0;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (got < count && dds_time() < end) {
        void *samples[16] = {0};
        dds_sample_info_t infos[16];
        int n = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            const Shape *s = samples[i];
            if (infos[i].valid_data) {
                printf("sample %d %s %g\n", (int)s->id, s->color, s->x);
                ++got;
            }
        }
        if (n > 0)
            dds_return_loan(rd, samples, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    fflush(stdout);
    return got == count ? 0 : 3;
}

int main(int argc, char **argv) {
    int count = 0;
    if (!TypedPeer_usable(argc == 3 && TypedPeer_number(argv[2], &count),
                          "ShapeReader <domain> <count>"))
        return TYPED_PEER_USAGE_STATUS;
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[1], &Shape_desc, "Shape", &tp);
    if (pp < 0)
        return 2;
    int rc = readShapes(pp, tp, count);
    dds_delete(pp);
    return rc;
}
