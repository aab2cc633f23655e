// The raw sertype and serdata (see RawType.hpp).
#include "RawType.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "BlockPool.hpp"
#include "DdsLog.hpp"
#include "TypeGlue.hpp"

namespace qel::dds {
namespace {

extern const ddsi_sertype_ops kSertypeOps;
extern const ddsi_sertype_ops kSertypeOpsWithTypeInfo;
extern const ddsi_serdata_ops kSerdataOps;

RawSertype *asSertype(const ddsi_sertype *t) {
    return reinterpret_cast<RawSertype *>(const_cast<ddsi_sertype *>(t));
}
RawSerdata *asSerdata(const ddsi_serdata *d) {
    return reinterpret_cast<RawSerdata *>(const_cast<ddsi_serdata *>(d));
}

uint32_t hashBytes(const unsigned char *p, size_t n) {
    uint32_t h = 2166136261u; // FNV-1a
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// The key hash folded to Cyclone's 32-bit instance hash. Computed for every sample on the
// receive thread, so it mixes two words instead of walking the bytes.
uint32_t foldKeyHash(const unsigned char keyhash[16]) {
    uint64_t low, high;
    std::memcpy(&low, keyhash, 8);
    std::memcpy(&high, keyhash + 8, 8);
    uint64_t h = low ^ (high * 0x9e3779b97f4a7c15u);
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93u;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// Instances are told apart by key hash and type: two types with equal keys have their own
// instances, each with its key in its own encoding.
void setHash(RawSerdata *d, const ddsi_sertype *type) {
    d->typeIdentity = asSertype(type)->identity;
    d->c.hash = foldKeyHash(d->keyhash) ^ type->serdata_basehash ^ d->typeIdentity;
}

// A zeroed serdata with room for `bytes` bytes of its own after it.
RawSerdata *blockSerdata(size_t bytes) {
    size_t blockSize = sizeof(RawSerdata) + bytes;
    if (blockSize > UINT32_MAX)
        return nullptr;
    auto *d = static_cast<RawSerdata *>(blockGet(blockSize));
    if (d == nullptr)
        return nullptr;
    std::memset(static_cast<void *>(d), 0, sizeof(RawSerdata));
    d->blockSize = static_cast<uint32_t>(blockSize);
    return d;
}

// Fast DDS 2.x takes a key-only payload of at most 16 octets for the key hash itself, in place of
// the one the inline QoS carries, and so finds no instance for a short key. A short key goes out
// with zeros after it, which readers decoding the key leave alone.
constexpr uint32_t kKeyHashOctets = 16;
constexpr uint32_t kShortKeyWireSize = 20;

// The octets a serdata's own bytes take in its block: a key has room for its zeros on the wire.
size_t paddedSize(uint32_t size, bool key) {
    const size_t padded = size > 0 ? (size + 3u) & ~size_t{3} : 4;
    return key && padded < kShortKeyWireSize ? kShortKeyWireSize : padded;
}

// An empty serdata with room for size bytes, and `room` octets after them, in the same block.
RawSerdata *allocSerdata(const ddsi_sertype *type, ddsi_serdata_kind kind, uint32_t size,
                         size_t room = 0) {
    size_t padded = paddedSize(size, kind == SDK_KEY);
    RawSerdata *d = blockSerdata(padded + room);
    if (d == nullptr)
        return nullptr;
    d->data = reinterpret_cast<unsigned char *>(d + 1);
    // Only the padding needs zeroing: the bytes themselves are written by the caller.
    if (padded > size)
        std::memset(d->data + size, 0, padded - size);
    ddsi_serdata_init(&d->c, type, kind);
    d->size = size;
    d->keyOnly = kind == SDK_KEY;
    return d;
}

void keyTableRelease(KeyTable *t) {
    if (t->refs.fetch_sub(1) == 1)
        delete t;
}

// Cyclone's key serdata u of an instance is made: its key is counted in the sertype's table.
void rememberKey(RawSertype *st, RawSerdata *u) {
    if (!st->keyed || !u->keyOnly || !st->keepsKeys)
        return;
    KeyHash kh;
    std::memcpy(kh.data(), u->keyhash, 16);
    try {
        std::lock_guard<std::mutex> lock(st->keys->mutex);
        KeyTable::Entry &e = st->keys->entries[kh];
        if (e.uses++ == 0)
            e.bytes.assign(reinterpret_cast<const char *>(u->data), u->size);
    } catch (const std::bad_alloc &) {
        return; // the instance still works; only its key cannot be recovered from its handle
    }
    ++st->keys->refs;
    u->keys = st->keys;
}

void forgetKey(RawSerdata *u) {
    KeyHash kh;
    std::memcpy(kh.data(), u->keyhash, 16);
    {
        std::lock_guard<std::mutex> lock(u->keys->mutex);
        auto it = u->keys->entries.find(kh);
        if (it != u->keys->entries.end() && --it->second.uses == 0)
            u->keys->entries.erase(it);
    }
    keyTableRelease(u->keys);
}

// The first octet after a serdata's own bytes in its block.
uintptr_t roomStart(const RawSerdata *d) {
    const size_t own = d->owner != nullptr ? 0 : paddedSize(d->size, d->c.kind == SDK_KEY);
    return reinterpret_cast<uintptr_t>(d + 1) + own;
}

void freeSerdata(ddsi_serdata *dcmn) {
    RawSerdata *d = asSerdata(dcmn);
    if (d->keys != nullptr)
        forgetKey(d);
    if (d->owner != nullptr)
        ddsi_serdata_unref(d->owner);
    rawSerdataDropOrigin(d, d->origin.load());
    blockPut(d, d->blockSize);
}

// Computes the key hash; false when the bytes do not decode.
bool finish(RawSerdata *d) {
    const RawSertype *st = asSertype(d->c.type);
    if (d->size < 4)
        return false;
    if (st->keyed) {
        if ((d->keyOnly || !glue::fixedKeyHash(st->fixedKeys, d->data, d->size, d->keyhash)) &&
            !glue::keyHash(st->type, d->data, d->size, d->keyOnly, d->keyhash))
            return false;
    } else {
        std::memset(d->keyhash, 0, sizeof(d->keyhash));
    }
    setHash(d, d->c.type);
    return true;
}

// The key-only serdata of a full sample: its keys copied from fixed offsets where the type keeps
// them there, else decoded (a whole sample decoded into dynamic data costs far more than the
// copy). nullptr when the sample does not decode.
RawSerdata *keySerdataOf(const ddsi_sertype *type, const unsigned char *data, uint32_t size) {
    const RawSertype *st = asSertype(type);
    unsigned char fixed[glue::kFixedKeyOnlyMax];
    std::vector<unsigned char> decoded;
    const unsigned char *key = fixed;
    uint32_t keySize = glue::fixedKeyOnlyBuffer(st->fixedKeys, data, size, fixed);
    if (keySize == 0) {
        if (!glue::keyOnlyBuffer(st->type, data, size, decoded))
            return nullptr;
        key = decoded.data();
        keySize = static_cast<uint32_t>(decoded.size());
    }
    RawSerdata *d = allocSerdata(type, SDK_KEY, keySize);
    if (d != nullptr)
        std::memcpy(d->data, key, keySize);
    return d;
}

ddsi_serdata *fromFinished(RawSerdata *d) {
    if (d == nullptr)
        return nullptr;
    if (!finish(d)) {
        freeSerdata(&d->c);
        return nullptr;
    }
    return &d->c;
}

bool sdEqkey(const ddsi_serdata *a, const ddsi_serdata *b) {
    return asSerdata(a)->typeIdentity == asSerdata(b)->typeIdentity &&
           std::memcmp(asSerdata(a)->keyhash, asSerdata(b)->keyhash, 16) == 0;
}

// Whether a key goes out with zeros after it: a short key of a keyed type, whose bytes lie in a
// block made for a key (a copy shares the bytes of the serdata it was made from).
bool sentPadded(const RawSerdata *d) {
    if (!d->keyOnly || d->size > kKeyHashOctets || d->c.type == nullptr ||
        !asSertype(d->c.type)->keyed)
        return false;
    const RawSerdata *bytes = d;
    while (bytes->owner != nullptr)
        bytes = asSerdata(bytes->owner);
    return bytes->c.kind == SDK_KEY;
}

uint32_t sdGetSize(const ddsi_serdata *dcmn) {
    const RawSerdata *d = asSerdata(dcmn);
    return sentPadded(d) ? kShortKeyWireSize : d->size;
}

// The writer's sequence number from the DATA or DATA_FRAG submessage the bytes came in: its
// header is 4 octets of submessage header, extra flags, octets to inline QoS, reader and writer
// entity ids, then the sequence number (high 32 bits signed, low 32 bits). Cyclone has turned
// the header's numbers into this machine's byte order when it validated the submessage.
int64_t writerSeqOf(const nn_rdata *fc) {
    if (fc->submsg_zoff == 0)
        return 0;
    const unsigned char *sm = NN_RMSG_PAYLOADOFF(fc->rmsg, NN_RDATA_SUBMSG_OFF(fc));
    int32_t high;
    uint32_t low;
    std::memcpy(&high, sm + 16, 4);
    std::memcpy(&low, sm + 20, 4);
    int64_t seq = (static_cast<int64_t>(high) << 32) | low;
    return seq > 0 ? seq : 0;
}

ddsi_serdata *sdFromSer(const ddsi_sertype *type, ddsi_serdata_kind kind, const nn_rdata *fragchain,
                        size_t size) try {
    const nn_rdata *fc = fragchain;
    if (size > UINT32_MAX)
        return nullptr;
    RawSerdata *d = allocSerdata(type, kind, static_cast<uint32_t>(size));
    if (d == nullptr)
        return nullptr;
    uint32_t off = 0;
    while (fc != nullptr) {
        if (fc->maxp1 > off && fc->min <= off && fc->maxp1 <= size) {
            const unsigned char *payload = NN_RMSG_PAYLOADOFF(fc->rmsg, NN_RDATA_PAYLOAD_OFF(fc));
            std::memcpy(d->data + off, payload + (off - fc->min), fc->maxp1 - off);
            off = fc->maxp1;
        }
        fc = fc->nextfrag;
    }
    if (off != size) {
        freeSerdata(&d->c);
        return nullptr;
    }
    d->writerSeq = writerSeqOf(fragchain);
    // The key hash a writer sends along is not trusted for identity: some writers send the
    // zero-padded key where the type's rule asks for its MD5, which would split one key into two
    // instances. It is always computed from the bytes.
    return fromFinished(d);
}
QEL_DDS_C_BOUNDARY(nullptr)

ddsi_serdata *sdFromSerIov(const ddsi_sertype *type, ddsi_serdata_kind kind,
                           ddsrt_msg_iovlen_t niov, const ddsrt_iovec_t *iov, size_t size) try {
    if (size > UINT32_MAX)
        return nullptr;
    RawSerdata *d = allocSerdata(type, kind, static_cast<uint32_t>(size));
    if (d == nullptr)
        return nullptr;
    size_t off = 0;
    for (ddsrt_msg_iovlen_t i = 0; i < niov && off < size; ++i) {
        size_t n = iov[i].iov_len;
        if (n > size - off)
            n = size - off;
        std::memcpy(d->data + off, iov[i].iov_base, n);
        off += n;
    }
    if (off != size) {
        freeSerdata(&d->c);
        return nullptr;
    }
    return fromFinished(d);
}
QEL_DDS_C_BOUNDARY(nullptr)

// Cyclone asks for this when a dispose or an unregister comes with a key hash and no serialized
// key (as other vendors send them, the hash an MD5 for keys that may exceed 16 bytes). The hash
// does not give the key, but the key of an instance the domain knows is in the sertype's table;
// one of an instance it does not know cannot be delivered, which is said once per type.
// Called by Cyclone: no exception may leave it.
ddsi_serdata *sdFromKeyhash(const ddsi_sertype *type, const ddsi_keyhash *keyhash) try {
    RawSertype *st = asSertype(type);
    std::vector<unsigned char> key;
    if (!st->keyed || !rawSertypeKey(st, keyhash->value, key) || key.size() > UINT32_MAX) {
        if (!st->unknownKeyHashSaid.exchange(true))
            QELLog_warn(QEL_LOG_MODULE_DDS, QEL_DDS_SUBMODULE, QEL_LOG_ANY_ss, type->type_name,
                        ": a dispose or unregister named only by the key hash of an instance not "
                        "known here is dropped (said once for the type)");
        return nullptr;
    }
    RawSerdata *d = allocSerdata(type, SDK_KEY, static_cast<uint32_t>(key.size()));
    if (d == nullptr)
        return nullptr;
    std::memcpy(d->data, key.data(), key.size());
    return fromFinished(d);
}
QEL_DDS_C_BOUNDARY(nullptr)

// Called by Cyclone: no exception may leave it.
ddsi_serdata *sdFromSample(const ddsi_sertype *type, ddsi_serdata_kind kind,
                           const void *sample) try {
    const auto *s = static_cast<const RawSample *>(sample);
    if (s == nullptr || s->data == nullptr || s->size < 4)
        return nullptr;
    if (kind == SDK_DATA && s->keyOnly)
        return nullptr;
    const RawSertype *st = asSertype(type);
    if (kind == SDK_KEY && !s->keyOnly && st->keyed)
        return fromFinished(keySerdataOf(type, s->data, s->size));
    RawSerdata *d = allocSerdata(type, kind, s->size);
    if (d == nullptr)
        return nullptr;
    std::memcpy(d->data, s->data, s->size);
    // A keyless type's dispose carries whatever the caller gave.
    d->keyOnly = s->keyOnly != 0;
    return fromFinished(d);
}
QEL_DDS_C_BOUNDARY(nullptr)

void sdToSer(const ddsi_serdata *dcmn, size_t off, size_t sz, void *buf) {
    const RawSerdata *d = asSerdata(dcmn);
    std::memcpy(buf, d->data + off, sz);
}

ddsi_serdata *sdToSerRef(const ddsi_serdata *dcmn, size_t off, size_t sz, ddsrt_iovec_t *ref) {
    const RawSerdata *d = asSerdata(dcmn);
    ref->iov_base = d->data + off;
    ref->iov_len = static_cast<ddsrt_iov_len_t>(sz);
    return ddsi_serdata_ref(dcmn);
}

void sdToSerUnref(ddsi_serdata *d, const ddsrt_iovec_t *) {
    ddsi_serdata_unref(d);
}

bool sdToSample(const ddsi_serdata *dcmn, void *sample, void **, void *) {
    const RawSerdata *d = asSerdata(dcmn);
    auto *s = static_cast<RawSample *>(sample);
    if (s->ref != nullptr)
        ddsi_serdata_unref(s->ref);
    s->ref = ddsi_serdata_ref(dcmn);
    s->data = d->data;
    s->size = d->size;
    s->keyOnly = d->keyOnly;
    return true;
}

ddsi_serdata *sdToUntyped(const ddsi_serdata *dcmn) try {
    const RawSerdata *d = asSerdata(dcmn);
    RawSertype *st = asSertype(d->c.type);
    RawSerdata *u = !d->keyOnly && st->keyed ? keySerdataOf(d->c.type, d->data, d->size) : nullptr;
    if (u == nullptr) {
        // Keyless, a key already, or a key that does not decode: the whole sample rather than
        // fail, as the key hash still identifies it.
        u = allocSerdata(d->c.type, SDK_KEY, d->size);
        if (u == nullptr)
            return nullptr;
        std::memcpy(u->data, d->data, d->size);
    }
    std::memcpy(u->keyhash, d->keyhash, 16);
    u->keyOnly = d->keyOnly || st->keyed;
    setHash(u, d->c.type);
    rememberKey(st, u);
    u->c.type = nullptr;
    return &u->c;
}
QEL_DDS_C_BOUNDARY(nullptr)

bool sdUntypedToSample(const ddsi_sertype *, const ddsi_serdata *d, void *sample, void **b,
                       void *l) {
    return sdToSample(d, sample, b, l);
}

size_t sdPrint(const ddsi_sertype *, const ddsi_serdata *dcmn, char *buf, size_t size) {
    const RawSerdata *d = asSerdata(dcmn);
    return static_cast<size_t>(
        std::snprintf(buf, size, "(%u bytes%s)", d->size, d->keyOnly ? ", key" : ""));
}

void sdGetKeyhash(const ddsi_serdata *d, ddsi_keyhash *buf, bool) {
    std::memcpy(buf->value, asSerdata(d)->keyhash, 16);
}

void stFree(ddsi_sertype *tp) {
    RawSertype *st = asSertype(tp);
    keyTableRelease(st->keys);
    ddsi_sertype_fini(&st->c);
    glue::deleteType(st->type);
    delete st;
}

void stZeroSamples(const ddsi_sertype *, void *samples, size_t count) {
    std::memset(samples, 0, count * sizeof(RawSample));
}

void stReallocSamples(void **ptrs, const ddsi_sertype *, void *old, size_t oldcount, size_t count) {
    auto *mem = static_cast<RawSample *>(
        oldcount == count ? old : std::realloc(old, sizeof(RawSample) * (count ? count : 1)));
    if (mem != nullptr && count > oldcount)
        std::memset(static_cast<void *>(mem + oldcount), 0, sizeof(RawSample) * (count - oldcount));
    if (ptrs != nullptr)
        for (size_t i = 0; i < count; ++i)
            ptrs[i] = mem != nullptr ? &mem[i] : nullptr;
}

void stFreeSamples(const ddsi_sertype *, void **ptrs, size_t count, dds_free_op_t op) {
    if (ptrs == nullptr || count == 0)
        return;
    if (op & DDS_FREE_CONTENTS_BIT) {
        for (size_t i = 0; i < count; ++i) {
            auto *s = static_cast<RawSample *>(ptrs[i]);
            if (s->ref != nullptr)
                ddsi_serdata_unref(s->ref);
            s->ref = nullptr;
        }
    }
    if (op & DDS_FREE_ALL_BIT)
        std::free(ptrs[0]);
}

// Cyclone asks, on the thread that creates a topic, whether the topic's sertype is one its
// domain already has, and takes only yes or no: a comparison that ran out of memory says no and
// is noted for that creation to fail (rawSertypeComparisonFailed).
thread_local bool tls_comparisonFailed = false;

bool stEqual(const ddsi_sertype *a, const ddsi_sertype *b) {
    if (asSertype(a)->keepsKeys != asSertype(b)->keepsKeys)
        return false;
    const glue::TypeMatch match = glue::typesMatch(asSertype(a)->type, asSertype(b)->type);
    if (match == glue::TypeMatch::unknown)
        tls_comparisonFailed = true;
    return match == glue::TypeMatch::same;
}

uint32_t stHash(const ddsi_sertype *) {
    return 0;
}

size_t stSerializedSize(const ddsi_sertype *, const void *sample) {
    return static_cast<const RawSample *>(sample)->size;
}

bool stSerializeInto(const ddsi_sertype *, const void *sample, void *dst, size_t dstSize) {
    const auto *s = static_cast<const RawSample *>(sample);
    if (s->size > dstSize)
        return false;
    std::memcpy(dst, s->data, s->size);
    return true;
}

ddsi_sertype_cdr_data_t blob(std::vector<unsigned char> &v) {
    return ddsi_sertype_cdr_data_t{static_cast<uint32_t>(v.size()), v.data()};
}

ddsi_typeinfo_t *stTypeInfo(const ddsi_sertype *tp) {
    ddsi_sertype_cdr_data_t data = blob(asSertype(tp)->typeInformation);
    return ddsi_typeinfo_deser(&data);
}

ddsi_typemap_t *stTypeMap(const ddsi_sertype *tp) {
    ddsi_sertype_cdr_data_t data = blob(asSertype(tp)->typeMapping);
    return ddsi_typemap_deser(&data);
}

ddsi_typeid_t *stTypeId(const ddsi_sertype *tp, ddsi_typeid_kind_t kind) {
    ddsi_typeinfo_t *info = stTypeInfo(tp);
    if (info == nullptr)
        return nullptr;
    ddsi_typeid_t *id = ddsi_typeinfo_typeid(info, kind);
    ddsi_typeinfo_fini(info);
    dds_free(info);
    return id;
}

const ddsi_sertype_ops kSertypeOps = {
    .version = ddsi_sertype_v0,
    .arg = nullptr,
    .free = stFree,
    .zero_samples = stZeroSamples,
    .realloc_samples = stReallocSamples,
    .free_samples = stFreeSamples,
    .equal = stEqual,
    .hash = stHash,
    .type_id = nullptr,
    .type_map = nullptr,
    .type_info = nullptr,
    .derive_sertype = nullptr,
    .get_serialized_size = stSerializedSize,
    .serialize_into = stSerializeInto,
};

// The same, for types whose type objects are announced.
const ddsi_sertype_ops kSertypeOpsWithTypeInfo = {
    .version = ddsi_sertype_v0,
    .arg = nullptr,
    .free = stFree,
    .zero_samples = stZeroSamples,
    .realloc_samples = stReallocSamples,
    .free_samples = stFreeSamples,
    .equal = stEqual,
    .hash = stHash,
    .type_id = stTypeId,
    .type_map = stTypeMap,
    .type_info = stTypeInfo,
    .derive_sertype = nullptr,
    .get_serialized_size = stSerializedSize,
    .serialize_into = stSerializeInto,
};

const ddsi_serdata_ops kSerdataOps = {
    .eqkey = sdEqkey,
    .get_size = sdGetSize,
    .from_ser = sdFromSer,
    .from_ser_iov = sdFromSerIov,
    .from_keyhash = sdFromKeyhash,
    .from_sample = sdFromSample,
    .to_ser = sdToSer,
    .to_ser_ref = sdToSerRef,
    .to_ser_unref = sdToSerUnref,
    .to_sample = sdToSample,
    .to_untyped = sdToUntyped,
    .untyped_to_sample = sdUntypedToSample,
    .free = freeSerdata,
    .print = sdPrint,
    .get_keyhash = sdGetKeyhash,
    .get_sample_size = nullptr,
    .from_iox_buffer = nullptr,
};

} // namespace

bool rawSertypeComparisonFailed() {
    return std::exchange(tls_comparisonFailed, false);
}

RawSertype *rawSertypeNew(const char *typeName, const DDS_TypeCode *type, bool keepsKeys) {
    auto *st = new (std::nothrow) RawSertype();
    if (st == nullptr)
        return nullptr;
    st->keepsKeys = keepsKeys;
    st->type = glue::cloneType(type);
    st->keys = new (std::nothrow) KeyTable();
    if (st->type == nullptr || st->keys == nullptr) {
        glue::deleteType(st->type);
        delete st->keys;
        delete st;
        return nullptr;
    }
    bool announced = false;
    try {
        st->keyed = glue::isKeyed(st->type);
        st->fixedKeys = glue::fixedKeys(st->type);
        st->identity =
            hashBytes(reinterpret_cast<const unsigned char *>(typeName), std::strlen(typeName));
        announced = glue::typeObjectsOf(st->type, st->typeInformation, st->typeMapping);
    } catch (const std::bad_alloc &) {
        glue::deleteType(st->type);
        delete st->keys;
        delete st;
        return nullptr;
    }
    ddsi_sertype_init_flags(
        &st->c, typeName, announced ? &kSertypeOpsWithTypeInfo : &kSertypeOps, &kSerdataOps,
        st->keyed ? DDSI_SERTYPE_FLAG_REQUEST_KEYHASH : DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
    st->c.allowed_data_representation =
        DDS_DATA_REPRESENTATION_FLAG_XCDR1 | DDS_DATA_REPRESENTATION_FLAG_XCDR2;
    return st;
}

RawSerdata *rawSerdataNew(const ddsi_sertype *type, bool keyOnly, const unsigned char *data,
                          uint32_t size, size_t room) {
    if (data == nullptr || size < 4)
        return nullptr;
    RawSerdata *d = allocSerdata(type, keyOnly ? SDK_KEY : SDK_DATA, size, room);
    if (d == nullptr)
        return nullptr;
    std::memcpy(d->data, data, size);
    return asSerdata(fromFinished(d));
}

RawSerdata *rawSerdataClone(const ddsi_sertype *type, const RawSerdata *src, size_t room) {
    RawSerdata *d = blockSerdata(room);
    if (d == nullptr)
        return nullptr;
    ddsi_serdata_init(&d->c, type, src->keyOnly ? SDK_KEY : SDK_DATA);
    d->size = src->size;
    d->data = src->data;
    d->owner = ddsi_serdata_ref(&src->c);
    std::memcpy(d->keyhash, src->keyhash, 16);
    d->keyOnly = src->keyOnly;
    setHash(d, type);
    return d;
}

RawSerdata *rawSerdataCopy(const ddsi_sertype *type, const RawSerdata *src, size_t room) {
    RawSerdata *d = allocSerdata(type, src->keyOnly ? SDK_KEY : SDK_DATA, src->size, room);
    if (d == nullptr)
        return nullptr;
    std::memcpy(d->data, src->data, src->size);
    std::memcpy(d->keyhash, src->keyhash, 16);
    setHash(d, type);
    return d;
}

RawSerdata *rawSerdataFor(const ddsi_sertype *type, RawSerdata *src, size_t room) {
    // Held by the caller alone (no history, no other reader or loan keeps it): nothing else
    // looks at it while it becomes a sample of `type` as a clone of it would be, without its
    // origin and sequence number.
    if (ddsrt_atomic_ld32(&src->c.refc) != 1 || src->keys != nullptr)
        return rawSerdataClone(type, src, room);
    ddsi_serdata_init(&src->c, type, src->keyOnly ? SDK_KEY : SDK_DATA);
    setHash(src, type);
    src->writerSeq = 0;
    rawSerdataDropOrigin(src, src->origin.exchange(nullptr));
    return asSerdata(ddsi_serdata_ref(&src->c));
}

RawSerdata *rawSerdataUntyped(uint32_t size) {
    const size_t padded = paddedSize(size, false);
    RawSerdata *d = blockSerdata(padded);
    if (d == nullptr)
        return nullptr;
    // What ddsi_serdata_init sets, but for the sertype: enough to be counted and freed.
    d->c.ops = &kSerdataOps;
    d->c.kind = SDK_DATA;
    ddsrt_atomic_st32(&d->c.refc, 1);
    d->data = reinterpret_cast<unsigned char *>(d + 1);
    std::memset(d->data + size, 0, padded - size);
    d->size = size;
    return d;
}

RawSerdata *rawSerdataShare(const ddsi_sertype *type, const RawSerdata *src, size_t room) {
    RawSerdata *d = rawSerdataClone(type, src, room);
    return d != nullptr ? asSerdata(fromFinished(d)) : nullptr;
}

ddsi_serdata *rawSerdataKeyStandIn(const ddsi_serdata *sample) try {
    if (!isRawSerdata(sample))
        return nullptr;
    const RawSerdata *d = asSerdata(sample);
    const RawSertype *st = asSertype(d->c.type);
    RawSerdata *u = nullptr;
    if (st->keyed) {
        u = d->keyOnly ? allocSerdata(d->c.type, SDK_KEY, d->size)
                       : keySerdataOf(d->c.type, d->data, d->size);
        if (u != nullptr && d->keyOnly)
            std::memcpy(u->data, d->data, d->size);
    } else {
        // A keyless type's instance is its type alone: the encapsulation header will do.
        u = allocSerdata(d->c.type, SDK_KEY, 4);
        if (u != nullptr)
            std::memcpy(u->data, d->data, 4);
    }
    if (u == nullptr)
        return nullptr;
    std::memcpy(u->keyhash, d->keyhash, 16);
    setHash(u, d->c.type);
    u->c.statusinfo = d->c.statusinfo;
    u->c.timestamp = d->c.timestamp;
    if (const SampleOrigin *o = originOf(d)) {
        auto *copy = new (std::nothrow) SampleOrigin(*o);
        if (copy == nullptr) {
            freeSerdata(&u->c);
            return nullptr;
        }
        u->origin.store(copy, std::memory_order_release);
    }
    return &u->c;
}
QEL_DDS_C_BOUNDARY(nullptr)

void *rawSerdataOriginSlot(RawSerdata *d) {
    constexpr uintptr_t align = alignof(SampleOrigin);
    const uintptr_t at = (roomStart(d) + align - 1) & ~(align - 1);
    if (at + sizeof(SampleOrigin) > reinterpret_cast<uintptr_t>(d) + d->blockSize)
        return nullptr;
    return reinterpret_cast<void *>(at);
}

void rawSerdataDropOrigin(RawSerdata *d, SampleOrigin *origin) {
    if (origin != rawSerdataOriginSlot(d))
        delete origin;
}

bool isRawSerdata(const ddsi_serdata *d) {
    return d != nullptr && d->ops == &kSerdataOps;
}

uint32_t rawSerdataOwnSize(const ddsi_serdata *d) {
    return isRawSerdata(d) ? asSerdata(d)->size : ddsi_serdata_size(d);
}

bool rawSertypeKey(RawSertype *st, const unsigned char keyhash[16],
                   std::vector<unsigned char> &out) {
    KeyHash kh;
    std::memcpy(kh.data(), keyhash, 16);
    std::lock_guard<std::mutex> lock(st->keys->mutex);
    auto it = st->keys->entries.find(kh);
    if (it == st->keys->entries.end())
        return false;
    out.assign(it->second.bytes.begin(), it->second.bytes.end());
    return true;
}

bool rawSertypeNextKey(RawSertype *st, const unsigned char *after, KeyHash &keyhash,
                       std::vector<unsigned char> &key) {
    std::lock_guard<std::mutex> lock(st->keys->mutex);
    auto &entries = st->keys->entries;
    auto it = entries.begin();
    if (after != nullptr) {
        std::memcpy(keyhash.data(), after, 16);
        it = entries.upper_bound(keyhash);
    }
    if (it == entries.end())
        return false;
    keyhash = it->first;
    key.assign(it->second.bytes.begin(), it->second.bytes.end());
    return true;
}

size_t rawSertypeKeyCount(const ddsi_sertype *type) {
    RawSertype *st = asSertype(type);
    std::lock_guard<std::mutex> lock(st->keys->mutex);
    return st->keys->entries.size();
}

} // namespace qel::dds
