// A type code a test made, deleted through the factory on every way out of the test: an ASSERT
// that returns early leaks nothing.
#pragma once

#include "xtypes/TypeCodeFactory.h"

#include <memory>

namespace qel::testing {

struct TypeCodeDeleter {
    void operator()(DDS_TypeCode *type) const {
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, nullptr);
    }
};
using OwnedTypeCode = std::unique_ptr<DDS_TypeCode, TypeCodeDeleter>;

} // namespace qel::testing
