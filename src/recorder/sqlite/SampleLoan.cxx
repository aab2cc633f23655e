#include "recorder/sqlite/SampleLoan.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/sqlite/RowValues.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"

namespace qel::recording::sqlite {

SampleLoan::SampleLoan(const storage::FieldCollection &fields, const DDS_TypeCode *type_code,
                       int32_t serialized_valid_index)
    : fields_(fields), type_code_(type_code), serialized_valid_index_(serialized_valid_index) {}

template <typename Row> QEL_RoutingServiceSample SampleLoan::sample_for(const Row &row) {
    int64_t valid = 0;
    if (serialized_valid_index_ >= 0 && !row.is_null(serialized_valid_index_)) {
        row.get(serialized_valid_index_, valid);
    }
    // A dispose or unregister stores no sample bytes: it stays dynamic data.
    if (valid != 0) {
        if (serialized_in_use_ == serialized_samples_.size()) {
            serialized_samples_.push_back(std::make_unique<storage::StoredSerializedSample>());
        }
        storage::StoredSerializedSample &holder = *serialized_samples_[serialized_in_use_++];
        // A row without stored bytes must not pass on an earlier loan's.
        holder.clear();
        return holder.sample();
    }
    data_samples_.emplace_back(DDS_DynamicData_new(type_code_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    if (data_samples_.back() == nullptr) {
        data_samples_.pop_back();
        throw apputils::ServiceException("read", &QEL_LOG_INIT_FAILURE_s, "DynamicData sample");
    }
    return data_samples_.back().get();
}

template <typename Row> const DDS_SampleInfo &SampleLoan::take(const Row &row) {
    const QEL_RoutingServiceSample sample = sample_for(row);
    // Sample informations of earlier loans are used again.
    if (spare_infos_.empty()) {
        infos_.push_back(std::make_unique<DDS_SampleInfo>());
    } else {
        infos_.push_back(std::move(spare_infos_.back()));
        spare_infos_.pop_back();
    }
    DDS_SampleInfo &info = *infos_.back();
    DDS_SampleInfo_initialize(&info);
    samples_.push_back(sample);
    try {
        set_row_values(fields_, row, info, sample, CellTypes::CHECKED);
    } catch (...) {
        // A row that cannot be read leaves nothing in the loan.
        drop_last();
        throw;
    }
    return info;
}

template const DDS_SampleInfo &SampleLoan::take(const apputils::SQLiteConnection::RowIterator &);
template const DDS_SampleInfo &SampleLoan::take(const SQLiteConnectionSet::SQLiteRowIteratorSet &);

void SampleLoan::drop_last() {
    if (serialized_in_use_ > 0 &&
        samples_.back() == serialized_samples_[serialized_in_use_ - 1]->sample()) {
        --serialized_in_use_;
    } else {
        data_samples_.pop_back();
    }
    samples_.pop_back();
    spare_infos_.push_back(std::move(infos_.back()));
    infos_.pop_back();
}

void SampleLoan::publish(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) const {
    sample_seq = samples_;
    info_seq.resize(infos_.size());
    for (std::size_t i = 0; i < infos_.size(); ++i) {
        info_seq[i] = infos_[i].get();
    }
}

void SampleLoan::clear() {
    samples_.clear();
    data_samples_.clear();
    serialized_in_use_ = 0;
    for (auto &info : infos_) {
        spare_infos_.push_back(std::move(info));
    }
    infos_.clear();
}

} // namespace qel::recording::sqlite
