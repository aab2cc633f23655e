/*
 * Converts samples of generated types to and from CDR bytes, text and dynamic data, and builds the
 * type codes this needs. A sample passes through a temporary dynamic data object: the type's
 * TypeOps callbacks fill or read it, and the xtypes library does the encoding. The C++ entry
 * points report failure by throwing; their C counterparts run the same work inside guarded(),
 * which logs the failure and returns a code. Type-code building instead remembers its first
 * failure and reports it once, at the end. Type codes, data objects and holders are owned by small
 * classes that release them when an exception passes.
 */
#include "idlgen/Runtime.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Heap.h"

#define QEL_IDLGEN_SUBMODULE 0x2u

namespace qel::idlgen {

namespace {

DDS_TypeCodeFactory *factory() { return DDS_TypeCodeFactory_get_instance(); }

struct DataDeleter {
    void operator()(DDS_DynamicData *d) const { DDS_DynamicData_delete(d); }
};
using DataPtr = std::unique_ptr<DDS_DynamicData, DataDeleter>;

// The type code is null when its construction failed earlier, so this is where such a failure
// reaches a caller who wants to convert a sample.
DataPtr newData(const TypeOps &ops) {
    const DDS_TypeCode *type = ops.typecode();
    if (type == nullptr)
        throw Error(std::string(ops.name) + ": type code not available");
    DataPtr data(DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    if (!data)
        throw Error(std::string(ops.name) + ": out of memory for the sample");
    return data;
}

// The first two bytes hold the encapsulation id, high byte first whatever the byte order of the
// payload. The XCDR1 ids are 0 to 3, so bytes 00 03 count as XCDR1 and 00 07 do not. The caller
// must have checked that two bytes exist.
bool isXcdr1(const unsigned char *buffer) {
    unsigned id = (static_cast<unsigned>(buffer[0]) << 8) | buffer[1];
    return id <= DDS_ENCAPSULATION_ID_PL_CDR_LE;
}

// Turns the two exception types this runtime throws into return codes: Error becomes a bad
// parameter, a failed C++ allocation becomes out of resources. Other exception types are not
// caught, so conversion callbacks should throw only these.
template <class F> DDS_ReturnCode_t guarded(const char *what, F &&body) {
    try {
        return body();
    } catch (const Error &e) {
        logError(what, e.what());
        return DDS_RETCODE_BAD_PARAMETER;
    } catch (const std::bad_alloc &) {
        logError(what, "out of memory");
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
}

} // namespace

// Primitive type codes belong to the factory, so the holder must not delete them.
Tc Tc::prim(DDS_TCKind kind) {
    return Tc(DDS_TypeCodeFactory_get_primitive_tc(factory(), kind), false);
}

// Borrows the type, which has to outlive the holder.
Tc Tc::shared(const DDS_TypeCode *type) { return Tc(type, false); }

Tc Tc::string(uint32_t bound) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    return Tc(DDS_TypeCodeFactory_create_string_tc(factory(), bound, &ex), true);
}

// A null element yields a null result instead of an error here; the builder step that receives it
// records the failure. The element is taken by value, so an owned one is deleted once the call is
// over, and the new type code must not depend on it afterwards.
Tc Tc::sequence(uint32_t bound, Tc element) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (element.get() == nullptr)
        return Tc(nullptr, false);
    return Tc(DDS_TypeCodeFactory_create_sequence_tc(factory(), bound, element.get(), &ex), true);
}

Tc Tc::array(std::initializer_list<uint32_t> dims, Tc element) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (element.get() == nullptr)
        return Tc(nullptr, false);
    std::vector<DDS_UnsignedLong> d(dims.begin(), dims.end());
    return Tc(DDS_TypeCodeFactory_create_array_tc(factory(), d.data(),
                                                  static_cast<DDS_UnsignedLong>(d.size()),
                                                  element.get(), &ex),
              true);
}

// Clearing the source's ownership keeps its destructor from deleting a type code that now belongs
// to this holder.
Tc::Tc(Tc &&other) noexcept : type_(other.type_), owned_(other.owned_) {
    other.type_ = nullptr;
    other.owned_ = false;
}

Tc::~Tc() {
    if (owned_)
        DDS_TypeCodeFactory_delete_tc(factory(), const_cast<DDS_TypeCode *>(type_), nullptr);
}

// A null type without an exception code is recorded as a system exception, so a builder that
// starts with no error has a type to add to.
TypeCodeBuilder::TypeCodeBuilder(const char *name, DDS_TypeCode *type, DDS_ExceptionCode_t ex)
    : name_(name), type_(type), ex_(type == nullptr && ex == DDS_NO_EXCEPTION_CODE ? DDS_SYSTEM_EXCEPTION_CODE : ex) {}

// The error moves along with the type. The source gives up its pointer, or both destructors would
// delete the same type code.
TypeCodeBuilder::TypeCodeBuilder(TypeCodeBuilder &&other) noexcept
    : name_(other.name_), type_(other.type_), ex_(other.ex_) {
    other.type_ = nullptr;
}

// Deletes a type that was never handed out, as after a failed step; finish() and a move leave null
// here.
TypeCodeBuilder::~TypeCodeBuilder() { DDS_TypeCodeFactory_delete_tc(factory(), type_, nullptr); }

TypeCodeBuilder TypeCodeBuilder::structure(const char *name, DDS_ExtensibilityKind extensibility,
                                           const DDS_TypeCode *base, bool hashAutoid) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *type =
        DDS_TypeCodeFactory_create_struct_tc(factory(), name, extensibility, base, &ex);
    // The hash setting is made before any member is added. If it fails, the type is kept beside
    // the error code and deleted by the builder.
    if (type != nullptr && hashAutoid)
        DDS_TypeCode_set_autoid(type, DDS_HASH_AUTOID, &ex);
    return TypeCodeBuilder(name, type, ex);
}

TypeCodeBuilder TypeCodeBuilder::unionType(const char *name, DDS_ExtensibilityKind extensibility,
                                           Tc discriminator, bool hashAutoid) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // A null discriminator skips creation and leaves no exception code; the constructor then
    // records a system exception.
    DDS_TypeCode *type = discriminator.get() == nullptr
                             ? nullptr
                             : DDS_TypeCodeFactory_create_union_tc(factory(), name, extensibility,
                                                                   discriminator.get(), &ex);
    if (type != nullptr && hashAutoid)
        DDS_TypeCode_set_autoid(type, DDS_HASH_AUTOID, &ex);
    return TypeCodeBuilder(name, type, ex);
}

TypeCodeBuilder TypeCodeBuilder::enumeration(const char *name, uint16_t bitBound) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *type = DDS_TypeCodeFactory_create_enum_tc(factory(), name, bitBound, &ex);
    return TypeCodeBuilder(name, type, ex);
}

// An alias has no members to add, so it is finished in one step, without a builder. On failure it
// logs and deletes whatever was made, since no builder destructor will do so.
const DDS_TypeCode *TypeCodeBuilder::alias(const char *name, Tc original) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *type = original.get() == nullptr ? nullptr
                                                   : DDS_TypeCodeFactory_create_alias_tc(
                                                         factory(), name, original.get(), &ex);
    if (type == nullptr || ex != 0) {
        logError(name, "type code construction failed");
        DDS_TypeCodeFactory_delete_tc(factory(), type, nullptr);
        return nullptr;
    }
    return type;
}

TypeCodeBuilder &TypeCodeBuilder::member(const char *name, DDS_MemberId id, Tc type, bool key,
                                         bool optional) {
    // The first error sticks: later steps change nothing and return the builder, so a chain of
    // calls needs no checks in between. A null member type counts as a failure of this step unless
    // an earlier error is already recorded.
    if (ex_ != 0 || type.get() == nullptr) {
        ex_ = ex_ != DDS_NO_EXCEPTION_CODE ? ex_ : DDS_SYSTEM_EXCEPTION_CODE;
        return *this;
    }
    DDS_TypeCodeMemberFlags flags = (key ? DDS_TYPECODE_KEY_MEMBER : DDS_TYPECODE_NONKEY_MEMBER) |
                                    (optional ? DDS_TYPECODE_OPTIONAL_MEMBER : 0);
    DDS_TypeCode_add_member(type_, name, id, type.get(), flags, &ex_);
    return *this;
}

TypeCodeBuilder &TypeCodeBuilder::branch(const char *name, DDS_MemberId id,
                                         std::initializer_list<DDS_Long> labels, bool isDefault,
                                         Tc type) {
    if (ex_ != 0 || type.get() == nullptr) {
        ex_ = ex_ != DDS_NO_EXCEPTION_CODE ? ex_ : DDS_SYSTEM_EXCEPTION_CODE;
        return *this;
    }
    std::vector<DDS_Long> l(labels.begin(), labels.end());
    // The label count goes separately from the default flag, so a default branch may have no
    // labels, or have some and be the default as well.
    DDS_TypeCode_add_member_to_union(type_, name, id, l.data(),
                                     static_cast<DDS_UnsignedLong>(l.size()),
                                     isDefault ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE, type.get(),
                                     &ex_);
    return *this;
}

TypeCodeBuilder &TypeCodeBuilder::enumerator(const char *name, DDS_Long value) {
    if (ex_ == 0)
        DDS_TypeCode_add_member_to_enum(type_, name, value, &ex_);
    return *this;
}

const DDS_TypeCode *TypeCodeBuilder::finish() {
    // On failure the type stays in the builder, whose destructor deletes it.
    if (ex_ != 0) {
        logError(name_, "type code construction failed");
        return nullptr;
    }
    DDS_TypeCode *type = type_;
    // Hands the type over to the caller; without this the destructor would delete the result. A
    // builder therefore gives its type only once.
    type_ = nullptr;
    return type;
}

// The reason is read from `data`, so pass the object the failed call was made on.
void check(DDS_ReturnCode_t rc, const DDS_DynamicData *data, const char *what) {
    if (rc != DDS_RETCODE_OK) {
        const char *why = DDS_DynamicData_get_last_error(data);
        throw Error(std::string(what) + ": " + (why != nullptr ? why : "dynamic data failure"));
    }
}

// Binds a new, untyped data object to the member, so that reads and writes through it reach the
// parent, which must outlive the holder. The const is cast away because binding takes a mutable
// parent, even for reading.
Holder::Holder(const DDS_DynamicData *parent, DDS_DynamicDataMemberId id, const char *what)
    : parent_(const_cast<DDS_DynamicData *>(parent)),
      holder_(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT)) {
    if (holder_ == nullptr)
        throw Error(std::string(what) + ": out of memory");
    DDS_ReturnCode_t rc = DDS_DynamicData_bind_complex_member(parent_, holder_, nullptr, id);
    if (rc != DDS_RETCODE_OK) {
        // A constructor that throws never gets its destructor run, so the holder is deleted by
        // hand. The error text comes from the parent, which is still alive.
        DDS_DynamicData_delete(holder_);
        check(rc, parent_, what);
    }
}

Holder::~Holder() {
    // Unbinding ends the parent's tie to the holder and has to come before the holder is deleted.
    DDS_DynamicData_unbind_complex_member(parent_, holder_);
    DDS_DynamicData_delete(holder_);
}

// A bound of 0 means unbounded, and a length equal to the bound is accepted: with bound 10, length
// 10 passes and 11 throws.
void checkBound(size_t length, uint32_t bound, const char *what) {
    if (bound != 0 && length > bound)
        throw Error(std::string(what) + ": length " + std::to_string(length) +
                    " exceeds the bound " + std::to_string(bound));
}

void putString(DDS_DynamicData *data, DDS_DynamicDataMemberId id, const char *value,
               uint32_t bound, const char *what) {
    const char *text = value != nullptr ? value : "";
    // strlen counts bytes without the terminator, so a text of several-byte characters reaches the
    // bound sooner than its character count suggests.
    checkBound(std::strlen(text), bound, what);
    check(DDS_DynamicData_set_string(data, nullptr, id, text), data, what);
}

void putString(DDS_DynamicData *data, DDS_DynamicDataMemberId id, const std::string &value,
               uint32_t bound, const char *what) {
    // The text goes on as a C string, which would end silently at the first NUL and lose the rest.
    if (value.find('\0') != std::string::npos)
        throw Error(std::string(what) + ": string holds a NUL character");
    putString(data, id, value.c_str(), bound, what);
}

std::string getString(const DDS_DynamicData *data, DDS_DynamicDataMemberId id, const char *what) {
    // Starting from null asks the library for a string of its own, which is then released with
    // DDS_String_free.
    char *value = nullptr;
    check(DDS_DynamicData_get_string(data, &value, nullptr, nullptr, id), data, what);
    std::string text(value);
    DDS_String_free(value);
    return text;
}

bool exists(const DDS_DynamicData *data, DDS_DynamicDataMemberId id) {
    return DDS_DynamicData_member_exists(data, nullptr, id) != 0;
}

DDS_UnsignedLong memberCount(const DDS_DynamicData *holder) {
    return DDS_DynamicData_get_member_count(holder);
}

// Reads the count from the member's description, so the sequence or array need not be bound to a
// holder first.
DDS_UnsignedLong elementCount(const DDS_DynamicData *data, DDS_DynamicDataMemberId id,
                              const char *what) {
    DDS_DynamicDataMemberInfo info;
    check(DDS_DynamicData_get_member_info(data, &info, nullptr, id), data, what);
    return info.element_count;
}

DDS_Long discriminator(const DDS_DynamicData *data, const char *what) {
    DDS_Long value = 0;
    check(DDS_DynamicData_get_discriminator_value(data, &value), data, what);
    return value;
}

void assignCString(char **target, const std::string &value) {
    // Copies before freeing, so a failed allocation leaves the old text in place, and a value
    // taken from the old text is still readable.
    char *copy = DDS_String_dup(value.c_str());
    if (copy == nullptr)
        throw std::bad_alloc();
    DDS_String_free(*target);
    *target = copy;
}

bool copyCString(char **target, const char *source) {
    // The same pointer on both sides, or null on both, needs no work.
    if (*target == source)
        return true;
    char *copy = nullptr;
    // A null source is no failure: the copy stays null and the target becomes null. Only a failed
    // duplication returns false, with the target unchanged.
    if (source != nullptr && (copy = DDS_String_dup(source)) == nullptr)
        return false;
    DDS_String_free(*target);
    *target = copy;
    return true;
}

void *allocate(size_t size, const char *what) {
    // The memory is zero-filled, so pointers inside a new member start out null, ready for
    // assignCString, which frees the old value.
    void *p = std::calloc(1, size);
    if (p == nullptr)
        throw Error(std::string(what) + ": out of memory");
    return p;
}

std::vector<unsigned char> serialize(const TypeOps &ops, const void *sample,
                                     DDS_DataRepresentationId_t representation) {
    // For a type limited to XCDR2 the automatic choice is settled here; for other types it goes on
    // to the library. An explicit request for XCDR1 is refused rather than changed.
    if (representation == DDS_AUTO_DATA_REPRESENTATION && ops.xcdr2Only)
        representation = DDS_XCDR2_DATA_REPRESENTATION;
    if (representation == DDS_XCDR_DATA_REPRESENTATION && ops.xcdr2Only)
        throw Error(std::string(ops.name) + ": only the XCDR2 data representation is allowed");
    DataPtr data = newData(ops);
    ops.toDynamic(sample, data.get());
    DDS_UnsignedLong length = 0;
    // The first call has no buffer and only finds the length; the second writes into a vector of
    // that size.
    check(DDS_DynamicData_to_cdr_buffer_ex(data.get(), nullptr, &length, representation,
                                           DDS_BOOLEAN_FALSE),
          data.get(), ops.name);
    std::vector<unsigned char> bytes(length);
    check(DDS_DynamicData_to_cdr_buffer_ex(data.get(), reinterpret_cast<char *>(bytes.data()),
                                           &length, representation, DDS_BOOLEAN_FALSE),
          data.get(), ops.name);
    // The second call may set the length again, so the vector is cut to what was really written.
    bytes.resize(length);
    return bytes;
}

void deserialize(const TypeOps &ops, void *sample, const void *buffer, size_t length) {
    // The length is tested before the encapsulation id is read from the first bytes. The upper
    // limit keeps the cast to a 32-bit length below from dropping bits.
    if (buffer == nullptr || length < DDS_ENCAPSULATION_HEADER_SIZE || length > UINT32_MAX)
        throw Error(std::string(ops.name) + ": buffer too short for a serialized sample");
    if (ops.xcdr2Only && isXcdr1(static_cast<const unsigned char *>(buffer)))
        throw Error(std::string(ops.name) + ": only the XCDR2 data representation is allowed");
    DataPtr data = newData(ops);
    check(DDS_DynamicData_from_cdr_buffer(data.get(), static_cast<const char *>(buffer),
                                          static_cast<DDS_UnsignedLong>(length)),
          data.get(), ops.name);
    // Reached only after the whole buffer has been decoded, so malformed bytes leave the sample
    // untouched.
    ops.fromDynamic(sample, data.get());
}

std::string print(const TypeOps &ops, const void *sample) {
    DataPtr data = newData(ops);
    ops.toDynamic(sample, data.get());
    char *text = DDS_DynamicData_to_string(data.get());
    if (text == nullptr)
        throw Error(std::string(ops.name) + ": cannot print the sample");
    std::string result(text);
    DDS_String_free(text);
    return result;
}

DDS_ReturnCode_t serializeC(const TypeOps &ops, const void *sample, char *buffer,
                            DDS_UnsignedLong *length, DDS_DataRepresentationId_t representation) {
    return guarded(ops.name, [&] {
        if (sample == nullptr || length == nullptr)
            throw Error("sample or length is NULL");
        // The sample is encoded in full even when only its size is asked for, so invalid content
        // already fails in the size query.
        std::vector<unsigned char> bytes = serialize(ops, sample, representation);
        // *length has two roles: without a buffer it only receives the size, with one it first
        // gives the capacity and then receives the bytes written. For a 20-byte result a capacity
        // of 16 fails, with the buffer and *length unchanged.
        if (buffer == nullptr) {
            *length = static_cast<DDS_UnsignedLong>(bytes.size());
            return DDS_RETCODE_OK;
        }
        if (*length < bytes.size())
            throw Error("buffer too small for the serialized sample");
        std::memcpy(buffer, bytes.data(), bytes.size());
        *length = static_cast<DDS_UnsignedLong>(bytes.size());
        return DDS_RETCODE_OK;
    });
}

DDS_ReturnCode_t deserializeC(const TypeOps &ops, void *sample, const char *buffer,
                              DDS_UnsignedLong length) {
    return guarded(ops.name, [&] {
        if (sample == nullptr)
            throw Error("sample is NULL");
        // A null or too short buffer is caught inside deserialize and comes back as a bad
        // parameter.
        deserialize(ops, sample, buffer, length);
        return DDS_RETCODE_OK;
    });
}

DDS_ReturnCode_t toDynamicC(const TypeOps &ops, const void *sample, DDS_DynamicData *data) {
    return guarded(ops.name, [&] {
        if (sample == nullptr || data == nullptr)
            throw Error("sample or dynamic data is NULL");
        // The caller may reuse the object, so members left from an earlier sample, such as an
        // optional one now absent, are cleared first.
        check(DDS_DynamicData_clear_all_members(data), data, ops.name);
        ops.toDynamic(sample, data);
        return DDS_RETCODE_OK;
    });
}

DDS_ReturnCode_t fromDynamicC(const TypeOps &ops, void *sample, const DDS_DynamicData *data) {
    return guarded(ops.name, [&] {
        if (sample == nullptr || data == nullptr)
            throw Error("sample or dynamic data is NULL");
        ops.fromDynamic(sample, data);
        return DDS_RETCODE_OK;
    });
}

void logError(const char *what, const char *text) {
    // The joined text is a temporary that lives until the logging call returns.
    QELLog_exception(QEL_LOG_MODULE_XTYPES, QEL_IDLGEN_SUBMODULE, QEL_LOG_ANY_ss, what,
                     (std::string(": ") + text).c_str());
}

} // namespace qel::idlgen
