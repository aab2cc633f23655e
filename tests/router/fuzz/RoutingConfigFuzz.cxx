// A configuration document loaded as the routing service loads its file: parsed, validated
// against the schema, and the service "s" made of it. Refusals are expected, faults are not.
#include "FuzzTarget.hpp"

#include "qel/routing/Property.h"
#include "router/config/CfgFileParser.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input has no terminating zero, while the parser takes C strings, so it is copied. A zero
    // byte inside the input ends the document there.
    const std::string text(reinterpret_cast<const char *>(data), size);
    QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    // The result then depends on the input alone and not on configuration files found on the
    // machine, so a finding can be reproduced.
    property.skip_default_files = 1;
    ROUTERCfgFileParser *parser = ROUTERCfgFileParser_new(&property);
    if (parser != nullptr) {
        const char *strings[] = {text.c_str()};
        // The service is looked up only in a document that loaded. The name is fixed, so an input
        // has to define a service "s" to get as far as building it.
        if (ROUTERCfgFileParser_loadString(parser, strings, 1)) {
            ROUTERCfgFileParser_loadService(parser, "s");
        }
        // Deleted before the property it was created with is finalized.
        ROUTERCfgFileParser_delete(parser);
    }
    QEL_RoutingServiceProperty_finalize(&property);
    return 0;
}

// From plain to rich: a bare service, a route whose reader QoS refers to the profile "L::P", and a
// document with an entity, a variable and an automatic route. In the last one "&n;" expands to
// "s", so that service is found by the fixed name as well.
std::vector<FuzzInput> fuzz_seeds() {
    return fuzz_texts({
        "<dds><routing_service name=\"s\"><domain_route name=\"D\"/></routing_service></dds>",
        "<dds><qos_library name=\"L\"><qos_profile name=\"P\"><datareader_qos><history><kind>"
        "KEEP_LAST_HISTORY_QOS</kind><depth>4</depth></history></datareader_qos></qos_profile>"
        "</qos_library><routing_service name=\"s\"><domain_route name=\"D\"><participant "
        "name=\"1\"><domain_id>0</domain_id></participant><session name=\"S\"><topic_route "
        "name=\"T\"><input participant=\"1\"><topic_name>A</topic_name><registered_type_name>T"
        "</registered_type_name><datareader_qos base_name=\"L::P\"/></input><output "
        "participant=\"1\"><topic_name>B</topic_name><registered_type_name>T"
        "</registered_type_name></output></topic_route></session></domain_route>"
        "</routing_service></dds>",
        "<!DOCTYPE dds [<!ENTITY n \"s\">]><dds><routing_service name=\"&n;\"><domain_route "
        "name=\"D\"><participant name=\"1\"><domain_id>$(ID)</domain_id></participant>"
        "<session name=\"S\"><auto_topic_route name=\"A\"><input participant=\"1\">"
        "<allow_topic_name_filter>*</allow_topic_name_filter></input><output participant=\"1\">"
        "<allow_topic_name_filter>*</allow_topic_name_filter></output></auto_topic_route>"
        "</session></domain_route></routing_service></dds>",
    });
}
