/*
 * Binds one table column to member functions of the stream's value provider and calls them on
 * demand. The constructors pass the common part to a private one, then store a getter and a setter
 * in the pair of members for their value type, leaving the pairs of the other types null. A typed
 * read or write takes the pointer from its own pair, has it checked for null and calls it on the
 * provider. That null check doubles as the type check, so type_ is consulted only for the SQL type
 * name and by callers.
 */
#include "recorder/fieldProviders/FieldModel.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/log/RecorderLog.hpp"

namespace qel::recording::storage {

namespace {

// Hands the pointer back unchanged or throws, because a call through a null member pointer is
// undefined behaviour in C++. The operation goes to the exception twice: once as the place of the
// failure and once, with the type name, as an argument of the message.
template <typename Method>
Method checked(Method method, const QELLogMessage &message, const char *operation,
               const char *type_name) {
    if (method == nullptr) {
        throw qel::apputils::ServiceException(operation, &message, operation, type_name);
    }
    return method;
}

// The pointer type is deduced from the argument, so one helper serves the six getter signatures
// and the result keeps its exact type for the call that follows.
template <typename Method> Method getter(Method method, const char *operation, const char *type) {
    return checked(method, RECORDER_LOG_SQLITE_INVALID_GET_VALUE_CALL_ss, operation, type);
}

template <typename Method> Method setter(Method method, const char *operation, const char *type) {
    return checked(method, RECORDER_LOG_SQLITE_INVALID_SET_VALUE_CALL_ss, operation, type);
}

} // namespace

// Common target of the constructors below. The method pointers keep their null defaults here and
// the delegating constructor's body then sets one pair. The provider is held as a plain reference,
// so it must outlive the column.
FieldModel::FieldModel(const std::string &name, FieldModelType type, FieldValueProvider &provider,
                       bool is_user_data, void *user_info)
    : name_(name), type_(type), is_user_data_(is_user_data), field_value_provider_(provider),
      user_info_(user_info) {}

// The types of the two methods select the overload and with it the column type. One of them may be
// a null literal as long as the other still fixes the type.
FieldModel::FieldModel(const std::string &name, GetInt64ValueMethod get, SetInt64ValueMethod set,
                       FieldValueProvider &provider, bool is_user_data, void *user_info)
    : FieldModel(name, INTEGER_FIELD, provider, is_user_data, user_info) {
    get_int64_value_method_ = get;
    set_int64_value_method_ = set;
}

FieldModel::FieldModel(const std::string &name, GetDoubleValueMethod get, SetDoubleValueMethod set,
                       FieldValueProvider &provider, bool is_user_data, void *user_info)
    : FieldModel(name, DOUBLE_FIELD, provider, is_user_data, user_info) {
    get_double_value_method_ = get;
    set_double_value_method_ = set;
}

FieldModel::FieldModel(const std::string &name, GetBlobValueMethod get, SetBlobValueMethod set,
                       FieldValueProvider &provider, bool is_user_data, void *user_info)
    : FieldModel(name, BLOB_FIELD, provider, is_user_data, user_info) {
    get_blob_value_method_ = get;
    set_blob_value_method_ = set;
}

// Keeps the getter as well as the position, since get_blob_value() uses the first and
// get_blob_octets() the second; both must therefore lead to the same member. Delegating with the
// defaults makes this a column that is not user data.
FieldModel::FieldModel(const std::string &name, GetBlobValueMethod get, SetBlobValueMethod set,
                       SampleInfoOctets in_info, FieldValueProvider &provider)
    : FieldModel(name, get, set, provider) {
    in_info_ = in_info;
}

// Declared as BLOB in the table like a plain blob column, yet with a pair of its own:
// get_blob_value() and get_blob_octets() throw on such a column.
FieldModel::FieldModel(const std::string &name, GetLockedBlobValueMethod get,
                       SetLockedBlobValueMethod set, FieldValueProvider &provider,
                       bool is_user_data, void *user_info)
    : FieldModel(name, LOCKED_BLOB_FIELD, provider, is_user_data, user_info) {
    get_locked_blob_value_method_ = get;
    set_locked_blob_value_method_ = set;
}

FieldModel::FieldModel(const std::string &name, GetStringValueMethod get, SetStringValueMethod set,
                       FieldValueProvider &provider, bool is_user_data, void *user_info)
    : FieldModel(name, STRING_FIELD, provider, is_user_data, user_info) {
    get_string_value_method_ = get;
    set_string_value_method_ = set;
}

FieldModel::FieldModel(const std::string &name, GetWStringValueMethod get,
                       SetWStringValueMethod set, FieldValueProvider &provider, bool is_user_data,
                       void *user_info)
    : FieldModel(name, WSTRING_FIELD, provider, is_user_data, user_info) {
    get_wstring_value_method_ = get;
    set_wstring_value_method_ = set;
}

const char *FieldModel::type_string() const {
    switch (type_) {
    case INTEGER_FIELD:
        return INTEGER_TYPE_STRING;
    case DOUBLE_FIELD:
        return DOUBLE_TYPE_STRING;
    case BLOB_FIELD:
    case LOCKED_BLOB_FIELD:
        return BLOB_TYPE_STRING;
    case STRING_FIELD:
        return STRING_TYPE_STRING;
    case WSTRING_FIELD:
        return WSTRING_TYPE_STRING;
    }
    // Reached only for a value without a case above. There is no default label, so compilers that
    // check switches over enumerations can point out an enumerator added later.
    throw qel::apputils::ServiceException(
        "type_string", &RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d, static_cast<int>(type_));
}

// Can be const although the provider's getter is not, because constness does not extend through a
// reference member. A read may thus change the provider's state.
int64_t FieldModel::get_int64_value(const DDS_SampleInfo &sample_info,
                                    QEL_RoutingServiceSample sample) const {
    auto method = getter(get_int64_value_method_, "get_int64_value", INTEGER_TYPE_STRING);
    return (field_value_provider_.*method)(sample_info, sample);
}

double FieldModel::get_double_value(const DDS_SampleInfo &sample_info,
                                    QEL_RoutingServiceSample sample) const {
    auto method = getter(get_double_value_method_, "get_double_value", DOUBLE_TYPE_STRING);
    return (field_value_provider_.*method)(sample_info, sample);
}

const OctetVector &FieldModel::get_blob_value(const DDS_SampleInfo &sample_info,
                                              QEL_RoutingServiceSample sample) const {
    auto method = getter(get_blob_value_method_, "get_blob_value", BLOB_TYPE_STRING);
    return (field_value_provider_.*method)(sample_info, sample);
}

OctetSpan FieldModel::get_blob_octets(const DDS_SampleInfo &sample_info,
                                      QEL_RoutingServiceSample sample) const {
    // The size is tested, not the offset, because 0 is a valid offset. With offset 32 and size 16
    // the span covers bytes 32 to 47 of the sample information; it stays valid as long as that
    // object does, whatever the provider is asked next.
    if (in_info_.size != 0) {
        return OctetSpan(reinterpret_cast<const uint8_t *>(&sample_info) + in_info_.offset,
                         in_info_.size);
    }
    // Bound by reference on purpose: a local copy would be destroyed on return and leave the span
    // dangling.
    const OctetVector &value = get_blob_value(sample_info, sample);
    return OctetSpan(value.data(), value.size());
}

const OctetLockedBuffer &FieldModel::get_locked_blob_value(const DDS_SampleInfo &sample_info,
                                                           QEL_RoutingServiceSample sample) const {
    auto method = getter(get_locked_blob_value_method_, "get_locked_blob_value", BLOB_TYPE_STRING);
    return (field_value_provider_.*method)(sample_info, sample);
}

const std::string &FieldModel::get_string_value(const DDS_SampleInfo &sample_info,
                                                QEL_RoutingServiceSample sample) const {
    auto method = getter(get_string_value_method_, "get_string_value", STRING_TYPE_STRING);
    return (field_value_provider_.*method)(sample_info, sample);
}

const WString &FieldModel::get_wstring_value(const DDS_SampleInfo &sample_info,
                                             QEL_RoutingServiceSample sample) const {
    auto method = getter(get_wstring_value_method_, "get_wstring_value", WSTRING_TYPE_STRING);
    return (field_value_provider_.*method)(sample_info, sample);
}

// A column without a setter throws here instead of being skipped, so code that restores a row must
// not offer it a value.
void FieldModel::set_int64_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                                 int64_t value) const {
    auto method = setter(set_int64_value_method_, "set_int64_value", INTEGER_TYPE_STRING);
    (field_value_provider_.*method)(sample_info, sample, value, setter_user_info());
}

void FieldModel::set_double_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                                  double value) const {
    auto method = setter(set_double_value_method_, "set_double_value", DOUBLE_TYPE_STRING);
    (field_value_provider_.*method)(sample_info, sample, value, setter_user_info());
}

void FieldModel::set_blob_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                                const OctetVector &value) const {
    auto method = setter(set_blob_value_method_, "set_blob_value", BLOB_TYPE_STRING);
    (field_value_provider_.*method)(sample_info, sample, value, setter_user_info());
}

void FieldModel::set_locked_blob_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                                       const OctetLockedBuffer &value) const {
    auto method = setter(set_locked_blob_value_method_, "set_locked_blob_value", BLOB_TYPE_STRING);
    (field_value_provider_.*method)(sample_info, sample, value, setter_user_info());
}

void FieldModel::set_string_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                                  const std::string &value) const {
    auto method = setter(set_string_value_method_, "set_string_value", STRING_TYPE_STRING);
    (field_value_provider_.*method)(sample_info, sample, value, setter_user_info());
}

void FieldModel::set_wstring_value(DDS_SampleInfo &sample_info, QEL_RoutingServiceSample sample,
                                   const WString &value) const {
    auto method = setter(set_wstring_value_method_, "set_wstring_value", WSTRING_TYPE_STRING);
    (field_value_provider_.*method)(sample_info, sample, value, setter_user_info());
}

} // namespace qel::recording::storage
