// The samples and sample informations a stream reader has on loan, built from rows. Their
// holders are kept from loan to loan.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/LargeSampleColumn.hpp"
#include "recorder/storage/StoredSerializedSample.hpp"
#include "xtypes/DynamicData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

// One row made a sample and its information, with what holds the sample.
struct RowSample {
    struct DynamicDataDeleter {
        void operator()(DDS_DynamicData *sample) const { DDS_DynamicData_delete(sample); }
    };

    QEL_RoutingServiceSample sample = nullptr;
    DDS_SampleInfo info{};
    // The row's timestamp in the order it is read in.
    int64_t timestamp = 0;
    // The bytes of the row's blob and text columns.
    std::size_t size = 0;
    // Why the row cannot give what was recorded (storage::UnreadableRow); empty when it can.
    // Such a row is counted as lost when its turn comes, not when it is made: a row made ahead
    // may be dropped before then.
    std::string unreadable;
    // Read in chunks on several threads (ReadAheadLanes): no row, but the mark that the rows
    // of its thread's chunk end here.
    bool ends_chunk = false;
    // Kept with its buffer from row to row.
    storage::StoredSerializedSample serialized;
    std::unique_ptr<DDS_DynamicData, DynamicDataDeleter> dynamic;
};

typedef std::vector<std::unique_ptr<RowSample>> RowSamples;

// Makes rows samples of `type_code`, rows selected by the select list of `large`. With a
// valid-data column at `serialized_valid_index` (else -1), a valid row's sample is handed out as
// the bytes stored (a StoredSerializedSample).
class RowSampleMaker {
public:
    RowSampleMaker(const storage::FieldCollection &fields, const DDS_TypeCode *type_code,
                   int32_t serialized_valid_index, const LargeSampleColumn &large)
        : fields_(fields), type_code_(type_code), serialized_valid_index_(serialized_valid_index),
          large_(large) {}

    // Makes the row under `row` the sample and information of `holder`. Throws
    // storage::UnreadableRow when the row cannot give what was recorded.
    template <typename Row> void make(const Row &row, RowSample &holder) const;

private:
    const storage::FieldCollection &fields_;
    const DDS_TypeCode *type_code_;
    int32_t serialized_valid_index_;
    const LargeSampleColumn &large_;
};

// A holder from `spares`, or a new one.
std::unique_ptr<RowSample> spare_row_sample(RowSamples &spares);
// Gives `sample` back to `spares`, without its dynamic data.
void recycle_row_sample(std::unique_ptr<RowSample> sample, RowSamples &spares);

// The rows made samples that a stream reader has on loan.
class SampleLoan {
public:
    void add(std::unique_ptr<RowSample> sample) { on_loan_.push_back(std::move(sample)); }
    void publish(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) const;
    // Ends the loan: its holders become spares.
    void clear();
    bool empty() const { return on_loan_.empty(); }
    // The holders of earlier loans.
    RowSamples &spares() { return spares_; }

private:
    RowSamples on_loan_;
    RowSamples spares_;
};

} // namespace qel::recording::sqlite
