// The persistence group element: topic filters, settings with their defaults and refusals, the
// group's QoS, and the QoS the service adapts for its own entities and for synchronisation.
#include "CfgTestSupport.hpp"

#include "osapi/Heap.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileGroupSettings.h"
#include "persistence/cfgManager/CfgFileManager.h"
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/CfgFileTopicSet.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace qel::persistence::testing {
namespace {

using TopicSet = PERSISTENCECfgFileTopicSet;

class TopicSetTest : public CfgTest {
protected:
    // The first group of the first participant; its content starts on line 3.
    TopicSet *group(const std::string &groupXml, const std::string &qosLibraries = "") {
        PERSISTENCECfgFileApplication *app =
            service("<participant>" + groupXml + "</participant>", qosLibraries);
        // A refused document gives no application to take a participant from. Returning null here
        // lets the refusal tests compare the result of group directly.
        if (app == nullptr) {
            return nullptr;
        }
        return PERSISTENCECfgFileParticipant_getFirstTopicSet(
            PERSISTENCECfgFileApplication_getFirstParticipant(app));
    }
};

// Copies the names into strings of its own, so a comparison checks both content and order, and the
// result stays valid after the sequence is finalized. A sequence of length zero gives an empty
// vector.
std::vector<std::string> namesOf(const DDS_PartitionQosPolicy &partition) {
    std::vector<std::string> names;
    for (DDS_Long i = 0; i < DDS_StringSeq_get_length(&partition.name); ++i) {
        names.emplace_back(*DDS_StringSeq_get_reference(&partition.name, i));
    }
    return names;
}

// Replaces all names of a partition whose sequence is already initialised. The length is set first
// because only elements below it can be referenced; a shorter list therefore also drops the
// surplus old names.
void setNames(DDS_PartitionQosPolicy *partition, const std::vector<std::string> &names) {
    DDS_StringSeq_ensure_length(&partition->name, static_cast<DDS_Long>(names.size()),
                                static_cast<DDS_Long>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        // The sequence gets its own copy of each text, so it does not depend on the lifetime of
        // the vector passed in.
        DDS_String_replace(DDS_StringSeq_get_reference(&partition->name, static_cast<DDS_Long>(i)),
                           names[i].c_str());
    }
}

// An empty group must be usable as it stands, so every setting checked here has a value without
// being written. A changed default alters the behaviour of existing documents that leave the
// setting out, and should fail here.
TEST_F(TopicSetTest, Defaults) {
    TopicSet *g = group("<persistence_group/>");
    ASSERT_NE(g, nullptr) << log_.text();
    EXPECT_STREQ(g->filter, "*");
    EXPECT_EQ(g->denyFilter, nullptr);
    EXPECT_EQ(g->contentFilter, nullptr);
    // The flags are joined with "or", so a single one that is wrongly set is enough to fail the
    // check.
    EXPECT_FALSE(g->settings.singlePublisher || g->settings.singleSubscriber || g->settings.useDurabilityService);
    EXPECT_TRUE(g->settings.propagateDispose);
    EXPECT_FALSE(g->settings.propagateUnregister || g->settings.propagateSourceTimestamp ||
                 g->settings.propagateRelatedSourceGuid || g->settings.loggingEnabled);
    EXPECT_TRUE(g->settings.waitSet);
    EXPECT_TRUE(g->settings.allowDurableSubscriptions);
    EXPECT_EQ(g->settings.readerCheckpointFrequency, 1);
    EXPECT_EQ(g->settings.writerInMemoryState, -1);
    EXPECT_EQ(g->settings.writerCheckpointVolume, 1);
    EXPECT_EQ(g->settings.writerCheckpointPeriod, 0);
    EXPECT_EQ(g->settings.writerAckPeriod, 0);
    EXPECT_EQ(g->settings.poolSampleBufferMaxSize, 4096);
    EXPECT_EQ(g->settings.persistentSampleBufferMaxSize, -1);
    EXPECT_EQ(g->settings.logFileSize, 60);
    EXPECT_EQ(g->settings.logReadBatch, 100);
    EXPECT_EQ(g->settings.logFlushPeriod, 10000);
    EXPECT_EQ(g->settings.logBookmarkPeriod, 1000);
    EXPECT_EQ(g->settings.lateJoinerReadBatch, 20000);
    // The default filter "*" together with no deny filter accepts any topic name.
    EXPECT_EQ(PERSISTENCECfgFileTopicSet_contains(g, "Anything"), 1);
}

// A topic is accepted when it matches the filter and does not match the deny filter. With filter
// "Square,Circle" and deny filter "Circle", Square passes, Circle is denied although it is listed,
// and Triangle fails because it is not listed. In the last case the filter is left at "*", so only
// "T*, Ci*" decides; the space after the comma does not stop Circle from being matched.
TEST_F(TopicSetTest, FiltersAllowAndDeny) {
    struct Case {
        const char *xml;
        // Each pair is a topic name and the result expected for it, 1 for accepted and 0 for not.
        std::vector<std::pair<const char *, int>> topics;
    } cases[] = {
        {"<persistence_group filter=\"Sq*\"/>", {{"Square", 1}, {"Circle", 0}}},
        // The element replaces the attribute.
        {"<persistence_group filter=\"Sq*\"><filter>Circle</filter></persistence_group>",
         {{"Square", 0}, {"Circle", 1}}},
        {"<persistence_group><filter>Square,Circle</filter><deny_filter>Circle</deny_filter>"
         "</persistence_group>",
         {{"Square", 1}, {"Circle", 0}, {"Triangle", 0}}},
        {"<persistence_group><deny_filter>T*, Ci*</deny_filter></persistence_group>",
         {{"Square", 1}, {"Circle", 0}, {"Triangle", 0}}},
    };
    for (const Case &c : cases) {
        TopicSet *g = group(c.xml);
        ASSERT_NE(g, nullptr) << c.xml << "\n" << log_.text();
        for (const auto &[topic, accepted] : c.topics) {
            EXPECT_EQ(PERSISTENCECfgFileTopicSet_contains(g, topic), accepted)
                << c.xml << " " << topic;
        }
    }
}

// Nearly all values differ from the defaults, so a setting that is parsed but not stored would be
// noticed. Several sit on the edge of their range, such as 1000000 for the checkpoint frequency
// and 0 for the bookmark period.
TEST_F(TopicSetTest, SettingsGiveTheirValues) {
    TopicSet *g = group(
        "<persistence_group><content_filter>x &gt; 1</content_filter>"
        "<single_publisher>true</single_publisher><single_subscriber>true</single_subscriber>"
        "<use_durability_service>true</use_durability_service>"
        "<propagate_dispose>false</propagate_dispose><propagate_unregister>true"
        "</propagate_unregister><propagate_source_timestamp>true</propagate_source_timestamp>"
        "<propagate_related_source_guid>true</propagate_related_source_guid>"
        "<allow_durable_subscriptions>false</allow_durable_subscriptions>"
        "<reader_checkpoint_frequency>7</reader_checkpoint_frequency>"
        "<datareader_checkpoint_frequency>1000000</datareader_checkpoint_frequency>"
        "<datawriter_in_memory_state>true</datawriter_in_memory_state>"
        "<writer_checkpoint_volume>5</writer_checkpoint_volume>"
        "<writer_checkpoint_period>6</writer_checkpoint_period>"
        "<writer_ack_period>8</writer_ack_period><late_joiner_read_batch>9"
        "</late_joiner_read_batch><memory_management><sample_buffer_min_size>1"
        "</sample_buffer_min_size><pool_sample_buffer_max_size>0</pool_sample_buffer_max_size>"
        "<persistent_sample_buffer_max_size>LENGTH_UNLIMITED</persistent_sample_buffer_max_size>"
        "</memory_management><sample_logging><enable>true</enable><log_file_size>2"
        "</log_file_size><log_read_batch>3</log_read_batch><log_flush_period>4"
        "</log_flush_period><log_bookmark_period>0</log_bookmark_period></sample_logging>"
        "<topic_qos/></persistence_group>");
    ASSERT_NE(g, nullptr) << log_.text();
    // The filter is stored with its XML escape resolved: "x &gt; 1" in the document is "x > 1" for
    // the code that uses it.
    EXPECT_STREQ(g->contentFilter, "x > 1");
    EXPECT_TRUE(g->settings.singlePublisher && g->settings.singleSubscriber && g->settings.useDurabilityService);
    EXPECT_FALSE(g->settings.propagateDispose);
    EXPECT_TRUE(g->settings.propagateUnregister && g->settings.propagateSourceTimestamp &&
                g->settings.propagateRelatedSourceGuid);
    EXPECT_FALSE(g->settings.allowDurableSubscriptions);
    // The two tags, with and without the "data" prefix, write the same field. The 7 read first is
    // overwritten by 1000000, which is also the largest value accepted: 1000001 is refused.
    EXPECT_EQ(g->settings.readerCheckpointFrequency, 1000000); // the last one wins
    // The field is a number and not a flag: it is -1 when the element is absent and 1 when it says
    // true, so a reader can tell the two apart.
    EXPECT_EQ(g->settings.writerInMemoryState, 1);
    EXPECT_EQ(g->settings.writerCheckpointVolume, 5);
    EXPECT_EQ(g->settings.writerCheckpointPeriod, 6);
    EXPECT_EQ(g->settings.writerAckPeriod, 8);
    EXPECT_EQ(g->settings.lateJoinerReadBatch, 9);
    // Zero is valid for the pool size but refused for the persistent buffer size, so the two
    // limits cannot share one range check.
    EXPECT_EQ(g->settings.poolSampleBufferMaxSize, 0);
    // LENGTH_UNLIMITED is stored as -1. That is also the default, so this shows that the keyword
    // is accepted, not that it changed anything.
    EXPECT_EQ(g->settings.persistentSampleBufferMaxSize, -1);
    EXPECT_TRUE(g->settings.loggingEnabled);
    EXPECT_EQ(g->settings.logFileSize, 2);
    EXPECT_EQ(g->settings.logReadBatch, 3);
    EXPECT_EQ(g->settings.logFlushPeriod, 4);
    EXPECT_EQ(g->settings.logBookmarkPeriod, 0);
    // An empty topic_qos element is enough to give the group a topic QoS.
    EXPECT_NE(PERSISTENCECfgFileTopicSet_getTopicQos(g), nullptr);
}

// One bad setting makes the whole parse fail; it is not replaced by its default. Most cases use
// the first value outside the range, for instance -2 for a pool size that may be 0 or more, or -1
// for unlimited.
TEST_F(TopicSetTest, RefusedValuesFailTheParseWithTheirLine) {
    struct Case {
        const char *xml;
        // Only a part of the log text has to match. A value that is no number, such as "many", is
        // reported as a rejected element, while a number out of range is reported with its line
        // and the rule it broke.
        const char *message;
    } cases[] = {
        {"<memory_management><pool_sample_buffer_max_size>-2</pool_sample_buffer_max_size>"
         "</memory_management>",
         "Parse error at line 4: pool_sample_buffer_max_size must be greater or equal to 0 or "
         "LENGTH_UNLIMITED"},
        {"<memory_management><persistent_sample_buffer_max_size>0"
         "</persistent_sample_buffer_max_size></memory_management>",
         "Parse error at line 4: persistent_sample_buffer_max_size must be greater than 0 or "
         "LENGTH_UNLIMITED"},
        {"<reader_checkpoint_frequency>0</reader_checkpoint_frequency>", "Parse error at line 4"},
        {"<datareader_checkpoint_frequency>1000001</datareader_checkpoint_frequency>",
         "Parse error at line 4"},
        {"<share_database_connection>true</share_database_connection>",
         "Parse error at line 4: <share_database_connection> is not supported anymore."},
        // A zero flush period would spin the event thread, a negative bookmark period and a
        // batch of no samples mean nothing: refused, not kept.
        {"<sample_logging><log_flush_period>0</log_flush_period></sample_logging>",
         "Parse error at line 4: log_flush_period must be greater than 0"},
        {"<sample_logging><log_bookmark_period>-1</log_bookmark_period></sample_logging>",
         "Parse error at line 4: log_bookmark_period must be greater or equal to 0"},
        {"<sample_logging><log_read_batch>0</log_read_batch></sample_logging>",
         "Parse error at line 4: log_read_batch must be greater than 0"},
        {"<late_joiner_read_batch>0</late_joiner_read_batch>",
         "Parse error at line 4: late_joiner_read_batch must be greater than 0"},
        {"<late_joiner_read_batch>-1</late_joiner_read_batch>",
         "Parse error at line 4: late_joiner_read_batch must be greater than 0"},
        {"<writer_checkpoint_volume>many</writer_checkpoint_volume>",
         "element <writer_checkpoint_volume>: extension element rejected"},
        // The stored history commits once so many samples wait, or once they waited so long.
        {"<writer_checkpoint_volume>0</writer_checkpoint_volume>",
         "Parse error at line 4: writer_checkpoint_volume must be greater than 0"},
        {"<writer_checkpoint_period>-1</writer_checkpoint_period>",
         "Parse error at line 4: writer_checkpoint_period must be greater or equal to 0"},
        // The acknowledgments are stored every so often, or never (0).
        {"<writer_ack_period>-1</writer_ack_period>",
         "Parse error at line 4: writer_ack_period must be greater or equal to 0"},
        // Spliced into the synchronisation filter, this would pass what self-exclusion stops.
        {"<content_filter>x &gt; 1) OR (1 = 1</content_filter>",
         "Parse error at line 4: <content_filter> must be one complete filter expression"},
    };
    for (const Case &c : cases) {
        log_.clear();
        EXPECT_EQ(group("<persistence_group>\n" + std::string(c.xml) + "</persistence_group>"),
                  nullptr)
            << c.xml;
        EXPECT_TRUE(log_.contains(c.message)) << c.xml << "\n" << log_.text();
    }
}

TEST_F(TopicSetTest, WaitSetFalseNeedsTheEnvironmentVariable) {
    // The variable is removed first, so a value set in the shell that runs the tests cannot change
    // the outcome.
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
    TopicSet *g = group("<persistence_group><use_wait_set>false</use_wait_set>"
                        "</persistence_group>");
    ASSERT_NE(g, nullptr) << log_.text();
    // Without the variable the request is not an error: the parse succeeds, the wait set stays on
    // and the log says why.
    EXPECT_TRUE(g->settings.waitSet);
    EXPECT_TRUE(log_.contains("Setting <use_wait_set> to false is not supported anymore."));
    setenv("QEL_PERSISTENCE_ALLOW_LISTENER", "", 1);
    g = group("<persistence_group><use_wait_set>false</use_wait_set></persistence_group>");
    // The variable is removed as soon as the parse is done and before the assertion, because a
    // failed ASSERT leaves the test at once and the variable would stay set for later tests.
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->settings.waitSet);
}

// The document type the service validates with (compiled in) declares every setting of the
// table, by its name and its older one, inside the element the table says it sits in.
TEST(TopicSetSettings, EverySettingIsDeclaredWhereItSits) {
    // The document type is compiled in as an array of strings. They are joined before searching,
    // so a declaration that runs across two of them is still found.
    std::string dtd;
    for (int i = 0; i < PERSISTENCE_DTD_COUNT; ++i) {
        dtd += PERSISTENCE_DTD[i];
    }
    // Returns the declaration of an element from its opening up to, but not including, the closing
    // bracket, or an empty string if it is not declared. The space after the name in the search
    // text stops a name from matching a longer one that begins with it.
    const auto contentOf = [&dtd](const std::string &element) {
        const size_t start = dtd.find("<!ELEMENT " + element + " ");
        return start == std::string::npos ? std::string()
                                          : dtd.substr(start, dtd.find('>', start) - start);
    };
    const auto lists = [](const std::string &content, const std::string &child) {
        // The child must have a delimiter on both sides, so "filter" is not found inside
        // "deny_filter". Only a bar, white space or a closing parenthesis may follow it: a name
        // followed directly by a comma, "?" or "*" would not count as listed.
        const std::regex word("[(|\\s]" + child + "[\\s|)]");
        return std::regex_search(content, word);
    };
    size_t count = 0;
    const PERSISTENCECfgFileGroupSetting *settings = PERSISTENCECfgFileGroupSetting_all(&count);
    // An empty table would let the loop finish without checking anything, so the count is tested
    // first.
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        const PERSISTENCECfgFileGroupSetting &setting = settings[i];
        // A setting without a parent sits directly in the persistence_group element; the others
        // name the element that encloses them.
        const std::string parent = setting.parent != nullptr ? setting.parent : "persistence_group";
        // The older name has to be declared in the same place as the current one. A setting that
        // has none holds null there and is skipped.
        for (const char *name : {setting.tag, setting.alias}) {
            if (name == nullptr) {
                continue;
            }
            SCOPED_TRACE(name);
            EXPECT_TRUE(lists(contentOf(parent), name)) << contentOf(parent);
            // Being listed in the parent is not enough: the name also needs a declaration of its
            // own, or a validating parser does not know what it may contain.
            EXPECT_FALSE(contentOf(name).empty());
        }
    }
}

// The group's QoS is looked for in the cache, then in the document, then in the built-in default.
// The profile is marked as default on purpose: a group that does not refer to it must still get
// the built-in values and not the partition FromProfile.
TEST_F(TopicSetTest, GroupQosFromTheCacheTheDocumentOrTheBuiltInDefault) {
    const std::string library =
        "<qos_library name=\"L\"><qos_profile name=\"P\" is_default_qos=\"true\"><publisher_qos>"
        "<partition><name><element>FromProfile</element></name></partition></publisher_qos>"
        "</qos_profile></qos_library>";
    TopicSet *plain = group("<persistence_group/>", library);
    ASSERT_NE(plain, nullptr) << log_.text();
    DDS_PublisherQos qos, builtin;
    DDS_PublisherQos_initialize(&qos);
    DDS_PublisherQos_initialize(&builtin);
    // The structure is filled with a name beforehand to show that the call replaces what it finds;
    // a leftover "Stale" would make the comparison with the built-in QoS fail.
    setNames(&qos.partition, {"Stale"});
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_getPublisherQos(plain, &qos), 1);
    EXPECT_TRUE(DDS_PublisherQos_equals(&qos, &builtin));

    TopicSet *g = group("<persistence_group><publisher_qos base_name=\"L::P\"/>"
                        "<writer_qos><history><depth>2</depth></history></writer_qos>"
                        "<datareader_qos/></persistence_group>",
                        library);
    ASSERT_NE(g, nullptr) << log_.text();
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_getPublisherQos(g, &qos), 1);
    // The publisher element has no content of its own, so the partition can only have come from
    // the profile that base_name refers to.
    EXPECT_EQ(namesOf(qos.partition), std::vector<std::string>{"FromProfile"});
    setNames(&qos.partition, {"Cached"});
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_assertCachedPublisherQos(g, &qos), 1);
    // Starting from a fresh structure makes sure that "Cached" comes from the group and not from
    // the copy that was just handed to it.
    DDS_PublisherQos_finalize(&qos);
    DDS_PublisherQos_initialize(&qos);
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_getPublisherQos(g, &qos), 1);
    EXPECT_EQ(namesOf(qos.partition), std::vector<std::string>{"Cached"});
    EXPECT_NE(PERSISTENCECfgFileTopicSet_getDataWriterQos(g), nullptr);
    EXPECT_NE(PERSISTENCECfgFileTopicSet_getDataReaderQos(g), nullptr);
    // This accessor reports only what the document holds, so it is null here, while
    // getSubscriberQos below still succeeds for the same group.
    EXPECT_EQ(PERSISTENCECfgFileTopicSet_getXmlSubscriberQos(g), nullptr);

    DDS_SubscriberQos subscriber;
    DDS_SubscriberQos_initialize(&subscriber);
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_getSubscriberQos(g, &subscriber), 1);
    // The subscriber side keeps a cache of its own, checked the same way: change, assert as
    // cached, reset the structure, read again.
    setNames(&subscriber.partition, {"S"});
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_assertCachedSubscriberQos(g, &subscriber), 1);
    DDS_SubscriberQos_finalize(&subscriber);
    DDS_SubscriberQos_initialize(&subscriber);
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_getSubscriberQos(g, &subscriber), 1);
    EXPECT_EQ(namesOf(subscriber.partition), std::vector<std::string>{"S"});
    DDS_SubscriberQos_finalize(&subscriber);
    DDS_PublisherQos_finalize(&qos);
    DDS_PublisherQos_finalize(&builtin);
}

// Each source name without a wildcard gets a counterpart with the prefix QELPSSync. From A and B*
// comes only QELPSSyncA, since B* is a pattern and not a name. With include set to 1 the source
// names are kept in front of the new ones; with 0 only the new ones remain. An empty source gives
// the bare prefix.
TEST(TopicSetQos, SynchronisationPartitions) {
    struct Case {
        std::vector<std::string> source;
        int include;
        std::vector<std::string> expected;
    } cases[] = {
        {{"A", "B*"}, 1, {"A", "B*", "QELPSSyncA"}},
        {{"A", "B*"}, 0, {"QELPSSyncA"}},
        {{}, 1, {"", "QELPSSync"}},
        {{}, 0, {"QELPSSync"}},
        {{"A", "B"}, 0, {"QELPSSyncA", "QELPSSyncB"}},
    };
    for (const Case &c : cases) {
        DDS_PartitionQosPolicy source, destination;
        // Just the name sequences are initialised and finalized, because the helpers here touch no
        // other part of the policy.
        DDS_StringSeq_initialize(&source.name);
        DDS_StringSeq_initialize(&destination.name);
        setNames(&source, c.source);
        // Four old names are more than any case expects, the longest result having three, so the
        // call must also shorten the destination and not merely overwrite its first elements.
        setNames(&destination, {"old1", "old2", "old3", "old4"});
        ASSERT_EQ(
            PERSISTENCECfgFileTopicSet_updatePartitionsForSync(&destination, &source, c.include),
            1);
        EXPECT_EQ(namesOf(destination), c.expected);
        // In place, the same result.
        ASSERT_EQ(PERSISTENCECfgFileTopicSet_updatePartitionsForSync(&source, &source, c.include),
                  1);
        EXPECT_EQ(namesOf(source), c.expected);
        DDS_StringSeq_finalize(&source.name);
        DDS_StringSeq_finalize(&destination.name);
    }
}

// The last argument of the publisher call decides about the synchronisation partition: 1 turns A
// into A and QELPSSyncA, 0 leaves A alone. Automatic enabling is switched off either way, so
// entities created from the adapted publisher stay disabled until they are enabled explicitly.
TEST(TopicSetQos, AdaptedPublisherAndSubscriberQos) {
    DDS_PublisherQos source, adapted;
    DDS_PublisherQos_initialize(&source);
    DDS_PublisherQos_initialize(&adapted);
    setNames(&source.partition, {"A"});
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_adaptPublisherQos(&adapted, &source, 1), 1);
    EXPECT_EQ(namesOf(adapted.partition), (std::vector<std::string>{"A", "QELPSSyncA"}));
    EXPECT_EQ(adapted.entity_factory.autoenable_created_entities, DDS_BOOLEAN_FALSE);
    // With a separate destination the source must stay as it was; sharing the name sequence
    // between the two would show up here.
    EXPECT_EQ(namesOf(source.partition), std::vector<std::string>{"A"});
    // Source and destination may be the same object. The partition then survives the copy onto
    // itself and only the factory setting changes.
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_adaptPublisherQos(&source, &source, 0), 1);
    EXPECT_EQ(namesOf(source.partition), std::vector<std::string>{"A"});
    EXPECT_EQ(source.entity_factory.autoenable_created_entities, DDS_BOOLEAN_FALSE);

    DDS_SubscriberQos subscriberSource, subscriber;
    DDS_SubscriberQos_initialize(&subscriberSource);
    DDS_SubscriberQos_initialize(&subscriber);
    setNames(&subscriberSource.partition, {"A"});
    // The subscriber version takes no such argument: it adds no synchronisation partition and
    // changes only the automatic enabling.
    ASSERT_EQ(PERSISTENCECfgFileTopicSet_adaptSubscriberQos(&subscriber, &subscriberSource), 1);
    EXPECT_EQ(namesOf(subscriber.partition), std::vector<std::string>{"A"});
    EXPECT_EQ(subscriber.entity_factory.autoenable_created_entities, DDS_BOOLEAN_FALSE);
    DDS_SubscriberQos_finalize(&subscriberSource);
    DDS_SubscriberQos_finalize(&subscriber);
    DDS_PublisherQos_finalize(&source);
    DDS_PublisherQos_finalize(&adapted);
}

} // namespace
} // namespace qel::persistence::testing
