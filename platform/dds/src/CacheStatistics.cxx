// Sizes of the caches a participant's entities keep.
#include <set>

#include "Impl.hpp"
#include "RawType.hpp"
#include "dds/CacheStatistics.h"

using namespace qel::dds;

namespace {

// Takes each reader's mutex only while its sizes are read. The caller already holds the
// participant's mutex, so the order is participant first, then reader.
void addReaders(const DDS_SubscriberImpl *s, DDS_CacheStatisticsI &out) {
    for (DDS_DataReaderImpl *r : s->readers) {
        std::lock_guard<std::mutex> lock(r->mutex);
        out.reader_publications += static_cast<DDS_Long>(r->publications.size());
        out.reader_free_loans += static_cast<DDS_Long>(r->freeLoans.size());
    }
}

} // namespace

extern "C" {

DDS_ReturnCode_t
DDS_DomainParticipant_get_cache_statisticsI(DDS_DomainParticipant *self,
                                            struct DDS_CacheStatisticsI *stats) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(stats == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Starts at zero for the sums, and reaches `*stats` only when complete.
    DDS_CacheStatisticsI out{};
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Topics of one type share Cyclone's sertype.
    std::set<const ddsi_sertype *> sertypes;
    // insert() reports false for a sertype seen before: two topics sharing one with 5 keys add 5,
    // not 10.
    for (const DDS_TopicImpl *t : self->topics)
        if (sertypes.insert(t->sertype).second)
            out.type_keys += static_cast<DDS_Long>(rawSertypeKeyCount(t->sertype));
    for (const DDS_SubscriberImpl *s : self->subscribers)
        addReaders(s, out);
    // Kept apart from `subscribers` and possibly absent, so it is added separately.
    if (self->builtinSubscriber != nullptr)
        addReaders(self->builtinSubscriber, out);
    for (const DDS_PublisherImpl *p : self->publishers)
        for (DDS_DataWriterImpl *w : p->writers) {
            // Again taken inside the participant's lock, one writer at a time.
            std::lock_guard<std::mutex> wlock(w->instancesMutex);
            out.writer_instances += static_cast<DDS_Long>(w->registered.size());
        }
    *stats = out;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
