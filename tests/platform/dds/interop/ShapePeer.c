/* A plain typed Cyclone DDS program (types from idlc) that the interop tests run as a separate
 * process.
 *   ShapePeer pub <domain> <topic>: when a reader matches, writes RED x=1..3 (y=2x) and BLUE
 *     x=10, disposes RED, unregisters BLUE, waits for acknowledgments and for the reader to go.
 *   ShapePeer sub <domain> <topic>: expects GREEN x=1..3 (y=2x), GREEN disposed, YELLOW x=5 and
 *     YELLOW unregistered; prints what it got; exit status 0 when all arrived in order.
 *   ShapePeer stream <domain> <topic>: when a reader matches, writes RED x=1, 2, 3, ... until it
 *     is killed, or stopped (SIGINT, SIGTERM: it then deletes its writer and exits 0), trying a
 *     write again when it times out; "stream-autodispose": its writer disposes what it leaves;
 *     "stream-leased": that too, and its writer's liveliness lapses a second after its last
 *     write (MANUAL_BY_TOPIC).
 *   ShapePeer keyed-final|keyed-appendable|keyed-mutable <domain> <topic>: with the Keyed type of
 *     that extensibility, when a reader matches, writes id=7 name="inst-0" value=1, waits for
 *     acknowledgments and for the reader to go. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Keyed.h"
#include "Shape.h"
#include "TypedPeer.h"

static int publish(dds_entity_t pp, dds_entity_t tp) {
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    interop_Shape s = {"RED", 0, 0};
    for (int i = 1; i <= 3; ++i) {
        s.x = i;
        s.y = 2 * i;
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    interop_Shape b = {"BLUE", 10, 20};
    if (dds_write(wr, &b) < 0)
        return 4;
    interop_Shape rk = {"RED", 0, 0};
    if (dds_dispose(wr, &rk) < 0)
        return 5;
    if (dds_unregister_instance(wr, &b) < 0)
        return 6;
    return TypedPeer_finish(wr);
}

static int stream(dds_entity_t pp, dds_entity_t tp, int autodispose, int leased) {
    int status;
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_writer_data_lifecycle(q, autodispose);
    if (leased)
        dds_qset_liveliness(q, DDS_LIVELINESS_MANUAL_BY_TOPIC, DDS_SECS(1));
    dds_entity_t wr = TypedPeer_matchedWriterWithQos(pp, tp, q, &status);
    if (status != 0)
        return status;
    printf("streaming\n");
    fflush(stdout);
    interop_Shape s = {"RED", 0, 0};
    while (!TypedPeer_stopRequested()) {
        ++s.x;
        while (dds_write(wr, &s) == DDS_RETCODE_TIMEOUT && !TypedPeer_stopRequested()) {
        }
    }
    return 0;
}

/* The three Keyed types have the same C layout. */
static int publishKeyed(dds_entity_t pp, dds_entity_t tp) {
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    interop_KeyedFinal k = {7, "inst-0", 1};
    if (dds_write(wr, &k) < 0)
        return 4;
    return TypedPeer_finish(wr);
}

static int subscribe(dds_entity_t pp, dds_entity_t tp) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_entity_t rd = dds_create_reader(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (rd < 0)
        return 2;
    int greens = 0, greenDisposed = 0, yellows = 0, yellowUnregistered = 0, bad = 0;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (dds_time() < end && !(greenDisposed && yellowUnregistered)) {
        void *samples[16] = {0};
        dds_sample_info_t infos[16];
        int n = dds_take(rd, samples, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            const interop_Shape *s = samples[i];
            int isGreen = strcmp(s->color, "GREEN") == 0;
            int isYellow = strcmp(s->color, "YELLOW") == 0;
            if (infos[i].valid_data) {
                printf("sample %s %d %d\n", s->color, (int)s->x, (int)s->y);
                if (isGreen && s->x == greens + 1 && s->y == 2 * s->x)
                    ++greens;
                else if (isYellow && s->x == 5 && s->y == 10)
                    ++yellows;
                else
                    ++bad;
            }
            if (infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED && isGreen)
                greenDisposed = 1;
            if (infos[i].instance_state == DDS_IST_NOT_ALIVE_NO_WRITERS && isYellow)
                yellowUnregistered = 1;
        }
        if (n > 0)
            dds_return_loan(rd, samples, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    printf("greens=%d disposed=%d yellows=%d unregistered=%d bad=%d\n", greens, greenDisposed,
           yellows, yellowUnregistered, bad);
    fflush(stdout);
    return (greens == 3 && greenDisposed && yellows == 1 && yellowUnregistered && !bad) ? 0 : 1;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {
        {"pub", 2, 0}, {"sub", 2, 0}, {"keyed", 2, 0}, {"stream", 2, 0}};
    static const char *const keyedTypes[] = {"final", "appendable", "mutable"};
    static const dds_topic_descriptor_t *const keyedDescs[] = {
        &interop_KeyedFinal_desc, &interop_KeyedAppendable_desc, &interop_KeyedMutable_desc};
    const char *const usage =
        "ShapePeer pub|sub|stream|stream-autodispose|stream-leased|keyed-final|keyed-appendable|"
        "keyed-mutable "
        "<domain> <topic>";
    const int mode = TypedPeer_mode(argc, argv, modes, 4, usage);
    static const char *const streamEnds[] = {"", "autodispose", "leased"};
    const int keyed = mode == 2 ? TypedPeer_choice(TypedPeer_suffix(argv[1]), keyedTypes, 3) : -1;
    const int streamEnd =
        mode == 3 ? TypedPeer_choice(TypedPeer_suffix(argv[1]), streamEnds, 3) : -1;
    if (mode < 0 || (mode == 2 && keyed < 0) || (mode == 3 && streamEnd < 0)) {
        return mode < 0 ? TYPED_PEER_USAGE_STATUS : TypedPeer_usage(usage);
    }
    if (mode == 3)
        TypedPeer_stopOnSignals();
    const dds_topic_descriptor_t *desc = keyed >= 0 ? keyedDescs[keyed] : &interop_Shape_desc;
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    int rc = mode == 3   ? stream(pp, tp, streamEnd > 0, streamEnd == 2)
             : mode == 2 ? publishKeyed(pp, tp)
             : mode == 0 ? publish(pp, tp)
                         : subscribe(pp, tp);
    dds_delete(pp);
    return rc;
}
