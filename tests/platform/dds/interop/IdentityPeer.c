/* A plain typed Cyclone DDS program whose writer announces identity records, run by the identity
 * record tests as a separate process.
 *   IdentityPeer silent <domain> <topic> <n>: when a reader matches, writes interop::Counted
 *     id=1..n (value 10*id) and sends no record; prints "written" and stays until the reader goes.
 *   IdentityPeer late <domain> <topic> <n>: the same, each sample followed 50 ms later by its
 *     record, which names the original writer 11..11 (16 octets 0x11) and sequence number
 *     1000+id.
 *   IdentityPeer forged <domain> <topic> <n>: as late, but the records come from a writer of
 *     another participant than the sample writer's.
 *   IdentityPeer behind <domain> <topic> <n>: as late, but all records come 3 s after the last
 *     sample (as a late joiner's records may lag behind its samples on a loaded machine).
 *   IdentityPeer ahead <domain> <topic> <n>: a plain writer and, in the same participant, a
 *     writer that announces records; when a reader matched both, the first writes id=1 value 10
 *     and, once the reader has it, the second writes copies under the first one's identity: the
 *     copy of its sample n (id=1, value 10*n) and of a sample n+1 it never writes (id=2, value
 *     2); once the reader has them, the first writes id=1 with values 20 .. 10*n (sequence
 *     numbers 2..n). Prints "written" and stays until the reader goes.
 *   IdentityPeer orphaned <domain> <topic> <n>: as ahead, but with the copy of sample n alone,
 *     and a third writer that announces records writes id=3 value 3 (recorded as a copy of
 *     11..11's sample 1) and value 4 (no record); once the reader acknowledged them all, the
 *     writer of the records is deleted, and the first writer's samples 2..n wait for SIGUSR1.
 *   IdentityPeer vanished <domain> <topic> <n>: as orphaned, but the writer of the copies is
 *     deleted too, after the writer of the records (as when the copier's process ends).
 *   IdentityPeer records <domain> <topic> <last>: a late-joining reader of the records of the
 *     topic's writers; prints "matched" once a writer of records matched, then "record <sequence
 *     number> <flags> <original sequence number>" per record, and exits 0 once it has the record
 *     of sequence number `last` and all that came before it (1 when that did not come within the
 *     deadline). */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Identity.h"
#include "TypedPeer.h"

#include <dds/ddsi/ddsi_xqos.h>

/* The identity record flag: written under another writer's identity. */
#define UNDER_OTHER 1u

/* The records of a topic's writers go in the partition named after the topic. */
static dds_entity_t recordWriter(dds_entity_t pp, const char *topic) {
    dds_entity_t tp =
        dds_create_topic(pp, &qel_SampleIdentity_desc, "QEL_SampleIdentity", NULL, NULL);
    if (tp < 0)
        return tp;
    dds_qos_t *q = dds_create_qos();
    dds_qset_partition1(q, topic);
    dds_entity_t pub = dds_create_publisher(pp, q, NULL);
    dds_delete_qos(q);
    if (pub < 0)
        return pub;
    q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_entity_t wr = dds_create_writer(pub, tp, q, NULL);
    dds_delete_qos(q);
    return wr;
}

/* The record of the sample `id`, the writer's sequence number `seq`, written under the identity
 * `original`, `originalSeq`. */
static int writeRecordUnder(dds_entity_t records, const dds_guid_t *writer, int32_t id, int64_t seq,
                            const dds_guid_t *original, int64_t originalSeq) {
    qel_SampleIdentity r;
    memset(&r, 0, sizeof(r));
    /* The key hash of interop::Counted: the key big-endian, zero-padded. */
    unsigned char kh[16] = {0};
    kh[0] = (unsigned char)(id >> 24);
    kh[1] = (unsigned char)(id >> 16);
    kh[2] = (unsigned char)(id >> 8);
    kh[3] = (unsigned char)id;
    memcpy(&r.instance_high, kh, 8);
    memcpy(&r.instance_low, kh + 8, 8);
    memcpy(r.writer_guid, writer->v, 16);
    r.sn_high = (int32_t)(seq >> 32);
    r.sn_low = (uint32_t)seq;
    r.flags = UNDER_OTHER;
    memcpy(r.original_guid, original->v, 16);
    r.original_sn_high = (int32_t)(originalSeq >> 32);
    r.original_sn_low = (uint32_t)originalSeq;
    return dds_write(records, &r) < 0 ? 4 : 0;
}

/* The record of the sample `id`, the writer's sequence number `seq`: under the original writer
 * 11..11, its sequence number 1000+id. */
static int writeRecord(dds_entity_t records, const dds_guid_t *writer, int32_t id, int64_t seq) {
    dds_guid_t original;
    memset(original.v, 0x11, 16);
    return writeRecordUnder(records, writer, id, seq, &original, 1000 + id);
}

/* A writer that announces identity records. */
static dds_entity_t recordedWriter(dds_entity_t pp, dds_entity_t tp) {
    dds_qos_t *q = TypedPeer_endpointQos();
    ddsi_xqos_add_property_if_unset(q, true, "dds.data_writer.identity_records", "1");
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    return wr;
}

static volatile sig_atomic_t resumed = 0;

static void resume(int signalNumber) {
    (void)signalNumber;
    resumed = 1;
}

/* Writes the record, then the sample (as a writer of ours sends them): `s`, the sequence number
 * `seq` of `wr`, a copy of the sample `originalSeq` of `original`. */
static int writeCopy(dds_entity_t records, dds_entity_t wr, const interop_Counted *s, int64_t seq,
                     const dds_guid_t *original, int64_t originalSeq) {
    dds_guid_t guid;
    if (dds_get_guid(wr, &guid) < 0)
        return 2;
    int rc = writeRecordUnder(records, &guid, s->id, seq, original, originalSeq);
    return rc != 0 ? rc : dds_write(wr, s) < 0 ? 4 : 0;
}

/* ahead, or orphaned (`orphan` 1) or vanished (2). */
static int ahead(dds_entity_t pp, dds_entity_t tp, const char *topic, int n, int orphan) {
    dds_qos_t *q = TypedPeer_endpointQos();
    const dds_entity_t original = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    const dds_entity_t copies = recordedWriter(pp, tp);
    const dds_entity_t third = orphan ? recordedWriter(pp, tp) : 0;
    const dds_entity_t records = recordWriter(pp, topic);
    if (original < 0 || copies < 0 || third < 0 || records < 0)
        return 2;
    if (!TypedPeer_awaitReaders(original, 1) || !TypedPeer_awaitReaders(copies, 1) ||
        (orphan && !TypedPeer_awaitReaders(third, 1)) || !TypedPeer_awaitReaders(records, 1))
        return 3;
    dds_guid_t originalGuid, elsewhere;
    if (dds_get_guid(original, &originalGuid) < 0)
        return 2;
    memset(elsewhere.v, 0x11, 16);
    const interop_Counted first = {1, 10};
    if (dds_write(original, &first) < 0)
        return 4;
    if (dds_wait_for_acks(original, TYPED_PEER_DEADLINE) < 0)
        return 3;
    const interop_Counted copied[2] = {{1, 10 * n}, {2, 2}};
    for (int i = 0; i < (orphan ? 1 : 2); ++i) {
        int rc = writeCopy(records, copies, &copied[i], i + 1, &originalGuid, n + i);
        if (rc != 0)
            return rc;
    }
    if (orphan) {
        const interop_Counted recorded = {3, 3}, unrecorded = {3, 4};
        int rc = writeCopy(records, third, &recorded, 1, &elsewhere, 1);
        if (rc != 0 || dds_write(third, &unrecorded) < 0)
            return rc != 0 ? rc : 4;
    }
    if (dds_wait_for_acks(records, TYPED_PEER_DEADLINE) < 0 ||
        dds_wait_for_acks(copies, TYPED_PEER_DEADLINE) < 0 ||
        (orphan && dds_wait_for_acks(third, TYPED_PEER_DEADLINE) < 0))
        return 3;
    if (orphan) {
        if (dds_delete(records) < 0 || (orphan == 2 && dds_delete(copies) < 0))
            return 2;
        while (!resumed)
            dds_sleepfor(DDS_MSECS(10));
    }
    for (int32_t v = 2; v <= n; ++v) {
        interop_Counted s = {1, 10 * v};
        if (dds_write(original, &s) < 0)
            return 4;
    }
    printf("written\n");
    fflush(stdout);
    return TypedPeer_finish(original);
}

/* late: 1 records after their samples, 2 from another participant, 3 after all samples. */
static int publish(dds_entity_t pp, dds_entity_t tp, const char *topic, int n, int late) {
    dds_domainid_t domain = 0;
    dds_get_domainid(pp, &domain);
    dds_entity_t other = late == 2 ? dds_create_participant(domain, NULL, NULL) : pp;
    dds_entity_t records = late && other > 0 ? recordWriter(other, topic) : 0;
    if (records < 0)
        return 2;
    dds_entity_t wr = recordedWriter(pp, tp);
    if (wr < 0)
        return 2;
    if (!TypedPeer_awaitReaders(wr, 1) || (late && !TypedPeer_awaitReaders(records, 1)))
        return 3;
    dds_guid_t guid;
    if (dds_get_guid(wr, &guid) < 0)
        return 2;
    for (int32_t id = 1; id <= n; ++id) {
        interop_Counted s = {id, 10 * id};
        if (dds_write(wr, &s) < 0)
            return 4;
        if (late == 1 || late == 2) {
            dds_write_flush(wr);
            dds_sleepfor(DDS_MSECS(50));
            /* A Cyclone writer's first sample has sequence number 1. */
            int rc = writeRecord(records, &guid, id, id);
            if (rc != 0)
                return rc;
        }
    }
    if (late == 3) {
        dds_write_flush(wr);
        dds_sleepfor(DDS_SECS(3));
        for (int32_t id = 1; id <= n; ++id) {
            int rc = writeRecord(records, &guid, id, id);
            if (rc != 0)
                return rc;
        }
    }
    printf("written\n");
    fflush(stdout);
    return TypedPeer_finish(wr);
}

/* The records of the topic's writers until that of sequence number `last`, and those that came
 * before it (which a reader takes instance by instance, not in the order they came). */
static int readRecords(dds_entity_t pp, const char *topic, int last) {
    dds_entity_t tp =
        dds_create_topic(pp, &qel_SampleIdentity_desc, "QEL_SampleIdentity", NULL, NULL);
    dds_qos_t *q = dds_create_qos();
    dds_qset_partition1(q, topic);
    dds_entity_t sub = tp < 0 ? tp : dds_create_subscriber(pp, q, NULL);
    dds_delete_qos(q);
    q = TypedPeer_endpointQos();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(sub, tp, q, end, &status);
    if (status != 0)
        return status;
    int done = 0;
    do {
        void *samples[16] = {NULL};
        dds_sample_info_t infos[16];
        const int32_t n = dds_take(rd, samples, infos, 16, 16);
        for (int32_t i = 0; i < n; ++i) {
            const qel_SampleIdentity *r = samples[i];
            if (!infos[i].valid_data)
                continue;
            const int64_t seq = ((int64_t)r->sn_high << 32) | r->sn_low;
            printf("record %lld %u %lld\n", (long long)seq, r->flags,
                   (long long)(((int64_t)r->original_sn_high << 32) | r->original_sn_low));
            done = done || seq == last;
        }
        if (n > 0)
            dds_return_loan(rd, samples, n);
        fflush(stdout);
        /* Records come in order: those before the last are all there once it is. */
        if (done && n <= 0)
            return 0;
        if (n <= 0)
            dds_sleepfor(DDS_MSECS(10));
    } while (dds_time() < end);
    return 1;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"silent", 3, 0},   {"late", 3, 0},    {"forged", 3, 0},
                                          {"behind", 3, 0},   {"records", 3, 0}, {"ahead", 3, 0},
                                          {"orphaned", 3, 0}, {"vanished", 3, 0}};
    const int late =
        TypedPeer_mode(argc, argv, modes, 8,
                       "IdentityPeer silent|late|forged|behind|records|ahead|orphaned|vanished "
                       "<domain> <topic> <n>");
    int n = 0;
    if (late < 0 || !TypedPeer_number(argv[4], &n))
        return TYPED_PEER_USAGE_STATUS;
    if (late == 4) {
        dds_entity_t pp = TypedPeer_participant(argv[2]);
        if (pp < 0)
            return 2;
        int rc = readRecords(pp, argv[3], n);
        dds_delete(pp);
        return rc;
    }
    if (late >= 6)
        signal(SIGUSR1, resume);
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], &interop_Counted_desc, argv[3], &tp);
    if (pp < 0)
        return 2;
    int rc = late >= 5 ? ahead(pp, tp, argv[3], n, late - 5) : publish(pp, tp, argv[3], n, late);
    dds_delete(pp);
    return rc;
}
