// A column read back into samples by a setter of a value provider derived from
// FieldValueProvider: the column model calls the setter through the base class. The provider
// may be of a class derived from the setter's.
#pragma once

#include "recorder/fieldProviders/FieldModel.hpp"

#include <memory>
#include <string>
#include <type_traits>

namespace qel::recording::legacy {

template <typename Provider, typename Value>
storage::FieldModelPtr
setter_column(const std::string &name,
              void (Provider::*setter)(DDS_SampleInfo &, QEL_RoutingServiceSample, Value, void *),
              Provider &provider, bool is_user_data = false, void *user_info = nullptr) {
    static_assert(std::is_base_of_v<storage::FieldValueProvider, Provider>);
    using BaseSetter = void (storage::FieldValueProvider::*)(
        DDS_SampleInfo &, QEL_RoutingServiceSample, Value, void *);
    // Only the setter's type picks the column's value type; the column has no getter.
    return std::make_shared<storage::FieldModel>(name, nullptr, static_cast<BaseSetter>(setter),
                                                 provider, is_user_data, user_info);
}

} // namespace qel::recording::legacy
