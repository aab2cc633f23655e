// Where the last valid row of each instance read or looked up so far is, by its handle: a
// dispose then finds its key with one look-up by RowID. Without it, an instance with no earlier
// row in the dispose's file costs a scan of every file, as no index on the handle exists in a
// recording.
#pragma once

#include "recorder/fieldProviders/FieldModel.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qel::recording::sqlite {

class ValidRowCache {
public:
    struct RowPlace {
        std::size_t file;
        int64_t row_id;
        // The instance's key-only buffer, when the row's sample is large: it is not read again.
        std::vector<char> key;
    };

    // Notes that the valid row `row_id` of the file at `file` holds the key of the instance, and
    // the key itself when given.
    void remember(const storage::OctetVector &handle, std::size_t file, int64_t row_id,
                  std::vector<char> key = {});
    std::optional<RowPlace> find(const storage::OctetVector &handle) const;

private:
    using InstanceHandle = std::array<uint8_t, 16>;
    struct InstanceHandleHash {
        std::size_t operator()(const InstanceHandle &handle) const;
    };
    static std::optional<InstanceHandle> instance_handle_of(const storage::OctetVector &handle);

    std::unordered_map<InstanceHandle, RowPlace, InstanceHandleHash> rows_;
};

} // namespace qel::recording::sqlite
