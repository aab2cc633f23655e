// The kinds of storage. Adding one: a value of config::StorageKind, its property and its element
// reader (recorder/config), and a row here (see docs/developing.md).
#include "recorder/storage/StorageKind.hpp"

#include "recorder/config/XmlStorage.hpp"
#include "recorder/config/XmlVocabulary.hpp"
#include "recorder/legacy/DiscoveryChannel.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"
#include "recorder/storage/StorageFactories.hpp"

#include <algorithm>
#include <iterator>

namespace qel::recording::storage {

namespace {

using config::StorageProperty;

// The direction decides which property is set: a file set to write, which depends on the service's
// role, or the description of the input to read. The service element is not needed.
void read_sqlite(StorageProperty &property, const QELXMLUTILSObject *element,
                 const QELXMLUTILSObject *, ApplicationRoleKind role, bool output) {
    if (output) {
        property.sqlite_fileset_storage(
            config::XmlStorageSqlite::get_output_fileset_property(element, role));
    } else {
        property.sqlite_input_storage(
            config::XmlStorageSqlite::get_input_fileset_property(element));
    }
}

// The storage element only names the plug-in. Its library is looked up from the parent of the
// service element, so the definition is sought outside the service itself. Direction and role make
// no difference here.
void read_plugin(StorageProperty &property, const QELXMLUTILSObject *element,
                 const QELXMLUTILSObject *service, ApplicationRoleKind, bool) {
    config::PluginStorageProperty plugin;
    config::XmlStorageLibrary::get_storage_library_property(
        plugin, QELXMLUTILSObject_getParent(service),
        config::XmlStoragePlugin::get_plugin_name(element));
    property.plugin_storage(plugin);
}

// The domain mapping needs the service element as well as the storage element; the file path needs
// only the latter.
void read_legacy(StorageProperty &property, const QELXMLUTILSObject *element,
                 const QELXMLUTILSObject *service, ApplicationRoleKind, bool) {
    property.legacy_storage(
        config::LegacyStorageProperty()
            .file_path(config::XmlStorageLegacy::get_file_path(element))
            .domain_mapping(config::XmlStorageLegacy::get_domain_mapping(element, service)));
}

void copy_sqlite_discovery(const StorageProperty &input, const apputils::util::Path &directory) {
    apputils::util::Path source(input.sqlite_input_storage().database_dir());
    // has_extension is asked about the directory, before the file name is appended. It decides
    // between "discovery.db" and "discovery" as the source name; the copy is named "discovery.db"
    // in both cases.
    source += sqlite::SQLiteDiscoveryFile::has_extension(source) ? "discovery.db" : "discovery";
    apputils::util::Path destination(directory);
    destination += "discovery.db";
    source.copy_to(destination);
}

// The channel is a temporary that exists for this one copy, with the target directory given at
// construction.
void copy_legacy_discovery(const StorageProperty &input, const apputils::util::Path &directory) {
    legacy::DiscoveryChannel(input.legacy_storage(), directory).copy_discovery();
}

// In the order the children of a storage element are looked for.
constexpr StorageKindDescriptor KINDS[] = {
    {config::StorageKind::LEGACY, &config::STORAGE_LEGACY_TAG, &read_legacy,
     &StorageWriterFactory::create_builtin_writer, &StorageReaderFactory::create_legacy_reader,
     &copy_legacy_discovery, false, false},
    {config::StorageKind::PLUGIN, &config::STORAGE_PLUGIN_TAG, &read_plugin,
     &StorageWriterFactory::create_plugin_writer, &StorageReaderFactory::create_plugin_reader,
     nullptr, false, true},
    {config::StorageKind::SQLITE, &config::SQLITE_TAG, &read_sqlite,
     &StorageWriterFactory::create_builtin_writer, &StorageReaderFactory::create_builtin_reader,
     &copy_sqlite_discovery, true, false},
    // A storage element that names no kind has the built-in storage with its defaults, but no
    // file set that rolls over, is monitored or receives a converted discovery.
    {config::StorageKind::NONE, nullptr, nullptr, &StorageWriterFactory::create_builtin_writer,
     &StorageReaderFactory::create_builtin_reader, nullptr, false, false},
};

// Constexpr so that the assertion below can search the table during compilation. A kind without a
// row gives the end of the table, which must not be dereferenced.
constexpr const StorageKindDescriptor *find(config::StorageKind kind) {
    return std::find_if(std::begin(KINDS), std::end(KINDS),
                        [kind](const StorageKindDescriptor &row) { return row.kind == kind; });
}

// storage_kind dereferences the search result unchecked and relies on this. The kinds are listed
// by name, so a new one needs its own term here to be covered.
static_assert(find(config::StorageKind::NONE) != std::end(KINDS) &&
                  find(config::StorageKind::SQLITE) != std::end(KINDS) &&
                  find(config::StorageKind::PLUGIN) != std::end(KINDS) &&
                  find(config::StorageKind::LEGACY) != std::end(KINDS),
              "every kind has its row");

} // namespace

// The reference is to a row of the constant table, so it stays valid for the whole run and can be
// kept.
const StorageKindDescriptor &storage_kind(config::StorageKind kind) {
    return *find(kind);
}

// With both a legacy and an SQLite child present, LEGACY is met first and wins. NONE comes last,
// and its tag and read function are null, so a loop over the rows must test for that before using
// them.
std::span<const StorageKindDescriptor> storage_kinds() {
    return KINDS;
}

} // namespace qel::recording::storage
