#include "recorder/sqlite/ValidRowCache.hpp"

#include <algorithm>
#include <utility>

namespace qel::recording::sqlite {

namespace {

// The remembered rows of a replay are bounded: past this many instances they are forgotten and
// found again, by the look-ups they save.
constexpr std::size_t MAX_REMEMBERED_INSTANCES = 1 << 16;

} // namespace

void ValidRowCache::remember(const storage::OctetVector &handle, std::size_t file, int64_t row_id,
                             std::vector<char> key) {
    const std::optional<InstanceHandle> instance = instance_handle_of(handle);
    if (!instance) {
        return;
    }
    if (rows_.size() >= MAX_REMEMBERED_INSTANCES && rows_.count(*instance) == 0) {
        rows_.clear();
    }
    rows_.insert_or_assign(*instance, RowPlace{file, row_id, std::move(key)});
}

std::optional<ValidRowCache::RowPlace>
ValidRowCache::find(const storage::OctetVector &handle) const {
    const std::optional<InstanceHandle> key = instance_handle_of(handle);
    const auto known = key ? rows_.find(*key) : rows_.end();
    if (known == rows_.end()) {
        return std::nullopt;
    }
    return known->second;
}

std::optional<ValidRowCache::InstanceHandle>
ValidRowCache::instance_handle_of(const storage::OctetVector &handle) {
    // A handle column holds the 16 octets of a key hash; another length is left to the queries.
    if (handle.size() != InstanceHandle().size()) {
        return std::nullopt;
    }
    InstanceHandle key;
    std::copy(handle.begin(), handle.end(), key.begin());
    return key;
}

std::size_t ValidRowCache::InstanceHandleHash::operator()(const InstanceHandle &handle) const {
    // FNV-1a: a short key hash is the zero-padded key itself, not spread over its octets.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t octet : handle) {
        hash = (hash ^ octet) * 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash);
}

} // namespace qel::recording::sqlite
