/*
 * Checks the translation of entity names between the routing engine and the recorder, in both
 * directions, through the shared XmlRouterAdapter instance. Engine names carry a domain route
 * level after the service, which recorder names leave out: "Svc::DomainRoute::S" against "Svc::S".
 * Each test runs a table of kind and name pairs and streams the input name into the checks, so a
 * failure tells which row broke. The second test also sends its results back through the first
 * direction to show that the two agree.
 */
#include "dds/core/Exception.hpp"
#include "recorder/config/XmlRouterAdapter.hpp"

#include <gtest/gtest.h>

using namespace qel::recording::config;
using RouterKind = qel::routing::EntityKind;

// The kind is needed as well as the name, since both sides must agree on what an entity is.
// Connections are split by name: the two storage names become STORAGE, while another connection
// such as P becomes a PARTICIPANT. A quoted part such as "S::1" stays one level although it holds
// the separator.
TEST(XmlRouterAdapter, EngineToRecorder) {
    const struct {
        RouterKind kind;
        const char *engine;
        EntityKind recorder_kind; // COUNT: the nil id
        const char *recorder;
    } cases[] = {
        {RouterKind::SERVICE, "Svc", EntityKind::SERVICE, "Svc"},
        {RouterKind::SESSION, "Svc::DomainRoute::S", EntityKind::SESSION, "Svc::S"},
        {RouterKind::TOPIC_ROUTE, "Svc::DomainRoute::S::T", EntityKind::TOPIC, "Svc::S::T"},
        {RouterKind::AUTO_TOPIC_ROUTE, "Svc::DomainRoute::S::G", EntityKind::TOPIC_GROUP,
         "Svc::S::G"},
        {RouterKind::CONNECTION, "Svc::DomainRoute::P", EntityKind::PARTICIPANT, "Svc::P"},
        {RouterKind::CONNECTION, "Svc::DomainRoute::qel.recorder.adapter.storage",
         EntityKind::STORAGE, "Svc::"},
        {RouterKind::CONNECTION, "Conv::ConvDomainRoute::input_storage", EntityKind::STORAGE,
         "Conv::"},
        {RouterKind::TOPIC_ROUTE, "Svc::DomainRoute::\"S::1\"::\"T::2\"", EntityKind::TOPIC,
         "Svc::\"S::1\"::\"T::2\""},
        // Built-in discovery sessions and routes have no recorder counterpart.
        {RouterKind::SESSION, "Svc::DomainRoute::qel.recorder.builtin#Session", EntityKind::COUNT,
         ""},
        {RouterKind::TOPIC_ROUTE, "Svc::DomainRoute::qel.recorder.builtin#Session::P@DCPSParticipant",
         EntityKind::COUNT, ""},
        {RouterKind::DOMAIN_ROUTE, "Svc::DomainRoute", EntityKind::COUNT, ""},
        {RouterKind::INPUT, "Svc::DomainRoute::S::T::input", EntityKind::COUNT, ""},
        {RouterKind::OUTPUT, "Svc::DomainRoute::S::T::output", EntityKind::COUNT, ""},
    };
    const XmlRouterAdapter &adapter = XmlRouterAdapter::instance();
    for (const auto &c : cases) {
        const EntityId id = adapter.to_recorder_entity(c.kind, c.engine);
        EXPECT_EQ(id.kind(), c.recorder_kind) << c.engine;
        EXPECT_EQ(id.full_name(), c.recorder) << c.engine;
    }
}

// The converter's input_storage connection has no row here, because "Svc::" leads back to the
// adapter storage connection only. The reverse mapping is therefore not one to one for storages.
TEST(XmlRouterAdapter, RecorderToEngine) {
    const struct {
        EntityKind kind;
        const char *recorder;
        RouterKind engine_kind;
        const char *engine;
    } cases[] = {
        {EntityKind::SERVICE, "Svc", RouterKind::SERVICE, "Svc"},
        {EntityKind::SESSION, "Svc::S", RouterKind::SESSION, "Svc::DomainRoute::S"},
        {EntityKind::TOPIC, "Svc::S::T", RouterKind::TOPIC_ROUTE, "Svc::DomainRoute::S::T"},
        {EntityKind::TOPIC_GROUP, "Svc::S::G", RouterKind::AUTO_TOPIC_ROUTE,
         "Svc::DomainRoute::S::G"},
        {EntityKind::PARTICIPANT, "Svc::P", RouterKind::CONNECTION, "Svc::DomainRoute::P"},
        {EntityKind::STORAGE, "Svc::", RouterKind::CONNECTION,
         "Svc::DomainRoute::qel.recorder.adapter.storage"},
        {EntityKind::TOPIC, "Svc::\"S::1\"::T", RouterKind::TOPIC_ROUTE,
         "Svc::DomainRoute::\"S::1\"::T"},
    };
    const XmlRouterAdapter &adapter = XmlRouterAdapter::instance();
    for (const auto &c : cases) {
        const XmlRouterAdapter::RouterEntityId id = adapter.from_recorder_entity(c.kind, c.recorder);
        EXPECT_EQ(id.kind(), c.engine_kind) << c.recorder;
        EXPECT_EQ(id.full_name(), c.engine) << c.recorder;
        // Back again, the storage keeps the service name followed by "::".
        const EntityId back = adapter.to_recorder_entity(id.kind(), id.full_name());
        EXPECT_EQ(back.full_name(), c.recorder) << c.recorder;
    }
    // COUNT marks the nil id and names no entity, so asking for its engine counterpart is a broken
    // precondition and not an empty result.
    EXPECT_THROW(adapter.from_recorder_entity(EntityKind::COUNT, "Svc"),
                 dds::core::PreconditionNotMetError);
}
