// A stored sample's identity to and from its serdata, apart from the history, whose Cyclone
// headers clash with our DDS types.
#include "RawType.hpp"
#include "WriterHistory.hpp"

#include <cstring>
#include <new>

namespace qel::dds {

// On false the row is left untouched. hasOrigin is set here but never cleared, so a reused row
// keeps its old flag unless the caller resets it.
bool storedOriginOf(const ddsi_serdata *sample, QELOdbcHistoryRow &row) {
    // Must come before the cast, which checks nothing by itself.
    if (!isRawSerdata(sample))
        return false;
    const SampleOrigin *o = originOf(reinterpret_cast<const RawSerdata *>(sample));
    if (o == nullptr)
        return false;
    row.hasOrigin = 1;
    std::memcpy(row.originalGuid, o->originalGuid.value, 16);
    row.originalSeq = o->originalSeq;
    row.hasSources = o->withSources ? 1 : 0;
    std::memcpy(row.sourceGuid, o->sourceGuid.value, 16);
    std::memcpy(row.relatedSourceGuid, o->relatedSourceGuid.value, 16);
    return true;
}

bool originIdentity(const ddsi_serdata *sample, GuidBytes &guid, int64_t &seq) {
    if (!isRawSerdata(sample))
        return false;
    const SampleOrigin *o = originOf(reinterpret_cast<const RawSerdata *>(sample));
    // A sequence number of zero or less counts as no identity here, although storedOriginOf still
    // copies such an origin.
    if (o == nullptr || o->originalSeq <= 0)
        return false;
    std::memcpy(guid.data(), o->originalGuid.value, guid.size());
    seq = o->originalSeq;
    return true;
}

// The sample must already be a raw serdata, as its kind is not tested here. On false its previous
// origin stays in place.
bool storedOriginSet(ddsi_serdata *sample, const QELOdbcHistoryRow &row) {
    auto *o = new (std::nothrow) SampleOrigin{};
    if (o == nullptr)
        return false;
    std::memcpy(o->originalGuid.value, row.originalGuid, 16);
    o->originalSeq = row.originalSeq;
    o->withSources = row.hasSources != 0;
    std::memcpy(o->sourceGuid.value, row.sourceGuid, 16);
    std::memcpy(o->relatedSourceGuid.value, row.relatedSourceGuid, 16);
    auto *d = reinterpret_cast<RawSerdata *>(sample);
    // The record is complete before exchange installs it; the pointer that comes back is the
    // replaced origin, handed on to be dropped.
    rawSerdataDropOrigin(d, d->origin.exchange(o));
    return true;
}

ddsi_serdata *keyStandIn(const ddsi_serdata *sample) {
    return rawSerdataKeyStandIn(sample);
}

} // namespace qel::dds
