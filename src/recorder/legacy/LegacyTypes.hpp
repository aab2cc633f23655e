// The types of recorded streams: older recordings here carry them as serialized type objects.
#pragma once

#include "recorder/fieldProviders/FieldModel.hpp"
#include "xtypes/TypeCode.h"
#include "xtypes/TypeObject.h"

namespace qel::recording::legacy {

// A new type code, deleted with DDS_TypeCodeFactory_delete_tc. Throws
// qel::apputils::ServiceException from `function` when the bytes hold no type object.
DDS_TypeCode *type_code_from_type_object(DDS_TypeObjectFactory *factory,
                                         const storage::OctetVector &bytes, const char *function);
void delete_type_code(void *type_code);

} // namespace qel::recording::legacy
