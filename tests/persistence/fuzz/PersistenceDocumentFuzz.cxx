// A configuration document loaded as the persistence service's host loads its file, for the
// service "s". Refusals are expected, faults are not.
#include "FuzzTarget.hpp"

#include "persistence/cfgManager/CfgFileManager.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input carries no terminating zero, so it is copied into a string that adds one. As the
    // loader gets a C string, a zero octet inside the input ends the document early.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *strings[] = {text.c_str()};
    PERSISTENCECfgFileManager *manager =
        PERSISTENCECfgFileManager_new("s", nullptr, nullptr, strings, 1);
    // Only a document that loads leaves a manager to delete. The result is 0 either way, so a
    // refusal does not count as a finding.
    if (manager != nullptr) {
        PERSISTENCECfgFileManager_delete(manager);
    }
    return 0;
}

std::vector<FuzzInput> fuzz_seeds() {
    // Both seeds name the service "s", the one the target asks for, so that mutations start from
    // documents that reach the service's own settings. Between them they cover storage, writer
    // QoS, a content filter with an escaped character and sample logging.
    return fuzz_texts({
        "<dds><persistence_service name=\"s\"><persistent_storage><filesystem><directory>d"
        "</directory><file_prefix>P</file_prefix></filesystem></persistent_storage>"
        "<participant name=\"p\"><domain_id>0</domain_id><persistence_group name=\"all\" "
        "filter=\"*\"><writer_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>10</depth>"
        "</history></writer_qos></persistence_group></participant></persistence_service></dds>",
        "<dds><persistence_service name=\"s\"><participant name=\"p\"><domain_id>1</domain_id>"
        "<persistence_group name=\"g\" filter=\"A*\"><content_filter>x &gt; 1</content_filter>"
        "<sample_logging><enable>true</enable></sample_logging></persistence_group>"
        "</participant></persistence_service></dds>",
    });
}
