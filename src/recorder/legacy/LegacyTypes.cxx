/*
 * Turns the serialized type object kept with a recorded stream into a type code, by way of a
 * temporary type object, and supplies the deleter that takes the result as a plain void pointer.
 */
#include "recorder/legacy/LegacyTypes.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "xtypes/TypeCodeFactory.h"

namespace qel::recording::legacy {

DDS_TypeCode *type_code_from_type_object(DDS_TypeObjectFactory *factory,
                                         const storage::OctetVector &bytes, const char *function) {
    DDS_TypeObject *type_object = DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
        factory, reinterpret_cast<const char *>(bytes.data()),
        static_cast<DDS_UnsignedLong>(bytes.size()));
    if (type_object == nullptr)
        throw apputils::ServiceException(function, &QEL_LOG_CREATION_FAILURE_s,
                                         "TypeObject from serialized buffer");
    DDS_TypeCode *type_code = DDS_TypeObject_convert_to_typecode(type_object);
    // The type object is only needed for the conversion and goes before the null check, so a
    // failed conversion throws without leaking it.
    DDS_TypeObject_delete(type_object);
    if (type_code == nullptr)
        throw apputils::ServiceException(function, &QEL_LOG_CREATION_FAILURE_s,
                                         "TypeCode from TypeObject");
    return type_code;
}

// The pointer must come from a DDS_TypeCode: the cast below checks nothing.
void delete_type_code(void *type_code) {
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(),
                                  static_cast<DDS_TypeCode *>(type_code), nullptr);
}

} // namespace qel::recording::legacy
