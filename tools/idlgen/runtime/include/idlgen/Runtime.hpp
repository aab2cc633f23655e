// The one implementation behind every generated type support: type-code building, moving values
// in and out of dynamic data (bounds checked on the way in), and XCDR through platform/xtypes.
// Generated code calls these; they throw qel::idlgen::Error, which the C mapping turns into a
// logged error and a return code at its extern "C" boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "xtypes/DynamicData.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

namespace qel::idlgen {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A type code under construction or shared: owned ones are deleted when the holder goes.
class Tc {
public:
    static Tc prim(DDS_TCKind kind);
    static Tc shared(const DDS_TypeCode *type);
    static Tc string(uint32_t bound);
    static Tc sequence(uint32_t bound, Tc element);
    static Tc array(std::initializer_list<uint32_t> dims, Tc element);
    Tc(Tc &&other) noexcept;
    Tc &operator=(Tc &&) = delete;
    ~Tc();
    const DDS_TypeCode *get() const { return type_; }

private:
    Tc(const DDS_TypeCode *type, bool owned) : type_(type), owned_(owned) {}
    const DDS_TypeCode *type_;
    bool owned_;
};

// Builds one struct, union, enum or alias type code; finish() returns NULL (and logs) when a
// step failed. The result is never deleted: generated code keeps it for the process's life.
class TypeCodeBuilder {
public:
    static TypeCodeBuilder structure(const char *name, DDS_ExtensibilityKind extensibility,
                                     const DDS_TypeCode *base, bool hashAutoid);
    static TypeCodeBuilder unionType(const char *name, DDS_ExtensibilityKind extensibility,
                                     Tc discriminator, bool hashAutoid);
    static TypeCodeBuilder enumeration(const char *name, uint16_t bitBound);
    static const DDS_TypeCode *alias(const char *name, Tc original);
    TypeCodeBuilder(TypeCodeBuilder &&other) noexcept;
    ~TypeCodeBuilder();
    TypeCodeBuilder &member(const char *name, DDS_MemberId id, Tc type, bool key, bool optional);
    TypeCodeBuilder &branch(const char *name, DDS_MemberId id,
                            std::initializer_list<DDS_Long> labels, bool isDefault, Tc type);
    TypeCodeBuilder &enumerator(const char *name, DDS_Long value);
    const DDS_TypeCode *finish();

private:
    TypeCodeBuilder(const char *name, DDS_TypeCode *type, DDS_ExceptionCode_t ex);
    const char *name_;
    DDS_TypeCode *type_;
    DDS_ExceptionCode_t ex_;
};

// Fails with the sample's last error when rc is not OK.
void check(DDS_ReturnCode_t rc, const DDS_DynamicData *data, const char *what);

// A complex member (struct, union, sequence, array, or element of one) viewed through a holder.
class Holder {
public:
    Holder(const DDS_DynamicData *parent, DDS_DynamicDataMemberId id, const char *what);
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder();
    DDS_DynamicData *get() const { return holder_; }

private:
    DDS_DynamicData *parent_;
    DDS_DynamicData *holder_;
};

void checkBound(size_t length, uint32_t bound, const char *what);
// A NULL text is written as the empty string.
void putString(DDS_DynamicData *data, DDS_DynamicDataMemberId id, const char *value,
               uint32_t bound, const char *what);
void putString(DDS_DynamicData *data, DDS_DynamicDataMemberId id, const std::string &value,
               uint32_t bound, const char *what);
std::string getString(const DDS_DynamicData *data, DDS_DynamicDataMemberId id, const char *what);
bool exists(const DDS_DynamicData *data, DDS_DynamicDataMemberId id);
DDS_UnsignedLong memberCount(const DDS_DynamicData *holder);
DDS_UnsignedLong elementCount(const DDS_DynamicData *data, DDS_DynamicDataMemberId id,
                              const char *what);
DDS_Long discriminator(const DDS_DynamicData *data, const char *what);

// Plain-structure strings (DDS_String_dup/DDS_String_free).
void assignCString(char **target, const std::string &value);
bool copyCString(char **target, const char *source);
// Allocation of optional members in the plain-structure mapping.
void *allocate(size_t size, const char *what);

// How the entry points below reach one generated type.
struct TypeOps {
    const char *name;
    const DDS_TypeCode *(*typecode)();
    void (*toDynamic)(const void *sample, DDS_DynamicData *data);
    void (*fromDynamic)(void *sample, const DDS_DynamicData *data);
    bool xcdr2Only;
};

std::vector<unsigned char> serialize(const TypeOps &ops, const void *sample,
                                     DDS_DataRepresentationId_t representation);
void deserialize(const TypeOps &ops, void *sample, const void *buffer, size_t length);
std::string print(const TypeOps &ops, const void *sample);

// The same for the plain-structure mapping: errors are logged and returned.
DDS_ReturnCode_t serializeC(const TypeOps &ops, const void *sample, char *buffer,
                            DDS_UnsignedLong *length, DDS_DataRepresentationId_t representation);
DDS_ReturnCode_t deserializeC(const TypeOps &ops, void *sample, const char *buffer,
                              DDS_UnsignedLong length);
DDS_ReturnCode_t toDynamicC(const TypeOps &ops, const void *sample, DDS_DynamicData *data);
DDS_ReturnCode_t fromDynamicC(const TypeOps &ops, void *sample, const DDS_DynamicData *data);
// Logs a failure of the plain-structure mapping (also used for allocation failures).
void logError(const char *what, const char *text);

} // namespace qel::idlgen
