// A configuration document loaded as the recording service's host loads its file for each
// role: parsed, validated against the role's schema and transformed into the engine's
// configuration. Refusals are expected, faults are not.
#include "FuzzTarget.hpp"

#include "recorder/config/XmlSupport.hpp"

#include <exception>
#include <string>

namespace {

using qel::recording::ApplicationRoleKind;

// Ties the process-wide XML setup to the lifetime of one object. As a function-local static in the
// entry point it is built at the first input and destroyed at normal process exit, after the
// support objects of the inputs are gone.
struct Globals {
    Globals() { qel::recording::config::XmlSupport::initialize_globals(); }
    ~Globals() { qel::recording::config::XmlSupport::finalize_globals(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Globals globals;
    // The fuzzer's bytes carry no terminator, so the copy supplies the one that c_str() needs. No
    // length travels with the pointer, so a zero byte inside the input ends the document there.
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (ApplicationRoleKind role :
         {ApplicationRoleKind::RECORD_APPLICATION, ApplicationRoleKind::REPLAY_APPLICATION,
          ApplicationRoleKind::CONVERTER_APPLICATION}) {
        // The try block sits inside the loop, so a document refused for one role is still tried
        // for the next. An exception not derived from std::exception escapes and counts as a
        // crash.
        try {
            qel::recording::ServiceProperty property;
            property.application_role(role).service_name("r").ignore_default_files(true);
            qel::recording::config::XmlSupport support(property);
            const char *strings[] = {text.c_str()};
            support.parse_string_array(strings, 1);
            // Runs only when parsing did not throw; the result is dropped, since the
            // transformation itself is what is exercised.
            support.transform_to_router_xml();
        } catch (const std::exception &) {
        }
    }
    return 0;
}

// One seed per role, in the order of the loop above. Adjacent literals join into one document, and
// the comma after a closing dds tag separates the seeds.
std::vector<FuzzInput> fuzz_seeds() {
    return fuzz_texts({
        "<dds><recording_service name=\"r\"><storage><sqlite><fileset><workspace_dir>w"
        "</workspace_dir><execution_dir_expression>%auto:0-3%</execution_dir_expression>"
        "<filename_expression>f_%auto:0%.db</filename_expression></fileset></sqlite></storage>"
        "<domain_participant name=\"P\"><domain_id>0</domain_id></domain_participant><session "
        "name=\"S\" default_participant_ref=\"P\"><topic_group name=\"G\">"
        "<allow_topic_name_filter>*</allow_topic_name_filter><datareader_qos><history><depth>3"
        "</depth></history></datareader_qos></topic_group></session></recording_service></dds>",
        "<dds><replay_service name=\"r\"><storage><sqlite><database_dir>rec</database_dir>"
        "</sqlite></storage><playback><rate>2.5</rate><time_range><begin_time><sec>1</sec>"
        "<nanosec>0</nanosec></begin_time></time_range></playback><domain_participant "
        "name=\"P\"><domain_id>0</domain_id></domain_participant><session name=\"S\" "
        "default_participant_ref=\"P\"><topic_group name=\"G\"><allow_topic_name_filter>*"
        "</allow_topic_name_filter></topic_group></session></replay_service></dds>",
        "<dds><converter name=\"r\"><input_storage><sqlite><database_dir>rec</database_dir>"
        "</sqlite></input_storage><output_storage><json_file/></output_storage><session "
        "name=\"S\"><topic_group name=\"G\"><allow_topic_name_filter>*"
        "</allow_topic_name_filter></topic_group></session></converter></dds>",
    });
}
