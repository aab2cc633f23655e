// What a kind of storage means to the service, in one descriptor per kind. The descriptors are
// the table of StorageKinds.cxx: code asks a storage's descriptor what to do
// (storage_kind(property.kind())), never which kind the storage is.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/storage/StorageProperties.hpp"
#include "xml/Object.h"

#include <span>
#include <string>

namespace qel::recording::storage {

class StorageReaderFactory;
class StorageWriterFactory;

struct StorageKindDescriptor {
    config::StorageKind kind;
    // The child of a storage element that selects the kind; null for the kind of a storage
    // element without such a child.
    const std::string *tag;
    // Reads the kind's element into `property`, which takes the kind. `service` is the element of
    // the service; `output`: the storage is written, by a service in `role`.
    void (*read)(config::StorageProperty &property, const QELXMLUTILSObject *element,
                 const QELXMLUTILSObject *service, ApplicationRoleKind role, bool output);
    // The storage's writer and reader, as the C structures of the plug-in interface.
    StorageWriterSharedPtr (StorageWriterFactory::*create_writer)(
        const QEL_RoutingServiceProperties &properties);
    StorageReaderSharedPtr (StorageReaderFactory::*create_reader)(
        const QEL_RoutingServiceProperties &properties);
    // Copies the discovery of an `input` recording into `directory`, beside the samples a
    // conversion writes there; null when the kind has no discovery to copy.
    void (*copy_discovery)(const config::StorageProperty &input,
                           const apputils::util::Path &directory);
    // Stored in the built-in SQLite file set: its rollovers are announced, monitoring describes
    // its files and a conversion copies the discovery into it.
    bool file_set;
    // Served by a library the user names: the commands of the built-in storage do not apply.
    bool user_library;
};

// The descriptor of `kind`.
const StorageKindDescriptor &storage_kind(config::StorageKind kind);
// Every kind, in the order a storage element's children are looked for: the first child present
// selects the kind.
std::span<const StorageKindDescriptor> storage_kinds();

} // namespace qel::recording::storage
