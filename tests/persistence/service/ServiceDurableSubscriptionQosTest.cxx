// The QoS of a service participant's endpoints of durable-subscription declarations: the
// virtual-subscription writer's history with and without storage and history plug-in, and the
// reader's, whatever the storage; and the reader the running service made with it.
#include "persistence/cfgManager/CfgFileParticipant.h"
#include "persistence/cfgManager/DatabaseManager.h"
#include "persistence/common/Holders.h"
#include "persistence/service/Service.h"
#include "persistence/service/ServiceParticipant.h"

#include "RunningService.hpp"
#include "TestDomain.hpp"
#include "dds/DataReader.h"
#include "ddsxml/XmlParser.h"
#include "odbc/RtpsGuid.h"
#include "xtypes/Md5.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using qel::persistence::testing::RunningService;
namespace fs = std::filesystem;

constexpr const char *kPluginName = "dds.data_writer.history.plugin_name";
constexpr const char *kWhDsn = "dds.data_writer.history.odbc_plugin.builtin.dsn";

// The marker keeps a property that is not set apart from one set to an empty value, and avoids
// building a std::string from null.
std::string property(const DDS_PropertyQosPolicy &p, const char *name) {
    const DDS_Property_t *found = DDS_PropertyQosPolicyHelper_lookup_property(&p, name);
    return found != nullptr ? found->value : "<absent>";
}

// The MD5 of the participant's fully qualified name and `suffix`.
DDS_GUID_t endpointGuid(PERSISTENCEServiceParticipant *participant, const char *suffix) {
    // Works out the expected identity independently of the service: the suffix follows the name
    // with no separator, and the digest bytes become the GUID as they are. The same name and
    // suffix give the same GUID on each run, while "DurSubWriter" and "DurSubReader" give two
    // different ones.
    const std::string text = std::string(DDS_XMLObject_get_fully_qualified_name(
                                 PERSISTENCEServiceParticipant_getCfg(participant)->_xmlObject)) +
                             suffix;
    const auto digest =
        qel::xtypes::md5(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    DDS_GUID_t guid;
    std::memcpy(guid.value, digest.data(), sizeof(guid.value));
    return guid;
}

std::string base32(const DDS_GUID_t &guid) {
    MIGRtpsGuid rtps;
    PERSISTENCE_guidToRtpsGuid(&guid, &rtps);
    char text[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&rtps, text);
    return text;
}

// Gives the test a fresh storage directory and removes it afterwards. The service is a local of
// the test body, so it is already deleted when the directory goes.
class DurableSubscriptionEndpointsQos : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the generated name in place of the X characters.
        char pattern[] = "/tmp/persistence_dursubqos_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

// The writer keeps the declarations in storage unless the memory plug-in is named, and without
// storage only when the ODBC plug-in is named (with its own settings); the reader's QoS does
// not depend on either. Both have the identity of the participant's name.
TEST_F(DurableSubscriptionEndpointsQos, WriterHistoryFollowsStorageAndPluginReaderDoesNot) {
    RunningService service(qel::testing::reserveDomainId(),
                           "<persistence_group name=\"a\" filter=\"*\"/>",
                           "<persistent_storage><filesystem><directory>" + dir_ +
                               "</directory></filesystem></persistent_storage>");
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    PERSISTENCEServiceParticipant *participant = service.participant();
    ASSERT_NE(participant, nullptr);
    // The running service has storage throughout; the cases below choose whether to pass it on.
    PERSISTENCEDatabaseManager *storage = service.handle()->_impl->_databaseManager;
    ASSERT_NE(storage, nullptr);
    const DDS_GUID_t writerGuid = endpointGuid(participant, "DurSubWriter");
    const DDS_GUID_t readerGuid = endpointGuid(participant, "DurSubReader");
    // The tail a DSN must have when the history goes to this service's storage: a file in the test
    // directory whose name carries the writer's GUID in base32, so it follows from the
    // participant's name too.
    const std::string storedHistory = ";Database=" + dir_ + "/PSWH" + base32(writerGuid) + ".db";
    // Storage and plug-in are varied separately. Only storage with no plug-in named gives both
    // persistent durability and a DSN from the service; an ODBC plug-in named without storage is
    // persistent too, yet gets no DSN, and the memory plug-in overrides existing storage.
    const struct {
        bool storage;
        const char *plugin;
        DDS_DurabilityQosPolicyKind durability;
        bool storedHere;
    } cases[] = {
        {false, nullptr, DDS_TRANSIENT_DURABILITY_QOS, false},
        {false, "dds.data_writer.history.odbc_plugin.builtin", DDS_PERSISTENT_DURABILITY_QOS,
         false},
        {true, nullptr, DDS_PERSISTENT_DURABILITY_QOS, true},
        {true, "dds.data_writer.history.memory_plugin.builtin", DDS_TRANSIENT_DURABILITY_QOS,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.storage ? "storage, " : "no storage, ") +
                     (c.plugin != nullptr ? c.plugin : "no plug-in"));
        // A new record for each case, so a plug-in or DSN set in one cannot show up in the next.
        PERSISTENCEQosRecord<DDS_DataWriterQos> w;
        if (c.plugin != nullptr) {
            DDS_PropertyQosPolicyHelper_add_property(&w->property, kPluginName, c.plugin, 0);
        }
        // Null stands for a service without storage, which spares the test a second service.
        ASSERT_EQ(PERSISTENCEServiceParticipant_configureDurableSubscriptionWriterQos(
                      participant, c.storage ? storage : nullptr, w.get()),
                  1);
        EXPECT_EQ(w->durability.kind, c.durability);
        EXPECT_EQ(w->reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        EXPECT_EQ(w->resource_limits.max_samples_per_instance, 1);
        EXPECT_EQ(w->destination_order.kind, DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS);
        EXPECT_TRUE(w->protocol.serialize_key_with_dispose);
        // With this off, deleting the writer does not dispose its instances, so the declarations
        // can outlast it.
        EXPECT_FALSE(w->writer_data_lifecycle.autodispose_unregistered_instances);
        EXPECT_TRUE(DDS_GUID_equals(&w->protocol.virtual_guid, &writerGuid));
        const std::string dsn = property(w->property, kWhDsn);
        if (c.storedHere) {
            EXPECT_EQ(property(w->property, kPluginName),
                      c.plugin != nullptr ? c.plugin
                                          : "dds.data_writer.history.odbc_plugin.builtin");
            // Only the end is compared, as the test does not fix what precedes it. The size check
            // comes first because the subtraction would wrap around for a DSN shorter than the
            // expected tail.
            EXPECT_TRUE(dsn.size() > storedHistory.size() &&
                        dsn.compare(dsn.size() - storedHistory.size(), storedHistory.size(),
                                    storedHistory) == 0)
                << dsn;
        } else {
            EXPECT_EQ(dsn, "<absent>");
        }

        // Configured again in each case, though the call takes no storage argument: the expected
        // values are the same constants every time.
        PERSISTENCEQosRecord<DDS_DataReaderQos> r;
        ASSERT_EQ(PERSISTENCEServiceParticipant_configureDurableSubscriptionReaderQos(participant,
                                                                                      r.get()),
                  1);
        EXPECT_EQ(r->durability.kind, DDS_TRANSIENT_LOCAL_DURABILITY_QOS);
        EXPECT_EQ(r->reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
        EXPECT_EQ(r->resource_limits.max_samples_per_instance, 1);
        EXPECT_EQ(r->destination_order.kind, DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS);
        EXPECT_TRUE(r->protocol.propagate_dispose_of_unregistered_instances);
        EXPECT_TRUE(DDS_GUID_equals(&r->protocol.virtual_guid, &readerGuid));
        EXPECT_EQ(property(r->property, "dds.data_reader.state.filter_redundant_samples"), "1");
        // The reader's own state is not stored, even though this service has storage.
        EXPECT_EQ(property(r->property, "dds.data_reader.state.odbc.dsn"), "<absent>");
    }

    // The running reader of the declarations was made with that QoS.
    PERSISTENCEQosRecord<DDS_DataReaderQos> live;
    // The checks above cover QoS filled in by direct calls; this one reads it back from the reader
    // the service created at start, so it shows that the configuration is really applied there.
    ASSERT_EQ(
        DDS_DataReader_get_qos(
            PERSISTENCEServiceParticipant_getDurableSubscriptionReader(participant), live.get()),
        DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_GUID_equals(&live->protocol.virtual_guid, &readerGuid));
    EXPECT_TRUE(live->protocol.propagate_dispose_of_unregistered_instances);
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

} // namespace
