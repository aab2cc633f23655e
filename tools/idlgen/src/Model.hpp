// The generator's view of one IDL file: its declarations in order, with types resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace idlgen {

enum class Prim {
    Bool,
    Char,
    Octet,
    Int8,
    UInt8,
    Short,
    UShort,
    Long,
    ULong,
    LongLong,
    ULongLong,
    Float,
    Double
};

struct Decl;

struct TypeRef {
    enum class Kind { Prim, String, Sequence, Array, Named };
    Kind kind = Kind::Prim;
    Prim prim = Prim::Long;
    uint32_t bound = 0; // strings and sequences; 0 is unbounded
    std::vector<uint32_t> dims;
    std::shared_ptr<TypeRef> elem;
    const Decl *named = nullptr;
};

struct Member {
    std::string name;  // as on the wire
    std::string ident; // in the generated languages (C++ keywords escaped)
    TypeRef type;
    uint32_t id = 0;
    bool key = false;
    bool optional = false;
    std::vector<int64_t> labels; // union branches
    bool isDefault = false;
};

struct Decl {
    enum class Kind { Enum, Struct, Union, Alias, Const };
    Kind kind = Kind::Struct;
    std::vector<std::string> scope;
    std::string name;
    bool local = false; // declared by the file being generated (not by an include)
    int extensibility = 1;
    bool hashAutoid = false;
    bool nested = false;
    bool xcdr2Only = false;
    bool keyed = false;
    const Decl *base = nullptr;
    TypeRef discriminator;
    std::vector<Member> members;
    std::vector<std::pair<std::string, int64_t>> enumerators;
    uint16_t bitBound = 32;
    TypeRef aliased; // aliases and the type of constants
    std::string constValue; // a C and C++ literal

    std::string cName() const;   // QEL_Service_Admin_CommandRequest
    std::string idlName() const; // QEL::Service::Admin::CommandRequest
    std::string cxxName() const; // ::QEL::Service::Admin::CommandRequest
};

struct Model {
    std::string baseName;              // file name without directory and extension
    std::vector<std::string> includes; // base names of the files the main file includes
    std::vector<std::unique_ptr<Decl>> decls;
};

// Parses the file (with its includes) or throws std::runtime_error naming what failed.
Model parseIdl(const std::string &path, const std::vector<std::string> &includeDirs);

// The type behind any chain of aliases.
const TypeRef &unalias(const TypeRef &t);
bool isStringLike(const TypeRef &t);
bool isEnum(const TypeRef &t);
bool isAggregate(const TypeRef &t); // a struct or union
const char *primAccessor(Prim p); // the DynamicData accessor suffix: long, octet, ...
const char *primCType(Prim p);
const char *primCxxType(Prim p);
const char *primTcKind(Prim p);
std::string escapeIdent(const std::string &name);

} // namespace idlgen
