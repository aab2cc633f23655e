/*
 * Publishes n + 1 keyed samples, ids 0 to n, then disposes instance 0 and returns 0 or a number
 * for the step that failed. The writer waits for its readers before the first write, and for their
 * acknowledgements at the end. The transient entry point opens the topic, runs this for one reader
 * and deletes the participant.
 */
#include "KeyedPublisher.h"
#include "TransientKeyedPublisher.h"

#include <stdio.h>

#include "PersistTypes.h"
#include "TypedPeer.h"

dds_qos_t *KeyedPublisher_qos(dds_durability_kind_t kind) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, kind);
    return q;
}

/* Polls every 10 ms and checks at least once; returns 0 when the deadline passes. */
int KeyedPublisher_awaitReaders(dds_entity_t wr, int readers) {
    dds_publication_matched_status_t st;
    dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    do {
        dds_get_publication_matched_status(wr, &st);
        if ((int)st.current_count >= readers)
            return 1;
        dds_sleepfor(DDS_MSECS(10));
    } while (dds_time() < end);
    return 0;
}

int KeyedPublisher_publish(dds_entity_t pp, dds_entity_t tp, int n, int readers, int later,
                           dds_durability_kind_t kind) {
    dds_qos_t *q = KeyedPublisher_qos(kind);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!KeyedPublisher_awaitReaders(wr, readers))
        return 3;
    persist_Keyed s;
    for (int id = 0; id <= n; ++id) {
        s.id = id;
        snprintf(s.name, sizeof(s.name), "s%d", id);
        s.value = 10 * id;
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    if (later > 0) {
        printf("written\n");
        /* Without the flush a piped stdout could hold the line back while this process waits for
           the later readers. */
        fflush(stdout);
        if (!KeyedPublisher_awaitReaders(wr, readers + later))
            return 3;
    }
    s.id = 0;
    if (dds_dispose(wr, &s) < 0)
        return 5;
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

int KeyedPublisher_publishTransient(int domain, const char *topicName, int n) {
    char domainText[16];
    snprintf(domainText, sizeof domainText, "%d", domain);
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(domainText, &persist_Keyed_desc, topicName, &tp);
    if (pp < 0)
        return 8;
    const int rc = KeyedPublisher_publish(pp, tp, n, 1, 0, DDS_DURABILITY_TRANSIENT);
    /* Deleting the participant also deletes the writer made under it. */
    dds_delete(pp);
    return rc;
}
