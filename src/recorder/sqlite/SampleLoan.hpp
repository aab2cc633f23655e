// The samples and sample informations a stream reader has on loan, built from rows. Their
// holders are kept from loan to loan.
#pragma once

#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/storage/StoredSerializedSample.hpp"
#include "xtypes/DynamicData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel::recording::sqlite {

class SampleLoan {
public:
    // Samples of `type_code`. With a valid-data column at `serialized_valid_index` (else -1),
    // a valid row's sample is handed out as the bytes stored (a StoredSerializedSample).
    SampleLoan(const storage::FieldCollection &fields, const DDS_TypeCode *type_code,
               int32_t serialized_valid_index);

    // Adds the sample and information of the row under `row`; returns the information. A row
    // that cannot be read (storage::UnreadableRow) adds nothing.
    template <typename Row> const DDS_SampleInfo &take(const Row &row);
    // The sample the last take added.
    QEL_RoutingServiceSample last_sample() const { return samples_.back(); }
    // Leaves out what the last take added.
    void drop_last();
    void publish(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) const;
    void clear();
    bool empty() const { return samples_.empty() && infos_.empty(); }

private:
    struct SampleDeleter {
        void operator()(DDS_DynamicData *sample) const { DDS_DynamicData_delete(sample); }
    };

    // A sample to fill from a row: its stored bytes when they are handed out as they are.
    template <typename Row> QEL_RoutingServiceSample sample_for(const Row &row);

    const storage::FieldCollection &fields_;
    const DDS_TypeCode *type_code_;
    int32_t serialized_valid_index_;
    // The loan's samples in row order, and their owners.
    std::vector<void *> samples_;
    std::vector<std::unique_ptr<DDS_DynamicData, SampleDeleter>> data_samples_;
    // Kept from loan to loan with their buffers; the first `serialized_in_use_` are on loan.
    std::vector<std::unique_ptr<storage::StoredSerializedSample>> serialized_samples_;
    std::size_t serialized_in_use_ = 0;
    std::vector<std::unique_ptr<DDS_SampleInfo>> infos_;
    std::vector<std::unique_ptr<DDS_SampleInfo>> spare_infos_;
};

} // namespace qel::recording::sqlite
