#pragma once

// Whether data of one type can be read as another, after the XTypes assignability rules.

#include "xtypes/TypeObject.h"

namespace qel::xtypes {

bool isAssignable(const DDS_TypeCode *target, const DDS_TypeCode *source,
                  const DDS_TypeObjectAssignabilityProperty &property);

} // namespace qel::xtypes
