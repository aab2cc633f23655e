// The persistence_service element: its settings with their defaults and refusals, and access to
// its participants, storage and administration.
#include "CfgTestSupport.hpp"

#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/cfgManager/CfgFileApplication.h"
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/CfgFileParticipant.h"

namespace qel::persistence::testing {
namespace {

using ApplicationTest = CfgTest;
using App = PERSISTENCECfgFileApplication;

// Loads a persistence_service element from XML text through the fixture's service(), which returns
// the application object, or null when the load is refused, and then reads its fields and
// accessors. Tables of cases pair XML content with the fields it must give or with a message the
// log must contain. The last test walks the child elements and replaces the storage from the XML
// with one made outside, which the application uses but does not own.
TEST_F(ApplicationTest, Defaults) {
    App *app = service("");
    ASSERT_NE(app, nullptr) << log_.text();
    EXPECT_EQ(app->jmsMode, DDS_BOOLEAN_FALSE);
    EXPECT_EQ(app->syncDurSub, DDS_BOOLEAN_FALSE);
    // Signed, because -1 is a legal value for this period. The counts and periods compared with a
    // u suffix below must be greater than zero.
    EXPECT_EQ(app->durSubSyncPeriod, 5000);
    EXPECT_EQ(app->documentation, nullptr);
    EXPECT_EQ(app->sync, DDS_BOOLEAN_FALSE);
    // The mode is legacy even while sync is off: the two flags are separate, and the cases of the
    // next test change one without the other.
    EXPECT_EQ(app->useLegacySync, DDS_BOOLEAN_TRUE);
    EXPECT_EQ(app->remoteProviderSelectionPeriod, 5000u);
    EXPECT_EQ(app->maxRemoteProviderChangePeriodCount, 1u);
    EXPECT_EQ(app->stableProviderPeriodCount, 1u);
    EXPECT_EQ(app->providerDistanceThreshold, 1u);
    EXPECT_EQ(app->enableSyncBuiltinFilter, 1);
    EXPECT_EQ(PERSISTENCECfgFileApplication_getDbCx(app), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileApplication_getFirstParticipant(app), nullptr);
    EXPECT_EQ(PERSISTENCECfgFileApplication_getAdministrationConfig(app), nullptr);
}

TEST_F(ApplicationTest, SynchronisationSettings) {
    struct Case {
        const char *content;
        // The expected values stand in this order. The old synchronize switch turns on both kinds
        // of synchronisation and keeps the legacy mode, giving 1, 1, 1. Enabling
        // data_synchronization turns on data alone and leaves the legacy mode, giving 1, 0, 0;
        // with enable false the legacy mode stays, giving 0, 1, 0.
        DDS_Boolean sync, useLegacySync, syncDurSub;
    } cases[] = {
        {"<synchronize>true</synchronize>", 1, 1, 1},
        {"<synchronization><data_synchronization><enable>true</enable></data_synchronization>"
         "</synchronization>",
         1, 0, 0},
        {"<synchronization><data_synchronization><enable>false</enable></data_synchronization>"
         "</synchronization>",
         0, 1, 0},
        {"<synchronization><synchronize_data>1</synchronize_data>"
         "<synchronize_durable_subscription>yes</synchronize_durable_subscription>"
         "</synchronization>",
         1, 1, 1},
        // A legacy switch after enable sets sync again and leaves the mode alone.
        {"<synchronization><data_synchronization><enable>true</enable></data_synchronization>"
         "<synchronize_data>false</synchronize_data></synchronization>",
         0, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case is loaded into an application of its own, so the flags start from their
        // defaults and nothing carries over from the case before.
        App *app = service(c.content);
        ASSERT_NE(app, nullptr) << c.content << "\n" << log_.text();
        EXPECT_EQ(app->sync, c.sync) << c.content;
        EXPECT_EQ(app->useLegacySync, c.useLegacySync) << c.content;
        EXPECT_EQ(app->syncDurSub, c.syncDurSub) << c.content;
    }
}

TEST_F(ApplicationTest, ValuesAndRefusals) {
    // Each value differs from its default, for example 250 against 5000 and 3 against 1, so a
    // setting that is parsed but not stored shows up as a failure.
    App *app = service(
        "<annotation><documentation>About S</documentation></annotation>"
        "<purge_samples_after_acknowledgment>true</purge_samples_after_acknowledgment>"
        "<synchronization><durable_subscription_synchronization_period>-1"
        "</durable_subscription_synchronization_period><data_synchronization>"
        "<remote_provider_selection_period>250</remote_provider_selection_period>"
        "<max_remote_provider_change_period_count>3</max_remote_provider_change_period_count>"
        "<stable_provider_period_count>4</stable_provider_period_count>"
        "<provider_distance_threshold>2147483647</provider_distance_threshold>"
        "<enable_sync_builtin_filter>false</enable_sync_builtin_filter>"
        "</data_synchronization></synchronization>");
    ASSERT_NE(app, nullptr) << log_.text();
    EXPECT_STREQ(app->documentation, "About S");
    EXPECT_EQ(app->jmsMode, DDS_BOOLEAN_TRUE);
    EXPECT_EQ(app->durSubSyncPeriod, -1);
    EXPECT_EQ(app->remoteProviderSelectionPeriod, 250u);
    EXPECT_EQ(app->maxRemoteProviderChangePeriodCount, 3u);
    EXPECT_EQ(app->stableProviderPeriodCount, 4u);
    // The upper bound is that of a signed 32-bit integer although the field is compared as
    // unsigned: 2147483647 passes, and 2147483648 is the first refusal below.
    EXPECT_EQ(app->providerDistanceThreshold, 2147483647u);
    EXPECT_EQ(app->enableSyncBuiltinFilter, 0);

    struct Case {
        const char *content;
        const char *message;
    } refusals[] = {
        {"<synchronization><data_synchronization><provider_distance_threshold>2147483648"
         "</provider_distance_threshold></data_synchronization></synchronization>",
         "unexpected value for <provider_distance_threshold> (cannot be greater than max signed "
         "32-bit integer)"},
        {"<synchronization><data_synchronization><provider_distance_threshold>0"
         "</provider_distance_threshold></data_synchronization></synchronization>",
         "unexpected value for <provider_distance_threshold> (cannot be negative or zero)"},
        {"<synchronization><data_synchronization><remote_provider_selection_period>0"
         "</remote_provider_selection_period></data_synchronization></synchronization>",
         "unexpected value for <remote_provider_selection_period> (cannot be negative or zero)"},
        {"<synchronization><data_synchronization><stable_provider_period_count>0"
         "</stable_provider_period_count></data_synchronization></synchronization>",
         "unexpected value for <stable_provider_period_count> (cannot be negative or zero)"},
        {"<synchronization><data_synchronization><max_remote_provider_change_period_count>0"
         "</max_remote_provider_change_period_count></data_synchronization></synchronization>",
         "<max_remote_provider_change_period_count> (cannot be negative or zero)"},
        {"<synchronization>\n<durable_subscription_synchronization_period>0"
         "</durable_subscription_synchronization_period></synchronization>",
         "Parse error at line 4: unexpected value for "
         "durable_subscription_synchronization_period"},
        {"<synchronize>sometimes</synchronize>", "element <synchronize>: extension element"},
    };
    for (const Case &c : refusals) {
        // Each refusal must bring its own message, so those of the previous case are dropped
        // first.
        log_.clear();
        EXPECT_EQ(service(c.content), nullptr) << c.content;
        EXPECT_TRUE(log_.contains(c.message)) << c.content << "\n" << log_.text();
    }
}

TEST_F(ApplicationTest, ChildrenAndTheStorageFromTheCommandLine) {
    // Two participants share the name "p" and differ by domain, with "q" between them: the walk
    // then shows document order, and the look-up by name shows which duplicate it picks.
    App *app = service("<persistent_storage><filesystem/></persistent_storage>"
                       "<participant name=\"p\"><domain_id>1</domain_id></participant>"
                       "<participant name=\"q\"/>"
                       "<participant name=\"p\"><domain_id>2</domain_id></participant>"
                       "<administration><domain_id>7</domain_id></administration>");
    ASSERT_NE(app, nullptr) << log_.text();
    PERSISTENCECfgFileDatabaseCx *fromXml = PERSISTENCECfgFileApplication_getDbCx(app);
    ASSERT_NE(fromXml, nullptr);
    // The filesystem element is empty, so the prefix is the default that is filled in when that
    // element ends.
    EXPECT_STREQ(fromXml->filePrefix, "PS");
    PERSISTENCECfgFileDatabaseCx *fromCommandLine = PERSISTENCECfgFileDatabaseCx_new();
    // Returns 1 when the storage is taken. From here on the getter returns this object in place of
    // the one in the XML.
    ASSERT_EQ(PERSISTENCECfgFileApplication_setDbCx(app, fromCommandLine), 1);
    EXPECT_EQ(PERSISTENCECfgFileApplication_getDbCx(app), fromCommandLine);
    // A null storage is refused with 0, so this call cannot be used to return to the storage from
    // the XML.
    EXPECT_EQ(PERSISTENCECfgFileApplication_setDbCx(app, nullptr), 0);

    PERSISTENCECfgFileParticipant *first = PERSISTENCECfgFileApplication_getFirstParticipant(app);
    ASSERT_NE(first, nullptr);
    // The walk needs just the current participant, not the application, and ends with null after
    // the last one.
    PERSISTENCECfgFileParticipant *second = PERSISTENCECfgFileApplication_getNextParticipant(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(PERSISTENCECfgFileParticipant_getName(second), "q");
    PERSISTENCECfgFileParticipant *third = PERSISTENCECfgFileApplication_getNextParticipant(second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(PERSISTENCECfgFileApplication_getNextParticipant(third), nullptr);
    // Of two participants with the same name the look-up gives the first in the document, the one
    // on domain 1; the second can be reached only by the walk.
    EXPECT_EQ(PERSISTENCECfgFileApplication_getCfgFileParticipantByName(app, "p"), first);
    EXPECT_EQ(first->domainId, 1);
    EXPECT_EQ(PERSISTENCECfgFileApplication_getCfgFileParticipantByName(app, "none"), nullptr);
    PERSISTENCECfgFileAdministration *administration =
        PERSISTENCECfgFileApplication_getAdministrationConfig(app);
    ASSERT_NE(administration, nullptr);
    EXPECT_EQ(administration->domainId, 7);
    // The application does not take ownership of a storage set from outside. Whoever made it
    // deletes it, and not before the last use through the application.
    PERSISTENCECfgFileDatabaseCx_delete(fromCommandLine);
}

} // namespace
} // namespace qel::persistence::testing
