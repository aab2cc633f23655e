/*
 * Holds the storage adapter's settings: the application role, the name of the service in the XML
 * configuration, and what that service says about playback, time range and storage. The
 * constructor reads playback and time range once and keeps them, while the storage settings are
 * looked up on each call through service_element.
 */
#include "recorder/adapters/StorageAdapterProperty.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "xml/Messages.h"

namespace qel::recording::adapters {

using apputils::ServiceException;

const std::string StorageAdapterProperty::adapter_name = "StorageAdapterPlugin";
const std::string StorageAdapterProperty::builtin_stream_name = "qel.replay.builtin_stream";
const std::string StorageAdapterProperty::connection_kind_property_name =
    "qel.recorder.connection.kind";

std::string to_string(StorageAdapterConnectionKind kind) {
    switch (kind) {
    case StorageAdapterConnectionKind::INPUT:
        return "INPUT";
    case StorageAdapterConnectionKind::OUTPUT:
        return "OUTPUT";
    }
    // Reached when the value is none of the enumerators, for example after a cast from an integer.
    throw ServiceException("to_string", &QEL_LOG_ANY_FAILURE_s, "unrecognized connection kind");
}

// The reverse of to_string. The comparison is exact, so "input" throws.
StorageAdapterConnectionKind connection_kind_from_string(const std::string &text) {
    if (text == "INPUT") {
        return StorageAdapterConnectionKind::INPUT;
    }
    if (text == "OUTPUT") {
        return StorageAdapterConnectionKind::OUTPUT;
    }
    throw ServiceException("connection_kind_from_string", &QEL_LOG_ANY_FAILURE_s,
                           "unrecognized connection kind");
}

// Without XML, playback and time range keep their default values. With XML, the named service has
// to exist.
StorageAdapterProperty::StorageAdapterProperty(ApplicationRoleKind role,
                                               QELXMLUTILSObject *xml_root,
                                               const std::string &service_name)
    : role_(role), xml_root_(xml_root), service_name_(service_name) {
    if (xml_root_ == nullptr) {
        return;
    }
    const QELXMLUTILSObject *service = service_element();
    QEL_DDSCPP_EXPECTS(service != NULL);
    playback_property_ = config::XmlService::get_playback_property(service);
    time_range_property_ = config::XmlService::get_time_range_property(service);
}

// The name is checked before it is stored, so a throw leaves the old one in place; without XML any
// name is accepted. Playback and time range stay as the constructor read them.
StorageAdapterProperty &StorageAdapterProperty::service_name(const std::string &name) {
    if (xml_root_ != nullptr && config::XmlSupport::look_up_service(xml_root_, name) == nullptr) {
        throw ServiceException("service_name", &QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s,
                               ("service (" + name + ")").c_str());
    }
    service_name_ = name;
    return *this;
}

QELXMLUTILSObject *StorageAdapterProperty::service_element() const {
    if (xml_root_ == nullptr) {
        return nullptr;
    }
    return config::XmlSupport::look_up_service(xml_root_, service_name_);
}

// The kind matters to a conversion alone, which reads one storage and writes another; a recording
// or a replay has a single storage and gets it for either kind.
config::StorageProperty
StorageAdapterProperty::storage_property(StorageAdapterConnectionKind kind) const {
    if (xml_root_ == nullptr) {
        return config::StorageProperty();
    }
    const QELXMLUTILSObject *service = service_element();
    QEL_DDSCPP_EXPECTS(service != NULL);
    switch (role_) {
    case ApplicationRoleKind::RECORD_APPLICATION:
    case ApplicationRoleKind::REPLAY_APPLICATION:
        return config::XmlService::get_storage(service);
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        return kind == StorageAdapterConnectionKind::INPUT
                   ? config::XmlService::get_input_storage(service)
                   : config::XmlService::get_output_storage(service);
    // An unknown role is logged and gets default settings, with no exception.
    default:
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER,
                              RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE);
        return config::StorageProperty();
    }
}

// Without XML this describes the kind that a default StorageProperty has.
const storage::StorageKindDescriptor &
StorageAdapterProperty::storage_kind(StorageAdapterConnectionKind kind) const {
    return storage::storage_kind(storage_property(kind).kind());
}

} // namespace qel::recording::adapters
