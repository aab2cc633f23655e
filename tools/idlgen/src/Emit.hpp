// The generated files of one IDL file.
#pragma once

#include <string>

#include "Model.hpp"

namespace idlgen {

// <base>_TypeCode.h/.cxx: the type code of every type, built once on first request.
std::string emitTypeCodeHeader(const Model &model);
std::string emitTypeCodeSource(const Model &model);
// <base>.h/<base>_c.cxx: the plain-structure mapping.
std::string emitCHeader(const Model &model);
std::string emitCSource(const Model &model);
// <prefix>/<base>.hpp, <base>Plugin.hpp and <base>_cxx.cxx: the class mapping.
std::string emitCxxHeader(const Model &model, const std::string &prefix);
std::string emitCxxPlugin(const Model &model, const std::string &prefix);
std::string emitCxxSource(const Model &model, const std::string &prefix);

// Shared by the emitters.
std::string guardName(const Model &model, const std::string &suffix);
std::string quoted(const std::string &text);
int64_t defaultDiscriminator(const Decl &u);
std::string labelList(const Member &m);

} // namespace idlgen
