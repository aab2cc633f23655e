/*
 * Turns stored rows into samples with their information, and reuses the holders that carry them. A
 * holder comes from the spares or is allocated, is filled from one row, joins the loan, and
 * returns to the spares when the loan is cleared. Published pointers refer into the holders, so
 * they must not be used after that.
 */
#include "recorder/sqlite/SampleLoan.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/sqlite/RowValues.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"

namespace qel::recording::sqlite {

template <typename Row> void RowSampleMaker::make(const Row &row, RowSample &holder) const {
    int64_t valid = 0;
    if (serialized_valid_index_ >= 0) {
        // Held for this one read; the block ends before set_row_values runs.
        const apputils::SQLiteConnection::HandleLock lock = row.lock_handle();
        // NULL reads as 0.
        row.cells()[serialized_valid_index_].get(valid);
    }
    // A dispose or unregister stores no sample bytes: it stays dynamic data.
    if (valid != 0) {
        // A row without stored bytes must not pass on an earlier row's.
        holder.serialized.clear();
        holder.sample = holder.serialized.sample();
    } else {
        holder.dynamic.reset(DDS_DynamicData_new(type_code_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
        if (holder.dynamic == nullptr) {
            throw apputils::ServiceException("read", &QEL_LOG_INIT_FAILURE_s, "DynamicData sample");
        }
        // A borrowed pointer: `dynamic` stays the owner.
        holder.sample = holder.dynamic.get();
    }
    DDS_SampleInfo_initialize(&holder.info);
    // Comes last, since it is handed both the initialized information and the sample chosen above.
    holder.size =
        set_row_values(fields_, row, holder.info, holder.sample, CellTypes::CHECKED, &large_);
}

// The template's body is visible only in this source file, so each row type used elsewhere needs
// an instantiation here.
template void RowSampleMaker::make(const apputils::SQLiteConnection::RowIterator &,
                                   RowSample &) const;
template void RowSampleMaker::make(const SQLiteConnectionSet::SQLiteRowIteratorSet &,
                                   RowSample &) const;

std::unique_ptr<RowSample> spare_row_sample(RowSamples &spares) {
    if (spares.empty()) {
        return std::make_unique<RowSample>();
    }
    std::unique_ptr<RowSample> sample = std::move(spares.back());
    spares.pop_back();
    return sample;
}

void recycle_row_sample(std::unique_ptr<RowSample> sample, RowSamples &spares) {
    // Shared bytes of a large sample go with the sample, not when the holder is used again.
    sample->serialized.clear();
    sample->dynamic.reset();
    // It pointed into what was just released.
    sample->sample = nullptr;
    spares.push_back(std::move(sample));
}

// Entry i of both sequences comes from the same holder; an empty loan empties both.
void SampleLoan::publish(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) const {
    sample_seq.resize(on_loan_.size());
    info_seq.resize(on_loan_.size());
    for (std::size_t i = 0; i < on_loan_.size(); ++i) {
        sample_seq[i] = on_loan_[i]->sample;
        info_seq[i] = &on_loan_[i]->info;
    }
}

void SampleLoan::clear() {
    for (std::unique_ptr<RowSample> &sample : on_loan_) {
        recycle_row_sample(std::move(sample), spares_);
    }
    // The moved-from entries are null by now and must go, or publish would dereference them.
    on_loan_.clear();
}

} // namespace qel::recording::sqlite
