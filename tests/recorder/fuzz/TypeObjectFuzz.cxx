// A publication's stored type, as a replay reads it from a recording: the bytes of a serialized
// type object, read as a current recording's discovery copy reads them and as an older
// recording's stream announcement does. A type that results must describe samples and give the
// columns of a table that stores it member by member, or refuse them.
#include "AgreeTypes.hpp"
#include "FuzzTarget.hpp"

#include "dds/Builtin.h"
#include "recorder/fieldProviders/FieldValueProvider.hpp"
#include "recorder/legacy/LegacyTypes.hpp"
#include "recorder/legacy/TypeDeserializer.hpp"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeObject.h"

#include <cstdlib>
#include <exception>

namespace {

using qel::recording::storage::EStorageFormat;
using qel::recording::storage::OctetVector;

void read_as_discovery_copy(const OctetVector &bytes) {
    qel::recording::storage::FieldValueProvider provider(&DDS_g_tc_null,
                                                         EStorageFormat::DESERIALIZED());
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    DDS_PublicationBuiltinTopicData publication;
    DDS_PublicationBuiltinTopicData_initialize(&publication);
    try {
        provider.set_publication_type(info, &publication, bytes, nullptr);
        if (publication.type != nullptr)
            provider.get_publication_type(info, &publication);
        provider.set_publication_typecode(info, &publication, bytes, nullptr);
    } catch (const std::exception &) {
        // A type that cannot be written again is refused with an error.
    }
    DDS_PublicationBuiltinTopicData_finalize(&publication);
}

void read_as_stream_announcement(const OctetVector &bytes) {
    std::unique_ptr<DDS_TypeObjectFactory, decltype(&DDS_TypeObjectFactory_delete)> factory(
        DDS_TypeObjectFactory_new(), DDS_TypeObjectFactory_delete);
    DDS_TypeCode *type = nullptr;
    try {
        type = qel::recording::legacy::type_code_from_type_object(factory.get(), bytes,
                                                                  "LLVMFuzzerTestOneInput");
    } catch (const std::exception &) {
        return; // bytes that hold no type are refused
    }
    if (DDS_DynamicData *sample = DDS_DynamicData_new(type, nullptr)) {
        DDS_UnsignedLong length = 0;
        DDS_DynamicData_to_cdr_buffer(sample, nullptr, &length);
        DDS_DynamicData_delete(sample);
    }
    qel::recording::legacy::SchemaCache schema;
    for (const char *column : {"x", "y", "id", "value", "s", "s$length", "u$_d"})
        schema.add_column("T$P$A", column);
    const std::string table = "T$P$A";
    try {
        qel::recording::legacy::TypeDeserializer columns(EStorageFormat::DESERIALIZED(), type,
                                                         table, schema);
    } catch (const std::exception &) {
        // A type the table cannot hold is refused: that is the expected outcome.
    }
    qel::recording::legacy::delete_type_code(type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const OctetVector bytes(data, data + size);
    read_as_discovery_copy(bytes);
    read_as_stream_announcement(bytes);
    return 0;
}

std::vector<FuzzInput> fuzz_seeds() {
    std::vector<FuzzInput> seeds;
    for (const auto &[name, type] : qel::xtypes::testing::agreeTypes()) {
        DDS_TypeObject *object = DDS_TypeObject_create_from_typecode(type.get());
        if (object == nullptr)
            continue;
        FuzzInput bytes(DDS_TypeObject_get_serialized_size(object));
        DDS_UnsignedLong length = static_cast<DDS_UnsignedLong>(bytes.size());
        if (DDS_TypeObject_serialize(object, reinterpret_cast<char *>(bytes.data()), &length) ==
            DDS_RETCODE_OK) {
            bytes.resize(length);
            seeds.push_back(bytes);
        }
        DDS_TypeObject_delete(object);
    }
    return seeds;
}
