// Cyclone reader listener callbacks turned into calls of our DataReader listener.
#include <algorithm>
#include <cstring>

#include "Impl.hpp"
#include "ListenerRelay.hpp"

namespace qel::dds {

// Receives Cyclone's reader events, keeps the reader's record of its matched publications current,
// and passes each event on to the application's listener if its mask asks for it. Status events
// are copied field by field into the DDS structure and delivered at once, whereas data arrivals on
// built-in readers go to the participant's relay when there is one. The reader's mutex guards the
// publication lists and listenerMutex guards the listener with its mask; neither is held by this
// code while an application callback runs. Bookkeeping comes before the mask is consulted, so it
// happens without a listener too.
void readerDataAvailableCall(DDS_DataReaderImpl *r);

namespace {

// Runs fn on a copy of the listener taken together with its mask under listenerMutex. The lock
// ends before fn starts, so a callback that replaces the reader's listener does not deadlock on
// this non-recursive mutex.
template <typename F> void callReaderListener(DDS_DataReaderImpl *r, DDS_StatusMask bit, F fn) {
    DDS_DataReaderListener l;
    {
        std::lock_guard<std::mutex> lock(r->listenerMutex);
        if (!(r->listenerMask & bit))
            return;
        l = r->listener;
    }
    // Lives until fn returns, so the mark covers the whole application callback.
    CycloneListenerMark mark;
    fn(l);
}

// Remembers (matched) or forgets (unmatched) a publication Cyclone could not name.
void trackUnnamedPublication(DDS_DataReaderImpl *r, dds_instance_handle_t ih, bool matched) {
    std::lock_guard<std::mutex> lock(r->mutex);
    auto &unnamed = r->unnamedPublications;
    // Erasing first keeps a handle listed at most once, however often its match is reported. With
    // 5 and 7 listed, a match of 5 leaves 7, 5 and an unmatch of 5 leaves just 7.
    unnamed.erase(std::remove(unnamed.begin(), unnamed.end(), ih), unnamed.end());
    if (matched) {
        try {
            unnamed.push_back(ih);
        } catch (const std::bad_alloc &) {
            // Named at its first take while still matched, as before.
        }
    }
    // Stored while the mutex is still held, so the flag agrees with the list each time the lock is
    // released.
    r->anyUnnamedPublication.store(!unnamed.empty());
}

// Names the matched publications Cyclone could not name at their match.
void nameUnnamedPublications(DDS_DataReaderImpl *r) {
    // Runs on every data arrival, so the usual case of nothing to name costs one atomic load and
    // no lock.
    if (!r->anyUnnamedPublication.load())
        return;
    std::vector<dds_instance_handle_t> unnamed;
    try {
        // Works on a copy because trackUnnamedPublication locks the same mutex and changes the
        // list; looping over the original under the lock would deadlock.
        std::lock_guard<std::mutex> lock(r->mutex);
        unnamed = r->unnamedPublications;
    } catch (const std::bad_alloc &) {
        return; // tried again at the next arrival
    }
    for (dds_instance_handle_t ih : unnamed) {
        const DDS_GUID_t guid = matchedPublicationGuid(r, ih);
        // A handle that still has no GUID stays listed and gets another try at the next arrival.
        if (std::memcmp(&guid, &DDS_GUID_UNKNOWN, sizeof guid) != 0) {
            trackUnnamedPublication(r, ih, false);
            r->adopted.alive(guid.value);
        }
    }
}

// Cyclone tells of every sample stored: checked without the lock, so that a reader with no
// data-available listener goes no further.
bool wantsDataAvailable(const DDS_DataReaderImpl *r) {
    // Relaxed order is enough because this is only an early filter: readerDataAvailableCall checks
    // the mask again under listenerMutex before it uses the listener.
    return (r->listenerMask.load(std::memory_order_relaxed) & DDS_DATA_AVAILABLE_STATUS) != 0;
}

void onDataAvailable(dds_entity_t, void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    // Must precede the mask check below, or a reader without a data-available listener would never
    // get its publications named here.
    nameUnnamedPublications(r);
    ListenerRelay *relay = r->builtinKind != 0 ? r->participant->relay.get() : nullptr;
    if (relay != nullptr) {
        listenerRelayPost(*relay, r);
        return;
    }
    if (!wantsDataAvailable(r))
        return;
    // Made here because readerDataAvailableCall, unlike callReaderListener, makes no mark of its
    // own.
    CycloneListenerMark mark;
    readerDataAvailableCall(r);
}
// Supplies the handlers of the function-level try block, which is incomplete without them.
QEL_DDS_C_BOUNDARY()

// An unmatched publication is retired: its GUID stays known until its samples have been taken.
void publicationRetire(DDS_DataReaderImpl *r, dds_instance_handle_t ih) {
    std::lock_guard<std::mutex> lock(r->mutex);
    if (r->publications.find(ih) == r->publications.end())
        return;
    auto &retired = r->retiredPublications;
    // Bounds the list for a reader whose samples are never taken. At the limit the older half goes
    // at once: of 8 entries the first 4 lose their publication and then their place in the list,
    // so trimming is not repeated at each unmatch.
    if (retired.size() >= kRetiredPublicationsKept) {
        // Nothing empties this reader: the oldest go first.
        for (size_t i = 0; i < retired.size() / 2; ++i)
            r->publications.erase(retired[i]);
        retired.erase(retired.begin(), retired.begin() + static_cast<long>(retired.size() / 2));
    }
    try {
        retired.push_back(ih);
    } catch (const std::bad_alloc &) {
        // A publication that cannot be listed as retired would be missed by the trimming above, so
        // it is forgotten now instead of later.
        r->publications.erase(ih);
    }
}

void onSubscriptionMatched(dds_entity_t, const dds_subscription_matched_status_t s, void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    // Zeroed, so last_publication_handle stays all zeros when the publication has no known GUID.
    DDS_SubscriptionMatchedStatus st{};
    if (s.last_publication_handle != 0) {
        const DDS_GUID_t guid = matchedPublicationGuid(r, s.last_publication_handle);
        const bool named = std::memcmp(&guid, &DDS_GUID_UNKNOWN, sizeof guid) != 0;
        if (named)
            handleFromGuid(guid, st.last_publication_handle);
        if (named && s.current_count_change > 0)
            r->adopted.alive(guid.value);
        // Built-in readers have no publications to name (Cyclone cannot look theirs up).
        if (r->builtinKind == 0 && (!named || s.current_count_change < 0))
            trackUnnamedPublication(r, s.last_publication_handle, s.current_count_change > 0);
    }
    if (s.current_count_change < 0 && s.last_publication_handle != 0)
        publicationRetire(r, s.last_publication_handle);
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    st.current_count = static_cast<DDS_Long>(s.current_count);
    st.current_count_change = s.current_count_change;
    // The callback runs before this call returns, so st can be captured by reference; the
    // application must copy what it wants to keep.
    callReaderListener(r, DDS_SUBSCRIPTION_MATCHED_STATUS, [&](const DDS_DataReaderListener &l) {
        if (l.on_subscription_matched)
            l.on_subscription_matched(l.listener_data, r, &st);
    });
}
QEL_DDS_C_BOUNDARY()

void onRequestedIncompatibleQos(dds_entity_t, const dds_requested_incompatible_qos_status_t s,
                                void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    DDS_RequestedIncompatibleQosStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    // Policy ids are translated from Cyclone's numbering, not cast.
    st.last_policy_id = policyFromCyclone(s.last_policy_id);
    callReaderListener(r, DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS,
                       [&](const DDS_DataReaderListener &l) {
                           if (l.on_requested_incompatible_qos)
                               l.on_requested_incompatible_qos(l.listener_data, r, &st);
                       });
}
QEL_DDS_C_BOUNDARY()

void onSampleLost(dds_entity_t, const dds_sample_lost_status_t s, void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    DDS_SampleLostStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    callReaderListener(r, DDS_SAMPLE_LOST_STATUS, [&](const DDS_DataReaderListener &l) {
        if (l.on_sample_lost)
            l.on_sample_lost(l.listener_data, r, &st);
    });
}
QEL_DDS_C_BOUNDARY()

void onSampleRejected(dds_entity_t, const dds_sample_rejected_status_t s, void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    DDS_SampleRejectedStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    // The cast keeps the number, so it relies on both enumerations numbering the reasons alike.
    st.last_reason = static_cast<DDS_SampleRejectedStatusKind>(s.last_reason);
    callReaderListener(r, DDS_SAMPLE_REJECTED_STATUS, [&](const DDS_DataReaderListener &l) {
        if (l.on_sample_rejected)
            l.on_sample_rejected(l.listener_data, r, &st);
    });
}
QEL_DDS_C_BOUNDARY()

void onLivelinessChanged(dds_entity_t, const dds_liveliness_changed_status_t s, void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    // A publication coming alive is another chance to report its GUID to adopted, if it can be
    // named by now. Built-in readers are left out, as at a match.
    if (s.alive_count_change > 0 && s.last_publication_handle != 0 && r->builtinKind == 0) {
        const DDS_GUID_t guid = matchedPublicationGuid(r, s.last_publication_handle);
        if (std::memcmp(&guid, &DDS_GUID_UNKNOWN, sizeof guid) != 0)
            r->adopted.alive(guid.value);
    }
    DDS_LivelinessChangedStatus st{};
    st.alive_count = static_cast<DDS_Long>(s.alive_count);
    st.not_alive_count = static_cast<DDS_Long>(s.not_alive_count);
    st.alive_count_change = s.alive_count_change;
    st.not_alive_count_change = s.not_alive_count_change;
    callReaderListener(r, DDS_LIVELINESS_CHANGED_STATUS, [&](const DDS_DataReaderListener &l) {
        if (l.on_liveliness_changed)
            l.on_liveliness_changed(l.listener_data, r, &st);
    });
}
QEL_DDS_C_BOUNDARY()

void onRequestedDeadlineMissed(dds_entity_t, const dds_requested_deadline_missed_status_t s,
                               void *arg) try {
    auto *r = static_cast<DDS_DataReaderImpl *>(arg);
    DDS_RequestedDeadlineMissedStatus st{};
    st.total_count = static_cast<DDS_Long>(s.total_count);
    st.total_count_change = s.total_count_change;
    callReaderListener(r, DDS_REQUESTED_DEADLINE_MISSED_STATUS,
                       [&](const DDS_DataReaderListener &l) {
                           if (l.on_requested_deadline_missed)
                               l.on_requested_deadline_missed(l.listener_data, r, &st);
                       });
}
QEL_DDS_C_BOUNDARY()

} // namespace

void readerDataAvailableCall(DDS_DataReaderImpl *r) {
    if (!wantsDataAvailable(r))
        return;
    DDS_DataReaderListener l;
    {
        std::lock_guard<std::mutex> lock(r->listenerMutex);
        // The mask may have changed since the unlocked check, so this check decides, and it
        // belongs to the listener copied next.
        if (!(r->listenerMask & DDS_DATA_AVAILABLE_STATUS))
            return;
        l = r->listener;
    }
    if (l.on_data_available)
        l.on_data_available(l.listener_data, r);
}

// The reader becomes the arg of every callback, so it must outlive Cyclone's use of the listener.
// All callbacks are installed whatever the mask says: it is read at each event, so changing it
// needs no new Cyclone listener. Returns null when Cyclone cannot create one; otherwise the caller
// owns the result.
dds_listener_t *readerListenerCreate(DDS_DataReaderImpl *r) {
    dds_listener_t *l = dds_create_listener(r);
    if (l == nullptr)
        return nullptr;
    dds_lset_data_available(l, onDataAvailable);
    dds_lset_subscription_matched(l, onSubscriptionMatched);
    dds_lset_requested_incompatible_qos(l, onRequestedIncompatibleQos);
    dds_lset_sample_lost(l, onSampleLost);
    dds_lset_sample_rejected(l, onSampleRejected);
    dds_lset_liveliness_changed(l, onLivelinessChanged);
    dds_lset_requested_deadline_missed(l, onRequestedDeadlineMissed);
    return l;
}

} // namespace qel::dds
