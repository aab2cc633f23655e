// Our type codes for the types of Agree.idl.
#pragma once

#include "TypeBuilder.hpp"

#include <map>
#include <string>

namespace qel::xtypes::testing {

// Every type of Agree.idl by its scoped name ("Agree::Point"); the codes stay valid for the
// life of the process.
const std::map<std::string, TypeCodeHandle> &agreeTypes();

} // namespace qel::xtypes::testing
