/* The settings of a `persistence_group`, one descriptor each: the element that sets it (and the
 * older name it also takes), the element it sits in, the field of PERSISTENCECfgFileTopicSet it
 * sets, its default and how its text is read. The group's initialize, its parser and the
 * configuration tests all go through this table. The group's values other than text are one
 * record, PERSISTENCECfgFileGroupSettings, which each persisted topic of the group copies. */
#ifndef persistence_cfgManager_CfgFileGroupSettings_h
#define persistence_cfgManager_CfgFileGroupSettings_h

#include "ddsxml/XmlParser.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileTopicSet;

/* The values of a group's boolean, switch and integer settings. */
struct PERSISTENCECfgFileGroupSettings {
    DDS_Boolean singlePublisher;
    DDS_Boolean singleSubscriber;
    DDS_Boolean useDurabilityService;
    DDS_Boolean propagateDispose;
    DDS_Boolean propagateUnregister;
    DDS_Boolean propagateSourceTimestamp;
    DDS_Boolean propagateRelatedSourceGuid;
    DDS_Boolean waitSet;
    DDS_Boolean allowDurableSubscriptions;
    int readerCheckpointFrequency;
    /* -1 until set (automatic), then 1 or 0. */
    int writerInMemoryState;
    int writerCheckpointVolume;
    int writerCheckpointPeriod;
    int writerAckPeriod;
    int poolSampleBufferMaxSize;
    int persistentSampleBufferMaxSize;
    DDS_Boolean loggingEnabled;
    int logFileSize;
    int logReadBatch;
    int logFlushPeriod;
    int logBookmarkPeriod;
    int lateJoinerReadBatch;
};

enum PERSISTENCECfgFileGroupSettingKind {
    /* A DDS_Boolean field. */
    PERSISTENCE_GROUP_SETTING_BOOLEAN,
    /* An int field that holds 1 or 0 once set (its default says "not set"). */
    PERSISTENCE_GROUP_SETTING_SWITCH,
    /* An int field within [minimum, maximum], or -1 when `unlimitedAllowed`. */
    PERSISTENCE_GROUP_SETTING_INTEGER,
    /* A char * field, a copy of the text, which `accepts` (when set) must take. */
    PERSISTENCE_GROUP_SETTING_TEXT,
    /* No field: the element is refused with `refusal`. */
    PERSISTENCE_GROUP_SETTING_REFUSED
};

struct PERSISTENCECfgFileGroupSetting {
    const char *tag;
    /* The older name of the element, or NULL. */
    const char *alias;
    /* The element it sits in within the group ("sample_logging"), or NULL. */
    const char *parent;
    enum PERSISTENCECfgFileGroupSettingKind kind;
    size_t offset;
    /* The default of a boolean, switch or integer field. */
    int defaultValue;
    int minimum;
    int maximum;
    int unlimitedAllowed;
    /* The parse error of a value out of bounds, refused by `accepts`, or of a refused element. */
    const char *refusal;
    int (*accepts)(const char *text);
    /* Reads the text in place of the kind's reader (the kind still says the field's type); or
     * NULL. */
    void (*read)(struct PERSISTENCECfgFileTopicSet *self, const char *text,
                 struct DDS_XMLContext *context);
};

/* The table, `*count` descriptors long. */
const struct PERSISTENCECfgFileGroupSetting *PERSISTENCECfgFileGroupSetting_all(size_t *count);
/* The descriptor of the element `tag` (or its older name); NULL for an element that is no
 * setting (the QoS elements, the elements settings sit in). */
const struct PERSISTENCECfgFileGroupSetting *PERSISTENCECfgFileGroupSetting_find(const char *tag);
/* Gives each boolean, switch and integer field of the group its default. */
void PERSISTENCECfgFileGroupSetting_setDefaults(struct PERSISTENCECfgFileTopicSet *group);
/* Reads the setting's element text into the group; a bad value marks the parse failed. */
void PERSISTENCECfgFileGroupSetting_read(const struct PERSISTENCECfgFileGroupSetting *setting,
                                         struct PERSISTENCECfgFileTopicSet *group, const char *text,
                                         struct DDS_XMLContext *context);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileGroupSettings_h */
