/* Shows the key hashes a DDS reader receives on the wire, byte for byte, for keys of several
 * shapes (types from idlc).
 *   KeyHashPeer pub-<shape> <domain> <topic>: when a reader matches, writes one instance of the
 *     shape (string, several, nested or sixteen) and disposes it, ten times a second, until
 *     SIGINT or SIGTERM; exit status 0 then.
 *   KeyHashPeer sub-<shape> <domain> <topic>: a reader of the shape's type name that keeps the
 *     received bytes as they are and, like readers of other DDS implementations, does not ask
 *     writers for key hashes; prints "matched" once a writer matches it, then "data <hash>" or "key
 * <hash>" (32 hex digits, or "none") for each sample or key-only message (dispose, unregister) that
 * arrives, until both a sample and a key-only one did (a reader matched between a write and its
 * dispose sees the dispose first); exit status 0 then, 3 when no writer matched, 1 when not both
 * came within 60 s. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KeyTypes.h"
#include "TypedPeer.h"
#include "dds/ddsi/ddsi_serdata.h"
#include "dds/ddsi/ddsi_sertype.h"
#include "dds/ddsi/q_radmin.h"

/* A received message: its bytes and the key hash it came with. */
struct Received {
    struct ddsi_serdata c;
    unsigned char hash[16];
    int hasHash;
    uint32_t size;
    unsigned char data[];
};

static atomic_int keyOnlyCount, dataCount;

static void printHash(const char *what, const struct Received *r) {
    char text[33] = "none";
    if (r->hasHash) {
        for (int i = 0; i < 16; ++i)
            snprintf(text + 2 * i, 3, "%02x", r->hash[i]);
    }
    printf("%s %s\n", what, text);
    fflush(stdout);
}

static struct Received *received(const struct ddsi_sertype *type, enum ddsi_serdata_kind kind,
                                 uint32_t size) {
    struct Received *r = calloc(1, sizeof(*r) + size);
    if (r == NULL)
        return NULL;
    ddsi_serdata_init(&r->c, type, kind);
    r->size = size;
    return r;
}

static struct ddsi_serdata *fromSer(const struct ddsi_sertype *type, enum ddsi_serdata_kind kind,
                                    const struct nn_rdata *fragchain, size_t size) {
    struct Received *r = received(type, kind, (uint32_t)size);
    if (r == NULL)
        return NULL;
    uint32_t off = 0;
    for (const struct nn_rdata *fc = fragchain; fc != NULL; fc = fc->nextfrag) {
        if (fc->maxp1 > off && fc->min <= off && fc->maxp1 <= size) {
            memcpy(r->data + off,
                   NN_RMSG_PAYLOADOFF(fc->rmsg, NN_RDATA_PAYLOAD_OFF(fc)) + (off - fc->min),
                   fc->maxp1 - off);
            off = fc->maxp1;
        }
    }
    const ddsi_keyhash_t *hash = ddsi_serdata_keyhash_from_fragchain(fragchain);
    if (hash != NULL) {
        memcpy(r->hash, hash->value, 16);
        r->hasHash = 1;
    }
    /* The instance is the key hash received; all samples of this peer's test are one instance. */
    r->c.hash = 1;
    printHash(kind == SDK_KEY ? "key" : "data", r);
    atomic_fetch_add(kind == SDK_KEY ? &keyOnlyCount : &dataCount, 1);
    return &r->c;
}

static bool eqKey(const struct ddsi_serdata *a, const struct ddsi_serdata *b) {
    (void)a;
    (void)b;
    return true;
}

static uint32_t getSize(const struct ddsi_serdata *d) {
    return ((const struct Received *)d)->size;
}

static void toSer(const struct ddsi_serdata *d, size_t off, size_t sz, void *buf) {
    memcpy(buf, ((const struct Received *)d)->data + off, sz);
}

static struct ddsi_serdata *toSerRef(const struct ddsi_serdata *d, size_t off, size_t sz,
                                     ddsrt_iovec_t *ref) {
    ref->iov_base = ((struct Received *)d)->data + off;
    ref->iov_len = (ddsrt_iov_len_t)sz;
    return ddsi_serdata_ref(d);
}

static void toSerUnref(struct ddsi_serdata *d, const ddsrt_iovec_t *ref) {
    (void)ref;
    ddsi_serdata_unref(d);
}

static bool toSample(const struct ddsi_serdata *d, void *sample, void **bufptr, void *buflim) {
    (void)d;
    (void)sample;
    (void)bufptr;
    (void)buflim;
    return true;
}

static struct ddsi_serdata *toUntyped(const struct ddsi_serdata *d) {
    const struct Received *from = (const struct Received *)d;
    struct Received *r = received(d->type, SDK_KEY, from->size);
    if (r == NULL)
        return NULL;
    memcpy(r->data, from->data, from->size);
    memcpy(r->hash, from->hash, 16);
    r->hasHash = from->hasHash;
    r->c.hash = d->hash;
    r->c.type = NULL;
    return &r->c;
}

static bool untypedToSample(const struct ddsi_sertype *type, const struct ddsi_serdata *d,
                            void *sample, void **bufptr, void *buflim) {
    (void)type;
    return toSample(d, sample, bufptr, buflim);
}

static void freeReceived(struct ddsi_serdata *d) {
    free(d);
}

static size_t print(const struct ddsi_sertype *type, const struct ddsi_serdata *d, char *buf,
                    size_t size) {
    (void)type;
    return (size_t)snprintf(buf, size, "(%u bytes)", ((const struct Received *)d)->size);
}

static void getKeyhash(const struct ddsi_serdata *d, struct ddsi_keyhash *buf, bool forceMd5) {
    (void)forceMd5;
    memcpy(buf->value, ((const struct Received *)d)->hash, 16);
}

static const struct ddsi_serdata_ops kReceivedOps = {
    .eqkey = eqKey,
    .get_size = getSize,
    .from_ser = fromSer,
    .to_ser = toSer,
    .to_ser_ref = toSerRef,
    .to_ser_unref = toSerUnref,
    .to_sample = toSample,
    .to_untyped = toUntyped,
    .untyped_to_sample = untypedToSample,
    .free = freeReceived,
    .print = print,
    .get_keyhash = getKeyhash,
};

static void freeType(struct ddsi_sertype *type) {
    ddsi_sertype_fini(type);
    free(type);
}

static void zeroSamples(const struct ddsi_sertype *type, void *samples, size_t count) {
    (void)type;
    memset(samples, 0, count * sizeof(int));
}

static void reallocSamples(void **ptrs, const struct ddsi_sertype *type, void *old, size_t oldCount,
                           size_t count) {
    (void)type;
    int *mem = oldCount == count ? old : realloc(old, sizeof(int) * (count ? count : 1));
    for (size_t i = 0; ptrs != NULL && i < count; ++i)
        ptrs[i] = mem != NULL ? &mem[i] : NULL;
}

static void freeSamples(const struct ddsi_sertype *type, void **ptrs, size_t count,
                        dds_free_op_t op) {
    (void)type;
    if (ptrs != NULL && count > 0 && (op & DDS_FREE_ALL_BIT))
        free(ptrs[0]);
}

static bool equalTypes(const struct ddsi_sertype *a, const struct ddsi_sertype *b) {
    return a == b;
}

static uint32_t hashType(const struct ddsi_sertype *type) {
    (void)type;
    return 0;
}

static const struct ddsi_sertype_ops kTypeOps = {
    .version = ddsi_sertype_v0,
    .free = freeType,
    .zero_samples = zeroSamples,
    .realloc_samples = reallocSamples,
    .free_samples = freeSamples,
    .equal = equalTypes,
    .hash = hashType,
};

static int subscribe(dds_entity_t pp, const char *typeName, const char *topicName) {
    struct ddsi_sertype *type = calloc(1, sizeof(*type));
    if (type == NULL)
        return 2;
    /* Like the readers of other DDS implementations, it does not ask writers for key hashes. */
    ddsi_sertype_init_flags(type, typeName, &kTypeOps, &kReceivedOps, 0);
    type->allowed_data_representation =
        DDS_DATA_REPRESENTATION_FLAG_XCDR1 | DDS_DATA_REPRESENTATION_FLAG_XCDR2;
    dds_entity_t tp = dds_create_topic_sertype(pp, topicName, &type, NULL, NULL, NULL);
    if (tp < 0)
        return 2;
    dds_qos_t *q = TypedPeer_endpointQos();
    dds_qset_data_representation(q, 2,
                                 (dds_data_representation_id_t[]){DDS_DATA_REPRESENTATION_XCDR1,
                                                                  DDS_DATA_REPRESENTATION_XCDR2});
    const dds_time_t end = dds_time() + TYPED_PEER_DEADLINE;
    int status = 0;
    /* The reader's listener counts what arrives. */
    TypedPeer_matchedReaderWithQos(pp, tp, q, end, &status);
    if (status != 0)
        return status;
    while ((atomic_load(&keyOnlyCount) == 0 || atomic_load(&dataCount) == 0) && dds_time() < end)
        dds_sleepfor(DDS_MSECS(10));
    return atomic_load(&keyOnlyCount) > 0 && atomic_load(&dataCount) > 0 ? 0 : 1;
}

/* Again and again: whoever reads on the other side of a route may have matched late. */
static int publish(dds_entity_t pp, dds_entity_t tp, const char *shape) {
    TypedPeer_stopOnSignals();
    int status;
    dds_entity_t wr = TypedPeer_matchedWriter(pp, tp, &status);
    if (status != 0)
        return status;
    keys_StringKey string = {.name = "RED", .value = 1};
    keys_SeveralKeys several = {.id = 7, .tag = "abc", .value = 1};
    keys_NestedKey nested = {.where = {.x = 1, .y = 2}, .value = 1};
    keys_SixteenBytes sixteen = {.high = 1, .low = 2, .value = 1};
    const void *sample = strcmp(shape, "string") == 0    ? (const void *)&string
                         : strcmp(shape, "several") == 0 ? (const void *)&several
                         : strcmp(shape, "nested") == 0  ? (const void *)&nested
                                                         : (const void *)&sixteen;
    while (!TypedPeer_stopRequested()) {
        if (dds_write(wr, sample) < 0 || dds_dispose(wr, sample) < 0)
            return 4;
        dds_sleepfor(DDS_MSECS(100));
    }
    return 0;
}

int main(int argc, char **argv) {
    static const TypedPeerMode modes[] = {{"pub", 2, 0}, {"sub", 2, 0}};
    static const char *const shapes[] = {"string", "several", "nested", "sixteen"};
    static const dds_topic_descriptor_t *const descs[] = {
        &keys_StringKey_desc, &keys_SeveralKeys_desc, &keys_NestedKey_desc,
        &keys_SixteenBytes_desc};
    const char *const usage = "KeyHashPeer pub|sub-string|several|nested|sixteen <domain> <topic>";
    const int mode = TypedPeer_mode(argc, argv, modes, 2, usage);
    const int shape = mode >= 0 ? TypedPeer_choice(TypedPeer_suffix(argv[1]), shapes, 4) : -1;
    if (shape < 0) {
        return mode < 0 ? TYPED_PEER_USAGE_STATUS : TypedPeer_usage(usage);
    }
    int rc;
    if (mode == 1) {
        dds_entity_t pp = TypedPeer_participant(argv[2]);
        if (pp < 0)
            return 2;
        rc = subscribe(pp, descs[shape]->m_typename, argv[3]);
        dds_delete(pp);
    } else {
        dds_entity_t tp;
        dds_entity_t pp = TypedPeer_open(argv[2], descs[shape], argv[3], &tp);
        if (pp < 0)
            return 2;
        rc = publish(pp, tp, shapes[shape]);
        dds_delete(pp);
    }
    return rc;
}
