/* What the reader of durable-subscription declarations processed last of each declaration. */
#include "persistence/service/ServiceDurSubReaderState.h"

#include "persistence/common/PersistenceLog.h"

#include <cstring>
#include <new>

// Decides whether a received declaration may be dropped, from a map that holds one entry per
// instance key. One function tests a sample against that entry and changes nothing; the other
// replaces the entry. Neither calls the other, so the caller tests first and records what it
// processed. No lock is taken here, so callers that share a state must serialise their calls.
#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

// The bytes go into a std::array because std::map needs an ordering for its keys, which the array
// supplies.
std::array<DDS_Octet, 16> keyOf(const DDS_GUID_t *instance) {
    std::array<DDS_Octet, 16> key;
    std::memcpy(key.data(), instance->value, key.size());
    return key;
}

// Without this test, two samples that both lack an identity would compare equal and the second
// would be dropped.
bool known(const DDS_GUID_t *writer, const DDS_SequenceNumber_t *sn) {
    return !DDS_GUID_equals(writer, &DDS_GUID_UNKNOWN) &&
           !(sn->high == DDS_SEQUENCE_NUMBER_UNKNOWN.high &&
             sn->low == DDS_SEQUENCE_NUMBER_UNKNOWN.low);
}

} // namespace

int PERSISTENCEServiceDurSubReaderState_isRedundant(const PERSISTENCEServiceDurSubReaderState *self,
                                                    const DDS_GUID_t *instance,
                                                    const DDS_Time_t *sourceTimestamp,
                                                    const DDS_GUID_t *writer,
                                                    const DDS_SequenceNumber_t *sequenceNumber) {
    PERSISTENCELog_precondition(SUBMODULE,
                                self == nullptr || instance == nullptr ||
                                    sourceTimestamp == nullptr || writer == nullptr ||
                                    sequenceNumber == nullptr,
                                return 0);
    const auto last = self->processed.find(keyOf(instance));
    if (last == self->processed.end()) {
        return 0;
    }
    const PERSISTENCEServiceDurSubReaderState::Processed &p = last->second;
    const bool same = known(writer, sequenceNumber) && DDS_GUID_equals(writer, &p.writer) &&
                      sequenceNumber->high == p.sequenceNumber.high &&
                      sequenceNumber->low == p.sequenceNumber.low;
    // The comparison is strict, so an equal timestamp alone drops nothing. With 5 s, writer A,
    // number 7 recorded: A's 7 is redundant at any timestamp, A's 8 at 5 s is not, A's 8 at 4 s
    // is.
    return same || DDS_Time_compare(sourceTimestamp, &p.sourceTimestamp) < 0 ? 1 : 0;
}

int PERSISTENCEServiceDurSubReaderState_record(PERSISTENCEServiceDurSubReaderState *self,
                                               const DDS_GUID_t *instance,
                                               const DDS_Time_t *sourceTimestamp,
                                               const DDS_GUID_t *writer,
                                               const DDS_SequenceNumber_t *sequenceNumber) {
    PERSISTENCELog_precondition(SUBMODULE,
                                self == nullptr || instance == nullptr ||
                                    sourceTimestamp == nullptr || writer == nullptr ||
                                    sequenceNumber == nullptr,
                                return 0);
    try {
        // Overwrites without comparing timestamps, so recording an older sample would move the
        // state back.
        self->processed[keyOf(instance)] = {*sourceTimestamp, *writer, *sequenceNumber};
    } catch (const std::bad_alloc &) {
        // Only a new instance allocates; on failure the map stays as it was.
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "durable subscription reader state");
        return 0;
    }
    return 1;
}
