// The discovery records the setters of legacy columns write into, and how they write the
// 32-bit members that older recorders stored as INTEGER columns.
#pragma once

#include "recorder/fieldProviders/BuiltinTopicRecords.hpp"

#include <cstdint>

namespace qel::recording::legacy {

using storage::as_participant;
using storage::as_publication;
using storage::as_subscription;

// A 32-bit member takes the low 32 bits of the column value.
template <typename T> void assign_low32(T &member, int64_t value) {
    static_assert(sizeof(T) == 4);
    member = static_cast<T>(static_cast<uint32_t>(value));
}

} // namespace qel::recording::legacy
