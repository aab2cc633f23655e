// Our Cyclone topic type: samples travel as their serialized bytes (encapsulation header and
// payload) and are told apart by the 16-byte key hash our type system computes.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CycloneDds.hpp"
#include "TypeGlue.hpp"
#include "qel/dds/DdsTypes.h"

namespace qel::dds {

using KeyHash = std::array<unsigned char, 16>;

// Orders key hashes as their octets do, eight octets at a time: a table of many instances
// compares a new key with a few dozen others.
struct KeyHashLess {
    static uint64_t word(const KeyHash &k, size_t at) {
        uint64_t w;
        std::memcpy(&w, k.data() + at, sizeof w);
        if constexpr (std::endian::native == std::endian::little)
            w = __builtin_bswap64(w);
        return w;
    }
    bool operator()(const KeyHash &a, const KeyHash &b) const {
        const uint64_t a0 = word(a, 0), b0 = word(b, 0);
        return a0 != b0 ? a0 < b0 : word(a, 8) < word(b, 8);
    }
};

// Key-only buffers of the instances Cyclone knows in a domain, by key hash, so that instances can
// be visited in order (next-instance reads) and keys of disposed instances recovered. An entry is
// counted by Cyclone's key serdatas of the instance (one per instance-map entry), so it goes when
// no reader or writer of the domain keeps the instance. Shared by the sertype and those
// serdatas, which may outlive it.
struct KeyTable {
    struct Entry {
        // A string, so that a short key (most are) needs no allocation of its own.
        std::string bytes;
        uint32_t uses = 0;
    };
    std::atomic<uint32_t> refs{1};
    std::mutex mutex;
    std::map<KeyHash, Entry, KeyHashLess> entries;
};

struct RawSertype {
    ddsi_sertype c;
    DDS_TypeCode *type = nullptr; // owned copy
    bool keyed = false;
    glue::FixedKeys fixedKeys; // where the key hash is read without decoding, if anywhere
    // XTypes TypeInformation and TypeMapping announced for the type (empty: none).
    std::vector<unsigned char> typeInformation;
    std::vector<unsigned char> typeMapping;
    KeyTable *keys = nullptr;
    // Tells the type's instances from those of other types with equal key hashes: Cyclone keeps
    // one instance map per domain, and an instance's key bytes are in its own type's encoding.
    uint32_t identity = 0;
    // Whether `keys` keeps its instances' keys (a type read only by this layer needs none).
    bool keepsKeys = true;
    // Whether a dispose or unregister of an unknown instance named only by its key hash was
    // reported.
    std::atomic<bool> unknownKeyHashSaid{false};
};

// Where a sample comes from when it was written under another writer's identity: its original
// writer's identity and, for a sample injected into a reader, the services it passed through.
// Samples the original writer sent itself have none.
struct SampleOrigin {
    DDS_GUID_t originalGuid;
    int64_t originalSeq; // 0 when unknown
    DDS_GUID_t sourceGuid;
    DDS_GUID_t relatedSourceGuid;
    bool withSources; // false: the two source GUIDs are not known (a writer keeps none)
};

struct RawSerdata {
    ddsi_serdata c;
    unsigned char keyhash[16];
    uint32_t typeIdentity; // the sertype's identity, kept by Cyclone's untyped key serdata
    bool keyOnly;
    uint32_t size;        // bytes in data, header included
    uint32_t blockSize;   // the serdata is one block of this size, its own bytes after it
    unsigned char *data;  // padded with zeros to a multiple of 4
    ddsi_serdata *owner;  // when data belongs to another serdata: the reference held on it
    KeyTable *keys;       // Cyclone's key serdata of an instance: the table its key is counted in
    int64_t writerSeq;    // the sending writer's sequence number (from the wire, or set by a
                          // writer of this process); 0 when unknown
    // Set on samples written under another writer's identity, by the writer before it
    // sends it, or by the reader that learns it from the writer's identity record (once, before
    // the sample enters any history: the readers of a process share the serdata). Owned, unless
    // it lies in the serdata's own block.
    std::atomic<SampleOrigin *> origin;
};

inline const SampleOrigin *originOf(const RawSerdata *d) {
    return d->origin.load(std::memory_order_acquire);
}

// The application-side sample of the sertype: a view of a serdata's bytes (to_sample) or bytes
// to build one from (from_sample).
struct RawSample {
    const unsigned char *data;
    uint32_t size;
    uint32_t keyOnly;
    ddsi_serdata *ref; // set by to_sample, released by free_samples
};

// A new sertype for the type (copied); NULL on failure. Registered with Cyclone by topic creation.
RawSertype *rawSertypeNew(const char *typeName, const DDS_TypeCode *type, bool keepsKeys = true);
// Whether a comparison of sertypes that Cyclone asked for on this thread, since the last call,
// ran out of memory (logged): the topic then being created must fail. Clears the note.
bool rawSertypeComparisonFailed();
// A serdata of the sertype from serialized bytes; NULL when the bytes do not decode. `room`
// octets are kept free in its block, after the bytes (see kSerdataOriginRoom).
RawSerdata *rawSerdataNew(const ddsi_sertype *type, bool keyOnly, const unsigned char *data,
                          uint32_t size, size_t room = 0);
// A serdata of another sertype (e.g. of another domain) for the same bytes and key hash: it
// shares src's bytes, so forwarding neither copies nor decodes them.
RawSerdata *rawSerdataClone(const ddsi_sertype *type, const RawSerdata *src, size_t room = 0);
// The same with src's bytes copied into the serdata's own block: for a serdata kept long after
// src would go (a history's), one block takes less memory than a clone and the block it holds.
RawSerdata *rawSerdataCopy(const ddsi_sertype *type, const RawSerdata *src, size_t room = 0);
// rawSerdataClone for a caller that uses src alone meanwhile: src itself, now of `type`, with a
// new reference, when the caller's reference is the only one. A sample that one thread received
// and another forwards then costs the forwarding one no block of its own and no atomic operation
// on a line the receiving one wrote last (it takes the reference after writing the line).
RawSerdata *rawSerdataFor(const ddsi_sertype *type, RawSerdata *src, size_t room = 0);
// A serdata of no sertype with room for `size` bytes, which its holder fills: what a writer makes
// of it shares them (rawSerdataShare). Never handed to Cyclone itself. NULL when out of memory.
RawSerdata *rawSerdataUntyped(uint32_t size);
// Whether the serdata is one of rawSerdataUntyped (Cyclone's untyped serdata of an instance,
// sdToUntyped's, have no sertype either but are keys).
inline bool isUntypedRawSerdata(const RawSerdata *d) {
    return d->c.type == nullptr && d->c.kind == SDK_DATA;
}
// A serdata of the sertype that shares the bytes of an untyped one, with the key hash they have
// in that type; NULL when they do not decode or out of memory.
RawSerdata *rawSerdataShare(const ddsi_sertype *type, const RawSerdata *src, size_t room = 0);
// The room to keep in a serdata's block (rawSerdataNew, rawSerdataClone, rawSerdataCopy) so that
// its origin fits there, after its bytes, and needs no allocation of its own.
constexpr size_t kSerdataOriginRoom = sizeof(SampleOrigin) + alignof(SampleOrigin);
// Where an origin fits in the serdata's block after its bytes; NULL when it does not. An origin
// placed there is not deleted with the serdata.
void *rawSerdataOriginSlot(RawSerdata *d);
// Deletes an origin the serdata had, unless it lies in the serdata's block.
void rawSerdataDropOrigin(RawSerdata *d, SampleOrigin *origin);
// A key-only serdata that stands for a sample whose bytes are kept elsewhere: its instance, status
// info, timestamp and origin. NULL when the sample is not of a raw sertype or out of memory.
ddsi_serdata *rawSerdataKeyStandIn(const ddsi_serdata *sample);
// A sequence number as one integer.
inline int64_t seqOf(const DDS_SequenceNumber_t &sn) {
    return (static_cast<int64_t>(sn.high) << 32) | sn.low;
}
// Gives a sample information the sending writer's sequence number and, for a sample sent under
// another writer's identity, that identity and the services it passed through.
void fillIdentity(DDS_SampleInfo &info, int64_t writerSeq, const SampleOrigin *origin);
bool isRawSerdata(const ddsi_serdata *d);
// The octets of the sample itself, without the zeros a short key has on the wire.
uint32_t rawSerdataOwnSize(const ddsi_serdata *d);
// The stored key-only buffer of the key hash, when known.
bool rawSertypeKey(RawSertype *st, const unsigned char keyhash[16],
                   std::vector<unsigned char> &out);
// The first known key hash after `after` (NULL: the first of all) and its key-only buffer.
bool rawSertypeNextKey(RawSertype *st, const unsigned char *after, KeyHash &keyhash,
                       std::vector<unsigned char> &key);
// Number of keys the sertype's table holds.
size_t rawSertypeKeyCount(const ddsi_sertype *type);

} // namespace qel::dds
