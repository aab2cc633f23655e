/* A plain typed DDS program (types from idlc) that the recording tests run as a separate process,
 * so that the recording learns its types from discovery alone.
 *   RecordPeer pub <domain> [readers]: once a reader matches its writer of "Keyed" and that many
 *     readers (1 by default) its writer of "Unkeyed",
 *     writes Keyed id=1..3 (name "k<id>", value 10*id) and 50 ms later disposes id 2, then
 *     Unkeyed seq=0..4 (text "u<seq>") 100 ms apart; prints "written", waits for the
 *     acknowledgments and for the readers to go (at most 60 s); exit status 0 when all went well.
 *   RecordPeer lifecycle <domain>: once a reader matches its writer of "Keyed", writes id=1..3 as
 *     above, disposes id 2 and unregisters id 3 (its writer does not dispose what it unregisters),
 *     then prints "written" and finishes as above. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "RecordTypes.h"
#include "TypedPeer.h"

/* A writer once `readers` readers have matched it; *status as TypedPeer_matchedWriter's. */
static dds_entity_t matchedWriter(dds_entity_t pp, dds_entity_t tp, int readers, int *status) {
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, status);
    dds_publication_matched_status_t st;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    while (*status == 0 && dds_get_publication_matched_status(wr, &st) == 0 &&
           st.current_count < (uint32_t)readers) {
        if (dds_time() > end)
            *status = 3;
        dds_sleepfor(DDS_MSECS(10));
    }
    return wr;
}

/* Keyed id=1..3, then a dispose of id 2; 0, or the exit status of the failure. */
static int writeKeyed(dds_entity_t keyed) {
    rec_Keyed k;
    for (int id = 1; id <= 3; ++id) {
        k.id = id;
        snprintf(k.name, sizeof(k.name), "k%d", id);
        k.value = 10 * id;
        if (dds_write(keyed, &k) < 0)
            return 4;
    }
    /* Apart in time, so that a replay can start after the samples and before the dispose. */
    dds_sleepfor(DDS_MSECS(50));
    k.id = 2;
    return dds_dispose(keyed, &k) < 0 ? 5 : 0;
}

static int publish(dds_entity_t pp, dds_entity_t keyedTopic, dds_entity_t unkeyedTopic,
                   int readers) {
    int status;
    dds_entity_t keyed = matchedWriter(pp, keyedTopic, 1, &status);
    if (status != 0)
        return status;
    dds_entity_t unkeyed = matchedWriter(pp, unkeyedTopic, readers, &status);
    if (status != 0)
        return status;
    status = writeKeyed(keyed);
    if (status != 0)
        return status;
    rec_Unkeyed u;
    for (int seq = 0; seq < 5; ++seq) {
        if (seq > 0)
            dds_sleepfor(DDS_MSECS(100));
        u.seq = seq;
        snprintf(u.text, sizeof(u.text), "u%d", seq);
        if (dds_write(unkeyed, &u) < 0)
            return 4;
    }
    printf("written\n");
    fflush(stdout);
    status = TypedPeer_finish(keyed);
    return status != 0 ? status : TypedPeer_finish(unkeyed);
}

static int lifecycle(dds_entity_t pp, dds_entity_t keyedTopic) {
    int status;
    dds_entity_t keyed = TypedPeer_matchedWriter(pp, keyedTopic, &status);
    if (status != 0)
        return status;
    status = writeKeyed(keyed);
    if (status != 0)
        return status;
    rec_Keyed k = {.id = 3};
    if (dds_unregister_instance(keyed, &k) < 0)
        return 6;
    printf("written\n");
    fflush(stdout);
    return TypedPeer_finish(keyed);
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 2, 1}, {"lifecycle", 1, 0}};
    int readers = 1;
    const int mode = TypedPeer_mode(argc, argv, modes, 2,
                                    "RecordPeer pub <domain> [readers] | lifecycle <domain>");
    if (mode < 0 || (argc == 4 && !TypedPeer_number(argv[3], &readers)))
        return TYPED_PEER_USAGE_STATUS;
    dds_entity_t keyedTopic;
    dds_entity_t pp = TypedPeer_open(argv[2], &rec_Keyed_desc, "Keyed", &keyedTopic);
    if (pp < 0)
        return 2;
    int status;
    if (mode == 0) {
        dds_entity_t unkeyedTopic = dds_create_topic(pp, &rec_Unkeyed_desc, "Unkeyed", NULL, NULL);
        status = unkeyedTopic < 0 ? 2 : publish(pp, keyedTopic, unkeyedTopic, readers);
    } else {
        status = lifecycle(pp, keyedTopic);
    }
    dds_delete(pp);
    return status;
}
