// Appends the columns of a legacy table to a column list, each read back by a setter of the
// table's value provider or of its base class. Given the recording and a table, only the
// columns that table has are appended.
#pragma once

#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/legacy/SetterColumn.hpp"

#include <string>

namespace qel::recording::legacy {

template <typename Provider> class LegacyColumns {
public:
    LegacyColumns(storage::FieldCollection &fields, Provider &provider)
        : fields_(fields), provider_(provider) {}
    LegacyColumns(storage::FieldCollection &fields, Provider &provider,
                  const LegacyFileSet &file_set, std::string table)
        : fields_(fields), provider_(provider), file_set_(&file_set), table_(std::move(table)) {}

    template <typename Owner, typename Value>
    void add(const char *name,
             void (Owner::*setter)(DDS_SampleInfo &, QEL_RoutingServiceSample, Value, void *)) {
        if (file_set_ == nullptr || file_set_->check_column_exists(table_, name))
            fields_.push_back(setter_column<Owner, Value>(name, setter, provider_));
    }

private:
    storage::FieldCollection &fields_;
    Provider &provider_;
    const LegacyFileSet *file_set_ = nullptr;
    std::string table_;
};

} // namespace qel::recording::legacy
