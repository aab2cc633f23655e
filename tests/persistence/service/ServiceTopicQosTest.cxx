// The QoS of the persistence DataWriter and DataReader: storage files and properties, settings
// the service owns, the discovered durability service, and what is refused.
#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/service/ServiceTopic.h"
#include "persistence/sync/SyncManager.h"

#include "LogCapture.hpp"
#include "TestDomain.hpp"
#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Text form of the writer's virtual GUID, handed to the service as a plain string. It ends up in
// the file names, as in "PSWHg0123.db".
constexpr const char *kGuidText = "g0123";
// Common start of the writer history property names. It ends in a dot so that tests can append the
// short name, such as "dsn".
constexpr const char *kWh = "dds.data_writer.history.odbc_plugin.builtin.";

// Owns a storage context for the length of a test. Its strings are copies, so the arguments of the
// constructor may be temporary.
struct Storage {
    // Created by the member initializer, which runs before the constructor body, so the body can
    // fill in the fields.
    PERSISTENCECfgFileDatabaseCx *cx = PERSISTENCECfgFileDatabaseCx_new();
    explicit Storage(const char *directory, const char *password = nullptr) {
        // The start of the connection string. The service appends ";Database=" and the file path
        // to it, which the expectations of the first test show in full.
        cx->dsn = DDS_String_dup("StepAPI=0;JournalMode=WAL");
        cx->directory = DDS_String_dup(directory);
        cx->filePrefix = DDS_String_dup("PS");
        // A null password means that none is set, which the service logs and treats differently
        // from one that is.
        cx->password = password != nullptr ? DDS_String_dup(password) : nullptr;
    }
    ~Storage() { PERSISTENCECfgFileDatabaseCx_delete(cx); }
    // A copy would hold the same context and delete it twice.
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;
};

// Runs the two functions that build the endpoint QoS, on a real participant and a topic filled in
// by hand. The base QoS stand for what the configuration gives, and dw_ and dr_ receive the
// results. A test changes the base QoS, the topic settings or the storage, calls writer or reader,
// and examines the result.
class ServiceTopicQos : public ::testing::Test {
protected:
    void SetUp() override {
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_DomainParticipantFactory_get_instance(), qel::testing::reserveDomainId(),
            DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
        ASSERT_NE(participant_, nullptr);
        // The whole topic is zeroed first, so fields not set below are null or 0 instead of
        // indeterminate.
        std::memset(&topic_, 0, sizeof(topic_));
        // This name appears in the messages as "(Topic: Square)", which several tests look for.
        topic_.topicName = "Square";
        topic_._ddsParticipant = participant_;
        // With -1 the service chooses the in-memory state itself from the history and the writer
        // depth.
        topic_.settings.writerInMemoryState = -1;
        topic_.settings.poolSampleBufferMaxSize = -1;
        topic_.settings.persistentSampleBufferMaxSize = -1;
        topic_.settings.lateJoinerReadBatch = 20000;
        topic_.settings.readerCheckpointFrequency = 1;
        topic_.settings.writerCheckpointVolume = 1;
        // All four must be initialized before use, since the functions under test copy into dw_
        // and dr_, and tear-down finalizes the four of them.
        DDS_DataWriterQos_initialize(&baseDw_);
        DDS_DataReaderQos_initialize(&baseDr_);
        DDS_DataWriterQos_initialize(&dw_);
        DDS_DataReaderQos_initialize(&dr_);
    }
    void TearDown() override {
        DDS_DataWriterQos_finalize(&baseDw_);
        DDS_DataReaderQos_finalize(&baseDr_);
        DDS_DataWriterQos_finalize(&dw_);
        DDS_DataReaderQos_finalize(&dr_);
        DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(),
                                                        participant_);
    }
    // Where the QoS comes from: the storage `cx`, and the publication's durability service `ds`
    // when `useDurabilityService`.
    static PERSISTENCEServiceTopicQosValues
    values(const PERSISTENCECfgFileDatabaseCx *cx, const DDS_GUID_t *guid = nullptr,
           const DDS_DurabilityServiceQosPolicy *ds = nullptr, bool useDurabilityService = false) {
        // The result only borrows the pointers it is given, so the storage, the GUID and the
        // policy must outlive the call it is used for. The text GUID is always present, while the
        // binary one may be null.
        return {.virtualGuid = guid,
                .dwVirtualGuidStr = kGuidText,
                .cfgDatabaseCx = cx,
                .recordedBefore = 0,
                .durServiceQos = ds,
                .useDurabilityService = useDurabilityService ? 1 : 0};
    }
    // Builds dw_ from baseDw_ and returns 1 on success and 0 on refusal. Passing a durability
    // service also switches its use on. The previous content of dw_ is not cleared here, so tests
    // that check for absent properties across several calls finalize and initialize it in between.
    int writer(const PERSISTENCECfgFileDatabaseCx *cx,
               const DDS_DurabilityServiceQosPolicy *ds = nullptr) {
        const PERSISTENCEServiceTopicQosValues from = values(cx, nullptr, ds, ds != nullptr);
        return PERSISTENCEServiceTopic_initializeDwQos(&topic_, &dw_, &baseDw_,
                                                       DDS_TRANSIENT_LOCAL_DURABILITY_QOS, &from);
    }
    // The counterpart for dr_ and baseDr_. It takes no durability kind, and follows the storage in
    // the same way as the writer.
    int reader(const PERSISTENCECfgFileDatabaseCx *cx,
               const DDS_DurabilityServiceQosPolicy *ds = nullptr) {
        const PERSISTENCEServiceTopicQosValues from = values(cx, nullptr, ds, ds != nullptr);
        return PERSISTENCEServiceTopic_initializeDrQos(&topic_, &dr_, &baseDr_, &from);
    }
    // Returns a marker text for a property that is not there, so that a missing property differs
    // from an empty one and a failed comparison prints something readable.
    static std::string property(const DDS_PropertyQosPolicy &p, const std::string &name) {
        const DDS_Property_t *found = DDS_PropertyQosPolicyHelper_lookup_property(&p, name.c_str());
        return found != nullptr ? found->value : "<absent>";
    }

    DDS_DomainParticipant *participant_ = nullptr;
    // Input and output at once: the calls read its settings, and also write to it the persistence
    // flag, the virtual GUID and, with a cleanup delay of zero, the dispose settings.
    PERSISTENCEServiceTopic topic_;
    // The first is what the configuration would supply, the second what the service makes of it.
    DDS_DataWriterQos baseDw_, dw_;
    DDS_DataReaderQos baseDr_, dr_;
};

// The file path is made of the directory, a slash, the prefix, "WH" for the writer or "RS" for the
// reader, the GUID text and ".db". With "data" and "PS" this gives "data/PSWHg0123.db". An empty
// directory adds no slash, since "/PSWHg0123.db" would point to the root.
TEST_F(ServiceTopicQos, StorageNamesOneFilePerTopicAndEndpointKind) {
    struct Case {
        const char *directory;
        const char *wh, *rs;
    } cases[] = {
        {"data", "StepAPI=0;JournalMode=WAL;Database=data/PSWHg0123.db",
         "StepAPI=0;JournalMode=WAL;Database=data/PSRSg0123.db"},
        {"", "StepAPI=0;JournalMode=WAL;Database=PSWHg0123.db",
         "StepAPI=0;JournalMode=WAL;Database=PSRSg0123.db"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.directory);
        Storage storage(c.directory);
        // Both results start fresh in each round, so the connection string of the first directory
        // cannot show up in the second.
        DDS_DataWriterQos_finalize(&dw_);
        DDS_DataWriterQos_initialize(&dw_);
        DDS_DataReaderQos_finalize(&dr_);
        DDS_DataReaderQos_initialize(&dr_);
        ASSERT_EQ(writer(storage.cx), 1);
        ASSERT_EQ(reader(storage.cx), 1);
        EXPECT_EQ(dw_.durability.kind, DDS_PERSISTENT_DURABILITY_QOS);
        EXPECT_EQ(dr_.durability.kind, DDS_PERSISTENT_DURABILITY_QOS);
        // The call records on the topic whether its writer stores to disk.
        EXPECT_EQ(topic_.persistentTopic, 1);
        EXPECT_EQ(property(dw_.property, "dds.data_writer.history.plugin_name"),
                  "dds.data_writer.history.odbc_plugin.builtin");
        EXPECT_EQ(property(dw_.property, std::string(kWh) + "dsn"), c.wh);
        EXPECT_EQ(property(dr_.property, "dds.data_reader.state.odbc.dsn"), c.rs);
        EXPECT_EQ(property(dw_.property, DDS_READER_STATE_FREQUENCY_PROPERTY_NAME), "1");
        EXPECT_EQ(property(dw_.property, std::string(kWh) + "restore"), "1");
        // Both cache sizes are 2 when the configuration names neither. A later test shows what
        // happens when it gives the maximum.
        EXPECT_EQ(property(dw_.property, std::string(kWh) + "sample_cache_max_size"), "2");
        EXPECT_EQ(property(dw_.property, std::string(kWh) + "sample_cache_init_size"), "2");
        EXPECT_EQ(property(dw_.property, "dds.data_writer.history.allow_out_of_order_write"), "1");
        EXPECT_EQ(property(dw_.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME), "1");
        EXPECT_EQ(property(dr_.property, "dds.data_reader.state.filter_redundant_samples"), "1");
        EXPECT_EQ(dw_.service.kind, DDS_PERSISTENCE_SERVICE_QOS);
        EXPECT_STREQ(dw_.publication_name.role_name, "PERSISTENCE_SERVICE");
        EXPECT_STREQ(dr_.subscription_name.role_name, "PERSISTENCE_SERVICE");
        EXPECT_TRUE(dr_.durability.direct_communication);
        // With automatic disposal on, a DDS writer that unregisters an instance also disposes it.
        // Switched off, an unregistration by the service stays just that.
        EXPECT_FALSE(dw_.writer_data_lifecycle.autodispose_unregistered_instances);
    }
}

// A null context means no storage. Both endpoints are then TRANSIENT, no connection string is set,
// and the topic is not marked persistent, yet identity records are still asked for.
TEST_F(ServiceTopicQos, WithoutStorageBothEndpointsAreTransientInMemory) {
    ASSERT_EQ(writer(nullptr), 1);
    ASSERT_EQ(reader(nullptr), 1);
    EXPECT_EQ(dw_.durability.kind, DDS_TRANSIENT_DURABILITY_QOS);
    EXPECT_EQ(dr_.durability.kind, DDS_TRANSIENT_DURABILITY_QOS);
    EXPECT_EQ(topic_.persistentTopic, 0);
    EXPECT_EQ(property(dw_.property, std::string(kWh) + "dsn"), "<absent>");
    EXPECT_EQ(property(dr_.property, "dds.data_reader.state.odbc.dsn"), "<absent>");
    EXPECT_EQ(property(dw_.property, DDS_IDENTITY_RECORDS_PROPERTY_NAME), "1");
}

// The history plug-in named in the configuration decides for the writer alone. It stays in memory
// and gets no connection string although storage is configured, while the reader still becomes
// PERSISTENT.
TEST_F(ServiceTopicQos, MemoryPluginNamedInXmlKeepsTheWriterTransientButTheReaderState) {
    Storage storage("data");
    DDS_PropertyQosPolicyHelper_add_property(&baseDw_.property,
                                             "dds.data_writer.history.plugin_name",
                                             "dds.data_writer.history.memory_plugin.builtin", 0);
    ASSERT_EQ(writer(storage.cx), 1);
    ASSERT_EQ(reader(storage.cx), 1);
    EXPECT_EQ(dw_.durability.kind, DDS_TRANSIENT_DURABILITY_QOS);
    EXPECT_EQ(property(dw_.property, std::string(kWh) + "dsn"), "<absent>");
    EXPECT_EQ(dr_.durability.kind, DDS_PERSISTENT_DURABILITY_QOS);
}

// The reader state is kept in the writer history's database: one the group's reader QoS names
// would never be written, and refuses the reader, with or without storage.
TEST_F(ServiceTopicQos, AReaderStateDatabaseOfTheReadersQosIsRefused) {
    qel::testing::LogCapture log;
    // Placed in the base QoS, as a group's configuration would do it, and left there for both
    // rounds below.
    DDS_PropertyQosPolicyHelper_add_property(&baseDr_.property, "dds.data_reader.state.odbc.dsn",
                                             "Database=mine.db", 0);
    Storage storage("data");
    // The loop covers a configured storage and none at all. The cast gives the null pointer the
    // same type as the context, which the braced list needs in order to have one element type.
    for (const PERSISTENCECfgFileDatabaseCx *cx :
         {storage.cx, static_cast<PERSISTENCECfgFileDatabaseCx *>(nullptr)}) {
        DDS_DataReaderQos_finalize(&dr_);
        DDS_DataReaderQos_initialize(&dr_);
        EXPECT_EQ(reader(cx), 0);
    }
    EXPECT_TRUE(log.contains("(Topic: Square) dds.data_reader.state.odbc.dsn is not supported: the "
                             "reader state is kept in the persisted topic's writer history"))
        << log.text();
}

// The password has to reach the properties of both endpoints unchanged, since the plug-ins need
// it, while the log may show only whether there is one.
TEST_F(ServiceTopicQos, PasswordIsLoggedOnlyAsSetOrNone) {
    qel::testing::LogCapture log;
    Storage withPassword("data", "s3cr3t-pw");
    ASSERT_EQ(writer(withPassword.cx), 1);
    ASSERT_EQ(reader(withPassword.cx), 1);
    EXPECT_EQ(property(dw_.property, std::string(kWh) + "password"), "s3cr3t-pw");
    EXPECT_EQ(property(dr_.property, "dds.data_reader.state.odbc.password"), "s3cr3t-pw");
    EXPECT_TRUE(log.contains("Password: <set>"));
    EXPECT_FALSE(log.contains("s3cr3t-pw"));

    // Cleared so that the messages checked from here on belong to the storage without a password.
    log.clear();
    Storage without("data");
    // Without this reset the password property of the first call would still be in dw_, and its
    // absence could not be tested.
    DDS_DataWriterQos_finalize(&dw_);
    DDS_DataWriterQos_initialize(&dw_);
    ASSERT_EQ(writer(without.cx), 1);
    EXPECT_TRUE(log.contains("Password: <none>"));
    EXPECT_EQ(property(dw_.property, std::string(kWh) + "password"), "<absent>");
}

// A configuration may set these three fields, but the service replaces them and writes one warning
// for each. The call still succeeds.
TEST_F(ServiceTopicQos, SettingsTheServiceOwnsAreReplacedWithAWarning) {
    qel::testing::LogCapture log;
    baseDw_.protocol.rtps_object_id = 7;
    baseDw_.protocol.virtual_guid.value[0] = 1;
    baseDw_.durability.kind = DDS_PERSISTENT_DURABILITY_QOS;
    DDS_GUID_t guid{};
    // The wanted GUID differs in its last byte and the configured one in its first, so the
    // comparisons below cannot pass with the configured value.
    guid.value[15] = 0x42;
    const PERSISTENCEServiceTopicQosValues from = values(nullptr, &guid);
    ASSERT_EQ(PERSISTENCEServiceTopic_initializeDwQos(&topic_, &dw_, &baseDw_,
                                                      DDS_TRANSIENT_LOCAL_DURABILITY_QOS, &from),
              1);
    EXPECT_EQ(dw_.protocol.rtps_object_id, 0u);
    EXPECT_TRUE(DDS_GUID_equals(&dw_.protocol.virtual_guid, &guid));
    // The GUID is kept on the topic as well as in the QoS, and the two have to agree.
    EXPECT_TRUE(DDS_GUID_equals(&topic_.dwVirtualGuid, &guid));
    // PERSISTENT was configured, but there is no storage, so the result is TRANSIENT: the storage
    // decides the kind, not the configuration.
    EXPECT_EQ(dw_.durability.kind, DDS_TRANSIENT_DURABILITY_QOS);
    for (const char *what : {"rtps_object_id", "virtual_guid", "durability kind"}) {
        EXPECT_TRUE(log.contains(std::string("the ") + what +
                                 " of the PRSTDataWriters is assigned "
                                 "automatically by the persistence service"))
            << what;
    }
}

TEST_F(ServiceTopicQos, DurabilityServiceSetsHistoryAndLimitsOnlyWhenUsed) {
    DDS_DurabilityServiceQosPolicy ds{};
    // A delay other than zero keeps this test away from the rule that a zero delay forces disposes
    // to be passed on, which has a test of its own.
    ds.service_cleanup_delay = {5, 0};
    ds.history_kind = DDS_KEEP_LAST_HISTORY_QOS;
    ds.history_depth = 10;
    ds.max_samples = ds.max_instances = ds.max_samples_per_instance = DDS_LENGTH_UNLIMITED;
    // The depth becomes the larger of the configured one and the 10 of the durability service: 1
    // gives 10, and 20 stays 20. A configured KEEP_ALL is not narrowed to KEEP_LAST, and its depth
    // of 1 stays as it is.
    struct Case {
        DDS_HistoryQosPolicyKind kind;
        DDS_Long depth;
        DDS_HistoryQosPolicyKind wantKind;
        DDS_Long wantWriterDepth, wantReaderDepth;
    } cases[] = {
        {DDS_KEEP_LAST_HISTORY_QOS, 1, DDS_KEEP_LAST_HISTORY_QOS, 10, 10},
        {DDS_KEEP_LAST_HISTORY_QOS, 20, DDS_KEEP_LAST_HISTORY_QOS, 20, 20},
        {DDS_KEEP_ALL_HISTORY_QOS, 1, DDS_KEEP_ALL_HISTORY_QOS, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        baseDw_.history = {c.kind, c.depth};
        baseDr_.history = {c.kind, c.depth};
        // Initial values that must survive while the maxima are unlimited. They are lowered only
        // against a finite maximum, as the second half of the test shows.
        baseDw_.resource_limits.initial_instances = 50;
        baseDw_.resource_limits.initial_samples = 500;
        ASSERT_EQ(writer(nullptr, &ds), 1);
        ASSERT_EQ(reader(nullptr, &ds), 1);
        EXPECT_EQ(dw_.history.kind, c.wantKind);
        EXPECT_EQ(dw_.history.depth, c.wantWriterDepth);
        EXPECT_EQ(dr_.history.depth, c.wantReaderDepth);
        EXPECT_EQ(dr_.history.kind, DDS_KEEP_ALL_HISTORY_QOS); // never replaces what it holds
        // Unlike the history depth, this takes the depth of the durability service as it is: 10
        // even where the history keeps 20.
        EXPECT_EQ(dw_.durability.writer_depth, 10);
        EXPECT_EQ(dw_.resource_limits.max_samples, DDS_LENGTH_UNLIMITED);
        EXPECT_EQ(dw_.resource_limits.initial_instances, 50); // unlimited maximum: untouched
        EXPECT_EQ(dw_.durability_service.history_depth, 10);
    }
    // Bounded limits: both endpoints apply them, lowering their initial values to the finite
    // maxima.
    ds.max_samples = 100;
    // The writer's base history is still KEEP_ALL from the last case, so no KEEP_LAST depth has to
    // fit into this limit.
    ds.max_samples_per_instance = 10;
    baseDr_.resource_limits.initial_samples = 500;
    baseDw_.resource_limits.initial_samples = 500;
    ASSERT_EQ(reader(nullptr, &ds), 1);
    EXPECT_EQ(dr_.resource_limits.max_samples, 100);
    EXPECT_EQ(dr_.resource_limits.max_samples_per_instance, 10);
    // 500 was asked for and the maximum is now 100, so the initial value comes down to 100.
    EXPECT_EQ(dr_.resource_limits.initial_samples, 100);
    ASSERT_EQ(writer(nullptr, &ds), 1);
    EXPECT_EQ(dw_.resource_limits.max_samples, 100);
    EXPECT_EQ(dw_.resource_limits.max_samples_per_instance, 10);
    EXPECT_EQ(dw_.resource_limits.initial_samples, 100);
    // Not used: the discovered policy is ignored entirely.
    baseDw_.history = {DDS_KEEP_LAST_HISTORY_QOS, 1};
    // The policy is still passed, with the flag off. The depth then stays at the configured 1
    // instead of rising to 10, so the flag decides and not the presence of the policy.
    const PERSISTENCEServiceTopicQosValues from = values(nullptr, nullptr, &ds, false);
    ASSERT_EQ(PERSISTENCEServiceTopic_initializeDwQos(&topic_, &dw_, &baseDw_,
                                                      DDS_TRANSIENT_LOCAL_DURABILITY_QOS, &from),
              1);
    EXPECT_EQ(dw_.history.depth, 1);
    EXPECT_EQ(dw_.durability.writer_depth, baseDw_.durability.writer_depth);
}

// A history no DDS writer keeps is refused with the values, not kept otherwise; limits a DDS
// writer takes are kept.
TEST_F(ServiceTopicQos, AWriterHistoryNoDdsWriterKeepsIsRefused) {
    // A short name that keeps the table below readable.
    constexpr DDS_Long U = DDS_LENGTH_UNLIMITED;
    // Each limit must be unlimited or at least 1, max_samples must not be below
    // max_samples_per_instance (4 against 5 is refused), and a KEEP_LAST depth must be 1 or more
    // and fit into max_samples_per_instance (3 against 2 is refused, 2 against 2 passes). KEEP_ALL
    // ignores the depth, so 0 passes there. A max_samples of 7 with 3 instances of 2 samples
    // passes too: the product of 6 is not compared.
    struct Case {
        DDS_HistoryQosPolicyKind kind;
        DDS_Long depth, maxSamples, maxInstances, perInstance;
        const char *refusal; // nullptr: accepted
    } cases[] = {
        {DDS_KEEP_LAST_HISTORY_QOS, 0, U, U, U, "KEEP_LAST history depth 0 is not supported"},
        {DDS_KEEP_LAST_HISTORY_QOS, U, U, U, U,
         "KEEP_LAST history depth LENGTH_UNLIMITED is not supported"},
        {DDS_KEEP_LAST_HISTORY_QOS, 1, U, U, U, nullptr},
        {DDS_KEEP_ALL_HISTORY_QOS, 0, U, U, U, nullptr},
        {DDS_KEEP_ALL_HISTORY_QOS, 1, 7, 3, 2, nullptr},
        {DDS_KEEP_LAST_HISTORY_QOS, 2, 6, U, U, nullptr},
        {DDS_KEEP_LAST_HISTORY_QOS, 2, 6, U, 2, nullptr},
        {DDS_KEEP_ALL_HISTORY_QOS, 1, 0, U, U,
         "resource limits (max_samples 0, max_instances LENGTH_UNLIMITED, "
         "max_samples_per_instance LENGTH_UNLIMITED) are not supported: each must be 1 or more"},
        {DDS_KEEP_ALL_HISTORY_QOS, 1, U, -3, U,
         "resource limits (max_samples LENGTH_UNLIMITED, "
         "max_instances -3"},
        {DDS_KEEP_ALL_HISTORY_QOS, 1, 4, U, 5,
         "resource limits (max_samples 4, max_instances LENGTH_UNLIMITED, "
         "max_samples_per_instance 5) are inconsistent"},
        {DDS_KEEP_LAST_HISTORY_QOS, 3, U, U, 2,
         "KEEP_LAST history depth 3 and resource limits (max_samples LENGTH_UNLIMITED, "
         "max_instances LENGTH_UNLIMITED, max_samples_per_instance 2) are inconsistent"},
    };
    for (const Case &c : cases) {
        // Puts the five input values into any failure message, since the cases have no names.
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.depth << " " << c.maxSamples << " "
                                        << c.maxInstances << " " << c.perInstance);
        baseDw_.history = {c.kind, c.depth};
        baseDw_.resource_limits.max_samples = c.maxSamples;
        baseDw_.resource_limits.max_instances = c.maxInstances;
        baseDw_.resource_limits.max_samples_per_instance = c.perInstance;
        qel::testing::LogCapture log;
        // The call must return 1 exactly for the cases without a refusal text.
        EXPECT_EQ(writer(nullptr), c.refusal == nullptr ? 1 : 0);
        if (c.refusal != nullptr) {
            // The expected text may be just the beginning of the message, as in the case with -3,
            // because the log is searched for it as a part.
            EXPECT_TRUE(log.contains(std::string("(Topic: Square) PRSTDataWriter: ") + c.refusal))
                << log.text();
        } else {
            // An accepted history must be accepted silently, without any line that starts its
            // complaint with this prefix.
            EXPECT_FALSE(log.contains("PRSTDataWriter: ")) << log.text();
        }
    }
}

// The policy is value-initialized, so its cleanup delay is 0 and is not set again below.
TEST_F(ServiceTopicQos, ZeroCleanupDelayForcesDisposePropagation) {
    DDS_DurabilityServiceQosPolicy ds{};
    ds.history_kind = DDS_KEEP_LAST_HISTORY_QOS;
    ds.history_depth = 1;
    ds.max_samples = ds.max_instances = ds.max_samples_per_instance = DDS_LENGTH_UNLIMITED;
    // Both settings start as the opposite of what is expected, so the test fails if the call
    // leaves either untouched.
    topic_.settings.propagateDispose = 0;
    topic_.settings.propagateUnregister = 1;
    ASSERT_EQ(writer(nullptr, &ds), 1);
    ASSERT_EQ(reader(nullptr, &ds), 1);
    // The call changes the settings of the topic itself, not just the QoS, and the two reader
    // flags below agree with the new values.
    EXPECT_EQ(topic_.settings.propagateDispose, 1);
    EXPECT_EQ(topic_.settings.propagateUnregister, 0);
    EXPECT_TRUE(dr_.protocol.propagate_dispose_of_unregistered_instances);
    EXPECT_FALSE(dr_.protocol.propagate_unregister_of_disposed_instances);
}

// With synchronisation the reader propagates the dispose of unregistered instances, and says so.
TEST_F(ServiceTopicQos, SynchronizationForcesDisposePropagationOnTheReader) {
    // Left empty, because only its presence is needed: a topic with a listener set counts as
    // synchronized.
    PERSISTENCEServiceTopicSyncListener sync{};
    for (const bool synchronized : {false, true}) {
        topic_.syncListener = synchronized ? &sync : nullptr;
        // Set again in each round, so a true result can come only from the synchronization.
        baseDr_.protocol.propagate_dispose_of_unregistered_instances = DDS_BOOLEAN_FALSE;
        qel::testing::LogCapture log;
        ASSERT_EQ(reader(nullptr), 1);
        EXPECT_EQ(dr_.protocol.propagate_dispose_of_unregistered_instances == DDS_BOOLEAN_TRUE,
                  synchronized);
        // Comparing with the flag checks both directions: the message must be there with
        // synchronization and must be missing without it.
        EXPECT_EQ(log.contains("PRSTDataReader (Topic: Square) synchronization is enabled. This "
                               "setting will force the following configuration: "),
                  synchronized)
            << log.text();
    }
    // The listener is a local variable, so the topic must not keep its address after the test body
    // ends.
    topic_.syncListener = nullptr;
}

// A setting of 0 or 1 is taken as it is. With -1 the state is kept out of memory only when the
// history is KEEP_ALL and the writer depth is automatic; KEEP_LAST, or a depth such as 5, bounds
// what has to be held, and the result is "1".
TEST_F(ServiceTopicQos, InMemoryStateFollowsTheHistoryWhenAutomatic) {
    Storage storage("data");
    struct Case {
        int setting;
        DDS_HistoryQosPolicyKind kind;
        DDS_Long writerDepth;
        const char *want;
    } cases[] = {
        {-1, DDS_KEEP_ALL_HISTORY_QOS, DDS_AUTO_WRITER_DEPTH, "0"},
        {-1, DDS_KEEP_LAST_HISTORY_QOS, DDS_AUTO_WRITER_DEPTH, "1"},
        {-1, DDS_KEEP_ALL_HISTORY_QOS, 5, "1"},
        {0, DDS_KEEP_LAST_HISTORY_QOS, 5, "0"},
        {1, DDS_KEEP_ALL_HISTORY_QOS, DDS_AUTO_WRITER_DEPTH, "1"},
    };
    for (const Case &c : cases) {
        topic_.settings.writerInMemoryState = c.setting;
        baseDw_.history.kind = c.kind;
        baseDw_.durability.writer_depth = c.writerDepth;
        // Starts from an empty result, so the property read below comes from this case.
        DDS_DataWriterQos_finalize(&dw_);
        DDS_DataWriterQos_initialize(&dw_);
        ASSERT_EQ(writer(storage.cx), 1);
        EXPECT_EQ(property(dw_.property, std::string(kWh) + "in_memory_state"), c.want)
            << c.setting << " " << c.kind << " " << c.writerDepth;
    }
}

TEST_F(ServiceTopicQos, XmlPluginSettingsAreKeptOrRefused) {
    Storage storage("data");
    // A cache size of the XML stays, and the service then sets no initial size.
    DDS_PropertyQosPolicyHelper_add_property(
        &baseDw_.property, "dds.data_writer.history.odbc_plugin.builtin.sample_cache_max_size", "9",
        0);
    // The base QoS keeps this cache size for the rest of the test, and the connection string is
    // added to it below. Compare the first test, where neither size is configured and both become
    // 2.
    ASSERT_EQ(writer(storage.cx), 1);
    EXPECT_EQ(property(dw_.property, std::string(kWh) + "sample_cache_max_size"), "9");
    EXPECT_EQ(property(dw_.property, std::string(kWh) + "sample_cache_init_size"), "<absent>");

    // A connection string of the XML without the plug-in named clashes with the service's.
    DDS_PropertyQosPolicyHelper_add_property(
        &baseDw_.property, "dds.data_writer.history.odbc_plugin.builtin.dsn", "x", 0);
    // Refused, because the configuration gives a connection string without naming the plug-in it
    // is meant for, and the service has one of its own to set.
    EXPECT_EQ(writer(storage.cx), 0);
}

// The reader keeps what it acknowledged until it is taken: reliable and keep-all whatever the
// XML says (with a warning), its resource limits kept, so that a full reader holds the writer
// back instead of dropping.
TEST_F(ServiceTopicQos, TheReaderIsReliableAndKeepsAllWithItsLimits) {
    // A null warning marks the case that already asks for what the service wants. The first case
    // asks for two wrong kinds, and its text checks the warning about reliability.
    struct Case {
        DDS_ReliabilityQosPolicyKind reliability;
        DDS_HistoryQosPolicyKind history;
        const char *warned;
    } cases[] = {
        {DDS_BEST_EFFORT_RELIABILITY_QOS, DDS_KEEP_LAST_HISTORY_QOS, "reliability kind"},
        {DDS_RELIABLE_RELIABILITY_QOS, DDS_KEEP_LAST_HISTORY_QOS, "history kind"},
        {DDS_RELIABLE_RELIABILITY_QOS, DDS_KEEP_ALL_HISTORY_QOS, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warned != nullptr ? c.warned : "as given");
        qel::testing::LogCapture log;
        baseDr_.reliability.kind = c.reliability;
        // The depth of 20 is larger than the limit of 4 samples per instance set below. That is no
        // obstacle, because the reader ends up as KEEP_ALL, where the depth does not count.
        baseDr_.history = {c.history, 20};
        baseDr_.resource_limits.max_samples = 8;
        baseDr_.resource_limits.max_samples_per_instance = 4;
        ASSERT_EQ(reader(nullptr), 1);
        EXPECT_EQ(dr_.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        EXPECT_EQ(dr_.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
        // The limits come through unchanged, although the kind of history they were configured
        // with is replaced.
        EXPECT_EQ(dr_.resource_limits.max_samples, 8);
        EXPECT_EQ(dr_.resource_limits.max_samples_per_instance, 4);
        // Expects a warning exactly when something was replaced, so the case that is right as
        // given must log none.
        EXPECT_EQ(log.contains("of the PRSTDataReaders is assigned automatically"),
                  c.warned != nullptr)
            << log.text();
        if (c.warned != nullptr) {
            EXPECT_TRUE(log.contains(std::string("the ") + c.warned + " of the PRSTDataReaders"))
                << log.text();
        }
    }
}

TEST_F(ServiceTopicQos, RefusedReaderAndStorageSettings) {
    // A reader that would accept both representations.
    DDS_DataRepresentationIdSeq_set_length(&baseDr_.representation.value, 2);
    *DDS_DataRepresentationIdSeq_get_reference(&baseDr_.representation.value, 0) =
        DDS_XCDR_DATA_REPRESENTATION;
    *DDS_DataRepresentationIdSeq_get_reference(&baseDr_.representation.value, 1) =
        DDS_XCDR2_DATA_REPRESENTATION;
    // Refused with two representations in the list. The writer call that follows is not affected,
    // since it is built from the other base QoS.
    EXPECT_EQ(reader(nullptr), 0);

    // A connection string beyond what the plug-ins take.
    Storage longDirectory(std::string(500, 'd').c_str());
    // The directory of 500 characters becomes part of the connection string, and the call fails
    // instead of cutting the string short.
    EXPECT_EQ(writer(longDirectory.cx), 0);

    const PERSISTENCEServiceTopicQosValues from = values(nullptr);
    // A null topic and a null base QoS are answered with the failure value 0, like the other
    // refusals.
    EXPECT_EQ(PERSISTENCEServiceTopic_initializeDwQos(nullptr, &dw_, nullptr,
                                                      DDS_TRANSIENT_LOCAL_DURABILITY_QOS, &from),
              0);
}

} // namespace
