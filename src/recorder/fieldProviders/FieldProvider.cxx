/*
 * Implements the common base of a stream's column model, which shares ownership of the value
 * provider and looks columns up by name, while derived classes fill the list.
 */
#include "recorder/fieldProviders/FieldProvider.hpp"

#include "recorder/fieldProviders/FieldValueProvider.hpp"

namespace qel::recording::storage {

FieldProvider::FieldProvider(const EStorageFormat &storage_format, bool keyed_data,
                             FieldValueProvider *field_value_provider)
    : storage_format_(storage_format), keyed_data_(keyed_data),
      field_value_provider_(field_value_provider) {}

// Pure virtual in the class, but a body is still required because derived destructors call it.
FieldProvider::~FieldProvider() = default;

int32_t FieldProvider::index_of(const std::string &name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i]->name() == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void FieldProvider::include_expression(const std::string &) {}

void FieldProvider::exclude_expression(const std::string &) {}

} // namespace qel::recording::storage
