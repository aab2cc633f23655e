/* A typed Cyclone program (types from idlc) whose data outlives it, and its late joiner, with the
 * arguments (but the store) and output of DurableFastPeer (Fast DDS):
 *   DurablePeer pub <domain> reading|block|profile transient|persistent <first> <rounds> <end>
 *       [stay]
 *   DurablePeer sub <domain> reading|block|profile transient|persistent <expected>
 * A late joiner may also be transient-local, as many a reader of such data is. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DurableTypes.h"
#include "DurableValues.h"
#include "TypedPeer.h"

/* Order matters: main casts the index of the matching word in its `kinds` table to this type, so
   "block", at index 1, must be BLOCK. */
typedef enum Kind { READING, BLOCK, PROFILE } Kind;

/* One buffer for whichever type the topic has. A union's members all start at its own address, so
   publish can hand &s to the writer for any kind, as long as the kind fits the descriptor main
   opened the topic with. */
typedef union Sample {
    durable_Reading reading;
    durable_Block block;
    durable_Profile profile;
} Sample;

/* Strings and sequences of s point into *e, which outlives the write. */
static void fill(Kind kind, Sample *s, DurableValues *e, int v, char *tags[2]) {
    /* Clears what an earlier fill left, among it old pointers and the sequences' release flags, so
       that nothing marks the borrowed buffers as owned by the sample. */
    memset(s, 0, sizeof *s);
    if (kind == READING) {
        durable_Reading *a = &s->reading;
        a->sensor = e->sensor;
        a->channel = e->channel;
        a->samples._length = a->samples._maximum = (uint32_t)e->sampleCount;
        a->samples._buffer = e->samples;
        /* The discriminator says which union member is written: 1 count, 2 label, anything else
           ratio. samePick must follow the same mapping. */
        a->pick._d = (int16_t)e->pickKind;
        if (e->pickKind == 1)
            a->pick._u.count = e->count;
        else if (e->pickKind == 2)
            a->pick._u.label = e->label;
        else
            a->pick._u.ratio = e->ratio;
        snprintf(a->unit, sizeof a->unit, "%s", e->unit);
        a->value = v;
    } else if (kind == BLOCK) {
        durable_Block *b = &s->block;
        b->high = e->high;
        b->low = e->low;
        b->payload._length = b->payload._maximum = (uint32_t)e->payloadCount;
        b->payload._buffer = e->payload;
        b->value = v;
    } else {
        durable_Profile *c = &s->profile;
        snprintf(c->user, sizeof c->user, "%s", e->user);
        c->value = v;
        /* An optional member: NULL means absent, which exactly tells apart from a nickname that is
           present but empty. */
        c->nickname = e->hasNickname ? e->nickname : NULL;
        /* The sequence needs an array of char pointers that is still there when the sample is
           written, so the caller provides it; its two slots mean that tagCount must not exceed 2. */
        for (int i = 0; i < e->tagCount; ++i)
            tags[i] = e->tags[i];
        c->tags._length = c->tags._maximum = (uint32_t)e->tagCount;
        c->tags._buffer = tags;
    }
}

/* Writes rounds first..first+rounds-1 of every instance once the service's reader has matched;
 * with `end` "dispose" then disposes instance 0 and unregisters instance 1. */
static int publish(dds_entity_t pp, dds_entity_t tp, Kind kind, dds_durability_kind_t durability,
                   int first, int rounds, const char *end) {
    /* Each failure below returns a number of its own, 2 to 7, which main passes on as the exit
       status and so tells which step failed. */
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, durability);
    dds_entity_t wr = dds_create_writer(pp, tp, q, NULL);
    dds_delete_qos(q);
    if (wr < 0)
        return 2;
    if (!TypedPeer_awaitReaders(wr, 1))
        return 3;
    printf("matched\n");
    /* Output to a pipe is buffered in blocks; without the flush, a process waiting for this line
       would not see it before the exit. */
    fflush(stdout);
    Sample s;
    char *tags[2];
    for (int r = first; r < first + rounds; ++r)
        for (int k = 0; k < DURABLE_INSTANCES; ++k) {
            /* A fresh e for each sample, since s borrows its strings and buffers; it has to live
               until dds_write returns. */
            DurableValues e = durableValues(k, DURABLE_VALUE(k, r));
            fill(kind, &s, &e, DURABLE_VALUE(k, r), tags);
            if (dds_write(wr, &s) < 0)
                return 4;
        }
    if (strcmp(end, "dispose") == 0) {
        /* Disposing and unregistering go by the key alone, so value 0 serves for both instances. */
        DurableValues e = durableValues(0, 0);
        fill(kind, &s, &e, 0, tags);
        if (dds_dispose(wr, &s) < 0)
            return 5;
        e = durableValues(1, 0);
        fill(kind, &s, &e, 0, tags);
        if (dds_unregister_instance(wr, &s) < 0)
            return 6;
    }
    /* Waits up to 30 seconds for the matched reliable readers to confirm all of it, because main
       deletes the writer soon after. */
    if (dds_wait_for_acks(wr, DDS_SECS(30)) < 0)
        return 7;
    printf("acknowledged\n");
    fflush(stdout);
    return 0;
}

/* The instance whose key the sample (or, without data, its key fields) carries, or -1. */
static int instanceOf(Kind kind, const void *s) {
    /* Compares key members only, as a sample without data carries nothing else. Value 0 will do
       for the comparison because the key depends on k and not on the value. The three pointers are
       one address; only the one that fits `kind` is read. */
    for (int k = 0; k < DURABLE_INSTANCES; ++k) {
        const DurableValues e = durableValues(k, 0);
        const durable_Reading *a = s;
        const durable_Block *b = s;
        const durable_Profile *c = s;
        if (kind == READING ? strcmp(a->sensor, e.sensor) == 0 && a->channel == e.channel
            : kind == BLOCK ? b->high == e.high && b->low == e.low
                            : strcmp(c->user, e.user) == 0)
            return k;
    }
    return -1;
}

static int samePick(const durable_Choice *pick, const DurableValues *e) {
    /* Must come first: with another discriminator the union holds another member, and a number
       could be read as the label's pointer. */
    if (pick->_d != e->pickKind)
        return 0;
    return e->pickKind == 1   ? pick->_u.count == e->count
           : e->pickKind == 2 ? strcmp(pick->_u.label, e->label) == 0
                              : pick->_u.ratio == e->ratio;
}

/* 1 when every member of the sample of instance k is what value v gives. */
static int exactly(Kind kind, const void *s, int k, int v) {
    /* Leaves out the key members, which instanceOf has already compared; k must therefore be its
       result for this same sample. */
    const DurableValues e = durableValues(k, v);
    if (kind == READING) {
        const durable_Reading *a = s;
        /* The length is compared before the elements, so the loop never runs past the expected
           ones. */
        int same = a->value == v && (int)a->samples._length == e.sampleCount &&
                   samePick(&a->pick, &e) && strcmp(a->unit, e.unit) == 0;
        for (uint32_t i = 0; same && i < a->samples._length; ++i)
            same = a->samples._buffer[i] == e.samples[i];
        return same;
    }
    if (kind == BLOCK) {
        const durable_Block *b = s;
        /* An empty sequence may have a null buffer, which memcmp must not be given even for zero
           bytes. */
        return b->value == v && (int)b->payload._length == e.payloadCount &&
               (e.payloadCount == 0 ||
                memcmp(b->payload._buffer, e.payload, (size_t)e.payloadCount) == 0);
    }
    const durable_Profile *c = s;
    int same = c->value == v && (c->nickname != NULL) == (e.hasNickname != 0) &&
               (c->nickname == NULL || strcmp(c->nickname, e.nickname) == 0) &&
               (int)c->tags._length == e.tagCount;
    for (uint32_t i = 0; same && i < c->tags._length; ++i)
        same = strcmp(c->tags._buffer[i], e.tags[i]) == 0;
    return same;
}

static int32_t valueOf(Kind kind, const void *s) {
    return kind == READING ? ((const durable_Reading *)s)->value
           : kind == BLOCK ? ((const durable_Block *)s)->value
                           : ((const durable_Profile *)s)->value;
}

static int subscribe(dds_entity_t pp, dds_entity_t tp, Kind kind, dds_durability_kind_t durability,
                     uint32_t expected) {
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_durability(q, durability);
    /* One deadline for both matching and counting: time spent waiting for a writer is no longer
       there for the samples. */
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    /* Counted by reading (which marks samples read), taken at once when it has settled. */
    uint32_t count = 0;
    dds_time_t quietSince = dds_time();
    /* Reaching `expected` is not enough, as surplus samples must show too. If the last expected
       one comes at 1.0 s and another at 2.5 s, the quiet time starts again and the loop ends at
       about 4.5 s. */
    while (dds_time() < end && (count < expected || dds_time() - quietSince < DDS_SECS(2))) {
        void *buf[16] = {0};
        dds_sample_info_t infos[16];
        /* The mask returns only samples not read before, so each counts once, and reading leaves
           them in the reader for the take below. */
        const int n = dds_read_mask(rd, buf, infos, 16, 16, DDS_NOT_READ_SAMPLE_STATE);
        if (n > 0) {
            count += (uint32_t)n;
            quietSince = dds_time();
            dds_return_loan(rd, buf, n);
        } else {
            dds_sleepfor(DDS_MSECS(20));
        }
    }
    uint32_t taken = 0, bad = 0;
    for (;;) {
        void *buf[1] = {0};
        dds_sample_info_t info;
        /* Null in buf asks for a loan, given back at the end of each round. No sample left, or an
           error, ends the loop. */
        if (dds_take(rd, buf, &info, 1, 1) != 1)
            break;
        ++taken;
        const int k = instanceOf(kind, buf[0]);
        /* The state is the instance's at the time of the take, not of the write: samples written
           before a dispose also show 'D'. */
        const char state = info.instance_state == DDS_IST_ALIVE                ? 'A'
                           : info.instance_state == DDS_IST_NOT_ALIVE_DISPOSED ? 'D'
                                                                               : 'U';
        /* Means something only with valid data; the first branch below prints no round. */
        const int v = valueOf(kind, buf[0]);
        /* A sample without data but with an unknown key falls through to "bad". Otherwise v must
           lead back to k: 37 gives instance 37 % 16 = 5 and round 37 / 16 = 2, printed as "5:2:A"
           while alive. */
        if (k >= 0 && !info.valid_data) {
            printf("%d:-:%c\n", k, state);
        } else if (k < 0 || v < 0 || v % 16 != k || !exactly(kind, buf[0], k, v)) {
            printf("bad\n");
            ++bad;
        } else {
            printf("%d:%d:%c\n", k, v / 16, state);
        }
        dds_return_loan(rd, buf, 1);
    }
    printf("taken=%u bad=%u\n", taken, bad);
    fflush(stdout);
    /* Samples without data count in `taken`, so `expected` has to include them. */
    return taken == expected && bad == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    /* The numbers count the arguments after the mode; the 7 of "pub" includes the optional "stay",
       hence argc == 9 below. */
    static const TypedPeerMode modes[] = {{"pub", 7, 1}, {"sub", 4, 0}};
    static const char *const kinds[] = {"reading", "block", "profile"};
    static const char *const durabilities[] = {"transient", "persistent", "transient-local"};
    /* Parallel to `durabilities`: one index picks the word and its kind, so both must keep the
       same order. */
    static const dds_durability_kind_t durabilityKinds[] = {
        DDS_DURABILITY_TRANSIENT, DDS_DURABILITY_PERSISTENT, DDS_DURABILITY_TRANSIENT_LOCAL};
    const char *const usage = "DurablePeer pub|sub <domain> reading|block|profile "
                              "transient|persistent|transient-local <first> <rounds> <end> [stay] "
                              "| <expected>";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    const int pub = mode == 0;
    /* With "stay" a publisher stays (its writer alive) until SIGINT or SIGTERM. */
    const int stay = argc == 9;
    const int kind = TypedPeer_choice(argv[3], kinds, 3);
    const int durability = TypedPeer_choice(argv[4], durabilities, 3);
    int first = 0, rounds = 0, expected = 0;
    /* A negative `expected` is refused because it is cast to unsigned later: -1 would become
       4294967295, and the subscriber would wait out its deadline. */
    if (kind < 0 || durability < 0 || (stay && strcmp(argv[8], "stay") != 0) ||
        !(pub ? TypedPeer_number(argv[5], &first) && TypedPeer_number(argv[6], &rounds)
              : TypedPeer_number(argv[5], &expected) && expected >= 0)) {
        return TypedPeer_usage(usage);
    }
    const dds_topic_descriptor_t *desc = kind == READING ? &durable_Reading_desc
                                         : kind == BLOCK ? &durable_Block_desc
                                                         : &durable_Profile_desc;
    char topic[64];
    /* The same name as DurableFastPeer builds, so that the two programs meet on one topic. argv[3]
       is one of three short words by now and fits. */
    snprintf(topic, sizeof topic, "Durable_%s", argv[3]);
    if (stay)
        TypedPeer_stopOnSignals();
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], desc, topic, &tp);
    if (pp < 0)
        return 2;
    const int rc =
        pub ? publish(pp, tp, (Kind)kind, durabilityKinds[durability], first, rounds, argv[7])
            : subscribe(pp, tp, (Kind)kind, durabilityKinds[durability], (uint32_t)expected);
    /* Has to come before the delete, which takes the writer with the participant. A failed
       publisher does not stay but exits with its status. */
    if (stay && rc == 0)
        TypedPeer_awaitStop();
    dds_delete(pp);
    return rc;
}
