// What a service lost of the data it was to record, replay or convert: samples it could not store
// or publish, recorded rows it could not read back, tables it could not read at all. Each loss is
// logged when first met and counted until the service ends, when its host reports all of them in
// one line and fails.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qel::recording::storage {

class DataLosses {
public:
    // `count` samples or rows of `subject` (e.g. "rows of table [T]") had `outcome` (e.g.
    // "skipped: ..."); a count of 0 stands for all of them, their number unknown. The first
    // report of a subject and outcome is logged as a warning.
    void add(const std::string &subject, uint64_t count, const std::string &outcome);
    bool empty() const;
    // "data lost: <count> <subject> <outcome>; ..." in the order first reported, or empty.
    std::string summary() const;

private:
    struct Loss {
        std::string subject;
        std::string outcome;
        uint64_t count; // 0: all, however many
    };

    mutable std::mutex mutex_;
    std::vector<Loss> losses_;
};

} // namespace qel::recording::storage
