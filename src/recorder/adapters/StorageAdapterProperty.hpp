// What the storage adapter is told about its service: the role, the loaded recorder XML and the
// playback settings, and the two kinds of storage connection.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/storage/StorageKind.hpp"
#include "xml/Object.h"

#include <string>

namespace qel::recording::adapters {

enum class StorageAdapterConnectionKind { INPUT = 0, OUTPUT = 1 };

// "INPUT" or "OUTPUT"; other values throw "unrecognized connection kind".
std::string to_string(StorageAdapterConnectionKind kind);
StorageAdapterConnectionKind connection_kind_from_string(const std::string &text);

class StorageAdapterProperty {
public:
    static const std::string adapter_name;
    static const std::string builtin_stream_name;
    // The connection property that names a connection's kind.
    static const std::string connection_kind_property_name;

    // With an XML root, the service element of that name must exist; its playback settings and
    // time range are read from it.
    StorageAdapterProperty(ApplicationRoleKind role, QELXMLUTILSObject *xml_root,
                           const std::string &service_name);

    ApplicationRoleKind role() const { return role_; }
    StorageAdapterProperty &role(ApplicationRoleKind value) {
        role_ = value;
        return *this;
    }
    QELXMLUTILSObject *xml_root() const { return xml_root_; }
    StorageAdapterProperty &xml_root(QELXMLUTILSObject *value) {
        xml_root_ = value;
        return *this;
    }
    const std::string &service_name() const { return service_name_; }
    StorageAdapterProperty &service_name(const std::string &name);
    config::PlaybackProperty &playback_property() { return playback_property_; }
    const config::PlaybackProperty &playback_property() const { return playback_property_; }
    config::TimeRangeProperty &time_range_property() { return time_range_property_; }
    const config::TimeRangeProperty &time_range_property() const { return time_range_property_; }

    // Read from the XML on every call; a default property without XML or in another role.
    config::StorageProperty storage_property(StorageAdapterConnectionKind kind) const;
    // The descriptor of that storage's kind.
    const storage::StorageKindDescriptor &storage_kind(StorageAdapterConnectionKind kind) const;
    // The service element, or null without XML.
    QELXMLUTILSObject *service_element() const;

private:
    ApplicationRoleKind role_;
    QELXMLUTILSObject *xml_root_;
    config::PlaybackProperty playback_property_;
    config::TimeRangeProperty time_range_property_;
    std::string service_name_;
};

} // namespace qel::recording::adapters
