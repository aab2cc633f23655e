/*
 * Describes the settings of a persistence group in one table and applies them through it. Each row
 * names a tag, the place of its field in the group, its kind, default and limits. A group first
 * gets its defaults from setDefaults; then, for each element, find looks up the row and read
 * converts the text and stores it. Adding a plain setting therefore takes a new row and a field,
 * with no new parsing code.
 */
#include "persistence/cfgManager/CfgFileGroupSettings.h"

#include "osapi/Utility.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"
#include "persistence/cfgManager/CfgFileXml.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/sync/SyncContentFilterBuilder.h"

#include <climits>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_CONFIG

namespace {

// Listeners were dropped: a group reads its samples with a wait set, unless a test asks for
// listeners through the environment.
void readUseWaitSet(PERSISTENCECfgFileTopicSet *self, const char *text,
                    struct DDS_XMLContext *context) {
    self->settings.waitSet = DDS_XMLHelper_str_to_boolean(text, context);
    // Only the presence of the variable counts, not its value. With it set, false is kept;
    // otherwise the text is logged as deprecated and the value goes back to true below, with no
    // parse error raised.
    if (!self->settings.waitSet && QELOsapi_envVarGet("QEL_PERSISTENCE_ALLOW_LISTENER") == nullptr) {
        PERSISTENCELog_exception(
            SUBMODULE, PERSISTENCE_LOG_DEPRECATED_s,
            "Setting <use_wait_set> to false is not supported anymore. This setting is "
            "deprecated and will be removed in a future release. The value will be ignored.");
        self->settings.waitSet = DDS_BOOLEAN_TRUE;
    }
}

// Rows store byte offsets instead of pointers, so one constant table serves every group. SETTING
// reaches into the nested settings member, FIELD addresses the group itself.
#define FIELD(field) offsetof(PERSISTENCECfgFileTopicSet, field)
#define SETTING(field) FIELD(settings.field)
#define BOOLEAN(tag, parent, field, value)                                                         \
    {                                                                                              \
        tag, nullptr, parent, PERSISTENCE_GROUP_SETTING_BOOLEAN, SETTING(field), value, 0, 0, 0,     \
            nullptr, nullptr, nullptr                                                              \
    }
// Both limits are inclusive. With unlimited set to 1, the value -1 is accepted as well, even when
// it lies below the minimum.
#define INTEGER(tag, alias, parent, field, value, minimum, maximum, unlimited, refusal)            \
    {                                                                                              \
        tag, alias, parent, PERSISTENCE_GROUP_SETTING_INTEGER, SETTING(field), value, minimum,       \
            maximum, unlimited, refusal, nullptr, nullptr                                          \
    }
// The limits cover the whole int range, so no value can be refused and the refusal text may be
// NULL.
#define ANY_INTEGER(tag, parent, field, value)                                                     \
    INTEGER(tag, nullptr, parent, field, value, INT_MIN, INT_MAX, 0, nullptr)
// The texts lie directly in the group, hence FIELD and not SETTING. The zero in the default column
// is not used, since setDefaults passes over texts.
#define TEXT(tag, field, accepts, refusal)                                                         \
    {                                                                                              \
        tag, nullptr, nullptr, PERSISTENCE_GROUP_SETTING_TEXT, FIELD(field), 0, 0, 0, 0, refusal,  \
            accepts, nullptr                                                                       \
    }

const PERSISTENCECfgFileGroupSetting kSettings[] = {
    TEXT("filter", filter, nullptr, nullptr),
    TEXT("deny_filter", denyFilter, nullptr, nullptr),
    // The expression is joined to the synchronisation clauses: one that closes or leaves open a
    // parenthesis would change what they mean.
    TEXT("content_filter", contentFilter, PERSISTENCESyncContentFilter_isCompleteExpression,
         "<content_filter> must be one complete filter expression"),
    BOOLEAN("single_publisher", nullptr, singlePublisher, 0),
    BOOLEAN("single_subscriber", nullptr, singleSubscriber, 0),
    BOOLEAN("use_durability_service", nullptr, useDurabilityService, 0),
    {"share_database_connection", nullptr, nullptr, PERSISTENCE_GROUP_SETTING_REFUSED, 0, 0, 0, 0,
     0, "<share_database_connection> is not supported anymore.", nullptr, nullptr},
    BOOLEAN("propagate_unregister", nullptr, propagateUnregister, 0),
    BOOLEAN("propagate_dispose", nullptr, propagateDispose, 1),
    BOOLEAN("propagate_source_timestamp", nullptr, propagateSourceTimestamp, 0),
    BOOLEAN("propagate_related_source_guid", nullptr, propagateRelatedSourceGuid, 0),
    INTEGER("writer_checkpoint_period", nullptr, nullptr, writerCheckpointPeriod, 0, 0, INT_MAX, 0,
            "writer_checkpoint_period must be greater or equal to 0"),
    INTEGER("writer_checkpoint_volume", nullptr, nullptr, writerCheckpointVolume, 1, 1, INT_MAX, 0,
            "writer_checkpoint_volume must be greater than 0"),
    INTEGER("writer_ack_period", nullptr, nullptr, writerAckPeriod, 0, 0, INT_MAX, 0,
            "writer_ack_period must be greater or equal to 0"),
    BOOLEAN("allow_durable_subscriptions", nullptr, allowDurableSubscriptions, 1),
    INTEGER("reader_checkpoint_frequency", "datareader_checkpoint_frequency", nullptr,
            readerCheckpointFrequency, 1, 1, 1000000, 0,
            "reader_checkpoint_frequency must be between 1 and 1000000"),
    // -1 until set.
    {"writer_in_memory_state", "datawriter_in_memory_state", nullptr,
     PERSISTENCE_GROUP_SETTING_SWITCH, SETTING(writerInMemoryState), -1, 0, 0, 0, nullptr, nullptr,
     nullptr},
    // A batch of no rows would never read the stored history.
    INTEGER("late_joiner_read_batch", nullptr, nullptr, lateJoinerReadBatch,
            PERSISTENCE_LATE_JOINER_READ_BATCH_DEFAULT, 1, INT_MAX, 0,
            "late_joiner_read_batch must be greater than 0"),
    {"use_wait_set", nullptr, nullptr, PERSISTENCE_GROUP_SETTING_BOOLEAN, SETTING(waitSet), 1, 0, 0,
     0, nullptr, nullptr, readUseWaitSet},
    BOOLEAN("enable", "sample_logging", loggingEnabled, 0),
    ANY_INTEGER("log_file_size", "sample_logging", logFileSize, 60),
    // A batch of no samples would never read the log.
    INTEGER("log_read_batch", nullptr, "sample_logging", logReadBatch, 100, 1, INT_MAX, 0,
            "log_read_batch must be greater than 0"),
    // A zero period would make the event thread flush without pause.
    INTEGER("log_flush_period", nullptr, "sample_logging", logFlushPeriod, 10000, 1, INT_MAX, 0,
            "log_flush_period must be greater than 0"),
    INTEGER("log_bookmark_period", nullptr, "sample_logging", logBookmarkPeriod, 1000, 0, INT_MAX,
            0, "log_bookmark_period must be greater or equal to 0"),
    INTEGER("pool_sample_buffer_max_size", nullptr, "memory_management", poolSampleBufferMaxSize,
            4096, 0, INT_MAX, 1,
            "pool_sample_buffer_max_size must be greater or equal to 0 or LENGTH_UNLIMITED"),
    INTEGER("persistent_sample_buffer_max_size", nullptr, "memory_management",
            persistentSampleBufferMaxSize, -1, 1, INT_MAX, 1,
            "persistent_sample_buffer_max_size must be greater than 0 or LENGTH_UNLIMITED"),
};

#undef TEXT
#undef ANY_INTEGER
#undef INTEGER
#undef BOOLEAN
#undef SETTING
#undef FIELD

// The type must match the member at that offset, because the compiler cannot check it: DDS_Boolean
// for a boolean row, int for an integer or switch row, and a char pointer for a text row.
template <typename T> T *fieldOf(PERSISTENCECfgFileTopicSet *group, size_t offset) {
    return reinterpret_cast<T *>(reinterpret_cast<char *>(group) + offset);
}

// Stores the number only if it converts and lies within the row's limits; otherwise the field
// keeps its value. For reader_checkpoint_frequency 1000000 is stored and 1000001 refused. For
// persistent_sample_buffer_max_size 0 is refused, but -1 is stored because that row allows
// unlimited.
void readInteger(const PERSISTENCECfgFileGroupSetting &setting, int *field, const char *text,
                 struct DDS_XMLContext *context) {
    const DDS_Long value = DDS_XMLHelper_str_to_int(text, context);
    // The context is read without a test, so integer settings need one that is not NULL.
    if (context->error) {
        return;
    }
    if ((value < setting.minimum || value > setting.maximum) &&
        !(setting.unlimitedAllowed && value == -1)) {
        PERSISTENCECfgFileXml_parseError(context, setting.refusal);
        return;
    }
    *field = value;
}

} // namespace

extern "C" {

// Gives access to the whole table, for callers that walk all rows. The count is written without a
// check, so the pointer must be valid; the rows are constant and must not be freed.
const PERSISTENCECfgFileGroupSetting *PERSISTENCECfgFileGroupSetting_all(size_t *count) {
    *count = sizeof(kSettings) / sizeof(kSettings[0]);
    return kSettings;
}

// Compares the tag and the alias but not the parent, so a caller that cares where the element
// stands has to compare the parent itself. Both "reader_checkpoint_frequency" and
// "datareader_checkpoint_frequency" give the same row. An unknown tag gives NULL.
const PERSISTENCECfgFileGroupSetting *PERSISTENCECfgFileGroupSetting_find(const char *tag) {
    PERSISTENCELog_preconditionNull(SUBMODULE, tag, return nullptr);
    for (const PERSISTENCECfgFileGroupSetting &setting : kSettings) {
        if (std::strcmp(tag, setting.tag) == 0 ||
            (setting.alias != nullptr && std::strcmp(tag, setting.alias) == 0)) {
            return &setting;
        }
    }
    return nullptr;
}

// Writes the default of each boolean, switch and integer row and overwrites what was there, so it
// has to run before the elements are read. Defaults are not checked against the limits of their
// row.
void PERSISTENCECfgFileGroupSetting_setDefaults(PERSISTENCECfgFileTopicSet *group) {
    PERSISTENCELog_preconditionNull(SUBMODULE, group, return );
    for (const PERSISTENCECfgFileGroupSetting &setting : kSettings) {
        switch (setting.kind) {
        case PERSISTENCE_GROUP_SETTING_BOOLEAN:
            *fieldOf<DDS_Boolean>(group, setting.offset) =
                setting.defaultValue != 0 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
            break;
        // A switch is kept as an int because it has three states: its default of -1 would be lost
        // in a boolean.
        case PERSISTENCE_GROUP_SETTING_SWITCH:
        case PERSISTENCE_GROUP_SETTING_INTEGER:
            *fieldOf<int>(group, setting.offset) = setting.defaultValue;
            break;
        // Text fields are not touched, so the group must have set these pointers before the first
        // text is read. Refused rows have no field: their offset of 0 is only a filler and must
        // not be written to.
        case PERSISTENCE_GROUP_SETTING_TEXT:
        case PERSISTENCE_GROUP_SETTING_REFUSED:
            break;
        }
    }
}

// Stores the text of one element in the group, by the kind of its row. The row normally comes from
// find.
void PERSISTENCECfgFileGroupSetting_read(const PERSISTENCECfgFileGroupSetting *setting,
                                         PERSISTENCECfgFileTopicSet *group, const char *text,
                                         struct DDS_XMLContext *context) {
    PERSISTENCELog_preconditionNull(SUBMODULE, setting, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, group, return );
    // A row with its own reader bypasses the generic conversion completely. The use_wait_set row
    // needs this, as its value also depends on the environment.
    if (setting->read != nullptr) {
        setting->read(group, text, context);
        return;
    }
    switch (setting->kind) {
    case PERSISTENCE_GROUP_SETTING_BOOLEAN:
        *fieldOf<DDS_Boolean>(group, setting->offset) = DDS_XMLHelper_str_to_boolean(text, context);
        break;
    // The result is brought to exactly 1 or 0, so that -1 goes on meaning that the element was not
    // given.
    case PERSISTENCE_GROUP_SETTING_SWITCH:
        *fieldOf<int>(group, setting->offset) = DDS_XMLHelper_str_to_boolean(text, context) ? 1 : 0;
        break;
    case PERSISTENCE_GROUP_SETTING_INTEGER:
        readInteger(*setting, fieldOf<int>(group, setting->offset), text, context);
        break;
    case PERSISTENCE_GROUP_SETTING_TEXT:
        // The check runs before the copy, so a refused text leaves the field as it was. Rows
        // without a check, such as filter, take the text as it is.
        if (setting->accepts != nullptr && !setting->accepts(text)) {
            PERSISTENCECfgFileXml_parseError(context, setting->refusal);
            return;
        }
        PERSISTENCECfgFileXml_copyText(fieldOf<char *>(group, setting->offset), text, setting->tag,
                                       context);
        break;
    // The element is an error whatever its text says; nothing is converted or stored.
    case PERSISTENCE_GROUP_SETTING_REFUSED:
        PERSISTENCECfgFileXml_parseError(context, setting->refusal);
        break;
    }
}

} // extern "C"
