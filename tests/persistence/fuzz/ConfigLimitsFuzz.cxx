/*
 * Turns raw fuzz input into a small, well-formed service configuration with one numeric setting
 * holding arbitrary text, and tries to load it. The first octet picks the setting from a table,
 * and the remaining octets become its value. The table joins a fixed list with the integer and
 * switch entries of the group settings table, so a new entry of those kinds there is fuzzed
 * without a change here. It is built on first use and then shared by settingCount() and
 * loadWithSetting().
 */
#include "ConfigLimitsFuzz.hpp"

#include "persistence/cfgManager/CfgFileGroupSettings.h"
#include "persistence/cfgManager/CfgFileManager.h"

#include <iterator>
#include <string>
#include <vector>

namespace qel::persistence::fuzz {
namespace {

enum Level { kService, kParticipant, kGroup };

struct Setting {
    // Tells which element the setting is placed in, since the same tags would not belong in the
    // other two.
    Level level;
    // The two halves must mirror each other, as the value is pasted between them with no further
    // check of the nesting.
    std::string open;
    std::string close;
};

// The numeric settings of the service, the participant and a group's writer QoS; a group's own
// come from its settings table.
const Setting kOtherSettings[] = {
    {kService,
     "<persistent_storage><filesystem><directory>/nonexistent</directory></filesystem>"
     "<type_object_max_serialized_length>",
     "</type_object_max_serialized_length></persistent_storage>"},
    {kService, "<synchronization><data_synchronization><remote_provider_selection_period>",
     "</remote_provider_selection_period></data_synchronization></synchronization>"},
    {kParticipant, "<domain_id>", "</domain_id>"},
    {kGroup, "<writer_qos><history><depth>", "</depth></history></writer_qos>"},
    {kGroup, "<writer_qos><resource_limits><max_samples>",
     "</max_samples></resource_limits></writer_qos>"},
};

std::vector<Setting> numericSettings() {
    std::vector<Setting> settings(std::begin(kOtherSettings), std::end(kOtherSettings));
    size_t count = 0;
    const PERSISTENCECfgFileGroupSetting *group = PERSISTENCECfgFileGroupSetting_all(&count);
    for (size_t i = 0; i < count; ++i) {
        const PERSISTENCECfgFileGroupSetting &setting = group[i];
        // Other kinds are left out, which also keeps the fixed list's entries free of duplicates
        // only as long as the table does not list them as integers or switches.
        if (setting.kind != PERSISTENCE_GROUP_SETTING_INTEGER &&
            setting.kind != PERSISTENCE_GROUP_SETTING_SWITCH) {
            continue;
        }
        const std::string tag = setting.tag;
        std::string open = "<" + tag + ">";
        std::string close = "</" + tag + ">";
        if (setting.parent != nullptr) {
            // The parent wraps both sides: tag "b" with parent "a" gives "<a><b>" and "</b></a>".
            open = "<" + std::string(setting.parent) + ">" + open;
            close += "</" + std::string(setting.parent) + ">";
        }
        settings.push_back({kGroup, open, close});
    }
    return settings;
}

const std::vector<Setting> &settings() {
    static const std::vector<Setting> all = numericSettings();
    return all;
}

// The input as element text: markup characters become letters, so that the text stays the
// setting's value and the document stays well formed.
std::string textOf(const uint8_t *data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        // A zero octet is replaced too, because the document is passed on as a C string and would
        // end there.
        text += c == '<' || c == '&' || c == '\0' ? 'x' : c;
    }
    return text;
}

} // namespace

size_t settingCount() {
    return settings().size();
}

bool loadWithSetting(const uint8_t *data, size_t size) {
    if (size < 1) {
        return false;
    }
    // The modulo makes every octet valid: with 20 settings, octet 45 picks index 5. A single octet
    // reaches no index above 255.
    const Setting &s = settings()[data[0] % settingCount()];
    const std::string setting = s.open + textOf(data + 1, size - 1) + s.close;
    // The setting appears at exactly one of the three levels, and the other two get an empty
    // string. The name "svc" has to agree with the one given to the loader below.
    const std::string xml = "<dds><persistence_service name=\"svc\">" +
                            (s.level == kService ? setting : "") + "<participant name=\"p\">" +
                            (s.level == kParticipant ? setting : "") +
                            "<persistence_group name=\"g\">" + (s.level == kGroup ? setting : "") +
                            "</persistence_group></participant></persistence_service></dds>";
    const char *strings[] = {xml.c_str()};
    struct PERSISTENCECfgFileManager *manager =
        PERSISTENCECfgFileManager_new("svc", nullptr, nullptr, strings, 1);
    // Null is the loader's refusal, an ordinary outcome that leaves nothing to delete.
    if (manager == nullptr) {
        return false;
    }
    PERSISTENCECfgFileManager_delete(manager);
    return true;
}

} // namespace qel::persistence::fuzz
