// A stored sample's identity to and from its serdata, apart from the history, whose Cyclone
// headers clash with our DDS types.
#include "RawType.hpp"
#include "WriterHistory.hpp"

#include <cstring>
#include <new>

namespace qel::dds {

bool storedOriginOf(const ddsi_serdata *sample, StoredOrigin &origin) {
    if (!isRawSerdata(sample))
        return false;
    const SampleOrigin *o = originOf(reinterpret_cast<const RawSerdata *>(sample));
    if (o == nullptr)
        return false;
    std::memcpy(origin.originalGuid, o->originalGuid.value, 16);
    origin.originalSeq = o->originalSeq;
    origin.withSources = o->withSources;
    std::memcpy(origin.sourceGuid, o->sourceGuid.value, 16);
    std::memcpy(origin.relatedSourceGuid, o->relatedSourceGuid.value, 16);
    return true;
}

bool storedOriginSet(ddsi_serdata *sample, const StoredOrigin &origin) {
    auto *o = new (std::nothrow) SampleOrigin{};
    if (o == nullptr)
        return false;
    std::memcpy(o->originalGuid.value, origin.originalGuid, 16);
    o->originalSeq = origin.originalSeq;
    o->withSources = origin.withSources;
    std::memcpy(o->sourceGuid.value, origin.sourceGuid, 16);
    std::memcpy(o->relatedSourceGuid.value, origin.relatedSourceGuid, 16);
    delete reinterpret_cast<RawSerdata *>(sample)->origin.exchange(o);
    return true;
}

} // namespace qel::dds
