#include "ConfigLimitsFuzz.hpp"

#include "persistence/cfgManager/CfgFileManager.h"

#include <string>

namespace qel::persistence::fuzz {
namespace {

enum Level { kService, kParticipant, kGroup };

struct Setting {
    Level level;
    const char *open;
    const char *close;
};

const Setting kSettings[] = {
    {kService,
     "<persistent_storage><filesystem><directory>/nonexistent</directory></filesystem>"
     "<type_object_max_serialized_length>",
     "</type_object_max_serialized_length></persistent_storage>"},
    {kService, "<synchronization><data_synchronization><remote_provider_selection_period>",
     "</remote_provider_selection_period></data_synchronization></synchronization>"},
    {kParticipant, "<domain_id>", "</domain_id>"},
    {kGroup, "<writer_checkpoint_period>", "</writer_checkpoint_period>"},
    {kGroup, "<writer_checkpoint_volume>", "</writer_checkpoint_volume>"},
    {kGroup, "<writer_ack_period>", "</writer_ack_period>"},
    {kGroup, "<late_joiner_read_batch>", "</late_joiner_read_batch>"},
    {kGroup, "<reader_checkpoint_frequency>", "</reader_checkpoint_frequency>"},
    {kGroup, "<writer_in_memory_state>", "</writer_in_memory_state>"},
    {kGroup, "<sample_logging><log_file_size>", "</log_file_size></sample_logging>"},
    {kGroup, "<sample_logging><log_read_batch>", "</log_read_batch></sample_logging>"},
    {kGroup, "<sample_logging><log_flush_period>", "</log_flush_period></sample_logging>"},
    {kGroup, "<sample_logging><log_bookmark_period>", "</log_bookmark_period></sample_logging>"},
    {kGroup, "<memory_management><pool_sample_buffer_max_size>",
     "</pool_sample_buffer_max_size></memory_management>"},
    {kGroup, "<memory_management><persistent_sample_buffer_max_size>",
     "</persistent_sample_buffer_max_size></memory_management>"},
    {kGroup, "<writer_qos><history><depth>", "</depth></history></writer_qos>"},
    {kGroup, "<writer_qos><resource_limits><max_samples>",
     "</max_samples></resource_limits></writer_qos>"},
};

// The input as element text: markup characters become letters, so that the text stays the
// setting's value and the document stays well formed.
std::string textOf(const uint8_t *data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        text += c == '<' || c == '&' || c == '\0' ? 'x' : c;
    }
    return text;
}

} // namespace

size_t settingCount() {
    return sizeof(kSettings) / sizeof(kSettings[0]);
}

bool loadWithSetting(const uint8_t *data, size_t size) {
    if (size < 1) {
        return false;
    }
    const Setting &s = kSettings[data[0] % settingCount()];
    const std::string setting = s.open + textOf(data + 1, size - 1) + s.close;
    const std::string xml = "<dds><persistence_service name=\"svc\">" +
                            (s.level == kService ? setting : "") + "<participant name=\"p\">" +
                            (s.level == kParticipant ? setting : "") +
                            "<persistence_group name=\"g\">" + (s.level == kGroup ? setting : "") +
                            "</persistence_group></participant></persistence_service></dds>";
    const char *strings[] = {xml.c_str()};
    struct PERSISTENCECfgFileManager *manager =
        PERSISTENCECfgFileManager_new("svc", nullptr, nullptr, strings, 1);
    if (manager == nullptr) {
        return false;
    }
    PERSISTENCECfgFileManager_delete(manager);
    return true;
}

} // namespace qel::persistence::fuzz
