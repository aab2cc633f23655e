/*
 * Exposes type objects to C callers as opaque handles that can be built, serialized, converted
 * back to type codes and compared. A handle pairs the encoded objects with the type code they
 * describe, and the creation functions return it only when both are filled in, so later calls
 * dereference the type without checking it. Byte output goes through one copy routine with a
 * shared length convention, and input from buffers goes through parsing and then conversion.
 * Exceptions are stopped at the function boundary by the macro after each body, which supplies the
 * return value. A created handle belongs to the caller until it is passed to the delete function.
 */
#include "xtypes/TypeObject.h"

#include "Assignability.hpp"
#include "CBoundary.hpp"
#include "Md5.hpp"
#include "TypeObjectImpl.hpp"

#include <cstring>
#include <new>

using qel::xtypes::TypeCodePtr;
namespace xt = qel::xtypes::xt;

struct DDS_TypeObject {
    xt::TypeObjectSet set;
    TypeCodePtr type; // what the objects describe, checked when the object is made
};

struct DDS_TypeObjectFactory {
    // The factory carries no state: the creation functions only check that the pointer is not
    // NULL, so one factory can serve any number of calls.
    int unused = 0;
};

namespace {

// Copies as much of the message as fits and terminates it. With a size of 8 and a 20-character
// message, 7 characters and the terminator are written. A NULL buffer or a size of 0 is skipped,
// which also keeps size - 1 from wrapping around.
void report(char *error, size_t size, const std::string &msg) {
    if (error == nullptr || size == 0)
        return;
    size_t n = std::min(size - 1, msg.size());
    std::memcpy(error, msg.data(), n);
    error[n] = '\0';
}

// The length is the buffer's capacity on entry and the encoded size on return.
DDS_ReturnCode_t copyOut(const xt::Bytes &bytes, char *buffer, DDS_UnsignedLong *length) {
    if (length == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // A NULL buffer is a size query and succeeds without copying, whatever the length held before.
    if (buffer == nullptr) {
        *length = static_cast<DDS_UnsignedLong>(bytes.size());
        return DDS_RETCODE_OK;
    }
    // Nothing is copied when the buffer is too small. For 10 bytes and a capacity of 8, the length
    // becomes 10 and the caller can retry with a larger buffer.
    if (*length < bytes.size()) {
        *length = static_cast<DDS_UnsignedLong>(bytes.size());
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    *length = static_cast<DDS_UnsignedLong>(bytes.size());
    return DDS_RETCODE_OK;
}

// Type information and type mapping, each behind its 4-byte little-endian length.
xt::Bytes serialized(const DDS_TypeObject *self) {
    xt::Bytes out;
    for (const xt::Bytes &part : {xt::typeInformation(self->set), xt::typeMapping(self->set)}) {
        auto n = static_cast<uint32_t>(part.size());
        // Lowest byte first, independent of the host's byte order: a part of 300 bytes gets the
        // prefix 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Shared by both creation paths that start from type information. The conversion to a type code
// doubles as validation: bytes that parse but refer to a missing or unsupported type still yield
// NULL with the reason in error, and the half-built object is released.
DDS_TypeObject *fromParts(const uint8_t *info, size_t infoSize, const uint8_t *map, size_t mapSize,
                          std::string &error) {
    auto self = std::make_unique<DDS_TypeObject>();
    if (!xt::parseTypeInformationAndMapping(info, infoSize, map, mapSize, self->set, error))
        return nullptr;
    self->type = xt::toTypeCode(self->set, error);
    if (!self->type)
        return nullptr;
    return self.release();
}

} // namespace

extern "C" {

DDS_TypeObject *DDS_TypeObject_create_from_typecode(const DDS_TypeCode *type) try {
    DDS_ReturnCode_t retcode = DDS_RETCODE_OK;
    return DDS_TypeObject_create_from_typecode_w_retcode(type, &retcode);
}
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_TypeObject *DDS_TypeObject_create_from_typecode_w_retcode(const DDS_TypeCode *type,
                                                              DDS_ReturnCode_t *retcode) try {
    *retcode = DDS_RETCODE_UNSUPPORTED;
    // This inner handler exists to set the return code, which the outer boundary does not touch.
    // The code starts as unsupported and stays so for a NULL type, a failed build or an unexpected
    // exception; only memory exhaustion and success replace it.
    try {
        if (type == nullptr)
            return nullptr;
        auto self = std::make_unique<DDS_TypeObject>();
        std::string error;
        if (!xt::buildTypeObjects(type, self->set, error))
            return nullptr;
        // The handle keeps its own clone, so it does not depend on the caller's type code staying
        // alive.
        self->type = qel::xtypes::deepClone(*type);
        *retcode = DDS_RETCODE_OK;
        return self.release();
    } catch (const std::bad_alloc &) {
        *retcode = DDS_RETCODE_OUT_OF_RESOURCES;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}
QEL_XTYPES_C_BOUNDARY(nullptr)

void DDS_TypeObject_delete(DDS_TypeObject *self) try { delete self; }
QEL_XTYPES_C_BOUNDARY()

DDS_TypeCode *DDS_TypeObject_convert_to_typecode(const DDS_TypeObject *self) try {
    if (self == nullptr)
        return nullptr;
    TypeCodePtr copy = qel::xtypes::deepClone(*self->type);
    // The clone is held by a shared pointer, which cannot give up ownership, so its contents are
    // moved into a separately allocated object that the caller will own. A failed allocation here
    // gives NULL instead of an exception.
    std::unique_ptr<DDS_TypeCode> tc(new (std::nothrow) DDS_TypeCode(std::move(*copy)));
    if (tc != nullptr)
        tc->rebuildAllMembers();
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_UnsignedLong DDS_TypeObject_get_serialized_size(const DDS_TypeObject *self) try {
    // Runs the whole serialization just to measure it, so the result agrees with what the
    // serialize call needs. A NULL handle gives 0.
    return self != nullptr ? static_cast<DDS_UnsignedLong>(serialized(self).size()) : 0;
}
QEL_XTYPES_C_BOUNDARY(0)

DDS_ReturnCode_t DDS_TypeObject_serialize(const DDS_TypeObject *self, char *buffer,
                                          DDS_UnsignedLong *length) try {
    // Unlike the three getters below, a NULL buffer is an error here and not a size query; the
    // size comes from the function above.
    if (self == nullptr || buffer == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    return copyOut(serialized(self), buffer, length);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_TypeObject_get_type_information(const DDS_TypeObject *self, char *buffer,
                                                     DDS_UnsignedLong *length) try {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    return copyOut(xt::typeInformation(self->set), buffer, length);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_TypeObject_get_type_mapping(const DDS_TypeObject *self, char *buffer,
                                                 DDS_UnsignedLong *length) try {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    return copyOut(xt::typeMapping(self->set), buffer, length);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_TypeObject_get_type_identifier(const DDS_TypeObject *self, char *buffer,
                                                    DDS_UnsignedLong *length) try {
    if (self == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    xt::Bytes out;
    qel::xtypes::CdrWriter w(&out, true, false);
    // Writes the identifier of the complete top type alone, without the objects it refers to.
    xt::writeTypeId(w, self->set.completeTop);
    return copyOut(out, buffer, length);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_TypeObjectFactory *DDS_TypeObjectFactory_new(void) try {
    return new (std::nothrow) DDS_TypeObjectFactory;
}
QEL_XTYPES_C_BOUNDARY(nullptr)

void DDS_TypeObjectFactory_delete(DDS_TypeObjectFactory *self) try { delete self; }
QEL_XTYPES_C_BOUNDARY()

DDS_TypeObject *DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
    DDS_TypeObjectFactory *self, const char *buffer, DDS_UnsignedLong length) try {
    if (self == nullptr || buffer == nullptr)
        return nullptr;
    const auto *p = reinterpret_cast<const uint8_t *>(buffer);
    size_t at = 0;
    size_t sizes[2], offsets[2];
    // Splits the buffer into the two length-prefixed parts that serialized() writes. For 24 bytes
    // with two parts of 8, the offsets are 4 and 16 and the position ends at 24. Bytes after the
    // second part are ignored.
    for (int part = 0; part < 2; ++part) {
        // The position never passes length, because each step is checked before it is taken, so
        // these subtractions cannot wrap.
        if (length - at < 4)
            return nullptr;
        // Each byte is widened to unsigned before shifting; a top byte of 0x80 or more would not
        // fit a signed int after a shift by 24.
        uint32_t n = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                     uint32_t(p[at + 3]) << 24;
        at += 4;
        if (n > length - at)
            return nullptr;
        offsets[part] = at;
        sizes[part] = n;
        at += n;
    }
    std::string error;
    return fromParts(p + offsets[0], sizes[0], p + offsets[1], sizes[1], error);
}
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_TypeObject *DDS_TypeObjectFactory_create_typeobject_from_type_information(
    DDS_TypeObjectFactory *self, const char *type_information, DDS_UnsignedLong information_length,
    const char *type_mapping, DDS_UnsignedLong mapping_length, char *error, size_t error_size) try {
    if (self == nullptr || type_information == nullptr) {
        report(error, error_size, "factory or type information is NULL");
        return nullptr;
    }
    std::string msg;
    // A missing mapping is passed on with size 0. It is accepted only when the complete top
    // identifier is not itself a hash, as for a primitive or a string.
    DDS_TypeObject *obj =
        fromParts(reinterpret_cast<const uint8_t *>(type_information), information_length,
                  reinterpret_cast<const uint8_t *>(type_mapping),
                  type_mapping != nullptr ? mapping_length : 0, msg);
    if (obj == nullptr)
        report(error, error_size, msg);
    return obj;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::reportOutOfMemory(error, error_size, nullptr))

DDS_TypeObject *DDS_TypeObjectFactory_create_typeobject_from_type_objects(
    DDS_TypeObjectFactory *self, const char *const *type_objects, const DDS_UnsignedLong *lengths,
    DDS_UnsignedLong count, char *error, size_t error_size) try {
    if (self == nullptr || type_objects == nullptr || lengths == nullptr || count == 0) {
        report(error, error_size, "no type objects given");
        return nullptr;
    }
    auto obj = std::make_unique<DDS_TypeObject>();
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        if (type_objects[i] == nullptr) {
            report(error, error_size, "a type object is NULL");
            return nullptr;
        }
        const auto *p = reinterpret_cast<const uint8_t *>(type_objects[i]);
        xt::Hash hash;
        // The caller supplies no identifiers, so each object's hash is computed from its bytes:
        // the first 14 of the 16 MD5 bytes. References between objects resolve only if they carry
        // the same value.
        auto digest = qel::xtypes::md5(p, lengths[i]);
        std::memcpy(hash.data(), digest.data(), hash.size());
        // The first object is the top type. The others may follow in any order, since they are
        // looked up by hash.
        if (i == 0) {
            obj->set.completeTop.kind = xt::EK_COMPLETE;
            obj->set.completeTop.hash = hash;
        }
        // A repeated object has the same hash and is dropped by emplace.
        obj->set.complete.emplace(hash, xt::Bytes(p, p + lengths[i]));
    }
    std::string msg;
    obj->type = xt::toTypeCode(obj->set, msg);
    if (!obj->type) {
        report(error, error_size, msg);
        return nullptr;
    }
    // Our own objects for the type carry the minimal forms too; they are the same objects when
    // the sender put nothing in that we do not keep (such as custom annotations).
    xt::TypeObjectSet rebuilt;
    // A failed rebuild or a different hash is no error: the received set then stays, with complete
    // objects only and no minimal identifier or dependency lists.
    if (xt::buildTypeObjects(obj->type.get(), rebuilt, msg) &&
        rebuilt.completeTop.hash == obj->set.completeTop.hash)
        obj->set = std::move(rebuilt);
    return obj.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::reportOutOfMemory(error, error_size, nullptr))

DDS_Boolean
DDS_TypeObject_is_assignable_w_property(const DDS_TypeObject *target, const DDS_TypeObject *source,
                                        const DDS_TypeObjectAssignabilityProperty *property) try {
    if (target == nullptr || source == nullptr || property == nullptr)
        return DDS_BOOLEAN_FALSE;
    // The comparison works on the stored type codes, not on hashes, so both handles are judged by
    // structure under the given property.
    return qel::xtypes::isAssignable(target->type.get(), source->type.get(), *property)
               ? DDS_BOOLEAN_TRUE
               : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(DDS_BOOLEAN_FALSE)

} // extern "C"
