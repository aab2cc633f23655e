/* A typed Cyclone program (types from idlc) the vendor tests run on either side of the host;
 * it writes and expects what FastPeer (Fast DDS) does, with the same arguments and output:
 *   VendorPeer pub|sub <domain> <type> <samples> [durable|short|autodispose]
 * <type>: everything, sixteen, several, appendable, appendablesixteen or evolving
 * (pub, like FastPeer's, writes on SIGUSR1 once matched; a durable sub is transient-local; with
 * "short" the string keys are short ones, see VendorValues.h; with "autodispose" the publisher
 * disposes what it unregisters and what its exit unregisters, and the subscriber expects so).
 * Evolving, which Fast DDS cannot encode, has optional members: count set for even values,
 * note for multiples of three. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TypedPeer.h"
#include "VendorTypes.h"
#include "VendorValues.h"

/* Room for one sample of whichever kind runs. The union's members all start at the same address,
   so publish can hand &s to dds_write for every kind, and fill sets just the member that its Kind
   argument names. */
typedef union Sample {
    vendor_Everything everything;
    vendor_Sixteen sixteen;
    vendor_Several several;
    vendor_Appendable appendable;
    vendor_AppendableSixteen appendableSixteen;
    vendor_Evolving evolving;
} Sample;

/* The order must match the rows of kinds[], because main casts the index of the row it found
   straight to Kind. */
typedef enum Kind { EVERYTHING, SIXTEEN, SEVERAL, APPENDABLE, APPENDABLE_SIXTEEN, EVOLVING } Kind;

/* Indexed by Kind. The name is both the command line argument and the suffix of the topic name, so
   the two sides meet on a topic only if both were given the same one. */
static const struct {
    const char *name;
    const dds_topic_descriptor_t *desc;
} kinds[] = {{"everything", &vendor_Everything_desc},
             {"sixteen", &vendor_Sixteen_desc},
             {"several", &vendor_Several_desc},
             {"appendable", &vendor_Appendable_desc},
             {"appendablesixteen", &vendor_AppendableSixteen_desc},
             {"evolving", &vendor_Evolving_desc}};

/* The discriminator is 1 for number and 2 for word, and sameChoice relies on the same two values.
   A word too long for the member is cut to fit and still terminated. */
static void fillChoice(vendor_Choice *pick, const VendorValues *e) {
    pick->_d = e->pickNumber ? 1 : 2;
    if (e->pickNumber)
        pick->_u.number = e->number;
    else
        snprintf(pick->_u.word, sizeof pick->_u.word, "%s", e->word);
}

/* Compares just the member that the discriminator selects. Differing discriminators end the test
   first, so a number is never read as a string. */
static int sameChoice(const vendor_Choice *a, const vendor_Choice *b) {
    return a->_d == b->_d &&
           (a->_d == 1 ? a->_u.number == b->_u.number : strcmp(a->_u.word, b->_u.word) == 0);
}

/* The lengths are compared first, so the loop stays within both buffers; two empty sequences are
   equal without either buffer being touched. */
static int sameNumbers(const dds_sequence_long *a, const dds_sequence_long *b) {
    if (a->_length != b->_length)
        return 0;
    for (uint32_t i = 0; i < a->_length; ++i)
        if (a->_buffer[i] != b->_buffer[i])
            return 0;
    return 1;
}

/* Fills s from v; strings and sequences point into e, which outlives the write. */
static void fill(Kind kind, Sample *s, VendorValues *e, vendor_Point points[2]) {
    /* Zeroing leaves the sequences' _release flags false, so their buffers count as borrowed from
       e and points, and it leaves optional members absent until they are set. */
    memset(s, 0, sizeof *s);
    if (kind == SIXTEEN) {
        s->sixteen.high = e->high;
        s->sixteen.low = e->low;
        /* The minus applies before the division, so an s32 of -5000 gives 5. valueOf gets the
           number back from this member. */
        s->sixteen.value = -e->s32 / 1000;
        return;
    }
    if (kind == SEVERAL) {
        s->several.id = e->id;
        snprintf(s->several.tag, sizeof s->several.tag, "%s", e->tag);
        s->several.value = -e->s32 / 1000;
        return;
    }
    const int v = -e->s32 / 1000;
    if (kind == APPENDABLE_SIXTEEN) {
        s->appendableSixteen.high = e->high;
        s->appendableSixteen.low = e->low;
        s->appendableSixteen.numbers._length = s->appendableSixteen.numbers._maximum =
            (uint32_t)e->numberCount;
        s->appendableSixteen.numbers._buffer = e->numbers;
        s->appendableSixteen.value = v;
        return;
    }
    /* The points are copied into the caller's array, since the sequences set below keep a pointer
       to it. It has two elements, so pointCount must not exceed 2. */
    for (int i = 0; i < e->pointCount; ++i) {
        points[i].x = e->points[i][0];
        points[i].y = e->points[i][1];
    }
    if (kind == APPENDABLE) {
        vendor_Appendable *a = &s->appendable;
        a->name = e->name;
        fillChoice(&a->pick, e);
        a->numbers._length = a->numbers._maximum = (uint32_t)e->numberCount;
        a->numbers._buffer = e->numbers;
        a->points._length = a->points._maximum = (uint32_t)e->pointCount;
        a->points._buffer = points;
        a->text = e->text;
        a->value = v;
        return;
    }
    if (kind == EVOLVING) {
        vendor_Evolving *a = &s->evolving;
        a->name = e->name;
        /* An optional member is a pointer, and NULL means absent. Value 6 carries both count and
           note, 4 only count, 3 only note and 1 neither. */
        a->count = v % 2 == 0 ? &e->s32 : NULL;
        a->note = v % 3 == 0 ? e->text : NULL;
        fillChoice(&a->pick, e);
        a->numbers._length = a->numbers._maximum = (uint32_t)e->numberCount;
        a->numbers._buffer = e->numbers;
        a->value = v;
        return;
    }
    /* This type is given no separate value member: valueOf works the value out from s32 instead. */
    vendor_Everything *a = &s->everything;
    a->name = e->name;
    a->flag = e->flag != 0;
    a->raw = e->raw;
    a->letter = e->letter;
    a->s16 = e->s16;
    a->u16 = e->u16;
    a->s32 = e->s32;
    a->u32 = e->u32;
    a->s64 = e->s64;
    a->u64 = e->u64;
    a->f32 = e->f32;
    a->f64 = e->f64;
    a->color = (vendor_Color)e->color;
    a->where.x = e->x;
    a->where.y = e->y;
    memcpy(a->triple, e->triple, sizeof a->triple);
    a->numbers._length = a->numbers._maximum = (uint32_t)e->numberCount;
    a->numbers._buffer = e->numbers;
    a->points._length = a->points._maximum = (uint32_t)e->pointCount;
    a->points._buffer = points;
    a->text = e->text;
    fillChoice(&a->pick, e);
}

/* The instance of a received sample (of the kind's type, not aligned for the union), or -1. */
static int instanceOf(Kind kind, const void *s) {
    /* These are views of the same memory, and only the one that fits kind is dereferenced below. */
    const vendor_Everything *a = s;
    const vendor_Sixteen *b = s;
    const vendor_Several *c = s;
    const vendor_Evolving *d = s;
    const vendor_Appendable *f = s;
    const vendor_AppendableSixteen *g = s;
    /* Only key members are compared, so this also works for a sample without valid data, which
       carries nothing but its key. Values 0 to VENDOR_INSTANCES - 1 stand for the instances, as
       value v belongs to instance v % VENDOR_INSTANCES. */
    for (int k = 0; k < VENDOR_INSTANCES; ++k) {
        VendorValues e = vendorValues(k);
        if (kind == EVERYTHING           ? strcmp(a->name, e.name) == 0
            : kind == EVOLVING           ? strcmp(d->name, e.name) == 0
            : kind == APPENDABLE         ? strcmp(f->name, e.name) == 0
            : kind == SIXTEEN            ? b->high == e.high && b->low == e.low
            : kind == APPENDABLE_SIXTEEN ? g->high == e.high && g->low == e.low
                                         : c->id == e.id && strcmp(c->tag, e.tag) == 0)
            return k;
    }
    return -1;
}

/* Every member must match exactly, floating point ones included, with no tolerance. */
static int sameEverything(const vendor_Everything *a, const vendor_Everything *b) {
    int same = strcmp(a->name, b->name) == 0 && a->flag == b->flag && a->raw == b->raw &&
               a->letter == b->letter && a->s16 == b->s16 && a->u16 == b->u16 && a->s32 == b->s32 &&
               a->u32 == b->u32 && a->s64 == b->s64 && a->u64 == b->u64 && a->f32 == b->f32 &&
               a->f64 == b->f64 && a->color == b->color && a->where.x == b->where.x &&
               a->where.y == b->where.y && memcmp(a->triple, b->triple, sizeof a->triple) == 0 &&
               a->numbers._length == b->numbers._length && a->points._length == b->points._length &&
               strcmp(a->text, b->text) == 0 && sameChoice(&a->pick, &b->pick) &&
               sameNumbers(&a->numbers, &b->numbers);
    /* Entered only if all of the above matched, the two points lengths among it, so the index is
       valid in both buffers. It stops at the first difference. */
    for (uint32_t i = 0; same && i < a->points._length; ++i)
        same = a->points._buffer[i].x == b->points._buffer[i].x &&
               a->points._buffer[i].y == b->points._buffer[i].y;
    return same;
}

/* The caller must have checked that both arrays hold n points. */
static int samePoints(const vendor_Point *a, const vendor_Point *b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return 0;
    return 1;
}

/* The points lengths are compared before samePoints runs, which takes a single length for both
   sides. */
static int sameAppendable(const vendor_Appendable *a, const vendor_Appendable *b) {
    return strcmp(a->name, b->name) == 0 && sameChoice(&a->pick, &b->pick) &&
           sameNumbers(&a->numbers, &b->numbers) && a->points._length == b->points._length &&
           samePoints(a->points._buffer, b->points._buffer, a->points._length) &&
           strcmp(a->text, b->text) == 0 && a->value == b->value;
}

static int sameAppendableSixteen(const vendor_AppendableSixteen *a,
                                 const vendor_AppendableSixteen *b) {
    return a->high == b->high && a->low == b->low && sameNumbers(&a->numbers, &b->numbers) &&
           a->value == b->value;
}

/* Optional members: both absent, or both present and equal. */
static int sameEvolving(const vendor_Evolving *a, const vendor_Evolving *b) {
    /* Each NULL comparison comes before the dereference, so once a's pointer is known to be set,
       b's is too. */
    return strcmp(a->name, b->name) == 0 && (a->count == NULL) == (b->count == NULL) &&
           (a->count == NULL || *a->count == *b->count) && (a->note == NULL) == (b->note == NULL) &&
           (a->note == NULL || strcmp(a->note, b->note) == 0) && sameChoice(&a->pick, &b->pick) &&
           sameNumbers(&a->numbers, &b->numbers) && a->value == b->value;
}

/* The value a received sample was written from, or -1 when no value gives exactly it. */
static int valueOf(Kind kind, const void *s, int samples) {
    /* This is only a candidate. For everything the division drops a remainder, so an s32 of -5001
       also gives 5, and the full comparison below then rejects it. */
    const int v = kind == EVERYTHING           ? -((const vendor_Everything *)s)->s32 / 1000
                  : kind == EVOLVING           ? ((const vendor_Evolving *)s)->value
                  : kind == APPENDABLE         ? ((const vendor_Appendable *)s)->value
                  : kind == APPENDABLE_SIXTEEN ? ((const vendor_AppendableSixteen *)s)->value
                  : kind == SIXTEEN            ? ((const vendor_Sixteen *)s)->value
                                               : ((const vendor_Several *)s)->value;
    /* Besides refusing foreign values, this keeps the result a valid index into the once array of
       subscribe. */
    if (v < 0 || v >= samples)
        return -1;
    /* The expected sample is built by the same fill the publisher uses. It points into e and
       points, so both must live until the comparison is done. */
    VendorValues e = vendorValues(v);
    vendor_Point points[2];
    Sample expected;
    fill(kind, &expected, &e, points);
    /* Sixteen and several are filled with only a key and the value. The value is already used to
       get v, so what remains to check is that the key is the one v belongs to. */
    int same = kind == EVERYTHING           ? sameEverything(s, &expected.everything)
               : kind == EVOLVING           ? sameEvolving(s, &expected.evolving)
               : kind == APPENDABLE         ? sameAppendable(s, &expected.appendable)
               : kind == APPENDABLE_SIXTEEN ? sameAppendableSixteen(s, &expected.appendableSixteen)
                                            : instanceOf(kind, s) == v % VENDOR_INSTANCES;
    return same ? v : -1;
}

/* Written by the signal handler and polled by publish; volatile sig_atomic_t is the type C
   provides for that. */
static volatile sig_atomic_t started = 0;

static void start(int signalNumber) {
    (void)signalNumber;
    started = 1;
}

/* Writes all samples, then ends two instances differently so that the subscriber can tell the
   states apart. The result becomes the exit status: 4 for a failed write, 5 for the dispose, 6 for
   the unregister, 7 for missing acknowledgments, or the status of the matching helper. */
static int publish(dds_entity_t pp, dds_entity_t tp, Kind kind, int samples) {
    /* Installed before "matched" is printed: SIGUSR1 ends a process by default, and a test may
       send it as soon as it reads that line. */
    signal(SIGUSR1, start);
    int status;
    dds_qos_t *q = TypedPeer_endpointQos();
    /* Set explicitly in both cases, because the DDS default is to dispose an instance when it is
       unregistered. */
    dds_qset_writer_data_lifecycle(q, vendorAutodispose != 0);
    dds_entity_t wr = TypedPeer_matchedWriterWithQos(pp, tp, q, &status);
    if (status != 0)
        return status;
    printf("matched\n");
    fflush(stdout);
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    /* Writing starts at the signal, or at the deadline if none came. */
    while (!started && dds_time() < end)
        dds_sleepfor(DDS_MSECS(10));
    Sample s;
    vendor_Point points[2];
    for (int v = 0; v < samples; ++v) {
        VendorValues e = vendorValues(v);
        fill(kind, &s, &e, points);
        if (dds_write(wr, &s) < 0)
            return 4;
    }
    /* Dispose and unregister pick the instance by its key, so values 0 and 1 serve to name
       instances 0 and 1. */
    VendorValues e = vendorValues(0);
    fill(kind, &s, &e, points);
    if (dds_dispose(wr, &s) < 0)
        return 5;
    e = vendorValues(1);
    fill(kind, &s, &e, points);
    if (dds_unregister_instance(wr, &s) < 0)
        return 6;
    /* Waiting here matters because main deletes the participant next, and samples not yet
       delivered would go with it. */
    return dds_wait_for_acks(wr, DDS_SECS(30)) < 0 ? 7 : 0;
}

/* Takes samples until vendorComplete is satisfied or time runs out, noting the latest state of
   each instance, and returns the verdict of vendorReport. */
static int subscribe(dds_entity_t pp, dds_entity_t tp, Kind kind, int samples, int durable) {
    dds_qos_t *q = TypedPeer_endpointQos();
    /* Asks for samples written before the reader matched. Only a writer that offers at least this
       durability matches. */
    if (durable)
        dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    /* One deadline covers both matching and receiving, so time spent on the first is lost to the
       second. */
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    const dds_entity_t rd = TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    /* One byte per value, set when the value has arrived, so that a repeat is noticed. */
    char *once = calloc((size_t)samples, 1);
    VendorSeen seen;
    memset(&seen, 0, sizeof seen);
    while (once != NULL && dds_time() < end && !vendorComplete(&seen, samples)) {
        /* NULL entries make dds_take lend its own buffers, so the array is cleared afresh on every
           turn and the loan is returned below. */
        void *buf[16] = {0};
        dds_sample_info_t infos[16];
        int n = dds_take(rd, buf, infos, 16, 16);
        for (int i = 0; i < n; ++i) {
            const void *s = buf[i];
            /* The key is looked up before valid_data is tested, because a dispose or unregister
               may arrive without data and still has to update the state. */
            const int k = instanceOf(kind, s);
            if (k < 0) {
                ++seen.bad;
                continue;
            }
            /* A later sample overwrites the state: A for alive, D for disposed, U for no writers
               left. */
            seen.state[k] = infos[i].instance_state == DDS_IST_ALIVE                ? 'A'
                            : infos[i].instance_state == DDS_IST_NOT_ALIVE_DISPOSED ? 'D'
                                                                                    : 'U';
            if (!infos[i].valid_data)
                continue;
            const int v = valueOf(kind, s, samples);
            /* The test for -1 must come first, as v indexes once. A value that arrives twice
               counts as bad the second time, and so does one under another instance's key. */
            if (v < 0 || v % VENDOR_INSTANCES != k || once[v]) {
                printf("unexpected sample of instance %d\n", k);
                ++seen.bad;
                continue;
            }
            once[v] = 1;
            ++seen.samples;
        }
        /* Returned only after the loop, since s points into the loan. An error from dds_take is
           handled like an empty take: sleep briefly and try again. */
        if (n > 0)
            dds_return_loan(rd, buf, n);
        else
            dds_sleepfor(DDS_MSECS(5));
    }
    free(once);
    return vendorReport(&seen, samples);
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 4, 1}, {"sub", 4, 1}};
    const char *const usage = "VendorPeer pub|sub <domain> everything|sixteen|several|appendable|"
                              "appendablesixteen|evolving <samples> [durable|short|autodispose]";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    if (mode < 0)
        return TYPED_PEER_USAGE_STATUS;
    int kind = 0;
    /* An unknown name leaves kind equal to the number of rows, which the check below refuses
       before kind is used as an index. */
    while (kind < (int)(sizeof kinds / sizeof kinds[0]) && strcmp(argv[3], kinds[kind].name) != 0)
        ++kind;
    const int durable = argc == 6 && strcmp(argv[5], "durable") == 0;
    /* These two are shared settings, so they are set before publish or subscribe runs. */
    vendorShortKeys = argc == 6 && strcmp(argv[5], "short") == 0;
    vendorAutodispose = argc == 6 && strcmp(argv[5], "autodispose") == 0;
    int samples = 0;
    /* A sixth argument that is none of the three words leaves all three flags false and ends in
       the usage text. At least one sample is required. */
    if (kind == (int)(sizeof kinds / sizeof kinds[0]) || !TypedPeer_number(argv[4], &samples) ||
        samples < 1 || (argc == 6 && !durable && !vendorShortKeys && !vendorAutodispose)) {
        return TypedPeer_usage(usage);
    }
    const dds_topic_descriptor_t *desc = kinds[kind].desc;
    /* The name has matched a row of kinds, so it fits: the longest result,
       Vendor_appendablesixteen, has 24 characters. */
    char topic[64];
    snprintf(topic, sizeof topic, "Vendor_%s", argv[3]);
    dds_entity_t tp;
    dds_entity_t pp = TypedPeer_open(argv[2], desc, topic, &tp);
    if (pp < 0)
        return 2;
    int rc = mode == 0 ? publish(pp, tp, (Kind)kind, samples)
                       : subscribe(pp, tp, (Kind)kind, samples, durable);
    /* Deleting the participant deletes its reader or writer too. For the publisher this
       unregisters the instances it still holds, which disposes them as well under autodispose. */
    dds_delete(pp);
    return rc;
}
