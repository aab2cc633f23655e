#include "router/service/InputArrivals.h"

#include <atomic>

namespace {

constexpr DDS_UnsignedLongLong CAME_ALONE = 1; // the last arrival came after a quiet time
constexpr DDS_UnsignedLongLong STREAMING = 2;  // a sample that came alone was followed at once
constexpr DDS_UnsignedLongLong MARKS = CAME_ALONE | STREAMING;
constexpr int MARK_BITS = 2;

std::atomic_ref<DDS_UnsignedLongLong> word(ROUTERInputArrivals *self) {
    return std::atomic_ref<DDS_UnsignedLongLong>(self->_word);
}

} // namespace

extern "C" {

int ROUTERInputArrivals_note(struct ROUTERInputArrivals *self, DDS_UnsignedLongLong now,
                             DDS_UnsignedLongLong *noted) {
    DDS_UnsignedLongLong previous = word(self).load();
    int alone = 0;
    do {
        // Signed: another thread may have noted a later time than this one's.
        const bool quiet =
            previous == 0 || static_cast<DDS_LongLong>(now - (previous >> MARK_BITS)) >=
                                 ROUTER_INPUT_ARRIVALS_QUIET_NS;
        DDS_UnsignedLongLong marks = previous & MARKS;
        if (quiet) {
            alone = (marks & STREAMING) == 0;
            marks = CAME_ALONE;
        } else {
            alone = 0;
            marks = (marks & CAME_ALONE) != 0 ? STREAMING : marks;
        }
        *noted = now << MARK_BITS | marks;
    } while (!word(self).compare_exchange_weak(previous, *noted));
    return alone;
}

void ROUTERInputArrivals_noteForwarded(struct ROUTERInputArrivals *self, DDS_UnsignedLongLong noted,
                                       DDS_UnsignedLongLong now) {
    word(self).compare_exchange_strong(noted, now << MARK_BITS | (noted & MARKS));
}

} // extern "C"
